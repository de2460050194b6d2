// A press of Start in the current folder on the host's real file system,
// with the window's own presenter, and the box it ends with written to
// stdout instead of shown: "failure" or "confirmation" on the first line,
// then the box's text exactly as the window shows it. Exit code 1 after a
// failure box, 0 after any other. The file layer's tests run this under
// strace, on tiny or failing file systems, and as another user, where the
// whole GUI program would cost a desktop per case.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "file_system.h"
#include "form1_presenter.h"
#include "posted_tasks.h"
#include "window_binding.h"

namespace {

class Console final : public comma2crlf::WindowBinding {
 public:
  void post(std::function<void()> task) override { tasks.push(std::move(task)); }
  // Nothing here closes the window, so nothing asks for a stop to be timed.
  void post_later(std::chrono::milliseconds, std::function<void()>) override {}
  void end_program_now() override {}
  void set_title(const std::string&) override {}
  void show_confirmation(const std::string& text) override { show("confirmation", text); }
  void show_failure(const std::string& text) override {
    show("failure", text);
    failed_ = true;
  }
  void end_program() override {}
  void show_desktop_progress(const comma2crlf::DesktopProgress&) override {}

  bool failed() const { return failed_; }

  comma2crlf::PostedTasks tasks;

 private:
  static void show(const char* kind, const std::string& text) {
    std::printf("%s\n%s", kind, text.c_str());
    std::fflush(stdout);
  }

  bool failed_ = false;
};

}  // namespace

int main() {
  const auto files = comma2crlf::make_host_file_system();
  Console console;
  comma2crlf::Form1Presenter presenter(*files, console);
  presenter.Button1Click();
  // The window's thread, served until the run and its box are over.
  while (presenter.running()) {
    if (console.tasks.wait_for_task(std::chrono::seconds(1))) console.tasks.run_all();
  }
  return console.failed() ? EXIT_FAILURE : EXIT_SUCCESS;
}
