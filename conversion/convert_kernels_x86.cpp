// The x86 kernels and what each requires, chosen at run time so that one
// build runs on any x86 processor.
#include "convert_kernels_x86.h"

#include <array>

#include "convert_kernels.h"

namespace comma2crlf {
namespace {

// The features a kernel's target string names. Evaluated while compiling: a
// name COMMA2CRLF_CPU_FEATURES does not list stops the build.
consteval CpuFeatures features_named(std::string_view sets) {
  CpuFeatures features = 0;
  while (!sets.empty()) {
    const std::string_view name = sets.substr(0, sets.find(','));
    sets.remove_prefix(name.size() < sets.size() ? name.size() + 1 : name.size());
    CpuFeatures found = 0;
#define COMMA2CRLF_FIND_FEATURE(feature) \
  if (name == #feature) found = cpu::feature;
    COMMA2CRLF_CPU_FEATURES(COMMA2CRLF_FIND_FEATURE)
#undef COMMA2CRLF_FIND_FEATURE
    if (found == 0) throw "an instruction set with no bit of its own";
    features |= found;
  }
  return features;
}

constexpr std::array kernels {
  bytewise_kernel,
      ConvertKernel{"sse2", "SSE2, 16 bytes a step, a store per comma",
                    features_named(COMMA2CRLF_SSE2_SETS), sse2::convert},
      ConvertKernel{"avx2", "AVX2, 32 bytes a step, a store per comma",
                    features_named(COMMA2CRLF_AVX2_SETS), avx2::convert},
#if COMMA2CRLF_HAS_VBMI2_KERNEL
      ConvertKernel{"avx512_vbmi2", "AVX-512 VBMI2, 64 bytes a step, expanding stores",
                    features_named(COMMA2CRLF_AVX512_VBMI2_SETS), avx512_vbmi2::convert},
#endif
};

}  // namespace

std::span<const ConvertKernel> compiled_convert_kernels() { return kernels; }

// __builtin_cpu_supports takes its feature's name as a literal only.
CpuFeatures processor_features() {
  __builtin_cpu_init();
  CpuFeatures features = 0;
#define COMMA2CRLF_READ_FEATURE(feature) \
  if (__builtin_cpu_supports(#feature)) features |= cpu::feature;
  COMMA2CRLF_CPU_FEATURES(COMMA2CRLF_READ_FEATURE)
#undef COMMA2CRLF_READ_FEATURE
  return features;
}

}  // namespace comma2crlf
