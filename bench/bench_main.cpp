// comma2crlf-bench: times the program's conversion (comma2crlf-convert, the
// real run without the window) beside a copy with dd, the floor for any
// program that changes bytes, and beside sed doing the same replacement. All
// three are started as processes on the same generated inputs, warm cache,
// each writing a new output file, in rounds; the ratios are taken within a
// round. Then each conversion kernel alone, in cache. Timing never fails the
// run: it reports. A command that fails, or a conversion whose output differs
// from sed's, does.
//
// By default the conversion is the run as users get it, which has the disk
// hold every byte before the summary, and dd waits for its disk too
// (conv=fdatasync). Each round then also times the disk alone: a file of
// the conversion's output size, written into the page cache untimed, and
// its flush timed, the floor under any run that waits for its disk.
// --page-cache compares the conversion without writeback and flush with a
// plain dd: the cost of the work itself, in memory.
//
// --write-input=PATH writes --size-mib MiB of one kind of input
// (--input-kind=NAME, dense by default) to PATH and ends, for timing other
// programs on the same bytes.
//
//   comma2crlf-bench [--size-mib=256] [--rounds=7] [--data-dir=DIR] [--page-cache]
//                    [--kernel=NAME] [--keep-inputs] [--show-rounds]
//                    [Google Benchmark flags, e.g. --benchmark_filter=dense]
//   comma2crlf-bench --list-kernels
//   comma2crlf-bench --write-input=PATH [--input-kind=dense] [--size-mib=256]
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "disk_floor.h"
#include "input_kinds.h"
#include "kernel_benchmarks.h"
#include "round_summary.h"
#include "same_content.h"
#include "timed_command.h"

namespace fs = std::filesystem;

