// Vector kernels for x86 processors, chosen at run time so one build runs
// on any of them.
//
// SSE2 and AVX2: each 16- or 32-byte chunk is stored as it is; for each
// comma in it, CR LF is placed over the comma and the rest of the input from
// just after the comma is stored again behind it. A later store always
// overwrites the wrong bytes an earlier one left, so only the slack past the
// end of the output sees them.
//
// AVX-512 VBMI2: no loop over the commas at all. Each comma becomes CR in
// place, and an expanding store spreads the 32 bytes of a chunk over the
// output, leaving one gap behind every CR, which takes the LF. Dense text
// costs the same per chunk as sparse text, and a 64-byte chunk without a
// comma is a plain copy.
#include <immintrin.h>

#include <cstring>

#include "convert_kernels.h"

// The AVX-512 kernel's 64-bit bit deposit and extract exist on x86-64 only;
// a 32-bit build makes do with AVX2.
#if defined(__x86_64__)
#define COMMA2CRLF_HAS_VBMI2_KERNEL 1
#else
#define COMMA2CRLF_HAS_VBMI2_KERNEL 0
#endif

namespace comma2crlf {
namespace {

// Both kernels stop vector work 2 chunks before the end, so the load just
// behind a comma never reaches past the input; the bytewise loop does the rest.
// Every kernel also leaves a chunk holding an end-of-file mark to the
// bytewise loop, which stops at the mark.

// What the vector loop left over, converted bytewise, added to what it did.
Converted finish_bytewise(std::span<const std::uint8_t> in, std::size_t consumed,
                          const std::uint8_t* out, std::uint8_t* dst, std::uint64_t commas) {
  const Converted tail = convert_block_bytewise(in.subspan(consumed), dst);
  return {consumed + tail.consumed, static_cast<std::size_t>(dst - out) + tail.produced,
          commas + tail.commas, tail.reached_end_mark};
}

__attribute__((target("sse2"))) Converted convert_sse2(std::span<const std::uint8_t> in,
                                                       std::uint8_t* out) {
  constexpr std::size_t width = 16;
  const __m128i commas = _mm_set1_epi8(static_cast<char>(comma));
  const __m128i marks = _mm_set1_epi8(static_cast<char>(end_of_file_mark));
  const std::uint8_t* const src = in.data();
  std::uint8_t* dst = out;
  std::uint64_t count = 0;
  std::size_t i = 0;
  for (; i + 2 * width <= in.size(); i += width) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, marks)) != 0) break;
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
  return finish_bytewise(in, i, out, dst, count);
}

__attribute__((target("avx2,bmi"))) Converted convert_avx2(std::span<const std::uint8_t> in,
                                                           std::uint8_t* out) {
  constexpr std::size_t width = 32;
  const __m256i commas = _mm256_set1_epi8(static_cast<char>(comma));
  const __m256i marks = _mm256_set1_epi8(static_cast<char>(end_of_file_mark));
  const std::uint8_t* const src = in.data();
  std::uint8_t* dst = out;
  std::uint64_t count = 0;
  std::size_t i = 0;
  for (; i + 2 * width <= in.size(); i += width) {
    const __m256i chunk = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi8(chunk, marks)) != 0) break;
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
  return finish_bytewise(in, i, out, dst, count);
}

#if COMMA2CRLF_HAS_VBMI2_KERNEL

#define COMMA2CRLF_VBMI2_TARGET \
  __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi2,bmi2,popcnt")))

// Converts the 32 bytes at `src`, whose commas are given; stores 64 bytes at
// `dst` and returns the end of the converted ones.
COMMA2CRLF_VBMI2_TARGET inline std::uint8_t* expand_half(const std::uint8_t* src, __mmask32 commas,
                                                         std::uint8_t* dst) {
  // A masked load reads the 32 bytes only, into a register that is zero
  // above them.
  const __m512i bytes = _mm512_maskz_loadu_epi8(0xFFFFFFFFu, src);
  const __m512i with_cr = _mm512_mask_blend_epi8(commas, bytes, _mm512_set1_epi8('\r'));
  // Lay every input byte i out as two slots, 2i for the byte itself and
  // 2i+1 for an LF after a comma; the slots in use, taken in order, are the
  // output positions, and the odd ones among them are where the LFs go.
  constexpr std::uint64_t byte_slots = 0x5555555555555555u;
  constexpr std::uint64_t lf_slots = 0xAAAAAAAAAAAAAAAAu;
  const std::uint64_t used = byte_slots | _pdep_u64(commas, lf_slots);
  const std::uint64_t lf_positions = _pext_u64(lf_slots, used);
  _mm512_storeu_si512(dst, _mm512_mask_expand_epi8(_mm512_set1_epi8('\n'), ~lf_positions, with_cr));
  return dst + 32 + _mm_popcnt_u32(commas);
}

// Stores at most 128 bytes from a position at most twice the input consumed,
// so it stays within 2 * in.size() and needs no slack of its own.
COMMA2CRLF_VBMI2_TARGET Converted convert_avx512_vbmi2(std::span<const std::uint8_t> in,
                                                       std::uint8_t* out) {
  constexpr std::size_t width = 64;
  const __m512i commas = _mm512_set1_epi8(static_cast<char>(comma));
  const __m512i marks = _mm512_set1_epi8(static_cast<char>(end_of_file_mark));
  const std::uint8_t* const src = in.data();
  std::uint8_t* dst = out;
  std::size_t i = 0;
  for (; i + width <= in.size(); i += width) {
    const __m512i chunk = _mm512_loadu_si512(src + i);
    if (_mm512_cmpeq_epi8_mask(chunk, marks) != 0) break;
    const __mmask64 found = _mm512_cmpeq_epi8_mask(chunk, commas);
    if (found == 0) {
      _mm512_storeu_si512(dst, chunk);
      dst += width;
      continue;
    }
    dst = expand_half(src + i, static_cast<__mmask32>(found), dst);
    dst = expand_half(src + i + width / 2, static_cast<__mmask32>(found >> 32), dst);
  }
  // Every comma so far added exactly one byte.
  return finish_bytewise(in, i, out, dst, static_cast<std::size_t>(dst - out) - i);
}

bool has_avx512_vbmi2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi2") &&
         __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
}
#endif

bool has_avx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi");
}

bool has_sse2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("sse2");
}

}  // namespace

std::span<const ConvertKernel> available_convert_kernels() {
  static const auto kernels = [] {
    struct List {
      ConvertKernel items[4];
      std::size_t size = 0;
    } list{};
    list.items[list.size++] = convert_block_bytewise;
    if (has_sse2()) list.items[list.size++] = convert_sse2;
    if (has_avx2()) list.items[list.size++] = convert_avx2;
#if COMMA2CRLF_HAS_VBMI2_KERNEL
    if (has_avx512_vbmi2()) list.items[list.size++] = convert_avx512_vbmi2;
#endif
    return list;
  }();
  return {kernels.items, kernels.size};
}

// The list runs from the narrowest kernel to the widest.
ConvertKernel best_convert_kernel() { return available_convert_kernels().back(); }

}  // namespace comma2crlf
