// The choice among the kernels this build holds, by the features a processor
// has; which kernels a build holds, and how the processor's features are read,
// belong to convert_kernels_x86.cpp or convert_kernels_generic.cpp.
#include "convert_kernels.h"

#include <algorithm>

namespace comma2crlf {
namespace {

bool runs_on(const ConvertKernel& kernel, CpuFeatures cpu) {
  return (kernel.required & cpu) == kernel.required;
}

}  // namespace

std::vector<ConvertKernel> kernels_supported_by(CpuFeatures cpu) {
  std::vector<ConvertKernel> kernels;
  for (const ConvertKernel& kernel : compiled_convert_kernels()) {
    if (runs_on(kernel, cpu)) kernels.push_back(kernel);
  }
  return kernels;
}

std::span<const ConvertKernel> available_convert_kernels() {
  static const std::vector<ConvertKernel> kernels = kernels_supported_by(processor_features());
  return kernels;
}

// The bytewise kernel, first in the list, requires nothing: the search always
// ends on a kernel.
const ConvertKernel& best_convert_kernel(CpuFeatures cpu) {
  const auto kernels = compiled_convert_kernels();
  return *std::find_if(kernels.rbegin(), kernels.rend(),
                       [cpu](const ConvertKernel& kernel) { return runs_on(kernel, cpu); });
}

const ConvertKernel* find_convert_kernel(std::string_view name, CpuFeatures cpu) {
  for (const ConvertKernel& kernel : compiled_convert_kernels()) {
    if (kernel.name == name) return runs_on(kernel, cpu) ? &kernel : nullptr;
  }
  return nullptr;
}

}  // namespace comma2crlf
