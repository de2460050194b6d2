// Processors without vector kernels of ours: the bytewise loop only.
#include "convert_kernels.h"

namespace comma2crlf {

std::span<const ConvertKernel> compiled_convert_kernels() {
  static constexpr ConvertKernel kernels[] = {bytewise_kernel};
  return kernels;
}

CpuFeatures processor_features() { return 0; }

}  // namespace comma2crlf
