#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "file_system.h"
#include "shell_services.h"
#include "text_file.h"
#include "title_pacer.h"

namespace comma2crlf {

// What one press of Start does: converts curve.txt of the working directory
// into curve-out.txt beside it, every comma becoming CR LF, with the comma
// count in the window's title and a summary at the end.
//
// A run ends in one of three ways:
//  - the input is missing: run() returns input_missing once the message has
//    been dismissed, disk untouched;
//  - success: the summary is shown only once the storage holds the whole
//    output, under its name; run() returns summary_shown once it has been
//    dismissed;
//  - an I/O failure: EInOutError leaves run(); the output then holds exactly
//    the converted bytes of the input read before the failure (as far as the
//    host accepted them: where the storage itself failed, what it kept), and
//    the title the count of every comma whose line break had begun. A new
//    run may follow and starts afresh.
// After either return the program is to end with exit code 0; that is the
// caller's to do, in its own way.
enum class RunEnd { input_missing, summary_shown };

class ConversionRun {
 public:
  ConversionRun(FileSystem& files, ShellServices& shell,
                TitlePacer::Clock clock = std::chrono::steady_clock::now);

  RunEnd run();

  std::uint64_t comma_count() const noexcept { return commas_; }
  std::uint64_t character_count() const noexcept { return characters_; }

 private:
  // How long a slow input (a pipe) may keep the run waiting before the title
  // is brought up to date.
  static constexpr std::chrono::milliseconds patience{30};

  std::string in_working_directory(std::string_view name) const;
  void convert_all(TextOutput& output);
  [[noreturn]] void fail(TitlePacer& title, const IoError& error);

  FileSystem& files_;
  ShellServices& shell_;
  TitlePacer::Clock clock_;

  std::string working_directory_;
  // Stays open after the run, until the next run or the end of the program.
  std::unique_ptr<TextInput> input_;
  std::uint64_t commas_ = 0;
  std::uint64_t characters_ = 0;
};

}  // namespace comma2crlf
