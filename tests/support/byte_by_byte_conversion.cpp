/*
 * Converts a span in memory, stopping at 0x1A or at the first byte that no longer fits.
 */
#include "byte_by_byte_conversion.h"

namespace comma2crlf::test_support {

ByteByByteConversion convert_byte_by_byte(std::span<const std::uint8_t> input, std::size_t room) {
  ByteByByteConversion run;
  const auto append = [&](std::uint8_t byte) {
    if (run.output.size() == room) {
      run.refused = true;
      return false;
    }
    run.output.push_back(byte);
    return true;
  };
  for (const std::uint8_t byte : input) {
    if (byte == 0x1A) break;
    if (byte == ',') {
      ++run.commas;
      // With room 2, "a,b" leaves 'a' and CR, refuses the LF, and still counts 1 comma and 1
      // character.
      if (!append('\r') || !append('\n')) break;
    } else {
      if (!append(byte)) break;
      ++run.characters;
    }
  }
  return run;
}

}  // namespace comma2crlf::test_support
