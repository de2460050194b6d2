/*
 * Hands out wrapper files that own the real ones and send reads, writes and flushes back to the
 * shared file system object, where the switches and counters live. That object must therefore
 * outlive its files. Each created output also gets a record of the bytes written and flushed,
 * which a simulated power cut later uses to trim or remove the file on disk.
 */
#include "faulty_file_system.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "fake_clock.h"

namespace comma2crlf::test_support {

class FaultyInputFile final : public InputFile {
 public:
  FaultyInputFile(FaultyFileSystem& files, std::unique_ptr<InputFile> real)
      : files_(files), real_(std::move(real)) {}

  ReadResult read(std::span<std::uint8_t> buffer, std::chrono::milliseconds patience) override {
    return files_.read(*real_, buffer, patience);
  }

  std::optional<std::uint64_t> size_at_open() const override { return real_->size_at_open(); }

 private:
  FaultyFileSystem& files_;
  std::unique_ptr<InputFile> real_;
};

class FaultyOutputFile final : public OutputFile {
 public:
  FaultyOutputFile(FaultyFileSystem& files, std::unique_ptr<OutputFile> real, std::size_t stored)
      : files_(files), real_(std::move(real)), stored_(stored) {}

  WriteResult write(std::span<const std::uint8_t> bytes) override {
    files_.writing_thread = std::this_thread::get_id();
    return files_.write(*real_, files_.outputs_[stored_], bytes);
  }

  // One write, as the host's own gathered write is one call: a test's
  // counts of writes and its failing write mean the same whether the writer
  // gathers or not.
  WriteResult write_gathered(std::span<const std::uint8_t> first,
                             std::span<const std::uint8_t> second) override {
    // Joined first, so a partial failure can fall inside either span: with 4 and 6 bytes and
    // failing_write_accepts at 5, the first span and 1 byte of the second get through.
    std::vector<std::uint8_t> both(first.begin(), first.end());
    both.insert(both.end(), second.begin(), second.end());
    return write(both);
  }

  IoError flush() override {
    files_.flushing_thread = std::this_thread::get_id();
    return files_.flush(*real_, files_.outputs_[stored_]);
  }

  bool drains_slowly() const override { return real_->drains_slowly(); }

  IoError check_still_named() override {
    ++files_.name_checks;
    if (files_.vanishing_name_check != 0 && files_.name_checks >= files_.vanishing_name_check) {
      return io_error(2);
    }
    if (files_.name_gone_after_write != 0 && files_.writes >= files_.name_gone_after_write) {
      return io_error(2);
    }
    return real_->check_still_named();
  }

  IoError close() override {
    files_.closing_thread = std::this_thread::get_id();
    IoError real_error = real_->close();
    // The real file is closed by now, whatever is reported. A successful flush has set `named`,
    // and then the injected error is held back.
    if (files_.close_error && !files_.outputs_[stored_].named) return *files_.close_error;
    return real_error;
  }

