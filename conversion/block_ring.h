#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "block_memory.h"

namespace comma2crlf {

// The memory the run and its writer share: a ring of slots, each with room
// for a block read from the input and, beside it, the block's conversion.
// It owns the memory and knows where each block of a run lies; when a
// thread may touch a slot is for the writer's handshake to say.
class BlockRing {
 public:
  // Enough for either thread to run on while the other is held up by a
  // moment of the disk's or the scheduler's, four blocks, and one more for
  // the block whose rest the writer holds back to write with the next one's
  // bytes; with 512 KiB blocks the ring and its conversions take 7.5 MiB
  // (docs/performance.md).
  static constexpr std::size_t slot_count = 5;

  struct Slot {
    std::span<std::uint8_t> block;  // block_capacity bytes to read into
    std::uint8_t* converted;        // room for the block's conversion
  };

  explicit BlockRing(std::size_t block_capacity);

  // The slot of a run's block `n` (from 0): the one of block n - slot_count
  // before it.
  Slot slot(std::uint64_t n) const;

 private:
  std::size_t block_capacity_;
  std::size_t slot_stride_;
  BlockMemory memory_;
};

}  // namespace comma2crlf
