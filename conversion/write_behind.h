#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <thread>

#include "block_memory.h"
#include "io_failure.h"
#include "text_file.h"

namespace comma2crlf {

// The run's second thread: it writes converted blocks to the sink while the
// run's own thread reads and converts the next ones, so that the copy into
// the output no longer waits for the copy out of the input.
//
// Blocks travel in a ring of slots that both threads work in place: the run
// reads a block into a vacant slot and converts it beside it, hands the slot
// over, and the writer gives it back once the sink has taken its bytes.
// Handing over and giving back are single atomic stores; a thread only takes
// the lock to sleep when the ring is full or empty, and the other wakes it.
//
// The writer stops at the first failure and writes nothing after it, so the
// output always holds an exact prefix of the conversion.
class WriteBehind {
 public:
  // Enough for either thread to run on while the other is held up by a
  // moment of the disk's or the scheduler's; with 256 KiB blocks the ring
  // and its conversions take two huge pages (README, Performance).
  static constexpr std::size_t slot_count = 4;
  // The most one write hands a sink that drains slowly (a pipe read slowly,
  // a terminal): it takes each piece in a short while, so the title keeps
  // moving, and a piece fits a pipe's default 64 KiB buffer. A disk file
  // takes each block in one write: every call costs (README, Performance).
  static constexpr std::size_t piece_size = 64 * 1024;

  // How the writer's thread is started: as std::thread starts it, which
  // raises std::system_error when the host has no thread to give.
  using StartThread = std::function<std::thread(std::function<void()>)>;
  static std::thread start_std_thread(std::function<void()> body);

  // Starts the thread. Raises std::bad_alloc when there is no memory for
  // the ring; a host with no thread for it leaves the writer stopped before
  // its first byte, with host_out_of_resources() as its failure, so that
  // the run ends as at any other failure.
  WriteBehind(TextOutput& sink, std::size_t block_capacity,
              const StartThread& start = start_std_thread);
  // Stops the thread after the piece it is writing; blocks still in the
  // ring are dropped. A run that ends well waits for settled() first.
  ~WriteBehind();
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;

  struct Slot {
    std::span<std::uint8_t> block;  // block_capacity bytes to read into
    std::uint8_t* converted;        // room for the block's conversion
  };

  // The slot for the next block, once the writer has given one back;
  // waits at most `patience`. None after that, or once the writer stopped.
  std::optional<Slot> vacant(std::chrono::milliseconds patience);

  // Hands the slot vacant() gave to the writer: `source`, within its block,
  // became its first `produced` converted bytes, with `commas` among them.
  void hand_over(std::span<const std::uint8_t> source, std::size_t produced, std::uint64_t commas);

  // Waits at most `patience` until every block handed over is written, or
  // the writer stopped; whether that came.
  bool settled(std::chrono::milliseconds patience);

  // The failure that stopped the writer; none while it goes.
  IoError failure() const;

  // The commas whose line break the sink has accepted: as the writer goes,
  // those whose CR it has taken; once settled(), every comma handed over.
  // After a failure that refused bytes, also the comma whose line break the
  // first refused byte began.
  std::uint64_t commas_accepted() const;

  // The characters (input bytes other than commas) whose conversion the
  // sink has accepted; once settled(), every one handed over.
  std::uint64_t characters_accepted() const;

 private:
  // What the run told the writer about a slot's block.
  struct Handed {
    std::span<const std::uint8_t> source;
    const std::uint8_t* converted = nullptr;
    std::size_t produced = 0;
    std::uint64_t commas = 0;
    std::uint64_t output_start = 0;   // the block's first byte in the output
    std::uint64_t commas_before = 0;  // in the blocks before it
    std::uint64_t characters_before = 0;
  };

  // The block the writer is in, and how many of its converted bytes the
  // sink has accepted; none before the first hand-over.
  struct Position {
    const Handed* block = nullptr;
    std::size_t within = 0;
    bool whole = false;  // every block handed over is written
  };
  Position position() const;

  bool sleep_until_written(std::uint64_t blocks, std::chrono::milliseconds patience);
  void write_all();
  bool wait_for_block(std::uint64_t next);
  IoError write_block(const Handed& block);
  void wake_run();

  TextOutput& sink_;
  std::size_t block_capacity_;
  std::size_t piece_;
  std::size_t slot_stride_;
  BlockMemory memory_;
  Handed handed_[slot_count];

  // Blocks handed over so far; only the run stores it.
  std::atomic<std::uint64_t> handed_count_{0};
  // Blocks the writer has written and given back.
  std::atomic<std::uint64_t> written_count_{0};
  // Output bytes the sink has accepted, in every block.
  std::atomic<std::uint64_t> accepted_bytes_{0};
  // Set once the writer will write no more; failure_ is set before it.
  std::atomic<bool> stopped_{false};
  IoError failure_;
  bool refused_ = false;  // the failure refused bytes it was given
  std::atomic<bool> closing_{false};

  // Only for sleeping: a thread that finds nothing to do says so under the
  // lock, and the other takes the lock to wake it.
  std::mutex sleep_;
  std::condition_variable run_wakes_;
  std::condition_variable writer_wakes_;
  std::atomic<bool> run_asleep_{false};
  std::atomic<std::uint64_t> run_waits_for_{0};  // blocks written that wake it
  std::atomic<bool> writer_asleep_{false};

  // Last: it starts once everything above is ready; not joinable when the
  // host gave no thread.
  std::thread writer_;
};

}  // namespace comma2crlf
