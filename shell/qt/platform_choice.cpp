#include "platform_choice.h"

namespace comma2crlf::qt {
namespace {

// An empty variable counts as unset, as it does for Qt and libwayland.
bool is_set(const EnvironmentLookup& environment, std::string_view name) {
  const auto value = environment(name);
  return value && !value->empty();
}

}  // namespace

PlatformChoice choose_platform(const EnvironmentLookup& environment, const DisplayProbes& probes) {
  if (is_set(environment, "QT_QPA_PLATFORM")) return PlatformChoice::as_requested;
  if (is_set(environment, "DISPLAY") && probes.x_server_answers()) return PlatformChoice::xcb;
  // A socket handed over in WAYLAND_SOCKET can be connected to only once, and
  // that connection must be Qt's: it is taken as answering.
  if (is_set(environment, "WAYLAND_SOCKET")) return PlatformChoice::wayland;
  if (is_set(environment, "WAYLAND_DISPLAY") && probes.wayland_compositor_answers()) {
    return PlatformChoice::wayland;
  }
  return PlatformChoice::no_display;
}

std::string_view qpa_platform_name(PlatformChoice choice) {
  switch (choice) {
    case PlatformChoice::xcb:
      return "xcb";
    case PlatformChoice::wayland:
      return "wayland";
    case PlatformChoice::as_requested:
    case PlatformChoice::no_display:
      break;
  }
  return {};
}

}  // namespace comma2crlf::qt
