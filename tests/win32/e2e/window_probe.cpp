// Looks at comma2crlf.exe from outside, as another Windows program on the
// same desktop, and prints what it sees as JSON. The end-to-end tests run it
// under the same Wine server as the program.
//
//   window_probe.exe look        the main window and any message box of its process
//   window_probe.exe hold PATH   opens PATH sharing reads only, prints "held",
//                                and keeps it open until standard input ends
//   window_probe.exe announce-taskbar-button
//                                tells the main window that its taskbar button
//                                exists, as Explorer does (Wine's never does)
//   window_probe.exe answers MS  asks the main window, for MS milliseconds,
//                                whether it answers, as the desktop asks
//                                before it calls a window "Not Responding"
//   window_probe.exe pushed      whether Start and the box's default button
//                                are held down (by Space, say)
#include <windows.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The first call measures and the second converts. Passing the length explicitly keeps a
// terminating null out of the result, but a length of 0 makes the call fail, hence the early
// return.
std::string utf8(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int length = static_cast<int>(wide.size());
  const int needed =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(needed), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, text.data(), needed, nullptr, nullptr);
  return text;
}

std::string json_string(const std::wstring& wide) {
  std::string quoted = "\"";
  for (const char c : utf8(wide)) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (byte < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      quoted += escaped;
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

// Adds one item to a JSON list being written.
void append_item(std::string& list, const std::string& item) {
  if (!list.empty()) list += ", ";
  list += item;
}

// Writes left, top, width and height, unlike the work area in look(), which is given by its right
// and bottom edges.
std::string json_rect(const RECT& r) {
  char text[64];
  std::snprintf(text, sizeof text, "[%ld, %ld, %ld, %ld]", r.left, r.top, r.right - r.left,
                r.bottom - r.top);
  return text;
}

std::wstring text_of(HWND window) {
  // WM_GETTEXT reaches across processes, unlike GetWindowTextW.
  const auto length = SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
  // The buffer size sent with WM_GETTEXT includes the terminating null, so one extra character is
  // needed. The reply leaves the null out, and the resize below cuts the text to what was really
  // copied.
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const auto copied = SendMessageW(window, WM_GETTEXT, static_cast<WPARAM>(text.size()),
                                   reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(copied));
  return text;
}

std::wstring class_of(HWND window) {
  // Zero-filled, so a failed call gives an empty name; a class name longer than 63 characters is
  // cut short.
  std::array<wchar_t, 64> name{};
  GetClassNameW(window, name.data(), static_cast<int>(name.size()));
  return name.data();
}

DWORD process_of(HWND window) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  return process;
}

// Returning TRUE keeps the enumeration going. The vector lives in the caller's frame, which is
// enough because the enumeration ends before the caller returns.
BOOL CALLBACK collect(HWND window, LPARAM found) {
  reinterpret_cast<std::vector<HWND>*>(found)->push_back(window);
  return TRUE;
}

std::vector<HWND> top_level_windows() {
  std::vector<HWND> windows;
  EnumWindows(collect, reinterpret_cast<LPARAM>(&windows));
  return windows;
}

HWND main_window() {
  HWND form = nullptr;
  for (HWND window : top_level_windows()) {
    if (class_of(window) == L"TForm1") form = window;
  }
  return form;
}

// EnumChildWindows also descends into the children of children, so nested controls are in the
// list.
std::vector<HWND> children_of(HWND parent) {
  std::vector<HWND> children;
  EnumChildWindows(parent, collect, reinterpret_cast<LPARAM>(&children));
  return children;
}

// 32-bit pixels of a bitmap drawn by `paint` on a background of `fill`.
template <typename Paint>
std::vector<DWORD> pixels(int width, int height, Paint paint) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  // A negative height puts the top row first in memory.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  const HDC screen = GetDC(nullptr);
  const HDC memory = CreateCompatibleDC(screen);
  const HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  const HGDIOBJ old = SelectObject(memory, bitmap);
  paint(memory, screen);
  // GDI may batch drawing calls; they have to be finished before the bits are read directly.
  GdiFlush();
  const auto* first = static_cast<const DWORD*>(bits);
  // The copy is taken while the bitmap exists, as DeleteObject() frees the bits. Rows of 32-bit
  // pixels have no padding, so width * height covers them all.
  std::vector<DWORD> copy(first, first + width * height);
  // The top byte holds no colour and may differ between drawing calls, which would spoil the
  // comparison.
  for (DWORD& pixel : copy) pixel &= 0x00FFFFFF;
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return copy;
}

