#pragma once

#include <optional>

#include <QMargins>
#include <QWidget>

namespace comma2crlf::qt {

// The frame the window manager will put around the window, asked for before
// the window is first shown (_NET_REQUEST_FRAME_EXTENTS), so that its outer
// size is right from the first frame. Empty when no X11 display is used, no
// window manager runs, or it does not answer within a quarter of a second.
// In Qt's logical pixels, rounded where the screen is scaled. Creates the
// window's native handle if it has none yet.
std::optional<QMargins> frame_extents_before_showing(QWidget& window);

}  // namespace comma2crlf::qt
