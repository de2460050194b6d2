#include "window_placement.h"

#include <algorithm>

namespace comma2crlf {
namespace {

// One axis: pulled back from the far edge first, then from the near edge,
// so that the near edge wins when the window does not fit at all.
int place_along(int position, int length, int area_start, int area_length) {
  return std::max(std::min(position, area_start + area_length - length), area_start);
}

}  // namespace

ScreenRect place_on_screen(const ScreenRect& stored, const ScreenRect& available) {
  return {place_along(stored.left, stored.width, available.left, available.width),
          place_along(stored.top, stored.height, available.top, available.height), stored.width,
          stored.height};
}

}  // namespace comma2crlf
