#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "block_ring.h"
#include "counts.h"
#include "writer_progress.h"

namespace comma2crlf {

// What the run has handed its writer, block by block, and so what a count
// of output bytes accepted by the host stands for: how many commas and how
// many characters (input bytes other than commas) of the input. The run's
// thread alone keeps it and asks it; the writer only counts blocks and bytes.
class CommaLedger {
 public:
  // The next block handed over: `source`, in its slot of the ring, became
  // its first `produced` converted bytes, with `commas` among them.
  void record(std::span<const std::uint8_t> source, std::size_t produced, std::uint64_t commas);

  // What the sink's output holds: every comma whose CR it has taken (and,
  // after a refused byte, also the comma whose line break that byte began,
  // as the byte-by-byte run counts it), and every character it has taken;
  // while the writer holds back the rest of a block, only the blocks before
  // it.
  Counts accepted(const WriterProgress& progress) const;

 private:
  struct Block {
    std::span<const std::uint8_t> source;
    std::size_t produced = 0;
    std::uint64_t commas = 0;
    std::uint64_t output_start = 0;   // the block's first byte in the output
    std::uint64_t commas_before = 0;  // in the blocks before it
    std::uint64_t characters_before = 0;

    // Every byte of the block other than its commas is a character.
    std::uint64_t characters_through() const { return characters_before + source.size() - commas; }
  };

  // The blocks in the ring: a slot's block is recorded once the writer has
  // given the slot back, so none the writer may still be in is overwritten.
  Block blocks_[BlockRing::slot_count];
  std::uint64_t recorded_ = 0;
};

}  // namespace comma2crlf
