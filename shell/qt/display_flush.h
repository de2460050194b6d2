#pragma once

namespace comma2crlf::qt {

// Sends what the display connection still holds in its buffers to the
// server, one platform each (x11_display_flush.cpp,
// wayland_display_flush.cpp); each does nothing on the other platforms.
void push_out_to_x_server();
void push_out_to_wayland_compositor();

// Both, so that a change made while the event loop is not running (a new
// title during a run) reaches the window manager or compositor at once.
// Processes no events. Does nothing on platforms without such a connection
// (offscreen).
inline void push_out_to_display() {
  push_out_to_x_server();
  push_out_to_wayland_compositor();
}

}  // namespace comma2crlf::qt
