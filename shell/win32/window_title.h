#pragma once

#include <windows.h>

#include <string>

namespace comma2crlf::win32 {

// Sets the window's title so that it shows at once, although the caller
// holds the window's thread and the message loop is not served: no input,
// timer, posted message or close request is taken in the meantime.
void show_title_now(HWND window, const std::wstring& title);

}  // namespace comma2crlf::win32
