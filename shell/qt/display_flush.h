#pragma once

namespace comma2crlf::qt {

// Sends what the X11 or Wayland display connection still holds in its
// buffers to the server, so that a change made while the event loop is not
// running (a new title during a run) reaches the window manager or
// compositor at once. Processes no events. Does nothing on platforms without
// such a connection (offscreen).
void push_out_to_display();

}  // namespace comma2crlf::qt
