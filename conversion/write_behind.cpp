#include "write_behind.h"

#include <algorithm>
#include <system_error>

#include "convert_block.h"

namespace comma2crlf {
namespace {

constexpr std::size_t cache_line = 64;

std::size_t slot_size(std::size_t block_capacity) {
  const std::size_t bytes = block_capacity + 2 * block_capacity + convert_slack;
  return (bytes + cache_line - 1) / cache_line * cache_line;
}

}  // namespace

std::thread WriteBehind::start_std_thread(std::function<void()> body) {
  return std::thread(std::move(body));
}

WriteBehind::WriteBehind(TextOutput& sink, std::size_t block_capacity, const StartThread& start)
    : sink_(sink),
      block_capacity_(block_capacity),
      piece_(sink.drains_slowly() ? piece_size : slot_size(block_capacity)),
      slot_stride_(slot_size(block_capacity)),
      memory_(slot_count * slot_stride_) {
  try {
    writer_ = start([this] { write_all(); });
  } catch (const std::system_error&) {
    // A process at its limit of threads is a failure the user can act on
    // (close something, press Start again), not a reason to end.
    failure_ = host_out_of_resources();
    stopped_.store(true);
  }
}

WriteBehind::~WriteBehind() {
  if (!writer_.joinable()) return;
  {
    const std::lock_guard lock(sleep_);
    closing_.store(true);
  }
  writer_wakes_.notify_one();
  writer_.join();
}

std::optional<WriteBehind::Slot> WriteBehind::vacant(std::chrono::milliseconds patience) {
  const std::uint64_t next = handed_count_.load(std::memory_order_relaxed);
  // A full ring is left to drain by half before the run goes on: woken for
  // every slot given back, the two threads would take turns a block at a
  // time, each switch costing more than a block's conversion.
  if (next - written_count_.load() >= slot_count) {
    sleep_until_written(next - slot_count / 2, patience);
  }
  if (next - written_count_.load() >= slot_count || stopped_.load()) return std::nullopt;
  std::uint8_t* const start = memory_.bytes().data() + (next % slot_count) * slot_stride_;
  return Slot{{start, block_capacity_}, start + block_capacity_};
}

void WriteBehind::hand_over(std::span<const std::uint8_t> source, std::size_t produced,
                            std::uint64_t commas) {
  const std::uint64_t next = handed_count_.load(std::memory_order_relaxed);
  Handed& block = handed_[next % slot_count];
  const Handed* const previous = next == 0 ? nullptr : &handed_[(next - 1) % slot_count];
  block.source = source;
  block.converted = memory_.bytes().data() + (next % slot_count) * slot_stride_ + block_capacity_;
  block.produced = produced;
  block.commas = commas;
  block.output_start = previous ? previous->output_start + previous->produced : 0;
  block.commas_before = previous ? previous->commas_before + previous->commas : 0;
  block.characters_before =
      previous ? previous->characters_before + previous->source.size() - previous->commas : 0;
  handed_count_.store(next + 1);
  if (writer_asleep_.load()) {
    { const std::lock_guard lock(sleep_); }
    writer_wakes_.notify_one();
  }
}

bool WriteBehind::settled(std::chrono::milliseconds patience) {
  return sleep_until_written(handed_count_.load(std::memory_order_relaxed), patience);
}

bool WriteBehind::sleep_until_written(std::uint64_t blocks, std::chrono::milliseconds patience) {
  const auto done = [&] { return written_count_.load() >= blocks || stopped_.load(); };
  if (done()) return true;
  std::unique_lock lock(sleep_);
  run_waits_for_.store(blocks);
  run_asleep_.store(true);
  const bool came = run_wakes_.wait_for(lock, patience, done);
  run_asleep_.store(false);
  return came;
}

IoError WriteBehind::failure() const {
  return stopped_.load(std::memory_order_acquire) ? failure_ : IoError{};
}

WriteBehind::Position WriteBehind::position() const {
  const std::uint64_t handed = handed_count_.load(std::memory_order_relaxed);
  if (handed == 0) return {};
  // In this order: every byte of the blocks written counts in `accepted`.
  const std::uint64_t written = written_count_.load(std::memory_order_acquire);
  const std::uint64_t accepted = accepted_bytes_.load(std::memory_order_acquire);
  // Every block up to the one being written is the writer's or done; its
  // source is the run's to read, for the writer only reads what it became.
  const Handed& current = handed_[std::min(written, handed - 1) % slot_count];
  if (written == handed) return {&current, current.produced, true};
  // The writer may have gone on into the next block since `written` was
  // read: this one is then whole.
  const auto within = static_cast<std::size_t>(
      std::min<std::uint64_t>(accepted - current.output_start, current.produced));
  return {&current, within, false};
}

std::uint64_t WriteBehind::commas_accepted() const {
  const bool failed = static_cast<bool>(failure());
  const Position at = position();
  if (!at.block) return 0;
  const Handed& current = *at.block;
  if (at.whole) return current.commas_before + current.commas;
  // A write the host refused part of stopped at a byte it was given: the
  // comma whose line break that byte begins had been counted, as the byte-
  // by-byte run counts it. Otherwise (as the writer goes, or after a write
  // taken whole that reported an earlier failure) only a comma whose CR is
  // out counts.
  if (failed && refused_)
    return current.commas_before + commas_begun_within(current.source, at.within);
  if (at.within == 0) return current.commas_before;
  return current.commas_before + commas_begun_within(current.source, at.within - 1);
}

std::uint64_t WriteBehind::characters_accepted() const {
  const Position at = position();
  if (!at.block) return 0;
  return at.block->characters_before + characters_within(at.block->source, at.within);
}

void WriteBehind::write_all() {
  for (std::uint64_t next = 0; wait_for_block(next); ++next) {
    const Handed& block = handed_[next % slot_count];
    if (IoError failed = write_block(block)) {
      failure_ = failed;
      stopped_.store(true);
      wake_run();
      return;
    }
    written_count_.store(next + 1);
    if (next + 1 >= run_waits_for_.load()) wake_run();
  }
}

bool WriteBehind::wait_for_block(std::uint64_t next) {
  const auto ready = [&] { return handed_count_.load() > next || closing_.load(); };
  if (!ready()) {
    std::unique_lock lock(sleep_);
    writer_asleep_.store(true);
    writer_wakes_.wait(lock, ready);
    writer_asleep_.store(false);
  }
  return !closing_.load();
}

IoError WriteBehind::write_block(const Handed& block) {
  if (IoError gone = sink_.check_name()) {
    refused_ = true;
    return gone;
  }
  for (std::size_t done = 0; done < block.produced;) {
    if (closing_.load(std::memory_order_relaxed)) return {};
    const std::size_t piece = std::min(piece_, block.produced - done);
    const WriteResult written = sink_.append({block.converted + done, piece});
    done += written.accepted;
    accepted_bytes_.fetch_add(written.accepted, std::memory_order_release);
    if (written.error) {
      refused_ = written.accepted < piece;
      return written.error;
    }
  }
  return {};
}

void WriteBehind::wake_run() {
  if (run_asleep_.load()) {
    { const std::lock_guard lock(sleep_); }
    run_wakes_.notify_one();
  }
}

}  // namespace comma2crlf
