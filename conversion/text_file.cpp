#include "text_file.h"

namespace comma2crlf {

TextInput::TextInput(FileSystem& files, const std::string& path) {
  auto opened = files.open_for_reading(path);
  if (opened.error) throw EInOutError(opened.error);
  file_ = std::move(opened.file);
}

TextInput::Block TextInput::next(std::span<std::uint8_t> buffer,
                                 std::chrono::milliseconds patience) {
  if (ended_) return {};
  const ReadResult got = file_->read(buffer, patience);
  if (got.error) {
    ended_ = true;
    return Block{{}, false, got.error};
  }
  if (got.timed_out) return Block{{}, true, {}};
  if (got.size == 0) ended_ = true;
  return Block{buffer.first(got.size), false, {}};
}

TextOutput::TextOutput(FileSystem& files, const std::string& path) {
  auto created = files.create(path);
  if (created.error) throw EInOutError(created.error);
  file_ = std::move(created.file);
}

WriteResult TextOutput::write(std::span<const std::uint8_t> bytes) {
  if (!file_) return WriteResult{0, io_error(2)};
  WriteResult result{0, file_->check_still_named()};
  if (!result.error) result = file_->write(bytes);
  // Closing after a failure can only add a second complaint about the same
  // bytes.
  if (result.error) {
    (void)file_->close();
    file_.reset();
  }
  return result;
}

IoError TextOutput::finish() {
  if (!file_) return {};
  IoError failed = file_->check_still_named();
  if (!failed) failed = file_->flush();
  IoError closed = file_->close();
  file_.reset();
  return failed ? failed : closed;
}

}  // namespace comma2crlf
