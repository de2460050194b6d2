#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace comma2crlf::test_support {

// Bytes of every value but the end-of-file mark (which a test puts where it
// wants it): commas at `comma_share` of them, CR and LF (plain bytes to the
// run) at `line_break_share`, the rest at random.
std::vector<std::uint8_t> random_bytes(std::mt19937_64& random, std::size_t size,
                                       double comma_share, double line_break_share = 0.0);

// A log of numbers as users have them: each followed by a comma, now and
// then by two (an empty item) or by a CR LF line break; `size` bytes.
std::vector<std::uint8_t> numbers_and_commas(std::size_t size, std::uint64_t seed);

}  // namespace comma2crlf::test_support
