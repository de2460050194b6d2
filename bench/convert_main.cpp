// comma2crlf-convert: the program's conversion run without its window, for
// timing it beside other commands. Converts curve.txt of the current folder
// into curve-out.txt exactly as a press of Start does, flushed to the disk
// before the summary; the summary goes to stderr. Exit code 0 after the
// summary (or the missing-input message), 1 after an I/O failure, which is
// printed with its code, 2 for a bad option.
//
//   comma2crlf-convert [--page-cache] [--kernel=NAME]
//
// --page-cache leaves the writeback and the flush out, to measure what they
// cost; the program itself never does. --kernel runs the whole conversion on
// one of the kernels this processor has (bytewise, sse2, ...) instead of the
// fastest.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "conversion_run.h"
#include "convert_kernels.h"
#include "failure_text.h"
#include "file_system.h"
#include "io_failure.h"
#include "run_observer.h"
#include "texts.h"

namespace {

// A terminal that took every count would time the terminal, not the run;
// the window's own pacers cost microseconds a few dozen times a second.
class Unwatched final : public comma2crlf::RunObserver {
 public:
  void input_read(const comma2crlf::InputProgress&) override {}
  void commas_written(std::uint64_t) override {}
};

}  // namespace

int main(int argc, char** argv) {
  auto durability = comma2crlf::Durability::on_storage;
  const comma2crlf::ConvertKernel* kernel = &comma2crlf::best_convert_kernel();
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    constexpr std::string_view kernel_option = "--kernel=";
    if (argument == "--page-cache") {
      durability = comma2crlf::Durability::page_cache;
      continue;
    }
    if (argument.starts_with(kernel_option)) {
      kernel = comma2crlf::find_convert_kernel(argument.substr(kernel_option.size()));
      if (kernel != nullptr) continue;
    }
    std::fprintf(stderr,
                 "usage: %s [--page-cache] [--kernel=NAME]: '%s' is no option, or no kernel this "
                 "processor runs\n",
                 argv[0], argv[i]);
    return 2;
  }
  Unwatched observer;
  const auto files = comma2crlf::make_host_file_system(durability);
  comma2crlf::ConversionRun run(*files, observer, *kernel);
  const comma2crlf::RunOutcome outcome = run.run();
  if (const auto* failed = std::get_if<comma2crlf::Failed>(&outcome)) {
    std::fprintf(stderr, "I/O failure %d: %s\n", failed->failure.code,
                 comma2crlf::io_failure_message(failed->failure).c_str());
    return EXIT_FAILURE;
  }
  const auto* done = std::get_if<comma2crlf::Done>(&outcome);
  const std::string said =
      done ? comma2crlf::texts::summary(done->counts.commas, done->counts.characters)
           : std::string(comma2crlf::texts::input_missing);
  std::fprintf(stderr, "%s\n", said.c_str());
  return EXIT_SUCCESS;
}
