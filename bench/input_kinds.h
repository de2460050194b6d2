#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace comma2crlf::bench {

// The kinds of curve.txt the benchmark times, each standing for a workload
// with its own cost: many line breaks to insert, a few, or none to speak of
// among bytes that defeat any guessing.
enum class InputKind {
  // Numbers such as 4183.0927, a comma every 8 to 10 bytes, CR LF line ends.
  dense,
  // Words and spaces, CR LF line ends, a comma every ~1000 bytes.
  sparse,
  // Uniform over every byte value but the end-of-file mark 0x1A, which would
  // end the conversion early (and not sed's): a comma every 255 bytes.
  random,
};

inline constexpr InputKind all_input_kinds[] = {InputKind::dense, InputKind::sparse,
                                                InputKind::random};

std::string_view name_of(InputKind kind);

// The kind name_of() calls `name`; none for another name.
std::optional<InputKind> input_kind_named(std::string_view name);

// The first `size` bytes of the kind, the same as write_input() puts first.
std::string input_sample(InputKind kind, std::size_t size);

// Writes `size` bytes of the kind to `path`, the same bytes on every run and
// every machine. Throws std::system_error when it cannot.
void write_input(InputKind kind, const std::string& path, std::uint64_t size);

}  // namespace comma2crlf::bench
