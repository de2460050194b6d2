#pragma once

namespace comma2crlf::bench {

// Registers, for every conversion kernel this processor runs and every kind
// of input, the kernel alone on one block held in cache: what the
// processor's share of a run costs, free of the disk and the other programs.
void register_kernel_benchmarks();

// Prints every kernel of this build by the name its benchmarks bear, with
// what it does and whether this processor runs it.
void list_kernels();

}  // namespace comma2crlf::bench
