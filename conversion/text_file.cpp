#include "text_file.h"

#include <cstring>

namespace comma2crlf {

TextInput::TextInput(FileSystem& files, const std::string& path) {
  auto opened = files.open_for_reading(path);
  if (opened.error) throw EInOutError(opened.error);
  file_ = std::move(opened.file);
}

TextInput::Block TextInput::next(std::chrono::milliseconds patience) {
  if (ended_) return {};
  // Allocated on first use, so an input that is only opened costs nothing.
  if (buffer_.empty()) buffer_.resize(block_size);
  const ReadResult got = file_->read(buffer_, patience);
  if (got.error) {
    ended_ = true;
    return Block{{}, false, got.error};
  }
  if (got.timed_out) return Block{{}, true, {}};
  std::span<const std::uint8_t> content(buffer_.data(), got.size);
  if (const void* mark = std::memchr(content.data(), end_of_file_mark, content.size())) {
    content = content.first(static_cast<std::size_t>(static_cast<const std::uint8_t*>(mark) - content.data()));
    ended_ = true;
  }
  if (got.size == 0) ended_ = true;
  return Block{content, false, {}};
}

TextOutput::TextOutput(FileSystem& files, const std::string& path, const TextInput& input) {
  auto created = files.create(path, input.file());
  if (created.error) throw EInOutError(created.error);
  file_ = std::move(created.file);
}

WriteResult TextOutput::write(std::span<const std::uint8_t> bytes) {
  if (!file_) return WriteResult{0, io_error(2)};
  if (IoError gone = file_->check_still_named()) {
    (void)file_->close();
    file_.reset();
    return WriteResult{0, gone};
  }
  WriteResult result = file_->write(bytes);
  if (result.error) {
    // Closing can only add a second complaint about the same bytes.
    (void)file_->close();
    file_.reset();
  }
  return result;
}

IoError TextOutput::close() {
  if (!file_) return {};
  IoError gone = file_->check_still_named();
  IoError closed = file_->close();
  file_.reset();
  return gone ? gone : closed;
}

}  // namespace comma2crlf
