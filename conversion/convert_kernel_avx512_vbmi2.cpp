// AVX-512 VBMI2: no loop over the commas at all. Each comma becomes CR in
// place, and an expanding store spreads the 32 bytes of a chunk over the
// output, leaving one gap behind every CR, which takes the LF. Dense text
// costs the same per chunk as sparse text, and a 64-byte chunk without a
// comma is a plain copy.
#include <immintrin.h>

#include "convert_kernels_x86.h"

#if COMMA2CRLF_HAS_VBMI2_KERNEL

COMMA2CRLF_TARGET_REGION(COMMA2CRLF_AVX512_VBMI2_SETS)

namespace comma2crlf::avx512_vbmi2 {
namespace {

// Converts the 32 bytes at `src`, whose commas are given; stores 64 bytes at
// `dst` and returns the end of the converted ones.
inline std::uint8_t* expand_half(const std::uint8_t* src, __mmask32 commas, std::uint8_t* dst) {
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

}  // namespace

// Stores at most 128 bytes from a position at most twice the input consumed,
// so it stays within 2 * in.size() and needs no slack of its own. A chunk
// holding an end-of-file mark is left to the bytewise loop.
Converted convert(std::span<const std::uint8_t> in, std::uint8_t* out) {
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

}  // namespace comma2crlf::avx512_vbmi2

COMMA2CRLF_END_TARGET_REGION

#endif
