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
    const std::lock_guard lock(mutex_);
    closing_ = true;
  }
  writer_wakes_.notify_one();
  writer_.join();
}

std::optional<WriteBehind::Slot> WriteBehind::vacant(std::chrono::milliseconds patience) {
  std::unique_lock lock(mutex_);
  const std::uint64_t next = handed_;
  const auto full = [&] { return next - written_ >= BlockRing::slot_count; };
  // A full ring is left to drain by half before the run goes on: woken for
  // every slot given back, the two threads would take turns a block at a
  // time, each switch costing more than a block's conversion.
  if (full() && !stopped_) {
    run_waits_for_ = next - BlockRing::slot_count / 2;
    run_asleep_ = true;
    run_wakes_.wait_for(lock, patience, [&] { return written_ >= run_waits_for_ || stopped_; });
    run_asleep_ = false;
  }
  if (full() || stopped_) return std::nullopt;
  return ring_.slot(next);
}

void WriteBehind::hand_over(std::span<const std::uint8_t> source, std::size_t produced,
                            std::uint64_t commas) {
  {
    const std::lock_guard lock(mutex_);
    ledger_.record(handed_, source, produced, commas);
    produced_[handed_ % BlockRing::slot_count] = produced;
    ++handed_;
  }
  writer_wakes_.notify_one();
}

bool WriteBehind::caught_up(std::chrono::milliseconds patience) {
  std::unique_lock lock(mutex_);
  run_waits_for_ = handed_;
  run_asleep_ = true;
  const bool came =
      run_wakes_.wait_for(lock, patience, [&] { return written_ >= handed_ || stopped_; });
  run_asleep_ = false;
  return came;
}

void WriteBehind::last_block_handed(bool finish) {
  {
    const std::lock_guard lock(mutex_);
    last_handed_ = true;
    finish_ = finish;
  }
  writer_wakes_.notify_one();
}

bool WriteBehind::stopped(std::chrono::milliseconds patience) {
  std::unique_lock lock(mutex_);
  run_asleep_ = true;
  const bool came = run_wakes_.wait_for(lock, patience, [&] { return stopped_; });
  run_asleep_ = false;
  return came;
}

IoError WriteBehind::failure() const {
  const std::lock_guard lock(mutex_);
  return failure_;
}

CommaLedger::Counts WriteBehind::accepted() const {
  const std::lock_guard lock(mutex_);
  return ledger_.accepted({handed_, written_, accepted_bytes_, refused_});
}

void WriteBehind::write_all() {
  for (std::uint64_t next = 0;; ++next) {
    std::optional<std::size_t> produced;
    bool finish = false;
    {
      std::unique_lock lock(mutex_);
      writer_wakes_.wait(lock, [&] { return handed_ > next || last_handed_ || closing_; });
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
      const std::lock_guard lock(mutex_);
      if (closing_) break;
      written_ = next + 1;
      wake_run = run_asleep_ && written_ >= run_waits_for_;
    }
    if (wake_run) run_wakes_.notify_one();
  }
  // The destructor asked: the output goes as it is.
  stop({}, false);
}

WriteBehind::Written WriteBehind::write_block(const std::uint8_t* converted,
                                              std::size_t produced) {
  if (IoError gone = output_->check_name()) return {std::move(gone), true};
  for (std::size_t done = 0; done < produced;) {
    const std::size_t piece = std::min(piece_, produced - done);
    const WriteResult written = output_->append({converted + done, piece});
    done += written.accepted;
    {
      const std::lock_guard lock(mutex_);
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
    const std::lock_guard lock(mutex_);
    failure_ = std::move(failure);
    refused_ = refused;
    stopped_ = true;
  }
  run_wakes_.notify_one();
}

}  // namespace comma2crlf
