#include <sys/mman.h>

#include <cstdlib>
#include <new>

#include "block_memory.h"

namespace comma2crlf {
namespace {

constexpr std::size_t huge_page = 2 * 1024 * 1024;

std::size_t whole_huge_pages(std::size_t size) {
  return (size + huge_page - 1) / huge_page * huge_page;
}

}  // namespace

BlockMemory::BlockMemory(std::size_t size)
    : data_(static_cast<std::uint8_t*>(std::aligned_alloc(huge_page, whole_huge_pages(size)))),
      size_(size) {
  if (data_ == nullptr) throw std::bad_alloc();
  // Only a hint: without huge pages the run is as correct, a little slower.
  (void)::madvise(data_, whole_huge_pages(size), MADV_HUGEPAGE);
}

BlockMemory::~BlockMemory() { std::free(data_); }

}  // namespace comma2crlf
