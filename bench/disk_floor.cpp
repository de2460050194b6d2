#include "disk_floor.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <system_error>

namespace comma2crlf::bench {
namespace {

[[noreturn]] void fail(const char* what, const std::string& path) {
  throw std::system_error(errno, std::generic_category(), what + (" " + path));
}

}  // namespace

double time_flush_alone(const std::string& path, std::uint64_t size, std::string_view pattern) {
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wbe"),
                                                             &std::fclose);
  if (!file) fail("cannot create", path);
  // Below the kernel's background writeback threshold (a tenth of the memory
  // by default) none of this reaches the disk before the flush; past it, some
  // does while it is written, and the floor comes out lower.
  for (std::uint64_t left = size; left > 0;) {
    const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(left, pattern.size()));
    if (std::fwrite(pattern.data(), 1, take, file.get()) != take) fail("cannot write", path);
    left -= take;
  }
  if (std::fflush(file.get()) != 0) fail("cannot write", path);
  const auto start = std::chrono::steady_clock::now();
  if (::fdatasync(::fileno(file.get())) != 0) fail("cannot flush", path);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace comma2crlf::bench
