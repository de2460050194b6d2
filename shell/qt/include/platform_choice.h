#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace comma2crlf::qt {

// Which of Qt's platform plugins the program runs on, decided from the
// environment before Qt starts. Knows nothing of Qt itself.
//
// An X display wins wherever one answers: GNOME and KDE Wayland sessions set
// DISPLAY through Xwayland, and on X11 the program places its window and its
// title reaches the window manager exactly as it was made for. Qt alone would
// take Wayland there whenever its Wayland plugin is installed.
enum class PlatformChoice {
  // QT_QPA_PLATFORM is set: the user's own choice, left to Qt.
  as_requested,
  // DISPLAY names an X server that accepts a connection, and one of its
  // screens.
  xcb,
  // No X server answers, but WAYLAND_DISPLAY (or WAYLAND_SOCKET) names a
  // compositor.
  wayland,
  // Neither: there is nothing to show the window on.
  no_display,
};

// An environment variable's value, nullopt when unset; an empty value counts
// as unset.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

// Asks a display server whether it takes clients; each is called only when
// the environment names such a server and the answer still matters.
struct DisplayProbes {
  std::function<bool()> x_server_answers;
  std::function<bool()> wayland_compositor_answers;
};

PlatformChoice choose_platform(const EnvironmentLookup& environment, const DisplayProbes& probes);

// The QT_QPA_PLATFORM value that makes Qt follow `choice`; empty for
// as_requested and no_display.
std::string_view qpa_platform_name(PlatformChoice choice);

// The one line the program writes to standard error when there is no display.
inline constexpr std::string_view no_display_message =
    "comma2crlf needs a desktop session (X11 or Wayland): neither DISPLAY nor "
    "WAYLAND_DISPLAY names a display it can reach.\n";

}  // namespace comma2crlf::qt
