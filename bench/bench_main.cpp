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
// Every command is timed as a user's stopwatch would time it: a whole
// process, started after every output of the folder is removed and a
// `sync`, in an order that turns round from one round to the next, so that
// no command always follows the same one (the pages an earlier command
// freed or left dirty change what the next one pays). --cores=N pins each
// command to N processors, as a user's busy machine would leave it.
//
// --write-input=PATH writes --size-mib MiB of one kind of input
// (--input-kind=NAME, dense by default) to PATH and ends, for timing other
// programs on the same bytes.
//
//   comma2crlf-bench [--size-mib=256] [--rounds=7] [--data-dir=DIR] [--page-cache]
//                    [--cores=N] [--kernel=NAME] [--keep-inputs] [--show-rounds]
//                    [Google Benchmark flags, e.g. --benchmark_filter=dense]
//   comma2crlf-bench --list-kernels
//   comma2crlf-bench --write-input=PATH [--input-kind=dense] [--size-mib=256]
#include <benchmark/benchmark.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "disk_floor.h"
#include "input_kinds.h"
#include "kernel_benchmarks.h"
#include "round_summary.h"
#include "timed_command.h"

namespace fs = std::filesystem;

namespace comma2crlf::bench {
namespace {

struct Options {
  std::uint64_t size_mib = 256;
  std::uint64_t rounds = 7;
  std::uint64_t cores = 0;  // 0: every processor the benchmark may use
  std::string data_dir = COMMA2CRLF_BENCH_DATA_DIR;
  bool page_cache = false;
  std::string kernel;  // empty: the program's own choice
  bool keep_inputs = false;
  bool show_rounds = false;
  bool list_kernels = false;
  std::string write_input_path;  // empty: benchmark
  InputKind input_kind = InputKind::dense;
};

Options options;
std::vector<std::size_t> command_cpus;  // empty: not pinned
fs::path convert_program;
std::map<InputKind, std::vector<Round>> rounds_of;
bool any_failed = false;

constexpr const char* flush_file = "flush-alone.txt";

fs::path folder_of(InputKind kind) {
  return fs::path(options.data_dir) / (std::to_string(options.size_mib) + "MiB") /
         std::string(name_of(kind));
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
  return {{dd, folder, folder / "dd.log", {}, command_cpus}, folder / "copy.txt"};
}

Step sed_step(const fs::path& folder) {
  return {
      {{"sed", "s/,/\\r\\n/g", "curve.txt"}, folder, folder / "sed.log", folder / "sed-out.txt",
       command_cpus},
      folder / "sed-out.txt"};
}

Step convert_step(const fs::path& folder) {
  std::vector<std::string> convert = {convert_program};
  if (options.page_cache) convert.push_back("--page-cache");
  if (!options.kernel.empty()) convert.push_back("--kernel=" + options.kernel);
  return {{convert, folder, folder / "convert.log", {}, command_cpus}, folder / "curve-out.txt"};
}

// cmp fails, saying where, when the two files differ in any byte.
Command same_bytes(const fs::path& folder, const char* expected, const char* actual) {
  return {{"cmp", expected, actual}, folder, folder / "cmp.log"};
}

constexpr const char* output_names[] = {"copy.txt", "sed-out.txt", "curve-out.txt", flush_file};

// Starts from the same state of the page cache for every command: no output
// of an earlier one is left, and nothing dirty that would be written back
// during this one.
void clear_way_in(const fs::path& folder) {
  for (const char* name : output_names) fs::remove(folder / name);
  ::sync();
}

Timing run_fresh(const Step& step) {
  clear_way_in(step.output.parent_path());
  return run_timed(step.command);
}

void remove_outputs(const fs::path& folder) {
  std::error_code ignored;
  for (const char* name : output_names) fs::remove(folder / name, ignored);
  for (const char* name : {"dd.log", "sed.log", "convert.log", "cmp.log"}) {
    fs::remove(folder / name, ignored);
  }
}

// Runs each command once: brings the input and the programs into the cache,
// and proves the three did the work being compared.
void warm_up_and_check(const fs::path& folder) {
  run_fresh(dd_step(folder));
  run_timed(same_bytes(folder, "curve.txt", "copy.txt"));
  // sed's output stays for the comparison; the conversion's own is new.
  run_fresh(sed_step(folder));
  run_timed(convert_step(folder).command);
  run_timed(same_bytes(folder, "sed-out.txt", "curve-out.txt"));
}

void time_rounds(benchmark::State& state, InputKind kind, const fs::path& folder) {
  fs::create_directories(folder);
  const std::uint64_t size = options.size_mib << 20;
  write_input(kind, folder / "curve.txt", size);
  warm_up_and_check(folder);
  const std::uint64_t output_size = fs::file_size(folder / "curve-out.txt");
  const std::string flush_pattern = input_sample(kind, 1 << 20);

  const Step dd = dd_step(folder);
  const Step sed = sed_step(folder);
  const Step convert = convert_step(folder);
  std::vector<Round>& rounds = rounds_of[kind];
  double dd_seconds = 0;
  double sed_seconds = 0;
  double flush_seconds = 0;
  double peak_rss = 0;
  for (auto _ : state) {
    // The disk alone opens the round; then the three commands, each round
    // in the order of the last turned by one.
    Round round;
    if (!options.page_cache) {
      clear_way_in(folder);
      round.flush_seconds = time_flush_alone(folder / flush_file, output_size, flush_pattern);
    }
    const std::pair<const Step*, Timing*> order[] = {
        {&dd, &round.dd}, {&convert, &round.convert}, {&sed, &round.sed}};
    for (std::size_t i = 0; i < std::size(order); ++i) {
      const auto& [step, timing] = order[(i + rounds.size()) % std::size(order)];
      *timing = run_fresh(*step);
    }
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
    dd_seconds += round.dd.seconds;
    sed_seconds += round.sed.seconds;
    flush_seconds += round.flush_seconds;
    peak_rss = std::max(peak_rss, round.convert.peak_rss_mib);
  }
  const auto mean_ms = [](double seconds) {
    return benchmark::Counter(1000 * seconds, benchmark::Counter::kAvgIterations);
  };
  state.SetBytesProcessed(static_cast<std::int64_t>(size) * state.iterations());
  state.counters["dd_ms"] = mean_ms(dd_seconds);
  state.counters["sed_ms"] = mean_ms(sed_seconds);
  if (!options.page_cache) state.counters["flush_ms"] = mean_ms(flush_seconds);
  state.counters["peak_RSS_MiB"] = peak_rss;
}

void convert_beside_references(benchmark::State& state, InputKind kind) {
  const fs::path folder = folder_of(kind);
  try {
    time_rounds(state, kind, folder);
  } catch (const std::exception& failure) {
    any_failed = true;
    std::fprintf(stderr, "comma2crlf-bench: %s\n", failure.what());
    state.SkipWithError(failure.what());
  }
  remove_outputs(folder);
}

bool parse_option(std::string_view argument) {
  const std::pair<std::string_view, bool*> flags[] = {{"--page-cache", &options.page_cache},
                                                      {"--keep-inputs", &options.keep_inputs},
                                                      {"--show-rounds", &options.show_rounds},
                                                      {"--list-kernels", &options.list_kernels}};
  for (const auto& [name, flag] : flags) {
    if (argument == name) {
      *flag = true;
      return true;
    }
  }
  const std::pair<std::string_view, std::uint64_t*> numbers[] = {{"--size-mib=", &options.size_mib},
                                                                 {"--rounds=", &options.rounds},
                                                                 {"--cores=", &options.cores}};
  for (const auto& [name, number] : numbers) {
    if (argument.starts_with(name)) {
      const std::string_view value = argument.substr(name.size());
      const char* end = value.data() + value.size();
      const auto [parsed_to, error] = std::from_chars(value.data(), end, *number);
      return error == std::errc{} && parsed_to == end && *number > 0;
    }
  }
  const std::pair<std::string_view, std::string*> texts[] = {
      {"--kernel=", &options.kernel},
      {"--data-dir=", &options.data_dir},
      {"--write-input=", &options.write_input_path}};
  for (const auto& [name, text] : texts) {
    if (argument.starts_with(name)) {
      *text = argument.substr(name.size());
      return !text->empty();
    }
  }
  constexpr std::string_view kind_option = "--input-kind=";
  if (!argument.starts_with(kind_option)) return false;
  const auto kind = input_kind_named(argument.substr(kind_option.size()));
  if (kind) options.input_kind = *kind;
  return kind.has_value();
}

// Three inputs stay for the whole run, and one kind's four outputs at a time
// (the copy, sed's, the conversion's and the disk alone's file; dense input
// grows most, by about a ninth), with room to spare.
void check_free_space() {
  fs::create_directories(options.data_dir);
  const std::uint64_t needed_mib = 8 * options.size_mib;
  const std::uint64_t free_mib = fs::space(options.data_dir).available >> 20;
  if (free_mib < needed_mib) {
    throw std::runtime_error("needs " + std::to_string(needed_mib) + " MiB free in " +
                             options.data_dir + ", has " + std::to_string(free_mib) +
                             " MiB; choose another place with --data-dir=DIR");
  }
}

// The processors this process may run on, in order.
std::vector<std::size_t> available_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return {};
  std::vector<std::size_t> cpus;
  for (std::size_t cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
  }
  return cpus;
}

// The last N of them, for --cores=N: the first processors of a machine take
// most of its interrupts.
std::vector<std::size_t> pinned_cpus() {
  if (options.cores == 0) return {};
  const std::vector<std::size_t> cpus = available_cpus();
  if (options.cores > cpus.size()) {
    throw std::runtime_error("--cores=" + std::to_string(options.cores) + ", but only " +
                             std::to_string(cpus.size()) + " processors may be used");
  }
  return {cpus.end() - static_cast<std::ptrdiff_t>(options.cores), cpus.end()};
}

void print_summary() {
  if (rounds_of.empty()) return;
  std::string cores;
  for (const std::size_t cpu : command_cpus) cores.append(" ").append(std::to_string(cpu));
  cores = command_cpus.empty() ? "every command on any of the " +
                                     std::to_string(available_cpus().size()) +
                                     " processors the benchmark may use"
                               : "every command pinned to processors" + cores;
  std::printf(
      "\n%llu MiB inputs, rounds: %llu, warm cache, %s; %s, sed = sed 's/,/\\r\\n/g' "
      "(LC_ALL=C)\n",
      static_cast<unsigned long long>(options.size_mib),
      static_cast<unsigned long long>(options.rounds), cores.c_str(),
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
  // The map keeps the kinds in the order they were timed.
  for (const auto& [kind, rounds] : rounds_of) {
    if (!rounds.empty()) print_summary_lines(name_of(kind), rounds);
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

namespace comma2crlf::bench {
namespace {

void print_help(const char* program) {
  std::printf(
      "usage: %s [--size-mib=N] [--rounds=N] [--data-dir=DIR] [--page-cache] [--cores=N]\n"
      "       [--kernel=NAME] [--keep-inputs] [--show-rounds] [--benchmark_...]\n"
      "       %s --list-kernels\n"
      "       %s --write-input=PATH [--input-kind=dense|sparse|random] [--size-mib=N]\n\n"
      "Times comma2crlf-convert beside dd and sed as whole processes, every output removed\n"
      "and a sync before each command, the order turned each round; prints the ratios\n"
      "within a round, and each command's median wall and CPU time.\n\n"
      "  --size-mib=N     each input's size (default 256)\n"
      "  --rounds=N       rounds timed (default 7)\n"
      "  --data-dir=DIR   where the inputs and outputs go (default %s)\n"
      "  --page-cache     the conversion without writeback and flush, beside a plain dd\n"
      "  --cores=N        every command pinned to the last N processors it may use\n"
      "  --kernel=NAME    the whole run on one conversion kernel (--list-kernels)\n"
      "  --keep-inputs    leave the generated inputs for the next run\n"
      "  --show-rounds    each round's times on stderr\n"
      "  --benchmark_...  Google Benchmark's own flags, e.g. --benchmark_filter=convert/dense\n",
      program, program, program, COMMA2CRLF_BENCH_DATA_DIR);
}

}  // namespace
}  // namespace comma2crlf::bench

int main(int argc, char** argv) try {
  using namespace comma2crlf::bench;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--help" || argument == "-h") {
      print_help(argv[0]);
      return 0;
    }
  }
  benchmark::Initialize(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    if (!parse_option(argv[i])) {
      std::fprintf(
          stderr,
          "comma2crlf-bench: unknown or bad option '%s'\n"
          "usage: %s [--size-mib=N] [--rounds=N] [--data-dir=DIR] [--page-cache] [--cores=N] "
          "[--kernel=NAME] [--keep-inputs] [--show-rounds] [--benchmark_...]\n"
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
    write_input(options.input_kind, options.write_input_path, options.size_mib << 20);
    return 0;
  }
  convert_program = fs::read_symlink("/proc/self/exe").parent_path() / "comma2crlf-convert";
  if (::access(convert_program.c_str(), X_OK) != 0) {
    throw std::runtime_error(convert_program.string() +
                             " is missing; build the comma2crlf-convert target");
  }
  check_free_space();
  command_cpus = pinned_cpus();

  for (const InputKind kind : all_input_kinds) {
    const std::string name = "convert/" + std::string(name_of(kind));
    benchmark::RegisterBenchmark(name.c_str(), convert_beside_references, kind)
        ->UseManualTime()
        ->Iterations(static_cast<benchmark::IterationCount>(options.rounds))
        ->Unit(benchmark::kMillisecond);
  }
  register_kernel_benchmarks();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  print_summary();
  if (!options.keep_inputs) remove_inputs();
  return any_failed ? 1 : 0;
} catch (const std::exception& failure) {
  std::fprintf(stderr, "comma2crlf-bench: %s\n", failure.what());
  return 1;
}
