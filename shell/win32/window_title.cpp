#include "window_title.h"

namespace comma2crlf::win32 {

void show_title_now(HWND window, const std::wstring& title) {
  SetWindowTextW(window, title.c_str());
  // Windows repaints the caption inside SetWindowTextW. Wine hands the new
  // title to the X server only when the thread next waits for messages; a
  // wait of no time for no kind of message at all flushes that connection
  // and lets nothing in (no sent, posted or input message is taken).
  MsgWaitForMultipleObjectsEx(0, nullptr, 0, 0, 0);
}

}  // namespace comma2crlf::win32
