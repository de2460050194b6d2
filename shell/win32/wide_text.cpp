/*
 * Converts UTF-8 to UTF-16 in two Windows calls, measuring first, then filling.
 */
#include "wide_text.h"

#include <windows.h>

namespace comma2crlf::win32 {

std::wstring widen(std::string_view utf8) {
  // Windows refuses a source length of zero, so empty text returns early.
  if (utf8.empty()) return {};
  const int length = static_cast<int>(utf8.size());
  const int needed = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(needed), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, wide.data(), needed);
  return wide;
}

}  // namespace comma2crlf::win32
