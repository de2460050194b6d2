// comma2crlf-convert: the program's conversion run without its window, for
// timing it beside other commands. Converts curve.txt of the current folder
// into curve-out.txt exactly as a press of Start does, flushed to the disk
// before the summary; the summary goes to stderr. Exit code 0 after the
// summary (or the missing-input message), 1 after an I/O failure, which is
// printed with its code, 2 for a bad option.
//
//   comma2crlf-convert [--page-cache]
//
// --page-cache leaves the writeback and the flush out, to measure what they
// cost; the program itself never does.
#include <cstdio>
#include <cstdlib>
#include <string_view>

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

int main(int argc, char** argv) {
  auto durability = comma2crlf::Durability::on_storage;
  if (argc == 2 && std::string_view(argv[1]) == "--page-cache") {
    durability = comma2crlf::Durability::page_cache;
  } else if (argc != 1) {
    std::fprintf(stderr, "usage: %s [--page-cache]\n", argv[0]);
    return 2;
  }
  ConsoleShell shell;
  const auto files = comma2crlf::make_host_file_system(durability);
  comma2crlf::ConversionRun run(*files, shell);
  try {
    run.run();
    return EXIT_SUCCESS;
  } catch (const comma2crlf::EInOutError& failure) {
    std::fprintf(stderr, "I/O failure %d: %s\n", failure.ErrorCode(), failure.what());
    return EXIT_FAILURE;
  }
}
