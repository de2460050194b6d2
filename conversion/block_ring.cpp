/*
 * Lays the ring's slots end to end in one stretch of memory, each block directly followed by its
 * conversion.
 */
#include "block_ring.h"

#include "convert_block.h"

namespace comma2crlf {
namespace {

constexpr std::size_t cache_line = 64;

std::size_t slot_size(std::size_t block_capacity) {
  const std::size_t bytes = block_capacity + 2 * block_capacity + convert_slack;
  // Rounded up to whole cache lines: a 100-byte block needs 100 + 200 + 64 = 364 bytes and gets
  // 384.
  return (bytes + cache_line - 1) / cache_line * cache_line;
}

}  // namespace

BlockRing::BlockRing(std::size_t block_capacity)
    : block_capacity_(block_capacity),
      slot_stride_(slot_size(block_capacity)),
      memory_(slot_count * slot_stride_) {}

BlockRing::Slot BlockRing::slot(std::uint64_t n) const {
  std::uint8_t* const start = memory_.bytes().data() + (n % slot_count) * slot_stride_;
  return {{start, block_capacity_}, start + block_capacity_};
}

}  // namespace comma2crlf
