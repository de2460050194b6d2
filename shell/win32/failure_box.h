#pragma once

#include <windows.h>

#include <string>

namespace comma2crlf::win32 {

// The title of the program at `executable_path`, as the failure box's
// caption: see comma2crlf::application_title, lowered by Windows' rule.
std::wstring application_title(const std::wstring& executable_path);

// Shows a failed run's failure the way the platform does by default: the
// stop icon, one OK button, the application's title (from its own file
// name) as caption, the text as it is. Returns once the user has dismissed
// it.
void show_failure_box(HWND owner, const std::string& text);

}  // namespace comma2crlf::win32
