#pragma once

#include <string>
#include <string_view>

namespace comma2crlf::win32 {

// The conversion speaks UTF-8; the window speaks UTF-16.
std::wstring widen(std::string_view utf8);

}  // namespace comma2crlf::win32