 private:
  FaultyFileSystem& files_;
  std::unique_ptr<OutputFile> real_;
  std::size_t stored_;  // in files_.outputs_, which grows
};

// The counters run on, so a failing_read or failing_write set afterwards must be higher than the
// count already reached, or it never matches.
void FaultyFileSystem::heal() {
  open_for_reading_error.reset();
  create_error.reset();
  failing_read = 0;
  input_cut_at = std::numeric_limits<std::uint64_t>::max();
  failing_write = 0;
  output_room = std::numeric_limits<std::uint64_t>::max();
  vanishing_name_check = 0;
  name_gone_after_write = 0;
  writeback_failing_write = 0;
  flush_error.reset();
  close_error.reset();
}

void FaultyFileSystem::cut_power() {
  namespace fs = std::filesystem;
  for (const Stored& output : outputs_) {
    std::error_code ignored;
    if (!fs::is_regular_file(output.path, ignored)) continue;
    // A new file never flushed disappears, while one that existed before is cut to its flushed
    // length: 0 without a flush, or 6 if 10 bytes were written and the flush came after 6.
    if (output.created && !output.named) {
      fs::remove(output.path, ignored);
    } else {
      fs::resize_file(output.path, output.flushed);
    }
  }
  // Open output files find their records here by index, so none may be used after this.
  outputs_.clear();
}

void FaultyFileSystem::read_in_random_pieces(std::size_t longest, std::uint64_t seed) {
  longest_random_read_ = longest;
  random_.seed(seed);
}

Opened<InputFile> FaultyFileSystem::open_for_reading(const std::string& path) {
  if (open_for_reading_error) return {nullptr, *open_for_reading_error};
  Opened<InputFile> opened = real_.open_for_reading(path);
  if (opened.error) return opened;
  return {std::make_unique<FaultyInputFile>(*this, std::move(opened.file)), {}};
}

Opened<OutputFile> FaultyFileSystem::create(const std::string& path) {
  if (create_error) return {nullptr, *create_error};
  // Asked before the real create, which would make the answer true for a new file as well.
  const bool existed = real_.file_exists(path);
  Opened<OutputFile> created = real_.create(path);
  if (created.error) return created;
  outputs_.push_back(Stored{path, !existed});
  // Only this list restarts with a new output; `writes` and `bytes_written` run on, so
  // failing_write and output_room count across outputs.
  taken.clear();
  return {std::make_unique<FaultyOutputFile>(*this, std::move(created.file), outputs_.size() - 1),
          {}};
}

ReadResult FaultyFileSystem::read(InputFile& real, std::span<std::uint8_t> buffer,
                                  std::chrono::milliseconds patience) {
  // Unset means a new read begins, so its number of timeouts is fetched once and then used up call
  // by call. A script entry {3, 3} gives three timeouts, and the fourth call delivers up to 3
  // bytes.
  if (!timeouts_owed_) timeouts_owed_ = next_timeouts();
  if (*timeouts_owed_ > 0) {
    --*timeouts_owed_;
    ++timeouts;
    pass(patience);
    return ReadResult{0, true, {}};
  }
  timeouts_owed_.reset();

  ++reads;
  if (on_read) on_read(reads);
  if (reads == failing_read) return ReadResult{0, false, read_error};
  pass(read_time);
  const std::size_t limit = static_cast<std::size_t>(
      std::min<std::uint64_t>({buffer.size(), next_read_limit(), input_cut_at - bytes_read}));
  // Reaching input_cut_at looks like the end of the input, even if the real file holds more.
  if (limit == 0) return ReadResult{};
  const ReadResult got = real.read(buffer.first(limit), patience);
  bytes_read += got.size;
  return got;
}

WriteResult FaultyFileSystem::write(OutputFile& real, Stored& stored,
                                    std::span<const std::uint8_t> bytes) {
  ++writes;
  if (on_write) on_write(writes);
  std::size_t passed = bytes.size();
  if (writes == failing_write) passed = std::min(passed, failing_write_accepts);
  // The inner min keeps the unsigned subtraction from wrapping if output_room is set below what is
  // already written. With room 10 and 8 bytes written, a block of 5 puts 2 on disk and returns
  // write_error.
  const std::uint64_t room_left = output_room - std::min(output_room, bytes_written);
  if (room_left < passed) passed = static_cast<std::size_t>(room_left);

  const WriteResult put = real.write(bytes.first(passed));
  bytes_written += put.accepted;
  taken.insert(taken.end(), bytes.begin(),
               bytes.begin() + static_cast<std::ptrdiff_t>(put.accepted));
  stored.written += put.accepted;
  // A real error from the host goes before the injected ones.
  if (put.error) return put;
  if (passed != bytes.size()) return WriteResult{put.accepted, write_error};
  if (writes == writeback_failing_write) return WriteResult{put.accepted, writeback_error};
  return put;
}

IoError FaultyFileSystem::flush(OutputFile& real, Stored& stored) {
  // Both injected errors return before the record is updated, so a later power cut treats these
  // bytes as lost.
  if (flush_error) return *flush_error;
  if (close_error) return *close_error;
  const IoError error = real.flush();
  if (!error) {
    stored.flushed = stored.written;
    stored.named = true;
  }
  return error;
}

std::size_t FaultyFileSystem::next_read_limit() {
  const auto scripted = static_cast<std::size_t>(reads - 1);
  if (scripted < read_script.size()) return read_script[scripted].at_most;
  if (longest_random_read_ == 0) return std::numeric_limits<std::size_t>::max();
  return std::uniform_int_distribution<std::size_t>(1, longest_random_read_)(random_);
}

int FaultyFileSystem::next_timeouts() const {
  // `reads` has not yet counted the coming read here, but has in next_read_limit(), hence the
  // minus 1 there: both pick the same script entry.
  const auto scripted = static_cast<std::size_t>(reads);
  if (scripted < read_script.size()) return read_script[scripted].timeouts_before;
  return timeouts_before_each_read;
}

void FaultyFileSystem::pass(std::chrono::milliseconds time) {
  if (clock != nullptr) clock->advance(time);
}

}  // namespace comma2crlf::test_support
