// Processors without vector kernels of ours: the bytewise loop only.
#include "convert_kernels.h"

namespace comma2crlf {

std::span<const ConvertKernel> available_convert_kernels() {
  static const ConvertKernel kernels[] = {bytewise_kernel};
  return kernels;
}

}  // namespace comma2crlf
