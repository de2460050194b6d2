#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace comma2crlf::bench {

// The disk alone: a file already whole in the page cache, and only the wait
// for the disk to hold it. No run that must have its output on the disk
// before it reports can take less than that for an output of that size.
struct FlushTiming {
  double seconds = 0;   // wall time of the fdatasync alone
  std::string failure;  // empty when the file was written and flushed
};

// Creates `path` afresh with `size` bytes (`pattern` over and over, which
// must not be empty), untimed, then times its fdatasync. The dirty pages of
// other files are the caller's to flush first.
FlushTiming time_flush_alone(const std::string& path, std::uint64_t size, std::string_view pattern);

}  // namespace comma2crlf::bench
