#include "write_signals.h"

#include <pthread.h>

#include <cerrno>
#include <ctime>

namespace comma2crlf {
namespace {

sigset_t write_signals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGPIPE);
  sigaddset(&signals, SIGXFSZ);
  return signals;
}

}  // namespace

WriteSignalsHeld::WriteSignalsHeld() noexcept {
  const sigset_t held = write_signals();
  pthread_sigmask(SIG_BLOCK, &held, &before_);
}

WriteSignalsHeld::~WriteSignalsHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

void WriteSignalsHeld::discard_signal_of(int error_number) noexcept {
  const int signal = error_number == EPIPE ? SIGPIPE : error_number == EFBIG ? SIGXFSZ : 0;
  // One the caller held already is the caller's to deal with; an ignored
  // one was never left pending.
  if (signal == 0 || sigismember(&before_, signal)) return;
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, signal);
  const timespec at_once{};
  while (sigtimedwait(&one, nullptr, &at_once) < 0 && errno == EINTR) {
  }
}

}  // namespace comma2crlf
