/*
 * Times each conversion kernel by itself on one in-memory block, so neither the disk nor process
 * start-up enters the figure. Registration pairs the kernels this processor can run with the input
 * kinds; the library later calls the timing loop once the caller runs the benchmarks. Listing
 * walks the compiled kernels instead, a set that may be larger.
 */
#include "kernel_benchmarks.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "convert_kernels.h"
#include "input_kinds.h"
#include "text_file.h"

namespace comma2crlf::bench {
namespace {

void convert_one_block(benchmark::State& state, decltype(ConvertKernel::convert) kernel,
                       InputKind kind) {
  const std::string text = input_sample(kind, TextInput::block_size);
  const std::span<const std::uint8_t> block(reinterpret_cast<const std::uint8_t*>(text.data()),
                                            text.size());
  // Each comma becomes two bytes, so a block of nothing but commas would double; the slack comes
  // on top of that worst case.
  std::vector<std::uint8_t> out(2 * block.size() + convert_slack);
  for (auto _ : state) {
    // A modifiable result: DoNotOptimize on a const value is deprecated
    // since Google Benchmark 1.8, and the build treats that as an error.
    Converted done = kernel(block, out.data());
    // Without these two calls the compiler could drop the kernel's work, since nothing reads the
    // output.
    benchmark::DoNotOptimize(done);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(block.size()) * state.iterations());
}

}  // namespace

void register_kernel_benchmarks() {
  for (const ConvertKernel& kernel : available_convert_kernels()) {
    for (const InputKind kind : all_input_kinds) {
      const std::string name =
          "kernel/" + std::string(kernel.name) + "/" + std::string(name_of(kind));
      benchmark::RegisterBenchmark(name.c_str(), convert_one_block, kernel.convert, kind);
    }
  }
}

void list_kernels() {
  for (const ConvertKernel& kernel : compiled_convert_kernels()) {
    const bool runs = find_convert_kernel(kernel.name) != nullptr;
    std::printf("%-14s %s%s\n", std::string(kernel.name).c_str(),
                std::string(kernel.description).c_str(), runs ? "" : " (not on this processor)");
  }
}

}  // namespace comma2crlf::bench
