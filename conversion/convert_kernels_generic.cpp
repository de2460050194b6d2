// Processors without vector kernels of ours: the bytewise loop only.
#include "convert_kernels.h"

namespace comma2crlf {

std::span<const ConvertKernel> available_convert_kernels() {
  static const ConvertKernel kernels[] = {convert_block_bytewise};
  return kernels;
}

ConvertKernel best_convert_kernel() { return available_convert_kernels().back(); }

}  // namespace comma2crlf
