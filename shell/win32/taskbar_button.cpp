#include "taskbar_button.h"

#include <objbase.h>

#include <utility>

namespace comma2crlf::win32 {
namespace {

class ShellTaskbarList final : public TaskbarList {
 public:
  // `entered`: the connection began the thread's use of COM, and ends it;
  // a thread that was in COM before, in its own way, stays there.
  ShellTaskbarList(ITaskbarList3* list, bool entered) : list_(list), entered_(entered) {}
  ~ShellTaskbarList() override {
    list_->Release();
    if (entered_) CoUninitialize();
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
  bool entered_;
};

}  // namespace

std::unique_ptr<TaskbarList> connect_to_shell_taskbar() {
  // The window's thread is a single-threaded apartment, as a window's must
  // be. A thread already in COM otherwise (RPC_E_CHANGED_MODE) still
  // reaches the taskbar, and is not ours to take out again.
  const bool entered = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  ITaskbarList3* list = nullptr;
  // Vista has the class, but not this interface: E_NOINTERFACE.
  if (SUCCEEDED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER,
                                 IID_ITaskbarList3, reinterpret_cast<void**>(&list)))) {
    if (SUCCEEDED(list->HrInit())) {
      return std::make_unique<ShellTaskbarList>(list, entered);
    }
    list->Release();
  }
  if (entered) CoUninitialize();
  return nullptr;
}

TaskbarButton::TaskbarButton(TaskbarConnection connect) : connect_(std::move(connect)) {}

UINT TaskbarButton::created_message() {
  static const UINT message = RegisterWindowMessageW(L"TaskbarButtonCreated");
  return message;
}

void TaskbarButton::let_created_message_in(HWND window) {
  // Windows 7 and later; on Vista there is no taskbar to hear from. Found by
  // name at run time in user32.dll, which the program imports anyway: no
  // import names it, so the program starts where it is missing.
  auto* let_in =
      reinterpret_cast<decltype(&ChangeWindowMessageFilterEx)>(reinterpret_cast<void (*)()>(
          GetProcAddress(GetModuleHandleW(L"user32.dll"), "ChangeWindowMessageFilterEx")));
  if (let_in) (void)let_in(window, created_message(), MSGFLT_ALLOW, nullptr);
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
    apply(window, {DesktopProgress::State::none, 0});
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
      taskbar_->set_progress_value(window, progress.done, DesktopProgress::whole);
      break;
    case DesktopProgress::State::error:
      // Red first: a value set outside the error state shows green.
      taskbar_->set_progress_state(window, TBPF_ERROR);
      taskbar_->set_progress_value(window, progress.done, DesktopProgress::whole);
      break;
  }
}

}  // namespace comma2crlf::win32
