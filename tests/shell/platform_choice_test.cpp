// The choice of Qt's platform plugin, from the environment and the answers
// of the display servers it names.

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>

#include "platform_choice.h"

namespace comma2crlf::qt {

// Checks choose_platform against a table of environments with both display probes faked, then
// tests the plugin names and the no-display message directly. Each Case gives the variables, the
// servers that answer, the expected choice and the probes that may run. The test body turns these
// into a lookup and two lambdas that record being called, so a needless probe fails even when the
// choice is right. This printer indexes its names by the enumerator's integer value, so their
// order must match that of PlatformChoice.
void PrintTo(PlatformChoice choice, std::ostream* out) {
  constexpr const char* names[] = {"as_requested", "xcb", "wayland", "no_display"};
  *out << names[static_cast<int>(choice)];
}

namespace {

enum class Answers { none, x, wayland, both };

struct Case {
  std::string name;
  // std::less<> lets find take a string_view without building a std::string for each lookup.
  std::map<std::string, std::string, std::less<>> environment;
  Answers answering;
  PlatformChoice expected;
  // Which servers may be asked: a probe costs a connection, and a socket in
  // WAYLAND_SOCKET takes only one.
  bool x_asked;
  bool wayland_asked;
};

class PlatformChoiceTest : public testing::TestWithParam<Case> {};

TEST_P(PlatformChoiceTest, FollowsTheDisplaysThatAnswer) {
  const Case& c = GetParam();
  bool x_asked = false;
  bool wayland_asked = false;
  // The X probe comes first and the Wayland probe second. Both hold the two flags by reference, so
  // the flags must outlive them.
  const DisplayProbes probes{[&] {
                               x_asked = true;
                               return c.answering == Answers::x || c.answering == Answers::both;
                             },
                             [&] {
                               wayland_asked = true;
                               return c.answering == Answers::wayland ||
                                      c.answering == Answers::both;
                             }};
  const auto environment = [&](std::string_view name) -> std::optional<std::string> {
    // An absent variable gives nullopt, while one set to "" gives an empty string. EmptyValues
    // needs that difference.
    const auto found = c.environment.find(name);
    if (found == c.environment.end()) return std::nullopt;
    return found->second;
  };

  EXPECT_EQ(choose_platform(environment, probes), c.expected);
  // The flags show whether a probe ran, not how often or in which order. They catch a skipped
  // probe as well as an extra one.
  EXPECT_EQ(x_asked, c.x_asked) << "the X server was asked";
  EXPECT_EQ(wayland_asked, c.wayland_asked) << "the compositor was asked";
}

using P = PlatformChoice;
// Rows sharing this map differ in who answers: both gives xcb, the compositor alone wayland,
// neither no_display.
const std::map<std::string, std::string, std::less<>> gnome_wayland{
    {"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_SESSION_TYPE", "wayland"}};

// The row names become part of the test names, so GoogleTest needs them unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Environments, PlatformChoiceTest,
    testing::Values(
        Case{"X11Session", {{"DISPLAY", ":0"}}, Answers::x, P::xcb, true, false},
        // GNOME and KDE on Wayland: Xwayland answers, so X it is.
        Case{"WaylandSessionWithXwayland", gnome_wayland, Answers::both, P::xcb, true, false},
        Case{"WaylandSessionWithoutXwayland",
             {{"WAYLAND_DISPLAY", "wayland-0"}},
             Answers::wayland,
             P::wayland,
             false,
             true},
        // DISPLAY left behind by a server that has gone.
        Case{"DeadXServerBesideCompositor", gnome_wayland, Answers::wayland, P::wayland, true,
             true},
        Case{"WaylandSocketHandedOver",
             {{"WAYLAND_SOCKET", "5"}},
             Answers::none,
             P::wayland,
             false,
             false},
        Case{"NothingSet", {}, Answers::none, P::no_display, false, false},
        Case{"EmptyValues",
             {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}},
             Answers::both,
             P::no_display,
             false,
             false},
        Case{"NeitherAnswers", gnome_wayland, Answers::none, P::no_display, true, true},
        Case{"DeadXServerAlone", {{"DISPLAY", ":0"}}, Answers::wayland, P::no_display, true, false},
        // The user's own choice stands, even where no display answers.
        Case{"UserChoseWayland",
             {{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "wayland-0"}, {"QT_QPA_PLATFORM", "wayland"}},
             Answers::both,
             P::as_requested,
             false,
             false},
        Case{"UserChoseOffscreen",
             {{"QT_QPA_PLATFORM", "offscreen"}},
             Answers::none,
             P::as_requested,
             false,
             false}),
    [](const testing::TestParamInfo<Case>& param) { return param.param.name; });

// Two choices give an empty name, so the name alone cannot tell a user's own choice from a missing
// display.
TEST(PlatformChoice, NamesThePluginForQt) {
  EXPECT_EQ(qpa_platform_name(PlatformChoice::xcb), "xcb");
  EXPECT_EQ(qpa_platform_name(PlatformChoice::wayland), "wayland");
  EXPECT_EQ(qpa_platform_name(PlatformChoice::as_requested), "");
  EXPECT_EQ(qpa_platform_name(PlatformChoice::no_display), "");
}

// The first newline must be the last character. An empty message would also pass that check, as
// npos equals size() - 1 when the size is 0, but it fails the two searches that follow.
TEST(PlatformChoice, NoDisplayMessageIsOneLineNamingBothKinds) {
  const std::string message(no_display_message);
  EXPECT_EQ(message.find('\n'), message.size() - 1);
  EXPECT_NE(message.find("X11"), std::string::npos);
  EXPECT_NE(message.find("Wayland"), std::string::npos);
}

}  // namespace
}  // namespace comma2crlf::qt
