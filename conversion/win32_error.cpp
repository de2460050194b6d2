/*
 * Turns Windows error codes into IoError values and converts text between UTF-8 and UTF-16. Each
 * conversion calls the API twice, first to measure, then to fill a string of that size.
 */
#include "win32_error.h"

#include <windows.h>

#include <climits>

namespace comma2crlf {

IoError win32_error(unsigned long error_code) {
  // An unsigned long above INT_MAX does not fit an int, so it is clamped; the switch still tests
  // the original value.
  const int code = error_code > INT_MAX ? INT_MAX : static_cast<int>(error_code);
  switch (error_code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_TOO_MANY_OPEN_FILES:
    case ERROR_ACCESS_DENIED:
      return io_error(code);
    default:
      // 100, 101 and 106 mean something else to Windows (a semaphore limit,
      // for instance) than in the table of texts: never give them its text.
      return unlisted_io_error(code);
  }
}

std::wstring wide_from_utf8(const std::string& text) {
  if (text.empty() || text.size() > INT_MAX) return {};
  // An explicit length keeps a terminating null out of the count: a two-byte é gives needed = 1.
  const int length = static_cast<int>(text.size());
  // MB_ERR_INVALID_CHARS makes malformed UTF-8 return 0 here, so the caller gets an empty string,
  // not replacement characters.
  const int needed = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
  if (needed <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(needed), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, wide.data(), needed);
  return wide;
}

std::string utf8_from_wide(const std::wstring& text) {
  if (text.empty() || text.size() > INT_MAX) return {};
  const int length = static_cast<int>(text.size());
  const int needed = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return {};
  std::string narrow(static_cast<std::size_t>(needed), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, narrow.data(), needed, nullptr, nullptr);
  return narrow;
}

}  // namespace comma2crlf
