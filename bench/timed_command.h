#pragma once

#include <string>
#include <vector>

namespace comma2crlf::bench {

// One command line, started as its own process the way a shell would start
// it, so every command timed pays the same process start-up.
struct Command {
  std::vector<std::string> argv;  // argv[0] is looked up on PATH
  std::string folder;             // working folder of the process
  std::string stdout_path;        // created afresh; empty for /dev/null
  std::string stderr_path;        // created afresh; empty for /dev/null
};

struct CommandResult {
  double seconds = 0;       // wall time from start to its end being reaped
  double cpu_seconds = 0;   // user and system time of the process
  double peak_rss_mib = 0;  // the process's own peak resident memory
  std::string failure;      // empty when it ran and exited with 0
};

// Runs the command to its end, stdin from /dev/null, LC_ALL=C.
CommandResult run_timed(const Command& command);

}  // namespace comma2crlf::bench
