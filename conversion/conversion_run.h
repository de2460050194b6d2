#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "convert_kernels.h"
#include "file_system.h"
#include "io_failure.h"
#include "progress_pacer.h"
#include "shell_services.h"
#include "text_file.h"
#include "title_pacer.h"
#include "write_behind.h"

namespace comma2crlf {

enum class RunEnd { input_missing, summary_shown, failed };

// How a run ended, as a value: nothing leaves run() as an exception but the
// allocator's, when the run gets no memory for its buffers.
struct RunOutcome {
  // input_missing: the message has been dismissed, the disk is untouched.
  // summary_shown: the storage holds the whole output under its name, and
  //   the summary has been dismissed.
  // failed: the output holds exactly the converted bytes of the input read
  //   before the failure (as far as the host accepted them: where the
  //   storage itself failed, what it kept), and the title the count of
  //   every comma whose line break had begun. A new run may follow and
  //   starts afresh.
  RunEnd end = RunEnd::input_missing;
  std::optional<EInOutError> failure;  // exactly when the run failed
  std::uint64_t commas = 0;
  // The input's bytes other than commas whose conversion is in the output:
  // after a failure, as far as the output goes, as the commas are.
  std::uint64_t characters = 0;
};

// What one press of Start does: converts curve.txt of the working directory
// into curve-out.txt beside it, every comma becoming CR LF, with the comma
// count in the window's title and a summary at the end. What comes after it
// (the end of the program, or the failure box and waiting for Start again)
// is the caller's to do, in its own way.
//
// A run keeps nothing for the next: the input is let go however the run
// ended, so that a user who fixes curve.txt after a failure can save it.
class ConversionRun {
 public:
  // `kernel` converts the blocks: the fastest this processor runs, unless a
  // test or the benchmark forces one. `start_writer` starts the writer's
  // thread: std::thread, unless a test plays a host with no thread to give.
  ConversionRun(FileSystem& files, ShellServices& shell,
                TitlePacer::Clock clock = std::chrono::steady_clock::now,
                const ConvertKernel& kernel = best_convert_kernel(),
                WriteBehind::StartThread start_writer = WriteBehind::start_std_thread);

  RunOutcome run();

 private:
  // Step 5: the input through the kernel into the output, flushed at the
  // end. Adds to the counts; returns the failure that stopped it, if any.
  IoError convert_all(TextInput& source, TextOutput& sink, TitlePacer& title,
                      ProgressPacer& progress, RunOutcome& counts) const;

  FileSystem& files_;
  ShellServices& shell_;
  TitlePacer::Clock clock_;
  const ConvertKernel& kernel_;
  WriteBehind::StartThread start_writer_;
};

}  // namespace comma2crlf
