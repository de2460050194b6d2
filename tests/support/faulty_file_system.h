#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "file_system.h"
#include "io_failure.h"

namespace comma2crlf::test_support {

class FakeClock;

// The host's file system with switches that make its operations fail, or
// deliver the input in pieces and slowly, the way bad disks and pipes do.
// Whatever is not switched on is passed to the real file system, so the
// bytes a test finds on disk afterwards are real.
//
// Counts are 1-based ("the 3rd write"); 0 means never.
class FaultyFileSystem final : public FileSystem {
 public:
  explicit FaultyFileSystem(FileSystem& real) : real_(real) {}

  // --- Failures ---
  std::optional<IoError> open_for_reading_error;  // refused before the real open
  std::optional<IoError> create_error;            // refused before the real create
  int failing_read = 0;
  IoError read_error = unlisted_io_error(5);
  // The input ends after this many bytes, short of its size at open: cut by
  // another program while the run reads it.
  std::uint64_t input_cut_at = std::numeric_limits<std::uint64_t>::max();
  int failing_write = 0;
  std::size_t failing_write_accepts = 0;  // bytes of that write that reach the disk
  // The disk fills once this many bytes are in the output: the write that
  // crosses the line puts what fits and fails.
  std::uint64_t output_room = std::numeric_limits<std::uint64_t>::max();
  IoError write_error = io_error(101);
  int vanishing_name_check = 0;  // from this check on, the output is gone
  // Once this many writes are done, the output is gone: deleted between two
  // writes, whenever the run looks next.
  int name_gone_after_write = 0;
  // That write is taken whole, then reports what the storage said about
  // bytes written before it (a durable file's writeback found a bad disk).
  int writeback_failing_write = 0;
  IoError writeback_error = unlisted_io_error(5);
  std::optional<IoError> flush_error;  // the storage fails the flush: nothing more is kept
  // A failure the host tells only at closing: the flush releases the file
  // before it takes the output's name, so that is where it comes (and
  // nothing of it is kept); a close without a flush reports it after the
  // real close.
  std::optional<IoError> close_error;

  // Switches every failure off again; the pace of the input stays.
  void heal();

  // --- Power cut ---
  // Every output loses what no successful flush covered, and one that this
  // run created, with no flush since, loses its name too: as after a crash
  // of the host, where the cache is gone and only the storage remains. Call
  // it with the outputs closed.
  void cut_power();

  // --- Pace of the input ---
  struct ScriptedRead {
    std::size_t at_most;  // bytes this read may deliver
    int timeouts_before;  // reads that time out first
  };
  std::vector<ScriptedRead> read_script;  // the first reads, one entry each
  // After the script: every read delivers 1..longest bytes, chosen at random.
  void read_in_random_pieces(std::size_t longest, std::uint64_t seed);
  int timeouts_before_each_read = 0;  // a slow pipe
  // Moved on by each timeout's patience and by read_time for each read.
  FakeClock* clock = nullptr;
  std::chrono::milliseconds read_time{0};

  // --- Pace of the output ---
  // The time each write takes, on the clock name_check_clock() gives.
  std::chrono::milliseconds write_time{0};
  // A clock for the run's looks at the output's name: it moves on by
  // write_time for each write. Writes and looks are both the writer's, so
  // it needs no lock.
  std::function<std::chrono::steady_clock::time_point()> name_check_clock() {
    return [this] { return std::chrono::steady_clock::time_point(std::chrono::hours(1000)) +
                           writes * write_time; };
  }

  // --- Threads ---
  // Called as the nth read (on the run's thread) or the nth write (on the
  // writer's) begins, before any failure it is to have: a test holds one
  // thread there to meet the other at a chosen point.
  std::function<void(int nth)> on_read;
  std::function<void(int nth)> on_write;

  // --- What happened ---
  // The threads that last wrote, flushed and closed an output.
  std::thread::id writing_thread;
  std::thread::id flushing_thread;
  std::thread::id closing_thread;
  int reads = 0;  // reads that reached the file (timeouts not counted)
  int timeouts = 0;
  int writes = 0;
  int name_checks = 0;
  std::uint64_t bytes_read = 0;     // delivered to the run
  std::uint64_t bytes_written = 0;  // in the output file
  // The bytes the last output's host took, in order: the file they went to
  // is gone after a failure, as it should be.
  std::vector<std::uint8_t> taken;

  // FileSystem
  std::string current_directory() override { return real_.current_directory(); }
  char path_separator() const override { return real_.path_separator(); }
  bool file_exists(const std::string& path) override { return real_.file_exists(path); }
  Opened<InputFile> open_for_reading(const std::string& path) override;
  Opened<OutputFile> create(const std::string& path) override;

 private:
  friend class FaultyInputFile;
  friend class FaultyOutputFile;

  // What the storage holds of an output, as far as its flushes said.
  struct Stored {
    std::string path;
    bool created = false;  // no file was there before the run made it
    bool named = false;    // a flush since then kept its name
    std::uint64_t written = 0;
    std::uint64_t flushed = 0;
  };

  ReadResult read(InputFile& real, std::span<std::uint8_t> buffer,
                  std::chrono::milliseconds patience);
  WriteResult write(OutputFile& real, Stored& stored, std::span<const std::uint8_t> bytes);
  IoError flush(OutputFile& real, Stored& stored);
  std::size_t next_read_limit();
  int next_timeouts() const;
  void pass(std::chrono::milliseconds time);

  FileSystem& real_;
  std::vector<Stored> outputs_;
  std::size_t longest_random_read_ = 0;
  std::mt19937_64 random_;
  std::optional<int> timeouts_owed_;  // set while a read is being waited for
};

}  // namespace comma2crlf::test_support
