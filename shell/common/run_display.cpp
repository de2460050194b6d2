/*
 * Turns a run's reports and its ending into calls on the window. Counts pass through pacers that
 * hold some back, so a finished or failed run sends its exact comma count before its box opens.
 * run_started() must come before commas_written() and those two endings, as it creates the title
 * pacer they dereference.
 */
#include "run_display.h"

#include <string>
#include <variant>

#include "failure_text.h"
#include "texts.h"

namespace comma2crlf {

// clock_ is declared before progress_, so it is already set when progress_ takes it; the parameter
// is moved from by then.
RunDisplay::RunDisplay(WindowBinding& window, TitlePacer::Clock clock)
    : window_(window), clock_(std::move(clock)), progress_(clock_) {}

void RunDisplay::run_started() {
  title_.emplace(window_, clock_);
  progress_.run_started();
  share_.run_started();
}

// Readings the pacer turns away never reach share_.
void RunDisplay::input_read(const InputProgress& progress) {
  if (progress_.passes(progress.consumed)) show_on_desktop(share_.told(progress));
}

void RunDisplay::commas_written(std::uint64_t commas) { title_->progress(commas); }

namespace {

// Every ending a run can have, each with its own case: a new one does not
// compile until it is shown somehow.
template <typename... Cases>
struct Endings : Cases... {
  using Cases::operator()...;
};
// Clang before 17 deduces no aggregate's arguments by itself.
template <typename... Cases>
Endings(Cases...) -> Endings<Cases...>;

}  // namespace

void RunDisplay::show_end(const RunOutcome& outcome) {
  std::visit(Endings{
                 [&](const InputMissing&) {
                   show_on_desktop(share_.ended());
                   window_.show_confirmation(std::string(texts::input_missing));
                 },
                 [&](const Done& done) {
                   // A count reported 20 ms after the last title change was held back by the 30 ms
                   // interval; this shows it.
                   title_->exact(done.counts.commas);
                   show_on_desktop(share_.ended());
                   window_.show_confirmation(
                       texts::summary(done.counts.commas, done.counts.characters));
                 },
                 [&](const Failed& failed) {
                   title_->exact(failed.counts.commas);
                   show_on_desktop(share_.failed());
                   window_.show_failure(failure_box_text(failed.failure));
                   // Runs only once the failure box is dismissed, so the error state stays up with
                   // it.
                   show_on_desktop(share_.ended());
                 },
                 [&](const Stopped&) { show_closed(); },
             },
             outcome);
}

void RunDisplay::show_closed() { show_on_desktop(share_.ended()); }

void RunDisplay::show_on_desktop(const std::optional<DesktopProgress>& change) {
  if (change) window_.show_desktop_progress(*change);
}

}  // namespace comma2crlf
