#pragma once

// The x86 kernels, each built for its own instruction set in its own file;
// convert_kernels_x86.cpp lists them with the features each requires.
#include <cstddef>
#include <cstdint>
#include <span>

#include "convert_block.h"

// Compiles the functions between the two for the instruction sets named, and
// nothing else: an inline function of a header, compiled with a whole file's
// -mavx2, could be the copy the linker keeps for the entire program. GCC and
// Clang spell the same region differently.
#define COMMA2CRLF_PRAGMA(text) _Pragma(#text)
#if defined(__clang__)
#define COMMA2CRLF_TARGET_REGION(sets) \
  COMMA2CRLF_PRAGMA(clang attribute push(__attribute__((target(sets))), apply_to = function))
#define COMMA2CRLF_END_TARGET_REGION COMMA2CRLF_PRAGMA(clang attribute pop)
#else
#define COMMA2CRLF_TARGET_REGION(sets) \
  COMMA2CRLF_PRAGMA(GCC push_options) COMMA2CRLF_PRAGMA(GCC target(sets))
#define COMMA2CRLF_END_TARGET_REGION COMMA2CRLF_PRAGMA(GCC pop_options)
#endif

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
