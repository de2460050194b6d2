/*
 * Reads the two files in step, a chunk at a time, and returns at the first chunk whose bytes or
 * length differ, so neither file is held whole in memory.
 */
#include "same_content.h"

#include <algorithm>
#include <fstream>
#include <vector>

namespace comma2crlf::bench {

std::string compare_files(const std::filesystem::path& expected,
                          const std::filesystem::path& actual) {
  std::ifstream a(expected, std::ios::binary);
  std::ifstream b(actual, std::ios::binary);
  if (!a) return "cannot read " + expected.string();
  if (!b) return "cannot read " + actual.string();
  constexpr std::size_t chunk = 1 << 20;
  std::vector<char> left(chunk);
  std::vector<char> right(chunk);
  std::uint64_t offset = 0;
  for (;;) {
    a.read(left.data(), chunk);
    b.read(right.data(), chunk);
    const auto got_a = static_cast<std::size_t>(a.gcount());
    const auto got_b = static_cast<std::size_t>(b.gcount());
    const std::size_t common = std::min(got_a, got_b);
    // Only the bytes both reads delivered are compared, so within a chunk a differing byte is
    // reported ahead of a differing length.
    const auto differ = std::mismatch(
        left.begin(), left.begin() + static_cast<std::ptrdiff_t>(common), right.begin());
    if (differ.first != left.begin() + static_cast<std::ptrdiff_t>(common)) {
      offset += static_cast<std::uint64_t>(differ.first - left.begin());
      return actual.string() + " differs from " + expected.string() + " at byte " +
             std::to_string(offset);
    }
    // With 5 and 3 bytes read after one full equal chunk, the place told is 1048576 + 3 = 1048579.
    if (got_a != got_b) {
      return actual.string() + " and " + expected.string() + " differ in length (from byte " +
             std::to_string(offset + common) + ")";
    }
    // A short last chunk leaves both streams failed, so the next reads count 0 and end the loop
    // here.
    if (got_a == 0) return {};
    offset += got_a;
  }
}

}  // namespace comma2crlf::bench
