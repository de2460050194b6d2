#pragma once

#include <string_view>

#include "window_placement.h"

// The one window's fixed facts, as it was laid out at 96 pixels per inch.
// Each toolkit draws them in its own way; none keeps a copy of its own.
namespace comma2crlf::form1 {

inline constexpr std::string_view caption = "Konverze čárky na 13+10";
inline constexpr int designed_dpi = 96;
// The outer frame, on the screen.
inline constexpr ScreenRect outer_frame{748, 154, 337, 346};
// Button1, in the window's client area; first and only in the tab order.
inline constexpr ScreenRect button{128, 152, 75, 25};
inline constexpr std::string_view button_text = "Start";
// The window's font, which the button shares: height -11, 8 points at 96 dpi.
inline constexpr std::string_view font_family = "MS Sans Serif";
inline constexpr int font_pixels = 11;

// The run's confirmation (WindowBinding::show_confirmation): its caption and
// its one button.
inline constexpr std::string_view confirmation_caption = "Confirm";
inline constexpr std::string_view confirmation_button = "&Yes";

}  // namespace comma2crlf::form1
