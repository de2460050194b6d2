#pragma once

#include <windows.h>

#include <string>

namespace comma2crlf::win32 {

// The message as the failure box shows it: a full stop is added unless the
// message is empty or already ends in a character at or below '.' (a full
// stop, '!', a blank).
std::wstring with_full_stop(std::wstring message);

// The application's title: the executable's file name without its folder,
// cut at the first full stop, everything after the first character in lower
// case ("TOOL.EXE" gives "Tool").
std::wstring application_title(const std::wstring& executable_path);

// The title of the running program, from its own file name.
std::wstring application_title();

// Shows a failure that left a click the way the platform does by default:
// the stop icon, one OK button, the application's title as caption. Returns
// once the user has dismissed it.
void show_failure_box(HWND owner, const std::wstring& message);

}  // namespace comma2crlf::win32
