// The share of its input a run shows on the desktop, and its states, from
// nothing but what the run reports and how its click ends.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "desktop_progress.h"

namespace comma2crlf {

// Replays scripted runs through a ProgressShare and compares the changes it gives with those
// expected. A script is a list of Events; changes_for passes them in order to run_started, told,
// failed or ended, and keeps each change that comes back. One test is a table of whole runs, some
// with a second start; the other sends uneven reports and checks that the share never falls. This
// printer indexes its names by the state's integer value, so their order must match that of State.
void PrintTo(const DesktopProgress& p, std::ostream* out) {
  static constexpr const char* names[] = {"none", "busy", "share", "error"};
  *out << names[static_cast<int>(p.state)] << ' ' << p.done;
}

namespace {

using State = DesktopProgress::State;

// What happens to a run, in the order it happens.
struct Start {};
// consumed is the running total, not the step since the last report: 250 and then 500 of 1000 give
// shares of 2'500 and 5'000. An empty size means the length is unknown.
struct Told {
  std::uint64_t consumed;
  std::optional<std::uint64_t> size;
};
// In these scripts a failure is followed by Ended: the first puts up the error, the second clears
// it.
struct Failed {};
struct Ended {};
using Event = std::variant<Start, Told, Failed, Ended>;

// Shares in ten-thousandths of the input, as the desktop is given them.
constexpr DesktopProgress none{State::none, 0};
constexpr DesktopProgress busy{State::busy, 0};
constexpr DesktopProgress share(std::uint32_t done) { return {State::share, done}; }
// An error keeps the share already shown, as in 4'000 for a run that stopped at 400 of 1000. With
// no share to keep, whether the run was busy or had shown nothing, it fills the bar.
constexpr DesktopProgress error(std::uint32_t done) { return {State::error, done}; }

// Every change the desktop is told of, in order.
std::vector<DesktopProgress> changes_for(const std::vector<Event>& events) {
  // One object lives through the whole list, so a second Start meets whatever the earlier run left
  // behind. The "Start again" rows depend on this.
  ProgressShare progress;
  std::vector<DesktopProgress> changes;
  for (const Event& event : events) {
    std::optional<DesktopProgress> change;
    if (std::holds_alternative<Start>(event)) {
      // Starting adds no entry of its own; the desktop was already cleared by the Ended before it.
      progress.run_started();
    } else if (const auto* told = std::get_if<Told>(&event)) {
      change = progress.told({told->consumed, told->size});
    } else if (std::holds_alternative<Failed>(event)) {
      change = progress.failed();
    } else {
      change = progress.ended();
    }
    // An empty result means the desktop has nothing new to hear, so a list of changes can be
    // shorter than its script. shown() must agree with each change as soon as it is returned.
    if (change) {
      changes.push_back(*change);
      EXPECT_EQ(progress.shown(), *change);
    }
  }
  return changes;
}

// The first report of each run, at 0, gives no change, and Ended gives one only if something was
// showing. Shares are rounded: 2 of 3 is 6'666.7, shown as 6'667. Near the end they are capped:
// 995 of 1000 would be 9'950 but shows as most_before_end, and 1000 of 1000 then adds nothing.
// Reading past the stated size, as with 1200 of 1000, turns the run busy.
TEST(ProgressShare, FollowsWhatTheRunReportsAndHowItEnds) {
  constexpr auto unknown = std::nullopt;
  const struct {
    std::string name;
    std::vector<Event> events;
    std::vector<DesktopProgress> shown;
  } cases[] = {
      {"a run over before its second report shows nothing at all",
       {Start{}, Told{0, 1000}, Ended{}},
       {}},
      {"an empty input",
       {Start{}, Told{0, 0}, Ended{}},
       {}},
      {"the share of the input read, gone before the summary",
       {Start{}, Told{0, 1000}, Told{250, 1000}, Told{500, 1000}, Told{750, 1000}, Ended{}},
       {share(2'500), share(5'000), share(7'500), none}},
      {"all of the input read: just below the whole until the summary",
       {Start{}, Told{0, 1000}, Told{995, 1000}, Told{1000, 1000}, Ended{}},
       {share(ProgressShare::most_before_end), none}},
      {"shares to the nearest ten-thousandth",
       {Start{}, Told{0, 3}, Told{1, 3}, Told{2, 3}, Ended{}},
       {share(3'333), share(6'667), none}},
      {"0x1A at the start: the mark is all the run reads",
       {Start{}, Told{0, 5000}, Told{1, 5000}, Ended{}},
       {share(2), none}},
      {"0x1A in the middle: the share stops there, the summary ends it",
       {Start{}, Told{0, 1000}, Told{300, 1000}, Told{501, 1000}, Ended{}},
       {share(3'000), share(5'010), none}},
      {"0x1A as the last byte",
       {Start{}, Told{0, 1000}, Told{600, 1000}, Told{1000, 1000}, Ended{}},
       {share(6'000), share(ProgressShare::most_before_end), none}},
      {"an input of unknown size is busy from its second report",
       {Start{}, Told{0, unknown}, Told{4096, unknown}, Told{8192, unknown}, Ended{}},
       {busy, none}},
      {"an input that grows past its size turns busy and stays so",
       {Start{}, Told{0, 1000}, Told{900, 1000}, Told{1200, 1000}, Told{1500, 1000}, Ended{}},
       {share(9'000), busy, none}},
      {"an input that has grown by its second report",
       {Start{}, Told{0, 10}, Told{20, 10}, Ended{}},
       {busy, none}},
      {"a failure halfway: the error where the run stopped, until the box is dismissed",
       {Start{}, Told{0, 1000}, Told{400, 1000}, Failed{}, Ended{}},
       {share(4'000), error(4'000), none}},
      {"a failure before any share shows: a full error bar",
       {Start{}, Told{0, 1000}, Failed{}, Ended{}},
       {error(DesktopProgress::whole), none}},
      {"a failure before the input is open",
       {Start{}, Failed{}, Ended{}},
       {error(DesktopProgress::whole), none}},
      {"a failure of a busy run",
       {Start{}, Told{0, unknown}, Told{100, unknown}, Failed{}, Ended{}},
       {busy, error(DesktopProgress::whole), none}},
      {"Start again after a failure: the share starts from zero",
       {Start{}, Told{0, 1000}, Told{800, 1000}, Failed{}, Ended{},
        Start{}, Told{0, 1000}, Told{100, 1000}, Told{200, 1000}, Ended{}},
       {share(8'000), error(8'000), none, share(1'000), share(2'000), none}},
      {"Start again, failing before the input is open: nothing of the run before",
       {Start{}, Told{0, 1000}, Told{800, 1000}, Failed{}, Ended{}, Start{}, Failed{}, Ended{}},
       {share(8'000), error(8'000), none, error(DesktopProgress::whole), none}},
      {"Start again after a busy run's failure, on an input of known size",
       {Start{}, Told{0, unknown}, Told{10, unknown}, Failed{}, Ended{},
        Start{}, Told{0, 100}, Told{50, 100}, Ended{}},
       {busy, error(DesktopProgress::whole), none, share(5'000), none}},
      {"the missing input: nothing but the end",
       {Start{}, Ended{}},
       {}},
  };
  for (const auto& c : cases) {
    // The trace also names the row when the check inside changes_for fails.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(changes_for(c.events), c.shown);
  }
}

// The script leaves out Ended, whose change to none would fail the state check in the loop.
TEST(ProgressShare, NeverGoesBackNorReachesTheWholeBeforeTheEnd) {
  // However a run's reports go (a size that does not fit them, the same
  // report twice), a share once shown is the least shown after it.
  const std::vector<Event> events = {Start{},         Told{0, 1000},   Told{700, 1000},
                                     Told{700, 1000}, Told{300, 1000}, Told{990, 1000},
                                     Told{999, 1000}, Told{1000, 1000}};
  const auto shown = changes_for(events);
  // Without this, an empty list would pass the loop with nothing checked.
  ASSERT_FALSE(shown.empty());
  std::uint32_t least = 0;
  for (const DesktopProgress& p : shown) {
    ASSERT_EQ(p.state, State::share);
    // This bound accepts an equal share; the exact list at the end is what rules out repeats.
    EXPECT_GE(p.done, least);
    EXPECT_LT(p.done, DesktopProgress::whole);
    least = p.done;
  }
  // 700 gives 7'000, and the repeated 700 and the 300 add nothing. 990 gives 9'900, where 999 and
  // 1000 are held as well.
  EXPECT_EQ(shown, (std::vector<DesktopProgress>{share(7'000), share(9'900)}));
}

}  // namespace
}  // namespace comma2crlf
