#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

namespace comma2crlf::test_support {

// What the conversion left behind when done the slow, obvious way: one
// input byte at a time, the output appended byte by byte.
struct ByteByByteConversion {
  std::vector<std::uint8_t> output;  // the output file afterwards
  std::uint64_t commas = 0;          // the count the title ends on
  std::uint64_t characters = 0;
  bool refused = false;  // the disk refused a byte before the end
};

// The reference the block-wise run is held to, written from the rules alone:
// each byte up to the first 0x1A is taken in turn; a comma is counted (and
// its count shown) before its CR and LF are appended; any other byte is
// appended, then counted. The disk takes `room` bytes and refuses the next
// one, which ends the run there.
ByteByByteConversion convert_byte_by_byte(
    std::span<const std::uint8_t> input,
    std::size_t room = std::numeric_limits<std::size_t>::max());

}  // namespace comma2crlf::test_support
