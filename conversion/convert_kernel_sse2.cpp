// The generic shift-at-commas kernel, 16 bytes at a time.
#include <immintrin.h>

#include <cstring>

#include "convert_kernels_x86.h"

COMMA2CRLF_TARGET_REGION(COMMA2CRLF_SSE2_SETS)

namespace comma2crlf::sse2 {
namespace {

struct Vector {
  static constexpr std::size_t width = 16;
  __m128i bytes;

  static Vector load(const std::uint8_t* at) {
    return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(at))};
  }
  static Vector splat(std::uint8_t byte) { return {_mm_set1_epi8(static_cast<char>(byte))}; }
  void store(std::uint8_t* at) const { _mm_storeu_si128(reinterpret_cast<__m128i*>(at), bytes); }
  // One bit for each byte equal to the other's, the first byte lowest.
  unsigned where_equal(Vector other) const {
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, other.bytes)));
  }
};

}  // namespace

#include "generic/shift_at_commas.h"

}  // namespace comma2crlf::sse2

COMMA2CRLF_END_TARGET_REGION
