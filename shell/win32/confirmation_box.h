#pragma once

#include <windows.h>

#include <string>

namespace comma2crlf::win32 {

// The run's confirmation, as WindowBinding::show_confirmation describes it.
void show_confirmation_box(HWND owner, const std::wstring& text);

}  // namespace comma2crlf::win32
