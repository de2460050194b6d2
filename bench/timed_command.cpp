#include "timed_command.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace comma2crlf::bench {
namespace {

// Points the standard stream at the file. Runs in the child between fork and
// exec: system calls only.
void redirect(int stream, const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0 || ::dup2(fd, stream) < 0) ::_exit(126);
  ::close(fd);
}

double seconds_of(const struct timeval& time) {
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

std::runtime_error failed(const Command& command, const std::string& how) {
  std::ifstream log(command.log_path);
  const std::string said{std::istreambuf_iterator<char>(log), {}};
  return std::runtime_error(command.argv[0] + " " + how + ": " + said.substr(0, 500));
}

}  // namespace

Timing run_timed(const Command& command) {
  std::vector<std::string> arguments = command.argv;
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  for (const std::size_t cpu : command.cpus) CPU_SET(cpu, &cpus);
  // The C locale for every command: sed then treats the input as bytes (the
  // random input is no valid UTF-8) and runs at its fastest.
  ::setenv("LC_ALL", "C", 1);

  const auto start = std::chrono::steady_clock::now();
  // fork, not posix_spawn: a child that shares the parent's memory until
  // exec inherits the parent's peak memory in its own rusage figures.
  const pid_t child = ::fork();
  if (child < 0) {
    throw std::system_error(errno, std::generic_category(), "cannot start " + command.argv[0]);
  }
  if (child == 0) {
    constexpr int created = O_WRONLY | O_CREAT | O_TRUNC;
    if (::chdir(command.folder.c_str()) != 0) ::_exit(126);
    if (!command.cpus.empty() && ::sched_setaffinity(0, sizeof cpus, &cpus) != 0) ::_exit(126);
    redirect(STDIN_FILENO, "/dev/null", O_RDONLY);
    redirect(STDERR_FILENO, command.log_path, created);
    if (command.output_path.empty()) {
      if (::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) ::_exit(126);
    } else {
      redirect(STDOUT_FILENO, command.output_path, created);
    }
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage {};
  while (wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      throw std::system_error(errno, std::generic_category(), "cannot wait for " + command.argv[0]);
    }
  }
  const Timing timing{
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
      seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime),
      static_cast<double>(usage.ru_maxrss) / 1024.0};  // KiB on Linux
  if (WIFSIGNALED(status))
    throw failed(command, "died of signal " + std::to_string(WTERMSIG(status)));
  if (const int code = WEXITSTATUS(status); code != 0) {
    throw failed(command, "exited with " + std::to_string(code) +
                              (code == 127   ? " (not found?)"
                               : code == 126 ? " (cannot set up its folder or files)"
                                             : ""));
  }
  return timing;
}

}  // namespace comma2crlf::bench
