#include "kernel_benchmarks.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "convert_kernels.h"
#include "input_kinds.h"
#include "text_file.h"

namespace comma2crlf::bench {
namespace {

void convert_one_block(benchmark::State& state, ConvertKernel kernel, InputKind kind) {
  const std::string text = input_sample(kind, TextInput::block_size);
  const std::span<const std::uint8_t> block(reinterpret_cast<const std::uint8_t*>(text.data()),
                                            text.size());
  std::vector<std::uint8_t> out(2 * block.size() + convert_slack);
  for (auto _ : state) {
    // A modifiable result: DoNotOptimize on a const value is deprecated
    // since Google Benchmark 1.8, and the build treats that as an error.
    Converted done = kernel(block, out.data());
    benchmark::DoNotOptimize(done);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(block.size()) * state.iterations());
}

std::string kernel_name(std::size_t index, ConvertKernel kernel) {
  if (index == 0) return "bytewise";
  if (kernel == best_convert_kernel()) return "best";
  return "vector" + std::to_string(index);
}

}  // namespace

void register_kernel_benchmarks() {
  const std::span<const ConvertKernel> kernels = available_convert_kernels();
  for (std::size_t index = 0; index < kernels.size(); ++index) {
    for (const InputKind kind : all_input_kinds) {
      const std::string name = "kernel/" + kernel_name(index, kernels[index]) + "/" + std::string(name_of(kind));
      benchmark::RegisterBenchmark(name.c_str(), convert_one_block, kernels[index], kind);
    }
  }
}

}  // namespace comma2crlf::bench
