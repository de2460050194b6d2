#include "write_signals.h"

#include <pthread.h>

#include <cerrno>
#include <ctime>
#include <initializer_list>

namespace comma2crlf {
namespace {

sigset_t set_of(std::initializer_list<int> signals) {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : signals) sigaddset(&set, signal);
  return set;
}

}  // namespace

WriteSignalsHeld::WriteSignalsHeld() noexcept {
  const sigset_t held = set_of({SIGPIPE, SIGXFSZ});
  pthread_sigmask(SIG_BLOCK, &held, &before_);
}

WriteSignalsHeld::~WriteSignalsHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

void WriteSignalsHeld::discard_signal_of(int error_number) noexcept {
  const int signal = error_number == EPIPE ? SIGPIPE : error_number == EFBIG ? SIGXFSZ : 0;
  // One the caller held already is the caller's to deal with; an ignored
  // one was never left pending.
  if (signal == 0 || sigismember(&before_, signal)) return;
  const sigset_t one = set_of({signal});
  const timespec at_once{};
  while (sigtimedwait(&one, nullptr, &at_once) < 0 && errno == EINTR) {
  }
}

}  // namespace comma2crlf
