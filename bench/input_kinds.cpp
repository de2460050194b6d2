#include "input_kinds.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

namespace comma2crlf::bench {
namespace {

// splitmix64: tiny, fast, and fully specified, so the files do not depend on
// the standard library's distributions.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}

  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  }

  // In [low, high]; the bias of the modulo is irrelevant at these ranges.
  unsigned between(unsigned low, unsigned high) {
    return low + static_cast<unsigned>(next() % (high - low + 1));
  }

 private:
  std::uint64_t state_;
};

void append_digits(std::string& out, Random& random, unsigned count) {
  for (unsigned i = 0; i < count; ++i) out += static_cast<char>('0' + random.between(0, 9));
}

// Appends at least one more piece of the kind's text.
class Source {
 public:
  explicit Source(InputKind kind) : kind_(kind), random_(0xC0FFEEu + static_cast<unsigned>(kind)) {}

  void append(std::string& out) {
    switch (kind_) {
      case InputKind::dense:
        return append_number(out);
      case InputKind::sparse:
        return append_word(out);
      case InputKind::random:
        return append_bytes(out);
    }
  }

 private:
  // A field of 7 to 9 characters and its separator: a comma, or CR LF at the
  // end of a line of twelve fields.
  void append_number(std::string& out) {
    const unsigned length = random_.between(7, 9);
    const unsigned whole = random_.between(1, length - 2);
    append_digits(out, random_, whole);
    out += '.';
    append_digits(out, random_, length - whole - 1);
    if (++field_ % 12 == 0) {
      out += "\r\n";
    } else {
      out += ',';
    }
  }

  // A word and its separator: a space, CR LF after about 70 bytes of line,
  // and a comma once about 1000 bytes have gone by since the last one.
  void append_word(std::string& out) {
    const unsigned length = random_.between(2, 9);
    for (unsigned i = 0; i < length; ++i) out += static_cast<char>('a' + random_.between(0, 25));
    since_comma_ += length + 1;
    line_ += length + 1;
    if (since_comma_ >= next_comma_) {
      out += ',';
      since_comma_ = 0;
      next_comma_ = random_.between(900, 1100);
    }
    if (line_ >= 70) {
      out += "\r\n";
      line_ = 0;
    } else {
      out += ' ';
    }
  }

  void append_bytes(std::string& out) {
    for (int i = 0; i < 64; ++i) {
      std::uint64_t bits = random_.next();
      for (int b = 0; b < 8; ++b, bits >>= 8) {
        const auto byte = static_cast<unsigned char>(bits);
        // Redrawing keeps the others uniform.
        if (byte != 0x1A) out += static_cast<char>(byte);
      }
    }
  }

  InputKind kind_;
  Random random_;
  unsigned field_ = 0;
  unsigned since_comma_ = 0;
  unsigned next_comma_ = 1000;
  unsigned line_ = 0;
};

[[noreturn]] void fail(const char* what, const std::string& path) {
  throw std::system_error(errno, std::generic_category(), what + (" " + path));
}

constexpr std::string_view names[] = {"dense", "sparse", "random"};

}  // namespace

std::string_view name_of(InputKind kind) { return names[static_cast<int>(kind)]; }

std::optional<InputKind> input_kind_named(std::string_view name) {
  for (const InputKind kind : all_input_kinds) {
    if (name_of(kind) == name) return kind;
  }
  return std::nullopt;
}

std::string input_sample(InputKind kind, std::size_t size) {
  Source source(kind);
  std::string text;
  while (text.size() < size) source.append(text);
  text.resize(size);
  return text;
}

void write_input(InputKind kind, const std::string& path, std::uint64_t size) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"),
                                                       &std::fclose);
  if (!file) fail("cannot create", path);
  constexpr std::size_t chunk = 1 << 20;
  Source source(kind);
  std::string text;
  text.reserve(chunk + 4096);
  std::uint64_t left = size;
  while (left > 0) {
    while (text.size() < chunk) source.append(text);
    const std::size_t take = left < text.size() ? static_cast<std::size_t>(left) : text.size();
    if (std::fwrite(text.data(), 1, take, file.get()) != take) fail("cannot write", path);
    left -= take;
    text.erase(0, take);
  }
  if (std::fclose(file.release()) != 0) fail("cannot write", path);
}

}  // namespace comma2crlf::bench
