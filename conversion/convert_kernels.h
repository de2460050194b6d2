#pragma once

#include "convert_block.h"

namespace comma2crlf {

using ConvertKernel = Converted (*)(std::span<const std::uint8_t>, std::uint8_t*);

// The fastest kernel this processor runs; convert_block_bytewise where the
// build has no vector kernels for it.
ConvertKernel best_convert_kernel();

// Every kernel this processor runs, from the bytewise one to the widest, so
// tests can hold each to the same results whatever machine they run on.
std::span<const ConvertKernel> available_convert_kernels();

}  // namespace comma2crlf
