#include "confirmation_box.h"

#include <cwchar>

#include "form1.h"
#include "win32/win32_text.h"

namespace comma2crlf::win32 {
namespace {

// The system's message box has no single "Yes" button: an OK box answers
// Enter, Escape and the close box alike, so its only button is renamed just
// before the box is first activated. The box keeps its own layout and icon.
thread_local HHOOK relabel_hook = nullptr;

bool is_dialog_box(HWND window) {
  wchar_t class_name[8] = {};
  return GetClassNameW(window, class_name, 8) > 0 && std::wcscmp(class_name, L"#32770") == 0;
}

LRESULT CALLBACK relabel_only_button(int code, WPARAM wparam, LPARAM lparam) {
  if (code == HCBT_ACTIVATE) {
    const HWND box = reinterpret_cast<HWND>(wparam);
    if (is_dialog_box(box)) {
      if (const HWND button = GetDlgItem(box, IDOK)) {
        SetWindowTextW(button, wide_from_utf8(form1::confirmation_button).c_str());
      }
    }
  }
  return CallNextHookEx(relabel_hook, code, wparam, lparam);
}

}  // namespace

void show_confirmation_box(HWND owner, const std::wstring& text) {
  relabel_hook = SetWindowsHookExW(WH_CBT, relabel_only_button, nullptr, GetCurrentThreadId());
  MessageBoxW(owner, text.c_str(), wide_from_utf8(form1::confirmation_caption).c_str(),
              MB_OK | MB_ICONQUESTION);
  UnhookWindowsHookEx(relabel_hook);
  relabel_hook = nullptr;
}

}  // namespace comma2crlf::win32
