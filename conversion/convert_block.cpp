/*
 * Converts a block byte by byte, and walks a block's source again to tell what a count of its
 * converted bytes covers.
 */
#include "convert_block.h"

namespace comma2crlf {

Converted convert_block_bytewise(std::span<const std::uint8_t> in, std::uint8_t* out) {
  Converted done;
  for (; done.consumed < in.size(); ++done.consumed) {
    const std::uint8_t byte = in[done.consumed];
    if (byte == comma) {
      out[done.produced++] = '\r';
      out[done.produced++] = '\n';
      ++done.commas;
    } else if (byte == end_of_file_mark) {
      done.reached_end_mark = true;
      // Leaves before the increment, so consumed stops short of the mark.
      break;
    } else {
      out[done.produced++] = byte;
    }
  }
  return done;
}

Within converted_within(std::span<const std::uint8_t> in, std::size_t accepted) {
  Within within;
  std::size_t position = 0;
  for (const std::uint8_t byte : in) {
    if (position >= accepted) {
      // For "a,b", accepted 1 stops at the comma with position 1, so this is true; accepted 2
      // counts the comma and stops at b with position 3, so it is false.
      within.comma_next = byte == comma && position == accepted;
      break;
    }
    if (byte == comma) {
      ++within.commas;
      position += 2;
    } else {
      ++within.characters;
      position += 1;
    }
  }
  return within;
}

}  // namespace comma2crlf
