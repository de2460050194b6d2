#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace comma2crlf {

inline constexpr std::uint8_t comma = 0x2C;

// The end-of-file mark of text files: the text ends just before it.
inline constexpr std::uint8_t end_of_file_mark = 0x1A;

// Room the fast kernels may write past the converted bytes (never read back).
inline constexpr std::size_t convert_slack = 64;

struct Converted {
  std::size_t consumed = 0;  // input bytes converted: all, or those before the mark
  std::size_t produced = 0;  // bytes placed in the output
  std::uint64_t commas = 0;  // commas among the consumed bytes
  bool reached_end_mark = false;
};

// What every block conversion (every kernel of convert_kernels.h) does:
// replaces every comma of `in` by CR LF and copies every other byte as it
// is, up to the first end-of-file mark: the mark and everything after it are
// left alone (looking for the mark in the same pass spares the input a pass
// of its own). `out` must have room for 2 * in.size() + convert_slack bytes.
//
// This one goes a byte at a time: the fallback on any processor, the tail of
// the vector kernels, and the yardstick the tests hold them to.
Converted convert_block_bytewise(std::span<const std::uint8_t> in, std::uint8_t* out);

}  // namespace comma2crlf
