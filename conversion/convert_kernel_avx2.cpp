// The generic shift-at-commas kernel, 32 bytes at a time; BMI turns the scan
// over the commas' bits into tzcnt and blsr.
#include <immintrin.h>

#include <cstring>

#include "convert_kernels_x86.h"

COMMA2CRLF_TARGET_REGION(COMMA2CRLF_AVX2_SETS)

namespace comma2crlf::avx2 {
namespace {

struct Vector {
  static constexpr std::size_t width = 32;
  __m256i bytes;

  static Vector load(const std::uint8_t* at) {
    return {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at))};
  }
  static Vector splat(std::uint8_t byte) { return {_mm256_set1_epi8(static_cast<char>(byte))}; }
  void store(std::uint8_t* at) const { _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), bytes); }
  // One bit for each byte equal to the other's, the first byte lowest.
  std::uint32_t where_equal(Vector other) const {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, other.bytes)));
  }
};

}  // namespace

#include "generic/shift_at_commas.h"

}  // namespace comma2crlf::avx2

COMMA2CRLF_END_TARGET_REGION
