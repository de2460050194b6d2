#include "descriptor_reserve.h"

#include <fcntl.h>
#include <unistd.h>

namespace comma2crlf::qt {

DescriptorReserve::DescriptorReserve(int count) : count_(count) {
  held_.reserve(static_cast<std::size_t>(count));
  take_back();
}

DescriptorReserve::~DescriptorReserve() { let_go(); }

void DescriptorReserve::let_go() noexcept {
  for (const int fd : held_) ::close(fd);
  held_.clear();
}

void DescriptorReserve::take_back() noexcept {
  // Close-on-exec: the programs the libraries start (dbus-launch) get none.
  while (held() < count_) {
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;  // none free: the box gets what is left then
    held_.push_back(fd);
  }
}

}  // namespace comma2crlf::qt
