#pragma once

// The x86 kernels, each built for its own instruction sets in its own file;
// convert_kernels_x86.cpp lists them.
#include <cstddef>
#include <cstdint>
#include <span>

#include "convert_block.h"

// What each kernel needs of the processor, written once: its file's code is
// compiled for these instruction sets, and convert_kernels_x86.cpp lets a
// processor run it only when it has them all (GCC's names, one of
// COMMA2CRLF_CPU_FEATURES each).
#define COMMA2CRLF_SSE2_SETS "sse2"
#define COMMA2CRLF_AVX2_SETS "avx2,bmi"
#define COMMA2CRLF_AVX512_VBMI2_SETS "avx512f,avx512bw,avx512vl,avx512vbmi2,bmi2,popcnt"

// Compiles the functions between the two for the instruction sets named, and
// nothing else: an inline function of a header, compiled with a whole file's
// -mavx2, could be the copy the linker keeps for the entire program. The
// program is GCC's (mingw-w64's for Windows); Clang builds the conversion to
// check its locks, and spells the region its own way.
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
