/*
 * Turns comma counts into window titles, throttled by time while a run goes, unthrottled for its
 * final count.
 */
#include "title_pacer.h"

#include "texts.h"

namespace comma2crlf {

TitlePacer::TitlePacer(WindowBinding& window, Clock clock)
    : window_(window), clock_(std::move(clock)) {}

void TitlePacer::progress(std::uint64_t commas) {
  if (commas == shown_) return;
  const auto now = clock_();
  // A count dropped here is not kept: a later report or exact() makes up for it.
  if (last_change_ && now - *last_change_ < interval) return;
  last_change_ = now;
  show(commas);
}

void TitlePacer::exact(std::uint64_t commas) {
  if (commas != shown_) show(commas);
}

void TitlePacer::show(std::uint64_t commas) {
  shown_ = commas;
  window_.set_title(texts::title(commas));
}

}  // namespace comma2crlf
