#pragma once

#include <cstdint>
#include <optional>

namespace comma2crlf {

// How far a run has got through its input.
struct InputProgress {
  // Input bytes read and converted so far, the end-of-file mark included
  // once it is reached.
  std::uint64_t consumed = 0;
  // The input's size when the run opened it; none for a pipe or a device.
  std::optional<std::uint64_t> size;
};

// What a run tells as it goes: numbers only, on the thread the run runs on,
// as often as it passes by (a count may come again unchanged). How often
// and in what words anyone is shown them is the listener's to decide.
class RunObserver {
 public:
  virtual ~RunObserver() = default;

  // Once with nothing consumed when the input is open, then after every
  // block read.
  virtual void input_read(const InputProgress& progress) = 0;

  // The commas whose line break the output holds so far: as far as its
  // host has accepted the output, never fewer than told before.
  virtual void commas_written(std::uint64_t commas) = 0;
};

}  // namespace comma2crlf
