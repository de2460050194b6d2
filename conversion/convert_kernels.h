#pragma once

#include <span>
#include <string_view>

#include "convert_block.h"

namespace comma2crlf {

// One way of converting a block, with the name the benchmark and the tests
// know it by ("bytewise", "sse2", "avx2", "avx512_vbmi2"). Every kernel keeps
// convert_block's contract.
struct ConvertKernel {
  std::string_view name;
  std::string_view description;
  Converted (*convert)(std::span<const std::uint8_t> in, std::uint8_t* out);
};

inline constexpr ConvertKernel bytewise_kernel{"bytewise", "one byte at a time, on any processor",
                                               convert_block_bytewise};

// Every kernel this processor runs, from the bytewise one to the widest, so
// tests can hold each to the same results whatever machine they run on.
std::span<const ConvertKernel> available_convert_kernels();

// The fastest kernel this processor runs: the last of the list.
inline const ConvertKernel& best_convert_kernel() { return available_convert_kernels().back(); }

}  // namespace comma2crlf
