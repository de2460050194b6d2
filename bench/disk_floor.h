#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace comma2crlf::bench {

// The disk alone: a file already whole in the page cache, and only the wait
// for the disk to hold it. No run that must have its output on the disk
// before it reports can take less than that for an output of that size.
//
// Creates `path` afresh with `size` bytes (`pattern` over and over, which
// must not be empty), untimed, then returns the wall time of its fdatasync
// alone. The dirty pages of other files are the caller's to flush first.
// Throws std::system_error when it cannot write or flush the file.
double time_flush_alone(const std::string& path, std::uint64_t size, std::string_view pattern);

}  // namespace comma2crlf::bench