// Which system icon the box shows, told apart by its pixels on the screen:
// a box of another process will not lend its icon handle.
const char* icon_name(HWND icon_control) {
  // The pixels come from the screen itself, so a window lying over the icon would change the
  // result.
  RECT on_screen;
  GetWindowRect(icon_control, &on_screen);
  const int width = GetSystemMetrics(SM_CXICON);
  const int height = GetSystemMetrics(SM_CYICON);
  const auto shown = pixels(width, height, [&](HDC memory, HDC screen) {
    BitBlt(memory, 0, 0, width, height, screen, on_screen.left, on_screen.top, SRCCOPY);
  });

  struct Candidate {
    const char* name;
    LPCWSTR id;
  };
  const Candidate candidates[] = {{"question", MAKEINTRESOURCEW(32514)},
                                  {"error", MAKEINTRESOURCEW(32513)},
                                  {"warning", MAKEINTRESOURCEW(32515)},
                                  {"information", MAKEINTRESOURCEW(32516)}};
  const char* best = "none";
  // A candidate has to match more than nine tenths of its opaque pixels: 950 of 1000 is accepted,
  // 900 is not. Among those accepted the highest share wins; with none the answer stays "none".
  double best_share = 0.9;
  for (const Candidate& candidate : candidates) {
    const HICON icon = LoadIconW(nullptr, candidate.id);
    auto drawn_on = [&](int colour) {
      return pixels(width, height, [&](HDC memory, HDC) {
        RECT all{0, 0, width, height};
        FillRect(memory, &all, static_cast<HBRUSH>(GetStockObject(colour)));
        DrawIconEx(memory, 0, 0, icon, width, height, 0, nullptr, DI_NORMAL);
      });
    };
    const auto on_black = drawn_on(BLACK_BRUSH);
    const auto on_white = drawn_on(WHITE_BRUSH);
    int opaque = 0;
    int matching = 0;
    for (std::size_t i = 0; i < shown.size(); ++i) {
      // A pixel that differs between the black and the white background lets the background
      // through. Its colour in the box depends on what lies behind it, so it is left out.
      if (on_black[i] != on_white[i]) continue;
      ++opaque;
      if (on_black[i] == shown[i]) ++matching;
    }
    // An icon that drew nothing opaque gets 0 instead of a division by zero.
    const double share = opaque ? static_cast<double>(matching) / opaque : 0.0;
    if (share > best_share) {
      best_share = share;
      best = candidate.name;
    }
  }
  return best;
}

std::string describe_box(HWND box) {
  RECT frame;
  GetWindowRect(box, &frame);
  std::string texts;
  std::string buttons;
  // Stays the bare JSON null for a box without an icon; a found name is put in quotes.
  std::string icon = "null";
  for (HWND child : children_of(box)) {
    if (!IsWindowVisible(child)) continue;
    const std::wstring kind = class_of(child);
    const auto style = GetWindowLongW(child, GWL_STYLE);
    // Window class names are not case-sensitive in Windows, so the comparison ignores case.
    if (_wcsicmp(kind.c_str(), L"Static") == 0) {
      // The low style bits hold one type number, not separate flags, so they are masked and
      // compared whole. The button type below is read the same way.
      if ((style & SS_TYPEMASK) == SS_ICON) {
        icon = std::string("\"") + icon_name(child) + "\"";
      } else if (!text_of(child).empty()) {
        append_item(texts, json_string(text_of(child)));
      }
    } else if (_wcsicmp(kind.c_str(), L"Button") == 0) {
      const bool is_default = (style & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
      append_item(buttons, "{\"label\": " + json_string(text_of(child)) +
                               ", \"default\": " + (is_default ? "true" : "false") + "}");
    }
  }
  return "{\"caption\": " + json_string(text_of(box)) + ", \"rect\": " + json_rect(frame) +
         ", \"texts\": [" + texts + "], \"buttons\": [" + buttons + "], \"icon\": " + icon + "}";
}

std::string describe_form(HWND form) {
  RECT frame;
  GetWindowRect(form, &frame);
  std::string controls;
  for (HWND child : children_of(form)) {
    RECT bounds;
    GetWindowRect(child, &bounds);
    // Treats the rectangle as two points and converts them from screen coordinates to the form's
    // client area, so moving the window does not change the controls' numbers. The form's own
    // rectangle stays in screen coordinates.
    MapWindowPoints(nullptr, form, reinterpret_cast<POINT*>(&bounds), 2);
    append_item(controls, "{\"class\": " + json_string(class_of(child)) +
                              ", \"text\": " + json_string(text_of(child)) +
                              ", \"rect\": " + json_rect(bounds) + "}");
  }
  return "{\"caption\": " + json_string(text_of(form)) + ", \"rect\": " + json_rect(frame) +
         ", \"enabled\": " + (IsWindowEnabled(form) ? "true" : "false") + ", \"controls\": [" +
         controls + "]}";
}

// Writes straight to the handle, past the C runtime's buffering and its newline translation, so a
// waiting reader gets "held" at once and a line ends in a bare LF.
void print(const std::string& text) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written,
            nullptr);
}