namespace comma2crlf::bench {
namespace {

struct Options {
  std::uint64_t size_mib = 256;
  int rounds = 7;
  fs::path data_dir = COMMA2CRLF_BENCH_DATA_DIR;
  bool page_cache = false;
  std::string kernel;  // empty: the program's own choice
  bool keep_inputs = false;
  bool show_rounds = false;
  bool list_kernels = false;
  std::string write_input_path;  // empty: benchmark
  InputKind input_kind = InputKind::dense;
};

Options options;
fs::path convert_program;
std::map<InputKind, std::vector<Round>> rounds_of;
bool any_failed = false;

constexpr double peak_rss_target_mib = 8;
constexpr double sed_speedup_target = 10;

// With the writing on a thread of its own, the conversion is to keep up
// with a copy on every kind of input, although it writes up to a quarter
// more bytes than it reads.
Targets targets_for(InputKind) { return {1.0, sed_speedup_target, peak_rss_target_mib}; }

fs::path folder_of(InputKind kind) {
  return options.data_dir / (std::to_string(options.size_mib) + "MiB") / std::string(name_of(kind));
}

// What a command leaves behind, removed before each run so that every run
// creates its output anew.
struct Step {
  Command command;
  fs::path output;
};

Step dd_step(const fs::path& folder) {
  std::vector<std::string> dd = {"dd", "if=curve.txt", "of=copy.txt", "bs=256K"};
  if (!options.page_cache) dd.push_back("conv=fdatasync");
  return {{dd, folder, "", folder / "dd.log"}, folder / "copy.txt"};
}

Step sed_step(const fs::path& folder) {
  return {
      {{"sed", "s/,/\\r\\n/g", "curve.txt"}, folder, folder / "sed-out.txt", folder / "sed.log"},
      folder / "sed-out.txt"};
}

Step convert_step(const fs::path& folder) {
  std::vector<std::string> convert = {convert_program};
  if (options.page_cache) convert.push_back("--page-cache");
  if (!options.kernel.empty()) convert.push_back("--kernel=" + options.kernel);
  return {{convert, folder, "", folder / "convert.log"}, folder / "curve-out.txt"};
}

std::string log_text(const std::string& path) {
  std::ifstream log(path);
  std::string text(500, '\0');
  log.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(log.gcount()));
  return text;
}

// Starts from a clean page cache state for writing: the dirty pages earlier
// runs left would otherwise be written back during this one.
CommandResult run_fresh(const Step& step) {
  std::error_code ignored;
  fs::remove(step.output, ignored);
  ::sync();
  CommandResult result = run_timed(step.command);
  if (!result.failure.empty()) result.failure += ": " + log_text(step.command.stderr_path);
  return result;
}

void fail(benchmark::State& state, const std::string& why) {
  any_failed = true;
  std::fprintf(stderr, "comma2crlf-bench: %s\n", why.c_str());
  state.SkipWithError(why.c_str());
}

fs::path flush_file(const fs::path& folder) { return folder / "flush-alone.txt"; }

// The disk alone, started as run_fresh() starts a command: after a sync of
// what the commands before left dirty, so that it flushes only its own file.
CommandResult flush_fresh(const fs::path& folder, std::uint64_t size, std::string_view pattern) {
  std::error_code ignored;
  fs::remove(flush_file(folder), ignored);
  ::sync();
  const FlushTiming timing = time_flush_alone(flush_file(folder), size, pattern);
  CommandResult result;
  result.seconds = timing.seconds;
  result.failure = timing.failure;
  return result;
}

void remove_outputs(const fs::path& folder) {
  std::error_code ignored;
  fs::remove(flush_file(folder), ignored);
  for (const char* name :
       {"copy.txt", "sed-out.txt", "curve-out.txt", "dd.log", "sed.log", "convert.log"}) {
    fs::remove(folder / name, ignored);
  }
}

// Runs each command once: brings the input and the programs into the cache,
// and proves the three did the work being compared.
std::string warm_up_and_check(const fs::path& folder) {
  for (const Step& step : {dd_step(folder), sed_step(folder), convert_step(folder)}) {
    const CommandResult result = run_fresh(step);
    if (!result.failure.empty()) return result.failure;
  }
  if (std::string differ = compare_files(folder / "curve.txt", folder / "copy.txt");
      !differ.empty()) {
    return differ;
  }
  return compare_files(folder / "sed-out.txt", folder / "curve-out.txt");
}

void convert_beside_references(benchmark::State& state, InputKind kind) {
  const fs::path folder = folder_of(kind);
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return fail(state, "cannot create " + folder.string() + ": " + error.message());
  const std::uint64_t size = options.size_mib << 20;
  if (std::string why = write_input(kind, folder / "curve.txt", size); !why.empty()) {
    return fail(state, why);
  }
  if (std::string why = warm_up_and_check(folder); !why.empty()) return fail(state, why);
  const std::uint64_t output_size = fs::file_size(folder / "curve-out.txt", error);
  if (error)
    return fail(state, "cannot tell the size of the conversion's output: " + error.message());
  const std::string flush_pattern = input_sample(kind, 1 << 20);

  const Step dd = dd_step(folder);
  const Step sed = sed_step(folder);
  const Step convert = convert_step(folder);
  std::vector<Round>& rounds = rounds_of[kind];
  double dd_total = 0;
  double sed_total = 0;
  double flush_total = 0;
  double peak_rss = 0;
  for (auto _ : state) {
    // The conversion always runs between the two references, each of which
    // goes first in every other round; the disk alone opens the round.
    const bool dd_first = rounds.size() % 2 == 0;
    const CommandResult flush =
        options.page_cache ? CommandResult{} : flush_fresh(folder, output_size, flush_pattern);
    const CommandResult first = run_fresh(dd_first ? dd : sed);
    const CommandResult ours = run_fresh(convert);
    const CommandResult last = run_fresh(dd_first ? sed : dd);
    const CommandResult* failed = nullptr;
    for (const CommandResult* result : {&flush, &first, &ours, &last}) {
      if (!result->failure.empty() && failed == nullptr) failed = result;
    }
    if (failed != nullptr) {
      fail(state, failed->failure);
      break;
    }
    const CommandResult& dd_run = dd_first ? first : last;
    const CommandResult& sed_run = dd_first ? last : first;
    const Round round{{dd_run.seconds, dd_run.cpu_seconds},
                      {ours.seconds, ours.cpu_seconds},
                      {sed_run.seconds, sed_run.cpu_seconds},
                      ours.peak_rss_mib,
                      flush.seconds};
    rounds.push_back(round);
    if (options.show_rounds) {
      std::fprintf(stderr,
                   "%s round %zu: wall/CPU ms dd %.0f/%.0f convert %.0f/%.0f sed %.0f/%.0f; "
                   "wall ms flush %.0f\n",
                   std::string(name_of(kind)).c_str(), rounds.size(), 1000 * round.dd.seconds,
                   1000 * round.dd.cpu_seconds, 1000 * round.convert.seconds,
                   1000 * round.convert.cpu_seconds, 1000 * round.sed.seconds,
                   1000 * round.sed.cpu_seconds, 1000 * round.flush_seconds);
    }
    state.SetIterationTime(round.convert.seconds);
    dd_total += round.dd.seconds;
    sed_total += round.sed.seconds;
    flush_total += round.flush_seconds;
    peak_rss = std::max(peak_rss, round.convert_peak_rss_mib);
  }
  remove_outputs(folder);
  if (rounds.empty()) return;
  const auto count = static_cast<double>(rounds.size());
  state.SetBytesProcessed(static_cast<std::int64_t>(size * rounds.size()));
  state.counters["dd_ms"] = 1000 * dd_total / count;
  state.counters["sed_ms"] = 1000 * sed_total / count;
  if (!options.page_cache) state.counters["flush_ms"] = 1000 * flush_total / count;
  state.counters["peak_RSS_MiB"] = peak_rss;
}

bool parse_option(std::string_view argument) {
  const auto value_of = [&](std::string_view name) -> std::optional<std::string> {
    if (argument.substr(0, name.size()) != name) return std::nullopt;
    return std::string(argument.substr(name.size()));
  };
  try {
    if (auto value = value_of("--size-mib=")) {
      options.size_mib = std::stoull(*value);
      return options.size_mib > 0;
    }
    if (auto value = value_of("--rounds=")) {
      options.rounds = std::stoi(*value);
      return options.rounds > 0;
    }
  } catch (const std::exception&) {
    return false;
  }
  if (auto value = value_of("--kernel=")) {
    options.kernel = *value;
    return !value->empty();
  }
  if (auto value = value_of("--data-dir=")) {
    options.data_dir = *value;
    return !value->empty();
  }
  if (auto value = value_of("--write-input=")) {
    options.write_input_path = *value;
    return !value->empty();
  }
  if (auto value = value_of("--input-kind=")) {
    const auto kind = input_kind_named(*value);
    if (kind) options.input_kind = *kind;
    return kind.has_value();
  }
  if (argument == "--page-cache") {
    options.page_cache = true;
    return true;
  }
  if (argument == "--keep-inputs") {
    options.keep_inputs = true;
    return true;
  }
  if (argument == "--show-rounds") {
    options.show_rounds = true;
    return true;
  }
  if (argument == "--list-kernels") {
    options.list_kernels = true;
    return true;
  }
  return false;
}

// Three inputs stay for the whole run, and one kind's four outputs at a time
// (the copy, sed's, the conversion's and the disk alone's file; dense input
// grows most, by about a ninth), with room to spare.
std::string check_free_space() {
  std::error_code error;
  fs::create_directories(options.data_dir, error);
  if (error) return "cannot create " + options.data_dir.string() + ": " + error.message();
  const fs::space_info space = fs::space(options.data_dir, error);
  if (error)
    return "cannot tell the free space in " + options.data_dir.string() + ": " + error.message();
  const std::uint64_t needed_mib = 8 * options.size_mib;
  const std::uint64_t free_mib = space.available >> 20;
  if (free_mib < needed_mib) {
    return "needs " + std::to_string(needed_mib) + " MiB free in " + options.data_dir.string() +
           ", has " + std::to_string(free_mib) + " MiB; choose another place with --data-dir=DIR";
  }
  return {};
}

void print_summary() {
  if (rounds_of.empty()) return;
  std::printf(
      "\n%llu MiB inputs, rounds: %d, warm cache; %s, sed = sed 's/,/\\r\\n/g' (LC_ALL=C)\n",
      static_cast<unsigned long long>(options.size_mib), options.rounds,
      options.page_cache
          ? "page cache: convert = comma2crlf's conversion run without writeback and flush, "
            "dd = plain copy (bs=256K)"
          : "durable: convert = comma2crlf's conversion run as users get it (on the disk before "
            "the summary), dd = copy that waits for the disk (bs=256K conv=fdatasync), flush = "
            "the disk alone (fdatasync of a file of the conversion's output size, written into "
            "the page cache untimed)");
  if (options.size_mib < 256) {
    std::printf("(the targets are for 256 MiB inputs: on small ones process start-up decides)\n");
  }
  for (const InputKind kind : all_input_kinds) {
    const auto found = rounds_of.find(kind);
    if (found == rounds_of.end() || found->second.empty()) continue;
    std::printf("%s\n", summary_lines(name_of(kind), found->second, targets_for(kind)).c_str());
  }
  std::fflush(stdout);
}

void remove_inputs() {
  std::error_code ignored;
  for (const InputKind kind : all_input_kinds) {
    fs::remove(folder_of(kind) / "curve.txt", ignored);
    fs::remove(folder_of(kind), ignored);
  }
  fs::remove(folder_of(InputKind::dense).parent_path(), ignored);
}

}  // namespace
}  // namespace comma2crlf::bench

