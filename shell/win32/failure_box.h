#pragma once

#include <windows.h>

#include <string>

namespace comma2crlf::win32 {

// The title of the program at `executable_path`, as the failure box's
// caption: see comma2crlf::application_title, lowered by Windows' rule.
std::wstring application_title(const std::wstring& executable_path);

// The failure box, as WindowBinding::show_failure describes it, with the
// title from the program's own file name.
void show_failure_box(HWND owner, const std::string& text);

}  // namespace comma2crlf::win32
