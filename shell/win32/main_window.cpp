#include "main_window.h"

#include <commctrl.h>

#include <utility>

#include "confirmation_box.h"
#include "failure_box.h"
#include "form1.h"
#include "win32/win32_text.h"
#include "window_placement.h"

namespace comma2crlf::win32 {
namespace {

constexpr wchar_t class_name[] = L"TForm1";
constexpr int Button1_id = 100;
// Wakes the message loop for the tasks posted to the window.
constexpr UINT posted_tasks_message = WM_APP + 1;

// Keys pressed and clicks made while a run went belong to that time: a box
// the run ends with must wait for an answer given while it is shown, not
// take a Space or Enter queued before it.
void drop_input_queued_so_far() {
  MSG message;
  while (PeekMessageW(&message, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {
  }
  while (PeekMessageW(&message, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE)) {
  }
}

// The program declares itself aware of each monitor's resolution (of the
// system's before Windows 10), so Windows draws it crisp and leaves the
// scaling to it: the layout grows by the resolution's factor, as the form
// was designed at 96 dpi (at 96 dpi, and under Wine, the values stay exact).
// The window starts at the system's resolution, which is the main screen's.
int system_dpi() {
  const HDC screen = GetDC(nullptr);
  const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : form1::designed_dpi;
  if (screen) ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : form1::designed_dpi;
}

// The resolution of the monitor the window is on, where Windows (10 and
// later) tells each window its own; elsewhere that of the system. Found by
// name at run time, so that no import keeps the program from starting on
// Vista.
int window_dpi(HWND window, int system) {
  auto* dpi_for_window = reinterpret_cast<decltype(&GetDpiForWindow)>(reinterpret_cast<void (*)()>(
      GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  const int dpi = dpi_for_window ? static_cast<int>(dpi_for_window(window)) : 0;
  return dpi > 0 ? dpi : system;
}

// The stored place assumes a screen of at least 1085 x 500 pixels at 96 dpi;
// on a smaller or scaled one the window moves just enough to be wholly in
// the work area (the monitor less its task bar) of the monitor it is on.
ScreenRect on_its_monitor(const ScreenRect& stored) {
  const RECT wanted{stored.left, stored.top, stored.left + stored.width,
                    stored.top + stored.height};
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (!GetMonitorInfoW(MonitorFromRect(&wanted, MONITOR_DEFAULTTONEAREST), &monitor)) return stored;
  const RECT& work = monitor.rcWork;
  return place_on_screen(stored,
                         {work.left, work.top, work.right - work.left, work.bottom - work.top});
}

void register_window_class(HINSTANCE instance, WNDPROC procedure) {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = instance;
  window_class.hIcon = LoadIconW(instance, L"MAINICON");
  window_class.hIconSm = static_cast<HICON>(
      LoadImageW(instance, L"MAINICON", IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                 GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
  window_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  window_class.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  window_class.lpszClassName = class_name;
  RegisterClassExW(&window_class);
}

}  // namespace

TForm1::TForm1(HINSTANCE instance, FileSystem& files, TaskbarConnection taskbar,
               TitlePacer::Clock clock)
    : instance_(instance),
      dpi_(system_dpi()),
      // window_ is read here on the run's thread: it was set before any run
      // could start, and is cleared only after close(), which this call,
      // made under the same lock, cannot overtake.
      posted_([this] { return PostMessageW(window_, posted_tasks_message, 0, 0) != FALSE; }),
      taskbar_button_(std::move(taskbar)),
      presenter_(files, *this, std::move(clock)) {
  INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  register_window_class(instance_, &TForm1::window_procedure);
  const ScreenRect& frame = form1::outer_frame;
  const ScreenRect place = on_its_monitor(
      {scaled(frame.left), scaled(frame.top), scaled(frame.width), scaled(frame.height)});
  CreateWindowExW(0, class_name, wide_from_utf8(form1::caption).c_str(), WS_OVERLAPPEDWINDOW,
                  place.left, place.top, place.width, place.height, nullptr, nullptr, instance_,
                  this);
  if (!window_) return;
  // Placed on a monitor of another resolution than the main screen's: sized
  // for that one where it stands, as a move there would have it.
  const int dpi = window_dpi(window_, dpi_);
  if (dpi == dpi_) return;
  lay_out(dpi);
  SetWindowPos(window_, nullptr, 0, 0, scaled(frame.width), scaled(frame.height),
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

TForm1::~TForm1() {
  if (window_) DestroyWindow(window_);
  if (font_) DeleteObject(font_);
}

int TForm1::scaled(int pixels) const { return MulDiv(pixels, dpi_, form1::designed_dpi); }

void TForm1::show(int how) {
  if (!window_) return;
  ShowWindow(window_, how);
  UpdateWindow(window_);
}

void TForm1::create_controls() {
  Button1_ = CreateWindowExW(0, L"BUTTON", wide_from_utf8(form1::button_text).c_str(),
                             WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 0, 0, 0,
                             window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(Button1_id)),
                             instance_, nullptr);
  lay_out(dpi_);
}

void TForm1::lay_out(int dpi) {
  dpi_ = dpi;
  // A negative height asks for the characters' height, without the leading.
  const HFONT font =
      CreateFontW(-scaled(form1::font_pixels), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                  DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                  DEFAULT_PITCH | FF_DONTCARE, wide_from_utf8(form1::font_family).c_str());
  const ScreenRect& button = form1::button;
  if (Button1_) {
    SetWindowPos(Button1_, nullptr, scaled(button.left), scaled(button.top), scaled(button.width),
                 scaled(button.height), SWP_NOZORDER | SWP_NOACTIVATE);
    SendMessageW(Button1_, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  }
  // The button has let go of the old font.
  if (font_) DeleteObject(font_);
  font_ = font;
}

void TForm1::post(std::function<void()> task) { posted_.push(std::move(task)); }

void TForm1::post_later(std::chrono::milliseconds delay, std::function<void()> task) {
  const UINT_PTR id = next_timer_++;
  // A timer Windows would not give (it has run out of them) leaves the task
  // unrun: what comes later is a fallback, and nothing waits for it.
  if (SetTimer(window_, id, static_cast<UINT>(delay.count()), nullptr) != 0) {
    timers_.emplace(id, std::move(task));
  }
}

void TForm1::set_title(const std::string& text) {
  SetWindowTextW(window_, wide_from_utf8(text).c_str());
}

void TForm1::show_confirmation(const std::string& text) {
  drop_input_queued_so_far();
  show_confirmation_box(window_, wide_from_utf8(text));
}

void TForm1::show_failure(const std::string& text) {
  drop_input_queued_so_far();
  show_failure_box(window_, text);
}

void TForm1::end_program() { DestroyWindow(window_); }

void TForm1::end_program_now() {
  // The run's thread is held in a call that never returns: nothing may
  // wait for it, not even the loader's detaching of the DLLs.
  TerminateProcess(GetCurrentProcess(), 0);
}

void TForm1::show_desktop_progress(const DesktopProgress& progress) {
  taskbar_button_.show(window_, progress);
}

LRESULT CALLBACK TForm1::window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* form = static_cast<TForm1*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    form->window_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
  }
  auto* form = reinterpret_cast<TForm1*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!form) return DefWindowProcW(window, message, wparam, lparam);
  return form->handle_message(message, wparam, lparam);
}

LRESULT TForm1::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
  // A registered message has no constant to be a case of.
  if (message == TaskbarButton::created_message()) {
    taskbar_button_.button_created(window_);
    return 0;
  }
  switch (message) {
    case WM_CREATE:
      create_controls();
      TaskbarButton::let_created_message_in(window_);
      return 0;
    case WM_SETFOCUS:
      if (Button1_) SetFocus(Button1_);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(font_);
    case WM_DPICHANGED: {
      // Moved to a monitor of another resolution, or that monitor's scale
      // changed: Windows suggests the window's new place and size, which
      // keeps it under the mouse while it is dragged.
      lay_out(HIWORD(wparam));
      const RECT& suggested = *reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(window_, nullptr, suggested.left, suggested.top,
                   suggested.right - suggested.left, suggested.bottom - suggested.top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_COMMAND:
      if (LOWORD(wparam) == Button1_id && HIWORD(wparam) == BN_CLICKED) {
        presenter_.Button1Click();
        return 0;
      }
      break;
    case posted_tasks_message:
      posted_.run_all();
      return 0;
    case WM_TIMER: {
      // Each timer runs its task once. A WM_TIMER of a timer already run
      // (KillTimer leaves one already in the queue there) finds no task.
      KillTimer(window_, wparam);
      const auto timer = timers_.find(wparam);
      if (timer == timers_.end()) return 0;
      const std::function<void()> task = std::move(timer->second);
      timers_.erase(timer);
      task();
      return 0;
    }
    case WM_CLOSE:
      // The close box, Alt+F4, the taskbar's "Close window": during a run,
      // the run is stopped first (Form1Presenter::close_requested).
      if (presenter_.close_requested()) DestroyWindow(window_);
      return 0;
    case WM_DESTROY:
      taskbar_button_.window_destroyed(window_);
      PostQuitMessage(0);
      return 0;
    case WM_NCDESTROY: {
      // Before window_ is cleared: from here on nothing posted wakes it.
      posted_.close();
      const HWND window = window_;
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      window_ = nullptr;
      timers_.clear();
      Button1_ = nullptr;
      return DefWindowProcW(window, message, wparam, lparam);
    }
    default:
      break;
  }
  return DefWindowProcW(window_, message, wparam, lparam);
}

int run_message_loop(const TForm1& form) {
  // No window could be made (there is no display): nothing would ever end
  // the loop.
  if (!form.handle()) return 0;
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    // Tab, Space and Enter on the focused button, as in a dialog.
    if (form.handle() && IsDialogMessageW(form.handle(), &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  // Every ending of the program is an orderly one.
  return 0;
}

}  // namespace comma2crlf::win32
