/*
 * Forwards a run's progress to the shell, dropping unchanged counts and those that come too soon
 * after the last one told.
 */
#include "progress_pacer.h"

namespace comma2crlf {

ProgressPacer::ProgressPacer(ShellServices& shell, TitlePacer::Clock clock,
                             std::optional<std::uint64_t> size)
    : shell_(shell), clock_(std::move(clock)), told_{0, size}, last_told_(clock_()) {
  shell_.show_progress(told_);
}

void ProgressPacer::progress(std::uint64_t consumed) {
  if (consumed == told_.consumed) return;
  const auto now = clock_();
  // Dropped counts leave last_told_ alone, so frequent calls cannot postpone the next report.
  if (now - last_told_ < interval) return;
  last_told_ = now;
  told_.consumed = consumed;
  shell_.show_progress(told_);
}

}  // namespace comma2crlf
