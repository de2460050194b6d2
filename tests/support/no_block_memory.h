#pragma once

namespace comma2crlf::test_support {

// While one lives, the host has no memory for a run's blocks: where the
// block memory comes from (Linux: the C library's aligned_alloc; Windows:
// VirtualAlloc, which then fails with ERROR_NOT_ENOUGH_MEMORY) refuses every
// request of a megabyte or more, as when the address space or the commit
// limit is used up. Every other allocation goes on as usual. Each window's
// tests have the implementation for their host.
class NoMemoryForBlocks {
 public:
  NoMemoryForBlocks();
  ~NoMemoryForBlocks();
  NoMemoryForBlocks(const NoMemoryForBlocks&) = delete;
  NoMemoryForBlocks& operator=(const NoMemoryForBlocks&) = delete;
};

}  // namespace comma2crlf::test_support
