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
      break;
    } else {
      out[done.produced++] = byte;
    }
  }
  return done;
}

std::uint64_t commas_begun_within(std::span<const std::uint8_t> in, std::size_t accepted) {
  std::uint64_t begun = 0;
  std::size_t position = 0;
  for (const std::uint8_t byte : in) {
    if (position > accepted) break;
    if (byte == comma) {
      ++begun;
      position += 2;
    } else {
      position += 1;
    }
  }
  return begun;
}

std::uint64_t characters_within(std::span<const std::uint8_t> in, std::size_t accepted) {
  std::uint64_t characters = 0;
  std::size_t position = 0;
  for (const std::uint8_t byte : in) {
    if (position >= accepted) break;
    if (byte == comma) {
      position += 2;
    } else {
      ++characters;
      position += 1;
    }
  }
  return characters;
}

}  // namespace comma2crlf
