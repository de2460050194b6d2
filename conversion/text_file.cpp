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
  if (got.size == 0) ended_ = true;
  return Block{buffer.first(got.size), false, {}};
}

}  // namespace comma2crlf
