// Vector kernels for x86 processors, chosen at run time so one build runs
// on any of them. Each 16- or 32-byte chunk is stored as it is; for each
// comma in it, CR LF is placed over the comma and the rest of the input from
// just after the comma is stored again behind it. A later store always
// overwrites the wrong bytes an earlier one left, so only the slack past the
// end of the output sees them.
#include <immintrin.h>

#include <cstring>

#include "convert_kernels.h"

namespace comma2crlf {
namespace {

// Both kernels stop vector work 2 chunks before the end, so the load just
// behind a comma never reaches past the input; the bytewise loop does the rest.

__attribute__((target("sse2"))) Converted convert_sse2(std::span<const std::uint8_t> in,
                                                       std::uint8_t* out) {
  constexpr std::size_t width = 16;
  const __m128i commas = _mm_set1_epi8(static_cast<char>(comma));
  const std::uint8_t* const src = in.data();
  std::uint8_t* dst = out;
  std::uint64_t count = 0;
  std::size_t i = 0;
  for (; i + 2 * width <= in.size(); i += width) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, commas)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), chunk);
    unsigned added = 0;
    while (mask != 0) {
      const auto at = static_cast<unsigned>(__builtin_ctz(mask));
      mask &= mask - 1;
      std::uint8_t* const line_break = dst + at + added;
      std::memcpy(line_break, "\r\n", 2);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(line_break + 2),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + at + 1)));
      ++added;
    }
    dst += width + added;
    count += added;
  }
  const Converted tail = convert_block_bytewise(in.subspan(i), dst);
  return {static_cast<std::size_t>(dst - out) + tail.produced, count + tail.commas};
}

__attribute__((target("avx2,bmi"))) Converted convert_avx2(std::span<const std::uint8_t> in,
                                                           std::uint8_t* out) {
  constexpr std::size_t width = 32;
  const __m256i commas = _mm256_set1_epi8(static_cast<char>(comma));
  const std::uint8_t* const src = in.data();
  std::uint8_t* dst = out;
  std::uint64_t count = 0;
  std::size_t i = 0;
  for (; i + 2 * width <= in.size(); i += width) {
    const __m256i chunk = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
    auto mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(chunk, commas)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), chunk);
    unsigned added = 0;
    while (mask != 0) {
      const auto at = static_cast<unsigned>(__builtin_ctz(mask));
      mask &= mask - 1;
      std::uint8_t* const line_break = dst + at + added;
      std::memcpy(line_break, "\r\n", 2);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(line_break + 2),
                          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i + at + 1)));
      ++added;
    }
    dst += width + added;
    count += added;
  }
  const Converted tail = convert_block_bytewise(in.subspan(i), dst);
  return {static_cast<std::size_t>(dst - out) + tail.produced, count + tail.commas};
}

bool has_avx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi");
}

bool has_sse2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("sse2");
}

}  // namespace

ConvertKernel best_convert_kernel() {
  if (has_avx2()) return convert_avx2;
  if (has_sse2()) return convert_sse2;
  return convert_block_bytewise;
}

std::span<const ConvertKernel> available_convert_kernels() {
  static const auto kernels = [] {
    struct List {
      ConvertKernel items[3];
      std::size_t size = 0;
    } list{};
    list.items[list.size++] = convert_block_bytewise;
    if (has_sse2()) list.items[list.size++] = convert_sse2;
    if (has_avx2()) list.items[list.size++] = convert_avx2;
    return list;
  }();
  return {kernels.items, kernels.size};
}

}  // namespace comma2crlf