// The visible message boxes of the main window's process.
std::vector<HWND> boxes_of(HWND form) {
  std::vector<HWND> boxes;
  if (!form) return boxes;
  for (HWND window : top_level_windows()) {
    if (class_of(window) == L"#32770" && IsWindowVisible(window) &&
        process_of(window) == process_of(form)) {
      boxes.push_back(window);
    }
  }
  return boxes;
}

int look() {
  const HWND form = main_window();
  std::string boxes;
  for (HWND box : boxes_of(form)) append_item(boxes, describe_box(box));
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  print("{\"form\": " + (form ? describe_form(form) : std::string("null")) + ", \"boxes\": [" +
        boxes + "], \"screen\": [" + std::to_string(GetSystemMetrics(SM_CXSCREEN)) + ", " +
        std::to_string(GetSystemMetrics(SM_CYSCREEN)) + "], \"work_area\": [" +
        std::to_string(work.left) + ", " + std::to_string(work.top) + ", " +
        std::to_string(work.right) + ", " + std::to_string(work.bottom) + "]}\n");
  return 0;
}

int hold(const wchar_t* path) {
  // While this handle is open, another program's attempt to open the file for writing fails with a
  // sharing violation. OPEN_ALWAYS creates the file if it is missing.
  const HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    print("failed " + std::to_string(GetLastError()) + "\n");
    return 1;
  }
  print("held\n");
  char byte;
  DWORD got = 0;
  // Both tests are needed: a closed pipe makes ReadFile fail, while the end of a redirected file
  // succeeds with 0 bytes.
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &got, nullptr) && got > 0) {
  }
  CloseHandle(file);
  return 0;
}

int announce_taskbar_button() {
  const HWND form = main_window();
  if (!form) {
    print("no window\n");
    return 1;
  }
  SendMessageW(form, RegisterWindowMessageW(L"TaskbarButtonCreated"), 0, 0);
  print("announced\n");
  return 0;
}

// How Windows tells a window that answers from a hung one: a sent message
// that must be taken within a second, unless the window is already known to
// be hung (no messages taken for five seconds), and that mark itself. Asked
// every tenth of a second for the whole `span`; the counts, as JSON.
int answers(std::chrono::milliseconds span) {
  const HWND form = main_window();
  if (!form) {
    print("no window\n");
    return 1;
  }
  int answered = 0;
  int unanswered = 0;
  int hung = 0;
  const auto end = std::chrono::steady_clock::now() + span;
  do {
    DWORD_PTR result = 0;
    if (SendMessageTimeoutW(form, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 1000, &result)) {
      ++answered;
    } else {
      ++unanswered;
    }
    if (IsHungAppWindow(form)) ++hung;
    Sleep(100);
  } while (std::chrono::steady_clock::now() < end);
  print("{\"answered\": " + std::to_string(answered) + ", \"unanswered\": " +
        std::to_string(unanswered) + ", \"hung\": " + std::to_string(hung) + "}\n");
  return 0;
}

// Whether a button is held down. A window that takes no messages cannot say:
// that is null.
std::string pushed_state(HWND button) {
  DWORD_PTR state = 0;
  if (!button || !SendMessageTimeoutW(button, BM_GETSTATE, 0, 0, SMTO_ABORTIFHUNG, 1000, &state)) {
    return "null";
  }
  return (state & BST_PUSHED) ? "true" : "false";
}

int pushed() {
  const HWND form = main_window();
  const HWND start = form ? GetWindow(form, GW_CHILD) : nullptr;
  const auto boxes = boxes_of(form);
  const HWND box_button = boxes.size() == 1 ? GetDlgItem(boxes[0], IDOK) : nullptr;
  print("{\"start\": " + pushed_state(start) + ", \"box\": " + pushed_state(box_button) + "}\n");
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring command = argc > 1 ? argv[1] : L"";
  if (command == L"look" && argc == 2) return look();
  if (command == L"hold" && argc == 3) return hold(argv[2]);
  if (command == L"announce-taskbar-button" && argc == 2) return announce_taskbar_button();
  if (command == L"answers" && argc == 3) {
    return answers(std::chrono::milliseconds(_wtoi(argv[2])));
  }
  if (command == L"pushed" && argc == 2) return pushed();
  print(
      "usage: window_probe.exe look | hold PATH | announce-taskbar-button | answers MS | "
      "pushed\n");
  return 2;
}
