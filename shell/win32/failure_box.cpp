#include "failure_box.h"

namespace comma2crlf::win32 {

std::wstring with_full_stop(std::wstring message) {
  if (!message.empty() && message.back() > L'.') message += L'.';
  return message;
}

std::wstring application_title(const std::wstring& executable_path) {
  const std::size_t folder_end = executable_path.find_last_of(L"\\/");
  std::wstring title = executable_path.substr(folder_end == std::wstring::npos ? 0 : folder_end + 1);
  title = title.substr(0, title.find(L'.'));
  if (title.size() > 1) {
    CharLowerBuffW(title.data() + 1, static_cast<DWORD>(title.size() - 1));
  }
  return title;
}

std::wstring application_title() {
  // Long paths are possible; grow until the whole name fits.
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length < path.size()) {
      path.resize(length);
      return application_title(path);
    }
    path.resize(path.size() * 2);
  }
}

void show_failure_box(HWND owner, const std::wstring& message) {
  MessageBoxW(owner, with_full_stop(message).c_str(), application_title().c_str(),
              MB_OK | MB_ICONERROR);
}

}  // namespace comma2crlf::win32
