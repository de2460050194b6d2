#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "file_system.h"

namespace comma2crlf {

// The input, read in large blocks up to its physical end; memory stays one
// block. Its text ends earlier, at the first end-of-file mark: the
// conversion finds the mark in the same pass as the commas (convert_block
// stops there) and the run reads no further.
class TextInput {
 public:
  // The most a block holds. Each block costs a read, a check of the
  // output's name and a write, so blocks are large; the choice of size is
  // measured in the README's Performance section.
  static constexpr std::size_t block_size = 512 * 1024;

  // Opens the file for reading; raises EInOutError when that fails.
  TextInput(FileSystem& files, const std::string& path);

  struct Block {
    // The next bytes of the file; empty at its physical end (unless
    // `waiting`). Valid until the next call.
    std::span<const std::uint8_t> bytes;
    // The source has had nothing new for `patience`; call again to go on.
    bool waiting = false;
    // The host's read failed; the input counts as ended.
    IoError error;
  };

  // Reads into `buffer` (block_size bytes serve best). After the end, every
  // further call returns the end again without reading.
  Block next(std::span<std::uint8_t> buffer, std::chrono::milliseconds patience);

 private:
  std::unique_ptr<InputFile> file_;
  bool ended_ = false;
};

// The output, created empty (or cut to length 0) and held for the whole run.
class TextOutput {
 public:
  // Creates the file; raises EInOutError when that fails, with the disk as
  // it was before (a refusal never cuts the file).
  TextOutput(FileSystem& files, const std::string& path);

  // Appends the bytes. First makes sure the path still names the file being
  // written: a deleted or replaced output must never take bytes nobody can
  // see. Returns the failure, if any, with `accepted` saying how many of the
  // bytes are in the file; after a failure the output is closed.
  WriteResult write(std::span<const std::uint8_t> bytes);

  // The end of a good run: checks the path a last time, waits until the
  // storage holds every byte (flush), and closes. A failure is returned, and
  // the file is closed either way; only a clean return lets the run say it
  // is done.
  IoError finish();

 private:
  std::unique_ptr<OutputFile> file_;
};

}  // namespace comma2crlf
