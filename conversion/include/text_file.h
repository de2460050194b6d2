#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "file_system.h"

namespace comma2crlf {

// The run's source: the input, read in large blocks up to its physical end;
// memory stays one block. Its text ends earlier, at the first end-of-file
// mark: the kernel finds the mark in the same pass as the commas and the
// run reads no further.
class TextInput {
 public:
  // The most a block holds. Each block costs a read, a write and a hand-over
  // between the threads, so blocks are large; larger still, a block and its
  // conversion no longer stay in a core's own cache while the kernel copies
  // them. The choice of size is measured in docs/performance.md.
  static constexpr std::size_t block_size = 512 * 1024;

  explicit TextInput(std::unique_ptr<InputFile> file) : file_(std::move(file)) {}

  struct Block {
    // The next bytes of the file; empty at its physical end (unless
    // `waiting`). Valid until the next call.
    std::span<const std::uint8_t> bytes;
    // The source has had nothing new for `patience`; call again to go on.
    bool waiting = false;
    // The host's read failed, or the file ended short of its size at open
    // (the host's sharing violation); the input counts as ended.
    IoError error;
  };

  // Reads into `buffer` (block_size bytes serve best). After the end, every
  // further call returns the end again without reading.
  Block next(std::span<std::uint8_t> buffer, std::chrono::milliseconds patience);

  std::optional<std::uint64_t> size_at_open() const { return file_->size_at_open(); }

 private:
  std::unique_ptr<InputFile> file_;
  std::uint64_t read_ = 0;
  bool ended_ = false;
};

// The run's sink: the output as the host starts it (a new file beside the
// old one, or a device written in place), held for the whole run.
class TextOutput {
 public:
  // What the sink reads the time from: the steady clock, unless a test
  // moves it by hand.
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // How long the sink trusts the output's name once it has looked. Looking
  // costs the host a path lookup (on Windows an open and a close); once per
  // block, that was most of a run's system calls under Wine. A person who
  // deletes or renames the output cannot tell a tenth of a second apart,
  // and at most this much of the run's writing goes to the file no one can
  // see before the run stops.
  static constexpr std::chrono::milliseconds name_trusted_for{50};

  explicit TextOutput(std::unique_ptr<OutputFile> file, Clock clock = std::chrono::steady_clock::now)
      : file_(std::move(file)), clock_(std::move(clock)) {}

  // Whether the path still names the file being written: a deleted or
  // replaced output must never take bytes nobody can see, nor be reported
  // done. Asked before each block's bytes; it looks at the path on the
  // first call, and then again only once name_trusted_for has passed since
  // it last looked, so that its cost is the same whatever the file's size.
  IoError check_name();

  // Appends the bytes, as far as the host takes them.
  WriteResult append(std::span<const std::uint8_t> bytes);
  // `first` and then `second` in one write where the host can.
  WriteResult append(std::span<const std::uint8_t> first, std::span<const std::uint8_t> second);

  bool drains_slowly() const { return file_->drains_slowly(); }

  // The end of a good run: checks the path a last time, however recently it
  // looked, waits until the storage holds every byte (flush), and closes. A
  // failure is returned, and the file is closed either way; only a clean
  // return lets the run say it is done.
  IoError finish();

 private:
  // After a failure of check_name() or append() the output is closed: the
  // writer stops at its first failure, and the run finishes only an output
  // that had none, so nothing calls on it again.
  void close_after_failure();

  std::unique_ptr<OutputFile> file_;
  Clock clock_;
  std::optional<std::chrono::steady_clock::time_point> name_seen_at_;
};

}  // namespace comma2crlf
