#include "taskbar_button.h"

#include <objbase.h>

#include <string>
#include <utility>

namespace comma2crlf::win32 {
namespace {

// A function of a library found by name at run time; null where this
// version of Windows has none. No import of the program names it, so the
// program starts where it is missing.
template <typename Function>
Function* function_of(HMODULE library, const char* name) {
  if (!library) return nullptr;
  return reinterpret_cast<Function*>(reinterpret_cast<void (*)()>(GetProcAddress(library, name)));
}

// The same, from a system library the program imports anyway.
template <typename Function>
Function* loaded_function(const wchar_t* library, const char* name) {
  return function_of<Function>(GetModuleHandleW(library), name);
}

// COM's library, from the system folder by its full path: by its bare name
// the loader would look in the program's own folder first, where anyone
// may have put a file of that name. Loaded once, and kept: COM's objects
// live in it until the process ends.
HMODULE system_ole32() {
  static const HMODULE library = [] {
    auto* system_folder =
        loaded_function<decltype(GetSystemDirectoryW)>(L"kernel32.dll", "GetSystemDirectoryW");
    if (!system_folder) return HMODULE{};
    wchar_t folder[MAX_PATH];
    const UINT length = system_folder(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return HMODULE{};
    const std::wstring path = std::wstring(folder, length) + L"\\ole32.dll";
    return LoadLibraryW(path.c_str());
  }();
  return library;
}

class ShellTaskbarList final : public TaskbarList {
 public:
  // `leave` ends the thread's use of COM that the connection began; null
  // where the thread was in COM before, in its own way.
  ShellTaskbarList(ITaskbarList3* list, decltype(CoUninitialize)* leave)
      : list_(list), leave_(leave) {}
  ~ShellTaskbarList() override {
    list_->Release();
    if (leave_) leave_();
  }
  ShellTaskbarList(const ShellTaskbarList&) = delete;
  ShellTaskbarList& operator=(const ShellTaskbarList&) = delete;

  // What the taskbar answers changes nothing: a button that cannot show
  // progress is a button without it.
  void set_progress_state(HWND window, TBPFLAG state) override {
    (void)list_->SetProgressState(window, state);
  }
  void set_progress_value(HWND window, ULONGLONG completed, ULONGLONG total) override {
    (void)list_->SetProgressValue(window, completed, total);
  }

 private:
  ITaskbarList3* list_;
  decltype(CoUninitialize)* leave_;
};

// The bar's length in steps: finer than any taskbar button is wide.
constexpr ULONGLONG bar_steps = 10'000;

ULONGLONG steps_of(double done) {
  return static_cast<ULONGLONG>(done * static_cast<double>(bar_steps) + 0.5);
}

}  // namespace

std::unique_ptr<TaskbarList> connect_to_shell_taskbar() {
  const HMODULE ole32 = system_ole32();
  auto* enter = function_of<decltype(CoInitializeEx)>(ole32, "CoInitializeEx");
  auto* leave = function_of<decltype(CoUninitialize)>(ole32, "CoUninitialize");
  auto* create = function_of<decltype(CoCreateInstance)>(ole32, "CoCreateInstance");
  if (!enter || !leave || !create) return nullptr;
  // The window's thread is a single-threaded apartment, as a window's must
  // be. A thread already in COM otherwise (RPC_E_CHANGED_MODE) still
  // reaches the taskbar, and is not ours to take out again.
  const bool entered = SUCCEEDED(enter(nullptr, COINIT_APARTMENTTHREADED));
  ITaskbarList3* list = nullptr;
  // Vista has the class, but not this interface: E_NOINTERFACE.
  if (SUCCEEDED(create(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                       reinterpret_cast<void**>(&list))) &&
      list) {
    if (SUCCEEDED(list->HrInit())) {
      return std::make_unique<ShellTaskbarList>(list, entered ? leave : nullptr);
    }
    list->Release();
  }
  if (entered) leave();
  return nullptr;
}

TaskbarButton::TaskbarButton(TaskbarConnection connect) : connect_(std::move(connect)) {}

UINT TaskbarButton::created_message() {
  static const UINT message = [] {
    auto* register_message =
        loaded_function<decltype(RegisterWindowMessageW)>(L"user32.dll", "RegisterWindowMessageW");
    return register_message ? register_message(L"TaskbarButtonCreated") : 0u;
  }();
  return message;
}

void TaskbarButton::let_created_message_in(HWND window) {
  // Windows 7 and later; on Vista there is no taskbar to hear from.
  auto* let_in = loaded_function<decltype(ChangeWindowMessageFilterEx)>(
      L"user32.dll", "ChangeWindowMessageFilterEx");
  if (let_in && created_message() != 0) {
    (void)let_in(window, created_message(), MSGFLT_ALLOW, nullptr);
  }
}

void TaskbarButton::button_created(HWND window) {
  // After Explorer restarted, the old connection leads nowhere.
  taskbar_ = connect_();
  if (progress_.state != DesktopProgress::State::none) apply(window, progress_);
}

void TaskbarButton::show(HWND window, const DesktopProgress& progress) {
  progress_ = progress;
  apply(window, progress);
}

void TaskbarButton::window_destroyed(HWND window) {
  if (progress_.state != DesktopProgress::State::none) {
    apply(window, {DesktopProgress::State::none, 0.0});
  }
  taskbar_.reset();
  progress_ = {};
}

void TaskbarButton::apply(HWND window, const DesktopProgress& progress) {
  if (!taskbar_) return;
  switch (progress.state) {
    case DesktopProgress::State::none:
      taskbar_->set_progress_state(window, TBPF_NOPROGRESS);
      break;
    case DesktopProgress::State::busy:
      taskbar_->set_progress_state(window, TBPF_INDETERMINATE);
      break;
    case DesktopProgress::State::share:
      // Turns the bar green, from none or from the moving bar alike.
      taskbar_->set_progress_value(window, steps_of(progress.done), bar_steps);
      break;
    case DesktopProgress::State::error:
      // Red first: a value set outside the error state shows green.
      taskbar_->set_progress_state(window, TBPF_ERROR);
      taskbar_->set_progress_value(window, steps_of(progress.done), bar_steps);
      break;
  }
}

}  // namespace comma2crlf::win32
