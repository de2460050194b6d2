#include "disk_floor.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace comma2crlf::bench {
namespace {

std::string error_text(const char* what, const std::string& path) {
  return std::string(what) + " " + path + ": " + std::strerror(errno);
}

// Below the kernel's background writeback threshold (a tenth of the memory
// by default) none of this reaches the disk before the flush; past it, some
// does while it is written, and the floor comes out lower.
std::string fill(int fd, const std::string& path, std::uint64_t size, std::string_view pattern) {
  std::uint64_t left = size;
  while (left > 0) {
    const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(left, pattern.size()));
    const ssize_t written = ::write(fd, pattern.data(), take);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return error_text("cannot write", path);
    left -= static_cast<std::uint64_t>(written);
  }
  return {};
}

}  // namespace

FlushTiming time_flush_alone(const std::string& path, std::uint64_t size,
                             std::string_view pattern) {
  FlushTiming result;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    result.failure = error_text("cannot create", path);
    return result;
  }
  result.failure = fill(fd, path, size, pattern);
  if (result.failure.empty()) {
    const auto start = std::chrono::steady_clock::now();
    if (::fdatasync(fd) == 0) {
      result.seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    } else {
      result.failure = error_text("cannot flush", path);
    }
  }
  ::close(fd);
  return result;
}

}  // namespace comma2crlf::bench
