#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <thread>

#include "block_ring.h"
#include "io_failure.h"
#include "mutex.h"
#include "text_file.h"
#include "writer_progress.h"
#include "writer_thread.h"

namespace comma2crlf {

// The run's second thread and the output it owns: it writes converted
// blocks while the run's own thread reads and converts the next ones, so
// that the copy into the output no longer waits for the copy out of the
// input; and it finishes the output (flush and close), so that every
// failure of the output reaches the run by one road, failure().
//
// The writer stops at the first failure and writes nothing after it.
class WriteBehind {
 public:
  // The most one write hands a sink that drains slowly (a pipe read slowly,
  // a terminal): it takes each piece in a short while, so the count of what
  // it took keeps moving, and a piece fits a pipe's default 64 KiB buffer. A
  // disk file takes each block in one write: every call costs
  // (docs/performance.md).
  static constexpr std::size_t piece_size = 64 * 1024;
  // A sink that takes its bytes at once (a disk file) gets writes that start
  // and end at multiples of this in the output, each block's rest held back
  // to go with the next block's bytes in one write: the page cache then
  // takes each write in large pieces, where writes that end wherever a
  // block's conversion ended cost the kernel a sixth more
  // (docs/performance.md).
  static constexpr std::size_t write_alignment = 256 * 1024;

  // The blocks the run may have handed over that the sink has not taken
  // whole, besides one whose rest the writer holds back: the ring's last
  // slot is that block's, so that holding a rest never shortens the run's
  // lead on the writer.
  static constexpr std::uint64_t blocks_ahead = BlockRing::slot_count - 1;

  using Slot = BlockRing::Slot;

  // Takes the output and starts the thread. Raises std::bad_alloc when
  // there is no memory for the ring; a host with no thread for it leaves
  // the writer stopped before its first byte, with host_out_of_resources()
  // as its failure, so that the run ends as at any other failure.
  WriteBehind(TextOutput output, std::size_t block_capacity,
              const StartThread& start = start_std_thread);

  // Stops the thread after the piece it is writing, dropping the blocks
  // still in the ring, and closes the output unfinished. Nothing interrupts
  // a write the host holds up (a pipe nobody reads): the destructor waits
  // until it returns, however long that is, so that the thread never
  // outlives the ring it writes from. Only an exception leaving the run
  // midway (its observer's) destroys a writer still at work.
  ~WriteBehind();
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;

  // The run's waits. Each waits at most `patience`, so that the run can
  // tell its observer where the output stands meanwhile, and each ends at
  // once when the writer stops.

  // The slot for the next block, once the writer has given one back; none
  // after `patience`, or once the writer stopped.
  std::optional<Slot> wait_for_vacant_slot(std::chrono::milliseconds patience) EXCLUDES(mutex_);
  // Whether every block handed over is written, or the writer stopped.
  bool wait_until_caught_up(std::chrono::milliseconds patience) EXCLUDES(mutex_);
  // Whether the writer has stopped: at the end of the output, or at its
  // failure.
  bool wait_until_stopped(std::chrono::milliseconds patience) EXCLUDES(mutex_);

  // Hands the slot wait_for_vacant_slot() gave to the writer: its first
  // `produced` converted bytes are the block's output.
  void hand_over(std::size_t produced) EXCLUDES(mutex_);

  // No block follows. The writer writes the ones handed over and then, if
  // `finish`, finishes the output: its storage holds every byte, or the
  // failure says why not. Otherwise it closes the output as it is: a run
  // whose reading failed has no whole output to finish.
  void input_ended(bool finish) EXCLUDES(mutex_);

  // The failure that stopped the writer; none while it goes, and none once
  // it finished well.
  IoError failure() const EXCLUDES(mutex_);

  // How far the sink has taken the blocks handed over.
  WriterProgress progress() const EXCLUDES(mutex_);

  // What a test reads of the handshake, to see that the writer wakes the
  // run whenever what it waits for has come.
  struct Handshake {
    bool run_asleep = false;       // the run is inside one of its waits now
    bool writer_asleep = false;    // the writer is waiting for something to do
    std::uint64_t run_sleeps = 0;  // waits in which the run slept
    // Of those, the waits that ran out their patience although what they
    // waited for had come: a wake-up lost, unless that came as the patience
    // ran out.
    std::uint64_t ran_out_woken = 0;
  };
  Handshake handshake() const EXCLUDES(mutex_);

 private:
  // What the run sleeps for, so that the writer knows when to wake it.
  enum class RunWaits {
    nothing,  // the run is awake
    blocks,   // blocks written: run_wakes_at_ of them
    stop,     // the writer's stop
  };

