#include "write_behind.h"

#include <algorithm>
#include <system_error>

namespace comma2crlf {

std::thread start_std_thread(std::function<void()> body) { return std::thread(std::move(body)); }

WriteBehind::WriteBehind(TextOutput output, std::size_t block_capacity, const StartThread& start)
    : ring_(block_capacity),
      output_(std::move(output)),
      piece_(output_->drains_slowly() ? piece_size : 2 * block_capacity) {
  try {
    writer_ = start([this] { write_all(); });
  } catch (const std::system_error&) {
    // A process at its limit of threads is a failure the user can act on
    // (close something, press Start again), not a reason to end.
    failure_ = host_out_of_resources();
    stopped_ = true;
  }
}

WriteBehind::~WriteBehind() {
  if (!writer_.joinable()) return;
  {
    const MutexLock lock(mutex_);
    closing_ = true;
  }
  writer_wakes_.notify_one();
  writer_.join();
}

bool WriteBehind::sleep_until_run_may_go(RunWaits waits, std::chrono::milliseconds patience) {
  if (run_may_go()) return true;
  const CondVar::Clock::time_point deadline = CondVar::Clock::now() + patience;
  run_waits_ = waits;
  handshake_.run_asleep = true;
  ++handshake_.run_sleeps;
  bool ran_out = false;
  while (!run_may_go() && !ran_out) ran_out = !run_wakes_.wait_until(mutex_, deadline);
  const bool may_go = run_may_go();
  if (ran_out && may_go) ++handshake_.ran_out_woken;
  handshake_.run_asleep = false;
  run_waits_ = RunWaits::nothing;
  return may_go;
}

std::optional<WriteBehind::Slot> WriteBehind::wait_for_vacant_slot(
    std::chrono::milliseconds patience) {
  const MutexLock lock(mutex_);
  if (ring_full()) {
    run_wakes_at_ = handed_ - BlockRing::slot_count / 2;
    sleep_until_run_may_go(RunWaits::blocks, patience);
  }
  if (ring_full() || stopped_) return std::nullopt;
  return ring_.slot(handed_);
}

bool WriteBehind::wait_until_caught_up(std::chrono::milliseconds patience) {
  const MutexLock lock(mutex_);
  run_wakes_at_ = handed_;
  return sleep_until_run_may_go(RunWaits::blocks, patience);
}

bool WriteBehind::wait_until_stopped(std::chrono::milliseconds patience) {
  const MutexLock lock(mutex_);
  return sleep_until_run_may_go(RunWaits::stop, patience);
}

void WriteBehind::hand_over(std::size_t produced) {
  {
    const MutexLock lock(mutex_);
    produced_[handed_ % BlockRing::slot_count] = produced;
    ++handed_;
  }
  writer_wakes_.notify_one();
}

void WriteBehind::input_ended(bool finish) {
  {
    const MutexLock lock(mutex_);
    input_ended_ = true;
    finish_ = finish;
  }
  writer_wakes_.notify_one();
}

IoError WriteBehind::failure() const {
  const MutexLock lock(mutex_);
  return failure_;
}

WriterProgress WriteBehind::progress() const {
  const MutexLock lock(mutex_);
  return {handed_, written_, accepted_bytes_, refused_};
}

WriteBehind::Handshake WriteBehind::handshake() const {
  const MutexLock lock(mutex_);
  return handshake_;
}

void WriteBehind::write_all() {
  for (std::uint64_t next = 0;; ++next) {
    std::optional<std::size_t> produced;
    bool finish = false;
    {
      const MutexLock lock(mutex_);
      while (handed_ <= next && !input_ended_ && !closing_) writer_wakes_.wait(mutex_);
      if (closing_) break;
      if (handed_ > next) produced = produced_[next % BlockRing::slot_count];
      finish = finish_;
    }
    if (!produced) {
      // Every block is written: the output is this thread's to end.
      stop(finish ? output_->finish() : IoError{}, false);
      return;
    }
    const Written written = write_block(ring_.slot(next).converted, *produced);
    if (written.failure) {
      // The output closed itself at the failure.
      stop(written.failure, written.refused);
      return;
    }
    bool wake_run = false;
    {
      const MutexLock lock(mutex_);
      if (closing_) break;
      written_ = next + 1;
      wake_run = run_may_go();
    }
    if (wake_run) run_wakes_.notify_one();
  }
  // The destructor asked: the output goes as it is.
  stop({}, false);
}

WriteBehind::Written WriteBehind::write_block(const std::uint8_t* converted, std::size_t produced) {
  if (IoError gone = output_->check_name()) return {std::move(gone), true};
  for (std::size_t done = 0; done < produced;) {
    const std::size_t piece = std::min(piece_, produced - done);
    const WriteResult written = output_->append({converted + done, piece});
    done += written.accepted;
    {
      const MutexLock lock(mutex_);
      accepted_bytes_ += written.accepted;
      if (closing_ && !written.error) return {};
    }
    if (written.error) return {written.error, written.accepted < piece};
  }
  return {};
}

void WriteBehind::stop(IoError failure, bool refused) {
  output_.reset();
  {
    const MutexLock lock(mutex_);
    failure_ = std::move(failure);
    refused_ = refused;
    stopped_ = true;
  }
  run_wakes_.notify_one();
}

}  // namespace comma2crlf
