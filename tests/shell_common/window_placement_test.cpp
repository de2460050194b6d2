#include "window_placement.h"

#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace comma2crlf {

void PrintTo(const ScreenRect& rect, std::ostream* out) {
  *out << rect.left << ',' << rect.top << ' ' << rect.width << 'x' << rect.height;
}

namespace {

// The main window's stored outer frame at 96 dpi.
constexpr ScreenRect stored{748, 154, 337, 346};

struct Placement {
  std::string screen;
  ScreenRect available;
  ScreenRect expected;
};

class WindowPlacement : public testing::TestWithParam<Placement> {};

TEST_P(WindowPlacement, LiesWhollyOnTheScreenAndMovesNoFurtherThanNeeded) {
  const Placement& placement = GetParam();
  EXPECT_EQ(place_on_screen(stored, placement.available), placement.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Screens, WindowPlacement,
    testing::Values(Placement{"FullHd", {0, 0, 1920, 1080}, stored},
                    // Exactly as large as the stored place needs: not moved by a pixel.
                    Placement{"JustLargeEnough", {0, 0, 1085, 500}, stored},
                    // A panel on the right or at the bottom takes part of the screen.
                    Placement{"PanelOnTheRight", {0, 0, 1084, 500}, {747, 154, 337, 346}},
                    Placement{"TaskBarBelow", {0, 0, 1280, 460}, {748, 114, 337, 346}},
                    // 1280 x 720 at 125 %.
                    Placement{"ScaledLaptop", {0, 0, 1024, 576}, {687, 154, 337, 346}},
                    // 1600 x 1200 at a scale factor of 2.
                    Placement{"ScaleFactorTwo", {0, 0, 800, 600}, {463, 154, 337, 346}},
                    // A panel on the left or at the top: the area does not start at 0.
                    Placement{"PanelOnTheLeft", {800, 40, 400, 900}, {800, 154, 337, 346}},
                    // Smaller than the window: its top left corner stays reachable.
                    Placement{"TooSmall", {0, 0, 320, 240}, {0, 0, 337, 346}},
                    Placement{
                        "SecondScreenTooSmall", {1920, 100, 300, 300}, {1920, 100, 337, 346}}),
    [](const testing::TestParamInfo<Placement>& param) { return param.param.screen; });

}  // namespace
}  // namespace comma2crlf
