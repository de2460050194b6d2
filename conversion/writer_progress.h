#pragma once

#include <cstdint>

namespace comma2crlf {

// Where the run's writer stands, in blocks and bytes, as one consistent
// reading: what the run's ledger turns into counts of commas and characters.
struct WriterProgress {
  std::uint64_t handed = 0;   // blocks handed over
  std::uint64_t written = 0;  // blocks the sink has taken whole
  std::uint64_t bytes = 0;    // output bytes the sink has accepted
  // The writer stopped at a failure that refused a byte it was given.
  bool refused = false;
  // The writer holds back the rest of block `written` to write it with the
  // next block's bytes: what the sink took of it is counted once the block
  // is whole, so that each report need not walk the block to the cut.
  bool holding = false;
};

}  // namespace comma2crlf
