/*
 * Runs both flushes in turn, with no platform check here.
 */
#include "display_flush.h"

namespace comma2crlf::qt {

void push_out_to_display() {
  push_out_to_x_server();
  push_out_to_wayland_compositor();
}

}  // namespace comma2crlf::qt
