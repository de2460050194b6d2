#include "text_file.h"

namespace comma2crlf {

TextInput::Block TextInput::next(std::span<std::uint8_t> buffer,
                                 std::chrono::milliseconds patience) {
  if (ended_) return {};
  const ReadResult got = file_->read(buffer, patience);
  if (got.error) {
    ended_ = true;
    return Block{{}, false, got.error};
  }
  if (got.timed_out) return Block{{}, true, {}};
  read_ += got.size;
  if (got.size == 0) {
    ended_ = true;
    // A regular file that ends short of its size at open was cut by another
    // program while the run read it: what the run has is no whole input.
    // One that grew is read to its new end.
    const std::optional<std::uint64_t> size = file_->size_at_open();
    if (size && read_ < *size) return Block{{}, false, host_sharing_violation()};
  }
  return Block{buffer.first(got.size), false, {}};
}

IoError TextOutput::check_name() {
  const auto now = clock_();
  if (name_seen_at_ && now - *name_seen_at_ < name_trusted_for) return {};
  const IoError gone = file_->check_still_named();
  if (gone) {
    close_after_failure();
    return gone;
  }
  name_seen_at_ = now;
  return {};
}

WriteResult TextOutput::append(std::span<const std::uint8_t> bytes) {
  const WriteResult written = file_->write(bytes);
  if (written.error) close_after_failure();
  return written;
}

WriteResult TextOutput::append(std::span<const std::uint8_t> first,
                               std::span<const std::uint8_t> second) {
  const WriteResult written = file_->write_gathered(first, second);
  if (written.error) close_after_failure();
  return written;
}

// Closing after a failure can only add a second complaint about the same
// bytes.
void TextOutput::close_after_failure() {
  (void)file_->close();
  file_.reset();
}

IoError TextOutput::finish() {
  IoError failed = file_->check_still_named();
  if (!failed) failed = file_->flush();
  // Closes even after a failed check or flush; the earlier failure wins, and close's own error is
  // returned only when nothing failed before it.
  IoError closed = file_->close();
  file_.reset();
  return failed ? failed : closed;
}

}  // namespace comma2crlf
