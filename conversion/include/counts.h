#pragma once

#include <cstdint>

namespace comma2crlf {

// What an output holds: its commas, each now a line break, and its
// characters, the input's bytes other than commas.
struct Counts {
  std::uint64_t commas = 0;
  std::uint64_t characters = 0;
};

}  // namespace comma2crlf
