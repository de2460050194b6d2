#pragma once

namespace comma2crlf {

// A rectangle on the screen, in the pixels of the toolkit that draws it.
struct ScreenRect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;

  friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

// Where a window whose outer frame is laid out at `stored` opens, on a screen
// whose free area (the screen less its task bars and panels) is `available`:
// exactly at `stored` wherever that lies wholly inside the area; otherwise
// moved, keeping its size, just far enough that it does. A window larger than
// the area keeps its top left corner in the area, so its title bar and the
// controls near it stay reachable.
ScreenRect place_on_screen(const ScreenRect& stored, const ScreenRect& available);

}  // namespace comma2crlf
