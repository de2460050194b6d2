#pragma once

#include <windows.h>

#include <string>

namespace comma2crlf::win32 {

// A modal box centred on the screen: caption "Confirm", the question icon,
// the text (each '\n' starts a line), and a single default button "&Yes".
// Returns once the user has dismissed it by the button, Enter, Escape or
// the close box; how is not told, as it changes nothing.
void show_confirmation_box(HWND owner, const std::wstring& text);

}  // namespace comma2crlf::win32
