// The x86 kernels this processor runs, chosen at run time so one build runs
// on any x86 processor.
#include "convert_kernels_x86.h"

#include "convert_kernels.h"

namespace comma2crlf {
namespace {

bool has_sse2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("sse2");
}

bool has_avx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi");
}

#if COMMA2CRLF_HAS_VBMI2_KERNEL
bool has_avx512_vbmi2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi2") &&
         __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
}
#endif

}  // namespace

std::span<const ConvertKernel> available_convert_kernels() {
  static const auto kernels = [] {
    struct List {
      ConvertKernel items[4];
      std::size_t size = 0;
    } list{};
    list.items[list.size++] = bytewise_kernel;
    if (has_sse2()) {
      list.items[list.size++] = {"sse2", "SSE2, 16 bytes a step, a store per comma", sse2::convert};
    }
    if (has_avx2()) {
      list.items[list.size++] = {"avx2", "AVX2, 32 bytes a step, a store per comma", avx2::convert};
    }
#if COMMA2CRLF_HAS_VBMI2_KERNEL
    if (has_avx512_vbmi2()) {
      list.items[list.size++] = {"avx512_vbmi2", "AVX-512 VBMI2, 64 bytes a step, expanding stores",
                                 avx512_vbmi2::convert};
    }
#endif
    return list;
  }();
  return {kernels.items, kernels.size};
}

}  // namespace comma2crlf
