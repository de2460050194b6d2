#include "display_probes.h"

#include <cstdlib>
#include <string>

#include <wayland-client-core.h>
#include <xcb/xcb.h>

namespace comma2crlf::qt {

std::optional<std::string> process_environment(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  // A variable set to an empty value counts as unset.
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

DisplayProbes connecting_display_probes() {
  return {
      [] {
        int screen = 0;
        xcb_connection_t* connection = xcb_connect(nullptr, &screen);
        // A server takes the connection whatever screen DISPLAY names (":0.1"
        // where it has only screen 0); Qt, like Xlib, then gives up.
        const bool answers = xcb_connection_has_error(connection) == 0 &&
                             screen < xcb_setup_roots_length(xcb_get_setup(connection));
        xcb_disconnect(connection);  // also frees a connection that failed
        return answers;
      },
      [] {
        wl_display* display = wl_display_connect(nullptr);
        if (display == nullptr) return false;
        wl_display_disconnect(display);
        return true;
      },
  };
}

}  // namespace comma2crlf::qt
