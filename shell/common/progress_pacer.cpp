/*
 * Rate-limits reports of bytes read; a rejected one changes no state, so the interval runs from
 * the last one passed.
 */
#include "progress_pacer.h"

namespace comma2crlf {

bool ProgressPacer::passes(std::uint64_t consumed) {
  const auto now = clock_();
  if (begun_ && (consumed == passed_ || now - last_passed_ < interval)) return false;
  begun_ = true;
  passed_ = consumed;
  last_passed_ = now;
  return true;
}

}  // namespace comma2crlf
