#include "write_behind.h"

#include <algorithm>
#include <system_error>

namespace comma2crlf {

std::thread start_std_thread(std::function<void()> body) { return std::thread(std::move(body)); }

WriteBehind::WriteBehind(TextOutput output, std::size_t block_capacity, const StartThread& start)
    : ring_(block_capacity),
      output_(std::move(output)),
      piece_(output_->drains_slowly() ? piece_size : 2 * block_capacity),
      aligns_(!output_->drains_slowly()) {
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
  // The writer may be asleep holding back the rest of a block (write_all):
  // whatever the run waits for, that comes first.
  if (holding_) writer_wakes_.notify_one();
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
    run_wakes_at_ = handed_ - (holding_ ? 1 : 0) - blocks_ahead / 2;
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
  return {handed_, written_, accepted_bytes_, refused_, holding_};
}

WriteBehind::Handshake WriteBehind::handshake() const {
  const MutexLock lock(mutex_);
  return handshake_;
}

std::size_t WriteBehind::bytes_now(std::uint64_t written_bytes, std::size_t held,
                                   std::size_t produced) const {
  if (!aligns_) return produced;
  const std::uint64_t end = written_bytes + held + produced;
  const std::uint64_t cut = end - end % write_alignment;
  // A block that reaches no multiple goes whole: nothing is held for longer
  // than one block.
  if (cut <= written_bytes + held) return produced;
  return static_cast<std::size_t>(cut - written_bytes - held);
}

void WriteBehind::write_all() {
  // The rest of block next - 1, held back to go with the next one's bytes.
  std::span<const std::uint8_t> held;
  std::uint64_t written_bytes = 0;
  for (std::uint64_t next = 0;;) {
    std::optional<std::size_t> produced;
    bool finish = false;
    {
      const MutexLock lock(mutex_);
      // A run still waiting for blocks is waiting for the one held, too;
      // one already woken is not, and its rest goes with the next block.
      while (handed_ <= next && !input_ended_ && !closing_ && !run_waits_for_held()) {
        handshake_.writer_asleep = true;
        writer_wakes_.wait(mutex_);
        handshake_.writer_asleep = false;
      }
      if (closing_) break;
      if (handed_ > next) produced = produced_[next % BlockRing::slot_count];
      finish = finish_;
    }
    if (!produced && held.empty()) {
      // Every block is written: the output is this thread's to end.
      stop(finish ? output_->finish() : IoError{}, false);
      return;
    }
    std::span<const std::uint8_t> block;
    if (produced) block = {ring_.slot(next).converted, *produced};
    const std::size_t now = bytes_now(written_bytes, held.size(), block.size());
    const Written written = write_block(held, block.first(now));
    written_bytes += written.accepted;
    // Blocks the sink has taken whole, so far as it took this write.
    std::uint64_t whole = next - (held.empty() ? 0 : 1);
    if (written.accepted >= held.size()) whole = next;
    if (produced && written.accepted == held.size() + block.size()) whole = next + 1;
    if (written.failure) {
      // The output closed itself at the failure.
      {
        const MutexLock lock(mutex_);
        if (aligns_) accepted_bytes_ += written.accepted;
        written_ = whole;
        holding_ = false;
      }
      stop(written.failure, written.refused);
      return;
    }
    if (produced) {
      held = block.subspan(now);
      ++next;
    } else {
      held = {};
    }
    bool wake_run = false;
    {
      const MutexLock lock(mutex_);
      // The bytes, the blocks made whole and the rest held change at once:
      // a count told between them would walk into a block it then takes
      // back (CommaLedger::accepted).
      if (aligns_) accepted_bytes_ += written.accepted;
      if (closing_) break;
      written_ = whole;
      holding_ = !held.empty();
      wake_run = run_may_go();
    }
    if (wake_run) run_wakes_.notify_one();
  }
  // The destructor asked: the output goes as it is.
  stop({}, false);
}

WriteBehind::Written WriteBehind::write_block(std::span<const std::uint8_t> held,
                                              std::span<const std::uint8_t> bytes) {
  if (IoError gone = output_->check_name()) return {std::move(gone), true, 0};
  if (aligns_) {
    // Counted by write_all, together with the blocks it makes whole.
    const WriteResult written = output_->append(held, bytes);
    return {written.error, written.accepted < held.size() + bytes.size(), written.accepted};
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    const std::size_t piece = std::min(piece_, bytes.size() - done);
    const WriteResult written = output_->append(bytes.subspan(done, piece));
    done += written.accepted;
    {
      const MutexLock lock(mutex_);
      accepted_bytes_ += written.accepted;
      if (closing_ && !written.error) return {{}, false, done};
    }
    if (written.error) return {written.error, written.accepted < piece, done};
  }
  return {{}, false, done};
}

void WriteBehind::stop(IoError failure, bool refused) {
  output_.reset();
  {
    const MutexLock lock(mutex_);
    failure_ = std::move(failure);
    refused_ = refused;
    stopped_ = true;
    holding_ = false;
  }
  run_wakes_.notify_one();
}

}  // namespace comma2crlf
