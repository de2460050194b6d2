#include "support/generated_input.h"

#include <string>

#include "convert_block.h"

namespace comma2crlf::test_support {

std::vector<std::uint8_t> random_bytes(std::mt19937_64& random, std::size_t size,
                                       double comma_share, double line_break_share) {
  std::vector<std::uint8_t> bytes(size);
  std::uniform_real_distribution<double> share(0.0, 1.0);
  std::uniform_int_distribution<int> any_byte(0, 255);
  for (auto& byte : bytes) {
    const double roll = share(random);
    if (roll < comma_share) {
      byte = ',';
    } else if (roll < comma_share + line_break_share) {
      byte = roll < comma_share + line_break_share / 2 ? '\r' : '\n';
    } else {
      byte = static_cast<std::uint8_t>(any_byte(random));
      if (byte == end_of_file_mark) byte = 0x1B;
    }
  }
  return bytes;
}

std::vector<std::uint8_t> numbers_and_commas(std::size_t size, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::vector<std::uint8_t> input;
  while (input.size() < size) {
    const std::uint64_t roll = random() % 16;
    const std::string item = std::to_string(random() % 100000) + (roll == 0  ? "\r\n"
                                                                  : roll < 4 ? ",,"
                                                                             : ",");
    input.insert(input.end(), item.begin(), item.end());
  }
  input.resize(size);
  return input;
}

}  // namespace comma2crlf::test_support
