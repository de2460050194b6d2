// Large pages on Windows need a privilege ordinary users lack; plain pages
// straight from the system.
#include <windows.h>

#include <new>

#include "block_memory.h"

namespace comma2crlf {

BlockMemory::BlockMemory(std::size_t size)
    : data_(static_cast<std::uint8_t*>(
          ::VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE))),
      size_(size) {
  if (data_ == nullptr) throw std::bad_alloc();
}

BlockMemory::~BlockMemory() { ::VirtualFree(data_, 0, MEM_RELEASE); }

}  // namespace comma2crlf
