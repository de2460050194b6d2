#pragma once

// The x86 kernels, each built for its own instruction set in its own file;
// convert_kernels_x86.cpp lists those the processor runs.
#include <cstddef>
#include <cstdint>
#include <span>

#include "convert_block.h"

namespace comma2crlf {

// What a vector loop left over, converted bytewise, added to what it did.
inline Converted finish_bytewise(std::span<const std::uint8_t> in, std::size_t consumed,
                                 const std::uint8_t* out, std::uint8_t* dst, std::uint64_t commas) {
  const Converted tail = convert_block_bytewise(in.subspan(consumed), dst);
  return {consumed + tail.consumed, static_cast<std::size_t>(dst - out) + tail.produced,
          commas + tail.commas, tail.reached_end_mark};
}

namespace sse2 {
Converted convert(std::span<const std::uint8_t> in, std::uint8_t* out);
}
namespace avx2 {
Converted convert(std::span<const std::uint8_t> in, std::uint8_t* out);
}

// The AVX-512 kernel's 64-bit bit deposit and extract exist on x86-64 only;
// a 32-bit build makes do with AVX2.
#if defined(__x86_64__)
#define COMMA2CRLF_HAS_VBMI2_KERNEL 1
namespace avx512_vbmi2 {
Converted convert(std::span<const std::uint8_t> in, std::uint8_t* out);
}
#else
#define COMMA2CRLF_HAS_VBMI2_KERNEL 0
#endif

}  // namespace comma2crlf
