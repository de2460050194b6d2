// The x86 kernels and what each requires, chosen at run time so that one
// build runs on any x86 processor.
#include "convert_kernels_x86.h"

#include <array>

#include "convert_kernels.h"

namespace comma2crlf {
namespace {

constexpr std::array kernels {
  bytewise_kernel,
      ConvertKernel{"sse2", "SSE2, 16 bytes a step, a store per comma", cpu::sse2, sse2::convert},
      ConvertKernel{"avx2", "AVX2, 32 bytes a step, a store per comma", cpu::avx2 | cpu::bmi1,
                    avx2::convert},
#if COMMA2CRLF_HAS_VBMI2_KERNEL
      ConvertKernel{
          "avx512_vbmi2", "AVX-512 VBMI2, 64 bytes a step, expanding stores",
          cpu::avx512f | cpu::avx512bw | cpu::avx512vl | cpu::avx512vbmi2 | cpu::bmi2 | cpu::popcnt,
          avx512_vbmi2::convert},
#endif
};

}  // namespace

std::span<const ConvertKernel> compiled_convert_kernels() { return kernels; }

// __builtin_cpu_supports takes its feature's name as a literal only.
CpuFeatures processor_features() {
  __builtin_cpu_init();
  CpuFeatures features = 0;
  if (__builtin_cpu_supports("sse2")) features |= cpu::sse2;
  if (__builtin_cpu_supports("avx2")) features |= cpu::avx2;
  if (__builtin_cpu_supports("bmi")) features |= cpu::bmi1;
  if (__builtin_cpu_supports("bmi2")) features |= cpu::bmi2;
  if (__builtin_cpu_supports("popcnt")) features |= cpu::popcnt;
  if (__builtin_cpu_supports("avx512f")) features |= cpu::avx512f;
  if (__builtin_cpu_supports("avx512bw")) features |= cpu::avx512bw;
  if (__builtin_cpu_supports("avx512vl")) features |= cpu::avx512vl;
  if (__builtin_cpu_supports("avx512vbmi2")) features |= cpu::avx512vbmi2;
  return features;
}

}  // namespace comma2crlf
