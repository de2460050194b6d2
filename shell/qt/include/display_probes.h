#pragma once

#include "platform_choice.h"

namespace comma2crlf::qt {

// The process's own environment, as choose_platform reads it.
std::optional<std::string> process_environment(std::string_view name);

// Probes that really connect (to DISPLAY with xcb, to WAYLAND_DISPLAY with
// libwayland) and disconnect at once. An X server answers only if it has the
// screen DISPLAY names.
DisplayProbes connecting_display_probes();

}  // namespace comma2crlf::qt
