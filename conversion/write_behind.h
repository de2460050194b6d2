#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <thread>

#include "block_ring.h"
#include "comma_ledger.h"
#include "io_failure.h"
#include "text_file.h"
#include "writer_thread.h"

namespace comma2crlf {

// The run's second thread and the output it owns: it writes converted
// blocks while the run's own thread reads and converts the next ones, so
// that the copy into the output no longer waits for the copy out of the
// input; and it finishes the output (flush and close), so that every
// failure of the output reaches the run by one road, failure().
//
// Blocks travel in a ring of slots that both threads work in place: the run
// reads a block into a vacant slot and converts it beside it, hands the slot
// over, and the writer gives it back once the sink has taken its bytes.
//
// The writer stops at the first failure and writes nothing after it, so the
// output always holds an exact prefix of the conversion.
class WriteBehind {
 public:
  // The most one write hands a sink that drains slowly (a pipe read slowly,
  // a terminal): it takes each piece in a short while, so the count of what
  // it took keeps moving, and a piece fits a pipe's default 64 KiB buffer. A
  // disk file takes each block in one write: every call costs (README,
  // Performance).
  static constexpr std::size_t piece_size = 64 * 1024;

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
  // outlives the ring it writes from. The run waits for stopped() before
  // it lets a writer go, telling its observer meanwhile; only an exception
  // leaving the run midway (its observer's) destroys a writer still at work,
  // and then it waits the same way.
  ~WriteBehind();
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;

  // The slot for the next block, once the writer has given one back;
  // waits at most `patience`. None after that, or once the writer stopped.
  std::optional<Slot> vacant(std::chrono::milliseconds patience);

  // Hands the slot vacant() gave to the writer: `source`, within its block,
  // became its first `produced` converted bytes, with `commas` among them.
  void hand_over(std::span<const std::uint8_t> source, std::size_t produced, std::uint64_t commas);

  // Waits at most `patience` until every block handed over is written, or
  // the writer stopped; whether that came.
  bool caught_up(std::chrono::milliseconds patience);

  // No block follows. The writer writes the ones handed over and then, if
  // `finish`, finishes the output: its storage holds every byte, or the
  // failure says why not. Otherwise it closes the output as it is: a run
  // whose reading failed has no whole output to finish.
  void last_block_handed(bool finish);

  // Waits at most `patience` until the writer has stopped: at the end of
  // the output, or at its failure; whether that came.
  bool stopped(std::chrono::milliseconds patience);

  // The failure that stopped the writer; none while it goes, and none once
  // it finished well.
  IoError failure() const;

  // What the output holds of the input, as far as the sink has accepted
  // it: as the writer goes, the commas whose CR it has taken; once it has
  // stopped, those of every block it wrote (after a failure that refused
  // bytes, with the comma whose line break the first refused byte began).
  CommaLedger::Counts accepted() const;

 private:
  void write_all();
  // How a block's write ended: its failure, if any, and whether the host
  // refused a byte it was given. None when the writer is to stop midway.
  struct Written {
    IoError failure;
    bool refused = false;
  };
  Written write_block(const std::uint8_t* converted, std::size_t produced);
  void stop(IoError failure, bool refused);

  BlockRing ring_;
  // The run's own: recorded at each hand-over, read by accepted().
  CommaLedger ledger_;
  // The writer's own once its thread runs, until it closes it; the run's
  // again only if the host gave no thread.
  std::optional<TextOutput> output_;
  std::size_t piece_;

  // Every field below is shared by the two threads and guarded by mutex_:
  // a lock per block (and per piece on a slow sink) costs nothing beside
  // a block's write (README, Performance).
  mutable std::mutex mutex_;
  // The run waits on it for a slot, for the writer to catch up, or to stop.
  std::condition_variable run_wakes_;
  // The writer waits on it for a block, for the last one, or to stop.
  std::condition_variable writer_wakes_;
  std::size_t produced_[BlockRing::slot_count] = {};  // by each block handed over, in its slot
  std::uint64_t handed_ = 0;          // blocks handed over
  std::uint64_t written_ = 0;         // blocks the sink took whole
  std::uint64_t accepted_bytes_ = 0;  // output bytes the sink took, in every block
  std::uint64_t run_waits_for_ = 0;   // blocks written that wake the run
  bool run_asleep_ = false;
  bool last_handed_ = false;
  bool finish_ = false;
  bool closing_ = false;  // the destructor asks the writer to stop
  bool stopped_ = false;  // the writer writes no more, and let the output go
  IoError failure_;
  bool refused_ = false;  // the failure refused a byte it was given

  // Last: it starts once everything above is ready; not joinable when the
  // host gave no thread.
  std::thread writer_;
};

}  // namespace comma2crlf
