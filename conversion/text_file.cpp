#include "text_file.h"

#include "convert_block.h"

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
  if (got.size == 0) ended_ = true;
  return Block{buffer.first(got.size), false, {}};
}

Accepted TextOutput::take(const ConvertedBlock& block) {
  if (!file_) return Accepted{0, io_error(2)};
  if (block.bytes.empty()) return Accepted{block.commas, {}};
  WriteResult written{0, file_->check_still_named()};
  if (!written.error) written = file_->write(block.bytes);
  if (!written.error) return Accepted{block.commas, {}};
  // Closing after a failure can only add a second complaint about the same
  // bytes.
  (void)file_->close();
  file_.reset();
  return Accepted{commas_begun_within(block.source, written.accepted), written.error};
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
