#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace comma2crlf::bench {

// One command line, started as its own process the way a shell would start
// it, so every command timed pays the same process start-up.
struct Command {
  std::vector<std::string> argv;  // argv[0] is looked up on PATH
  std::string folder;             // working folder of the process
  std::string log_path;           // its stderr, and its stdout unless output_path is set
  std::string output_path = {};   // its stdout, for a command whose output is its work
  // The processors it may run on; empty: those the benchmark may. A user's
  // machine busy with other work leaves a run one core or two, and a run
  // pinned to one core shows what it costs there.
  std::vector<std::size_t> cpus = {};
};

struct Timing {
  double seconds = 0;       // wall time from start to its end being reaped
  double cpu_seconds = 0;   // user and system time of the process
  double peak_rss_mib = 0;  // the process's own peak resident memory
};

// Runs the command to its end, stdin from /dev/null, LC_ALL=C, its files
// created afresh. Throws std::runtime_error, with the start of its log, when
// it cannot be started or does not exit with 0.
Timing run_timed(const Command& command);

}  // namespace comma2crlf::bench
