#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "file_system.h"

namespace comma2crlf {

// The end-of-file mark of text files: reading stops before it.
inline constexpr std::uint8_t end_of_file_mark = 0x1A;

// The input as text: its content is every byte up to the physical end or up
// to the first end-of-file mark, whichever comes first. Bytes after the mark
// are never delivered. Read in large blocks; memory stays one block.
class TextInput {
 public:
  // Each block costs a read, a check of the output's name and a write, and
  // those calls are dear (a virtual machine with page-table isolation pays
  // about 2 us each): 512 KiB makes them a few per cent of a run. Larger
  // blocks gain little more and let the buffers outgrow the processor's
  // second-level cache.
  static constexpr std::size_t block_size = 512 * 1024;

  // Opens the file for reading; raises EInOutError when that fails.
  TextInput(FileSystem& files, const std::string& path);

  struct Block {
    // The next piece of content; empty at the end of the text (unless
    // `waiting`). Valid until the next call.
    std::span<const std::uint8_t> bytes;
    // The source has had nothing new for `patience`; call again to go on.
    bool waiting = false;
    // The host's read failed; the text counts as ended.
    IoError error;
  };

  // After the end, every further call returns the end again without reading.
  Block next(std::chrono::milliseconds patience);

  const InputFile& file() const noexcept { return *file_; }

 private:
  std::unique_ptr<InputFile> file_;
  std::vector<std::uint8_t> buffer_;
  bool ended_ = false;
};

// The output, created empty (or cut to length 0) and held for the whole run.
class TextOutput {
 public:
  // Creates the file; raises EInOutError when that fails, with the disk as
  // it was before (a refusal never cuts the file).
  TextOutput(FileSystem& files, const std::string& path, const TextInput& input);

  // Appends the bytes. First makes sure the path still names the file being
  // written: a deleted or replaced output must never take bytes nobody can
  // see. Returns the failure, if any, with `accepted` saying how many of the
  // bytes are in the file; after a failure the output is closed.
  WriteResult write(std::span<const std::uint8_t> bytes);

  // Checks the path a last time and closes; a failure is returned, and the
  // file is closed either way.
  IoError close();

 private:
  std::unique_ptr<OutputFile> file_;
};

}  // namespace comma2crlf
