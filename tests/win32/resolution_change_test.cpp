// The window when Windows moves it to a monitor of another resolution, or
// that monitor's scale changes: it takes the place Windows suggests and lays
// its button and font out anew for the resolution, each change from the
// stored 96-dpi layout rather than from the last one.

#include <gtest/gtest.h>

#include <windows.h>

#include <memory>

#include "main_window.h"

namespace comma2crlf::win32 {
namespace {

struct Layout {
  RECT window;
  RECT button;  // in the window's client area
  LONG font_height;
};

Layout layout_of(HWND window) {
  Layout layout{};
  GetWindowRect(window, &layout.window);
  const HWND button = GetWindow(window, GW_CHILD);
  GetWindowRect(button, &layout.button);
  MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&layout.button), 2);
  LOGFONTW font{};
  GetObjectW(reinterpret_cast<HFONT>(SendMessageW(button, WM_GETFONT, 0, 0)), sizeof font, &font);
  layout.font_height = font.lfHeight;
  return layout;
}

class WindowAtAnotherResolution : public ::testing::Test {
 protected:
  void SetUp() override {
    // Wine makes no window without a display: the Windows end-to-end test
    // runs these on its desktop.
    if (!window) GTEST_SKIP() << "no display to make a window on";
  }

  // Sends what Windows sends: the new resolution, twice, and the suggested
  // outer rectangle.
  void change_to(int dpi, RECT suggested) {
    SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
  }

  std::unique_ptr<FileSystem> files = make_host_file_system();
  TForm1 form{GetModuleHandleW(nullptr), *files};
  HWND window = form.handle();
};

TEST_F(WindowAtAnotherResolution, TakesTheSuggestedPlaceAndScalesButtonAndFont) {
  const Layout designed = layout_of(window);
  // At 96 dpi, as the form was laid out: Button1 at 128,152, 75 x 25, and
  // the font's height -11.
  ASSERT_EQ(designed.button.left, 128);
  ASSERT_EQ(designed.button.top, 152);
  ASSERT_EQ(designed.button.right - designed.button.left, 75);
  ASSERT_EQ(designed.button.bottom - designed.button.top, 25);
  ASSERT_EQ(designed.font_height, -11);

  const struct {
    const char* name;
    int dpi;
    RECT suggested;
    RECT button;  // left, top, right, bottom
    LONG font_height;
  } cases[] = {
      // 150 %: 75 x 25 becomes 112.5 x 37.5, rounded up as MulDiv rounds.
      {"150 %", 144, {1500, 200, 2006, 719}, {192, 228, 192 + 113, 228 + 38}, -17},
      {"125 %", 120, {-1400, 100, -979, 533}, {160, 190, 160 + 94, 190 + 31}, -14},
      {"200 %", 192, {0, 0, 674, 692}, {256, 304, 256 + 150, 304 + 50}, -22},
      {"back at 100 %", 96, {748, 154, 1085, 500}, designed.button, -11},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const HFONT before = reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
    change_to(c.dpi, c.suggested);

    const Layout now = layout_of(window);
    EXPECT_TRUE(EqualRect(&now.window, &c.suggested))
        << now.window.left << "," << now.window.top << " " << now.window.right << ","
        << now.window.bottom;
    EXPECT_TRUE(EqualRect(&now.button, &c.button))
        << now.button.left << "," << now.button.top << " " << now.button.right << ","
        << now.button.bottom;
    EXPECT_EQ(now.font_height, c.font_height);
    const HFONT after = reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(GetWindow(window, GW_CHILD), WM_GETFONT, 0, 0)),
              after)
        << "the button and the window have different fonts";
    EXPECT_EQ(GetObjectType(before), 0u) << "the font of the last resolution was kept";
  }
}

}  // namespace
}  // namespace comma2crlf::win32
