#include "comma_ledger.h"

#include <algorithm>

#include "convert_block.h"

namespace comma2crlf {

void CommaLedger::record(std::span<const std::uint8_t> source, std::size_t produced,
                         std::uint64_t commas) {
  const std::uint64_t n = recorded_++;
  Block& block = blocks_[n % BlockRing::slot_count];
  const Block* const previous = n == 0 ? nullptr : &blocks_[(n - 1) % BlockRing::slot_count];
  block.source = source;
  block.produced = produced;
  block.commas = commas;
  block.output_start = previous ? previous->output_start + previous->produced : 0;
  block.commas_before = previous ? previous->commas_before + previous->commas : 0;
  block.characters_before = previous ? previous->characters_through() : 0;
}

Counts CommaLedger::accepted(const WriterProgress& progress) const {
  if (progress.handed == 0) return {};
  // The block the writer is in, or the last one once it has taken them all;
  // the ring holds no older one than that.
  const Block& current =
      blocks_[std::min(progress.written, progress.handed - 1) % BlockRing::slot_count];
  const bool whole = progress.written == progress.handed;
  // A block taken whole is counted already (the kernel counted its commas);
  // only a block cut short needs a walk to where the cut fell.
  if (whole) return {current.commas_before + current.commas, current.characters_through()};
  if (progress.holding) return {current.commas_before, current.characters_before};
  const std::uint64_t cut =
      std::min<std::uint64_t>(progress.bytes - current.output_start, current.produced);
  Counts counts{current.commas_before, current.characters_before};
  // Where each input byte's conversion starts in the block's output.
  std::uint64_t position = 0;
  for (const std::uint8_t byte : current.source) {
    if (position >= cut) {
      if (progress.refused && byte == comma && position == cut) ++counts.commas;
      break;
    }
    if (byte == comma) {
      ++counts.commas;
      position += 2;
    } else {
      ++counts.characters;
      position += 1;
    }
  }
  return counts;
}

}  // namespace comma2crlf
