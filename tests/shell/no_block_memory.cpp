#include "support/no_block_memory.h"

#include <dlfcn.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>

namespace {

std::atomic<bool> refusing{false};

}  // namespace

// The test program's own aligned_alloc comes before the C library's (or a
// sanitizer's, which is next in line) for every call the program makes.
extern "C" void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
  if (refusing && size >= std::size_t{1} << 20) {
    errno = ENOMEM;
    return nullptr;
  }
  using AlignedAlloc = void* (*)(std::size_t, std::size_t);
  static const auto next = reinterpret_cast<AlignedAlloc>(dlsym(RTLD_NEXT, "aligned_alloc"));
  return next(alignment, size);
}

namespace comma2crlf::test_support {

NoMemoryForBlocks::NoMemoryForBlocks() { refusing = true; }

NoMemoryForBlocks::~NoMemoryForBlocks() { refusing = false; }

}  // namespace comma2crlf::test_support
