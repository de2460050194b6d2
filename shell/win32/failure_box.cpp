/*
 * Shows a failure's UTF-8 text in a modal error box, captioned with a title made from the running
 * executable's file name.
 */
#include "failure_box.h"

#include "failure_text.h"
#include "win32/win32_text.h"

namespace comma2crlf::win32 {
namespace {

std::wstring own_path() {
  // Long paths are possible; grow until the whole name fits.
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // A cut-off name reports the full buffer size, so only a smaller length proves it fit: 260 of
    // 260 means another try with 520.
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

}  // namespace

std::wstring application_title(const std::wstring& executable_path) {
  const auto lower_case = [](std::string_view text) {
    std::wstring wide = wide_from_utf8(text);
    CharLowerBuffW(wide.data(), static_cast<DWORD>(wide.size()));
    return utf8_from_wide(wide);
  };
  // Either separator ends the folder, so C:\a/b.exe gives b.exe; a path without one is taken
  // whole.
  const std::size_t folder_end = executable_path.find_last_of(L"\\/");
  const std::wstring name =
      executable_path.substr(folder_end == std::wstring::npos ? 0 : folder_end + 1);
  return wide_from_utf8(comma2crlf::application_title(utf8_from_wide(name), lower_case));
}

void show_failure_box(HWND owner, const std::string& text) {
  MessageBoxW(owner, wide_from_utf8(text).c_str(),
              application_title(own_path()).c_str(), MB_OK | MB_ICONERROR);
}

}  // namespace comma2crlf::win32
