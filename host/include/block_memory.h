#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace comma2crlf {

// The memory a run converts in: one region for the block read and its
// converted bytes, `size` bytes, aligned for any vector load. Where
// the host can back it with large pages it does (Linux: a transparent huge
// page), so the copies in and out of the kernel walk fewer pages; elsewhere
// it is plain memory.
class BlockMemory {
 public:
  // Raises std::bad_alloc when there is no memory for it.
  explicit BlockMemory(std::size_t size);
  BlockMemory(const BlockMemory&) = delete;
  BlockMemory& operator=(const BlockMemory&) = delete;
  ~BlockMemory();

  std::span<std::uint8_t> bytes() const noexcept { return {data_, size_}; }

 private:
  std::uint8_t* data_;
  std::size_t size_;
};

}  // namespace comma2crlf
