// comma2crlf-convert: the program's conversion run without its window, for
// timing it beside other commands. Converts curve.txt of the current folder
// into curve-out.txt exactly as a press of Start does; the summary goes to
// stderr. Exit code 0 after the summary (or the missing-input message), 1
// after an I/O failure, which is printed with its code.
#include <cstdio>
#include <cstdlib>

#include "conversion_run.h"
#include "file_system.h"
#include "io_failure.h"
#include "shell_services.h"

namespace {

class ConsoleShell final : public comma2crlf::ShellServices {
 public:
  // A terminal that took every title would time the terminal, not the run;
  // the window's own titles cost microseconds a few dozen times a second.
  void set_title(const std::string&) override {}

  void show_confirmation(const std::string& text) override {
    std::fprintf(stderr, "%s\n", text.c_str());
  }
};

}  // namespace

int main() {
  ConsoleShell shell;
  const auto files = comma2crlf::make_host_file_system();
  comma2crlf::ConversionRun run(*files, shell);
  try {
    run.run();
    return EXIT_SUCCESS;
  } catch (const comma2crlf::EInOutError& failure) {
    std::fprintf(stderr, "I/O failure %d: %s\n", failure.ErrorCode(), failure.what());
    return EXIT_FAILURE;
  }
}
