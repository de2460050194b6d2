#pragma once

#include <string>
#include <string_view>

namespace comma2crlf {

// The program's texts and paths are UTF-8; Windows takes UTF-16, so a folder
// name in any script works. Text that does not convert comes back empty.
std::wstring wide_from_utf8(std::string_view text);
std::string utf8_from_wide(std::wstring_view text);

}  // namespace comma2crlf