int main(int argc, char** argv) {
  using namespace comma2crlf::bench;
  benchmark::Initialize(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    if (!parse_option(argv[i])) {
      std::fprintf(
          stderr,
          "comma2crlf-bench: unknown or bad option '%s'\n"
          "usage: %s [--size-mib=N] [--rounds=N] [--data-dir=DIR] [--page-cache] [--kernel=NAME] "
          "[--keep-inputs] [--show-rounds] [--benchmark_...]\n"
          "       %s --list-kernels\n"
          "       %s --write-input=PATH [--input-kind=dense|sparse|random] [--size-mib=N]\n",
          argv[i], argv[0], argv[0], argv[0]);
      return 2;
    }
  }
  if (options.list_kernels) {
    list_kernels();
    return 0;
  }
  if (!options.write_input_path.empty()) {
    const std::string why =
        write_input(options.input_kind, options.write_input_path, options.size_mib << 20);
    if (why.empty()) return 0;
    std::fprintf(stderr, "comma2crlf-bench: %s\n", why.c_str());
    return 1;
  }
  convert_program = fs::read_symlink("/proc/self/exe").parent_path() / "comma2crlf-convert";
  if (::access(convert_program.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "comma2crlf-bench: %s is missing; build the comma2crlf-convert target\n",
                 convert_program.c_str());
    return 1;
  }
  if (const std::string why = check_free_space(); !why.empty()) {
    std::fprintf(stderr, "comma2crlf-bench: %s\n", why.c_str());
    return 1;
  }

  for (const InputKind kind : all_input_kinds) {
    const std::string name = "convert/" + std::string(name_of(kind));
    benchmark::RegisterBenchmark(name.c_str(), convert_beside_references, kind)
        ->UseManualTime()
        ->Iterations(options.rounds)
        ->Unit(benchmark::kMillisecond);
  }
  register_kernel_benchmarks();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  print_summary();
  if (!options.keep_inputs) remove_inputs();
  return any_failed ? 1 : 0;
}
