/*
 * Copies bytes one by one, widening commas to CR LF, up to an end-of-file mark.
 */
#include "convert_block.h"

namespace comma2crlf {

// `out` needs room for `2 * in.size()` bytes: three commas become six.
Converted convert_block_bytewise(std::span<const std::uint8_t> in, std::uint8_t* out) {
  Converted done;
  for (; done.consumed < in.size(); ++done.consumed) {
    const std::uint8_t byte = in[done.consumed];
    if (byte == comma) {
      out[done.produced++] = '\r';
      out[done.produced++] = '\n';
      ++done.commas;
    } else if (byte == end_of_file_mark) {
      // Breaking skips the loop's increment, so `consumed` leaves the mark out.
      done.reached_end_mark = true;
      break;
    } else {
      out[done.produced++] = byte;
    }
  }
  return done;
}

}  // namespace comma2crlf