  void write_all() EXCLUDES(mutex_);
  // How a block's write ended: its failure, if any, and whether the host
  // refused a byte it was given. None when the writer is to stop midway.
  struct Written {
    IoError failure;
    bool refused = false;
    std::size_t accepted = 0;  // of the bytes given
  };
  // `held`, then `bytes`: on a slow sink `held` is always empty.
  Written write_block(std::span<const std::uint8_t> held, std::span<const std::uint8_t> bytes)
      EXCLUDES(mutex_);
  // How much of a block of `produced` bytes goes now, after `held` bytes of
  // the one before, once `written_bytes` are in the output.
  std::size_t bytes_now(std::uint64_t written_bytes, std::size_t held, std::size_t produced) const;
  void stop(IoError failure, bool refused) EXCLUDES(mutex_);

  bool ring_full() const REQUIRES(mutex_) {
    return handed_ - written_ - (holding_ ? 1 : 0) >= blocks_ahead;
  }
  // What ends the run's sleep, and what the writer checks after each block
  // to decide whether to wake it.
  bool run_may_go() const REQUIRES(mutex_) {
    return stopped_ || (run_waits_ == RunWaits::blocks && written_ >= run_wakes_at_);
  }
  // Whether the run sleeps for blocks that only the rest the writer holds
  // back can give it.
  bool run_waits_for_held() const REQUIRES(mutex_) {
    return holding_ && run_waits_ == RunWaits::blocks && !run_may_go();
  }
  // Sleeps, as `waits` says, until run_may_go() or for `patience`; whether
  // it may go.
  bool sleep_until_run_may_go(RunWaits waits, std::chrono::milliseconds patience) REQUIRES(mutex_);

  // Block n's slot: the run's until it hands n over, the writer's until written_ > n.
  BlockRing ring_;
  // The writer's own once its thread runs, until it closes it; the run's
  // again only if the host gave no thread.
  std::optional<TextOutput> output_;
  std::size_t piece_;
  bool aligns_;  // writes end at multiples of write_alignment

  // A lock per block (and per piece on a slow sink) costs nothing beside a
  // block's write (docs/performance.md).
  mutable Mutex mutex_;
  // The run sleeps on it in its waits. The writer changes what ends them
  // (written_, stopped_) only under mutex_, and after each change it
  // evaluates run_may_go() under mutex_ and notifies when it holds; the
  // run evaluates the same rule under mutex_ before it sleeps. So a change
  // that ends the run's wait is either seen before the run sleeps or
  // notified after: none is lost. Every stop notifies: a wait for blocks
  // ends at a stop as well.
  CondVar run_wakes_;
  // The writer sleeps on it for a block, for the end of the input, for the
  // destructor's stop, or, while it holds back the rest of a block, for the
  // run to wait for blocks; each of those is notified as it is set.
  CondVar writer_wakes_;
  // The output bytes of each block handed over, in its slot.
  std::size_t produced_[BlockRing::slot_count] GUARDED_BY(mutex_) = {};
  std::uint64_t handed_ GUARDED_BY(mutex_) = 0;          // blocks handed over
  std::uint64_t written_ GUARDED_BY(mutex_) = 0;         // blocks the sink took whole
  // The writer holds back the rest of block written_ for its next write.
  bool holding_ GUARDED_BY(mutex_) = false;
  std::uint64_t accepted_bytes_ GUARDED_BY(mutex_) = 0;  // output bytes the sink took
  RunWaits run_waits_ GUARDED_BY(mutex_) = RunWaits::nothing;
  // Blocks written that end the run's wait for blocks: half the ring
  // drained for a slot (woken for every slot given back, the two threads
  // would take turns a block at a time, each switch costing more than a
  // block's conversion), every block handed over to catch up.
  std::uint64_t run_wakes_at_ GUARDED_BY(mutex_) = 0;
  bool input_ended_ GUARDED_BY(mutex_) = false;
  bool finish_ GUARDED_BY(mutex_) = false;
  bool closing_ GUARDED_BY(mutex_) = false;  // the destructor asks the writer to stop
  bool stopped_ GUARDED_BY(mutex_) = false;  // the writer writes no more, and let the output go
  IoError failure_ GUARDED_BY(mutex_);
  bool refused_ GUARDED_BY(mutex_) = false;  // the failure refused a byte it was given
  Handshake handshake_ GUARDED_BY(mutex_);

  // Last: it starts once everything above is ready; not joinable when the
  // host gave no thread.
  std::thread writer_;
};

}  // namespace comma2crlf
