#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "convert_block.h"

namespace comma2crlf {

// The instruction sets a kernel may need, by the names GCC gives them in a
// target pragma and in __builtin_cpu_supports alike.
#define COMMA2CRLF_CPU_FEATURES(feature)                                                  \
  feature(sse2) feature(avx2) feature(bmi) feature(bmi2) feature(popcnt) feature(avx512f) \
      feature(avx512bw) feature(avx512vl) feature(avx512vbmi2)

// One bit each, so that what a kernel requires and what a processor has are
// both a CpuFeatures.
namespace cpu {
#define COMMA2CRLF_FEATURE_INDEX(name) name##_index,
enum FeatureIndex : unsigned { COMMA2CRLF_CPU_FEATURES(COMMA2CRLF_FEATURE_INDEX) };
#undef COMMA2CRLF_FEATURE_INDEX
#define COMMA2CRLF_FEATURE_BIT(name) name = 1u << name##_index,
enum Feature : std::uint32_t { COMMA2CRLF_CPU_FEATURES(COMMA2CRLF_FEATURE_BIT) };
#undef COMMA2CRLF_FEATURE_BIT
}  // namespace cpu
using CpuFeatures = std::uint32_t;

// One way of converting a block, with the name the benchmark, the tests and
// a forced run know it by ("bytewise", "sse2", "avx2", "avx512_vbmi2"). Every
// kernel keeps the contract of convert_block_bytewise.
struct ConvertKernel {
  std::string_view name;
  std::string_view description;
  CpuFeatures required;
  Converted (*convert)(std::span<const std::uint8_t> in, std::uint8_t* out);
};

inline constexpr ConvertKernel bytewise_kernel{"bytewise", "one byte at a time, on any processor",
                                               0, convert_block_bytewise};

// Every kernel this build holds, from the bytewise one to the widest, whether
// this processor runs it or not.
std::span<const ConvertKernel> compiled_convert_kernels();

// The features of the processor this program runs on.
CpuFeatures processor_features();

// The kernels a processor with `cpu` runs, in the order of the build's list,
// so that tests and the benchmark can hold each to the same results.
std::vector<ConvertKernel> kernels_supported_by(CpuFeatures cpu);

// The kernels this processor runs, read once and kept for the whole program.
std::span<const ConvertKernel> available_convert_kernels();

// The fastest kernel a processor with `cpu` runs: the last it supports.
const ConvertKernel& best_convert_kernel(CpuFeatures cpu = processor_features());

// The kernel of that name if a processor with `cpu` runs it, else nullptr: a
// whole run can be made to use one kernel.
const ConvertKernel* find_convert_kernel(std::string_view name,
                                         CpuFeatures cpu = processor_features());

}  // namespace comma2crlf
