#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "block_memory.h"
#include "convert_block.h"

namespace comma2crlf {

// The memory a run converts in, its capacity fixed when it is made: a block
// of input, and room for what the block becomes even if every byte of it is
// a comma. One region, so that both live in one large page where the host
// has them.
class RunBuffers {
 public:
  explicit RunBuffers(std::size_t block_capacity)
      : block_capacity_(block_capacity), memory_(block_capacity + converted_capacity()) {}

  // Where the source reads a block into.
  std::span<std::uint8_t> block() const noexcept {
    return memory_.bytes().first(block_capacity_);
  }

  // Where the kernel writes the conversion of that block.
  std::uint8_t* converted() const noexcept { return memory_.bytes().data() + block_capacity_; }

 private:
  std::size_t converted_capacity() const noexcept { return 2 * block_capacity_ + convert_slack; }

  std::size_t block_capacity_;
  BlockMemory memory_;
};

}  // namespace comma2crlf
