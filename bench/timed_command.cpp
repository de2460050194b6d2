#include "timed_command.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

extern char** environ;

namespace comma2crlf::bench {
namespace {

// The C locale for every command: sed then treats the input as bytes (the
// random input is no valid UTF-8) and runs at its fastest.
std::vector<std::string> child_environment() {
  std::vector<std::string> variables;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    if (std::strncmp(*variable, "LC_ALL=", 7) != 0) variables.emplace_back(*variable);
  }
  variables.emplace_back("LC_ALL=C");
  return variables;
}

std::vector<char*> pointers_to(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Points the standard stream at the file, or at /dev/null for an empty path.
// Runs in the child between fork and exec: system calls only.
void redirect(int stream, const std::string& path, int flags) {
  const int fd = ::open(path.empty() ? "/dev/null" : path.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0 || ::dup2(fd, stream) < 0) ::_exit(126);
  ::close(fd);
}

double seconds_of(const struct timeval& time) {
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

}  // namespace

CommandResult run_timed(const Command& command) {
  static std::vector<std::string> environment = child_environment();
  std::vector<std::string> arguments = command.argv;
  const std::vector<char*> argv = pointers_to(arguments);
  const std::vector<char*> envp = pointers_to(environment);

  CommandResult result;
  const auto start = std::chrono::steady_clock::now();
  // fork, not posix_spawn: a child that shares the parent's memory until
  // exec inherits the parent's peak memory in its own rusage figures.
  const pid_t child = ::fork();
  if (child < 0) {
    result.failure = "cannot start " + command.argv[0] + ": " + std::strerror(errno);
    return result;
  }
  if (child == 0) {
    if (::chdir(command.folder.c_str()) != 0) ::_exit(126);
    redirect(STDIN_FILENO, "", O_RDONLY);
    redirect(STDOUT_FILENO, command.stdout_path, O_WRONLY | O_CREAT | O_TRUNC);
    redirect(STDERR_FILENO, command.stderr_path, O_WRONLY | O_CREAT | O_TRUNC);
    ::execvpe(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage {};
  while (wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      result.failure = "cannot wait for " + command.argv[0] + ": " + std::strerror(errno);
      return result;
    }
  }
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.cpu_seconds = seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime);
  result.peak_rss_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;  // KiB on Linux
  if (WIFSIGNALED(status)) {
    result.failure = command.argv[0] + " died of signal " + std::to_string(WTERMSIG(status));
  } else if (WEXITSTATUS(status) != 0) {
    const int code = WEXITSTATUS(status);
    result.failure = command.argv[0] + " exited with " + std::to_string(code) +
                     (code == 127   ? " (not found?)"
                      : code == 126 ? " (cannot set up its folder or files)"
                                    : "");
  }
  return result;
}

}  // namespace comma2crlf::bench
