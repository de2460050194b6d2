#include "failure_text.h"

#include <cstdint>

namespace comma2crlf {
namespace {

// Capital letters and their small ones, as runs of code points: `step` 1 is
// a run of capitals, 2 a run of capital/small pairs. Unicode's simple
// mapping for the scripts a file name is written in (Latin, Greek,
// Cyrillic, Armenian, full-width Latin); the host's own mapping would make
// the title depend on the machine's locale.
struct CaseRun {
  char32_t first;
  char32_t last;
  int delta;
  int step;
};
constexpr CaseRun capitals[] = {
    {0x0041, 0x005A, 32, 1},  {0x00C0, 0x00D6, 32, 1},  {0x00D8, 0x00DE, 32, 1},
    {0x0100, 0x012F, 1, 2},   {0x0132, 0x0137, 1, 2},
    {0x0139, 0x0148, 1, 2},   {0x014A, 0x0177, 1, 2},   {0x0178, 0x0178, -121, 1},
    {0x0179, 0x017E, 1, 2},   {0x01C4, 0x01C4, 2, 1},   {0x01C5, 0x01C5, 1, 1},
    {0x01C7, 0x01C7, 2, 1},   {0x01C8, 0x01C8, 1, 1},   {0x01CA, 0x01CA, 2, 1},
    {0x01CB, 0x01CB, 1, 1},   {0x01F1, 0x01F1, 2, 1},   {0x01F2, 0x01F2, 1, 1},
    {0x01F4, 0x01F4, 1, 1},   {0x01CD, 0x01DC, 1, 2},   {0x01DE, 0x01EF, 1, 2},
    {0x01F8, 0x021F, 1, 2},   {0x0222, 0x0233, 1, 2},   {0x0386, 0x0386, 38, 1},
    {0x0388, 0x038A, 37, 1},  {0x038C, 0x038C, 64, 1},  {0x038E, 0x038F, 63, 1},
    {0x0391, 0x03A1, 32, 1},  {0x03A3, 0x03AB, 32, 1},  {0x03D8, 0x03EF, 1, 2},
    {0x0400, 0x040F, 80, 1},  {0x0410, 0x042F, 32, 1},  {0x0460, 0x0481, 1, 2},
    {0x048A, 0x04BF, 1, 2},   {0x04C0, 0x04C0, 15, 1},  {0x04C1, 0x04CE, 1, 2},
    {0x04D0, 0x052F, 1, 2},   {0x0531, 0x0556, 48, 1},  {0x1E00, 0x1E95, 1, 2},
    {0x1EA0, 0x1EFF, 1, 2},   {0xFF21, 0xFF3A, 32, 1},
};

char32_t small_letter(char32_t c) {
  for (const CaseRun& run : capitals) {
    if (c < run.first || c > run.last) continue;
    if ((c - run.first) % static_cast<char32_t>(run.step) != 0) return c;
    return static_cast<char32_t>(static_cast<std::int32_t>(c) + run.delta);
  }
  return c;
}

// The next character of UTF-8 text and its length in bytes; a byte that
// starts no valid sequence stands for itself (and is no capital).
char32_t next_character(std::string_view text, std::size_t& length) {
  const auto lead = static_cast<unsigned char>(text[0]);
  length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (length > text.size()) length = 1;
  if (length == 1) return lead;
  char32_t c = lead & (0x7Fu >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto follow = static_cast<unsigned char>(text[i]);
    if ((follow & 0xC0) != 0x80) {
      length = 1;
      return lead;
    }
    c = (c << 6) | (follow & 0x3Fu);
  }
  return c;
}

void append_character(std::string& text, char32_t c) {
  if (c < 0x80) {
    text += static_cast<char>(c);
  } else if (c < 0x800) {
    text += static_cast<char>(0xC0 | (c >> 6));
    text += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    text += static_cast<char>(0xE0 | (c >> 12));
    text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    text += static_cast<char>(0xF0 | (c >> 18));
    text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::string with_full_stop(std::string message) {
  // The last byte decides for the last character: in UTF-8 a character
  // beyond ASCII ends in a byte of 0x80 or more, as its code is above '.'.
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') message += '.';
  return message;
}

std::string application_title(std::string_view executable_name) {
  const std::string_view stem = executable_name.substr(0, executable_name.find('.'));
  std::string title;
  for (std::size_t at = 0; at < stem.size();) {
    std::size_t length = 1;
    const char32_t c = next_character(stem.substr(at), length);
    if (at == 0 || (length == 1 && c >= 0x80)) {
      title.append(stem.substr(at, length));
    } else if (c == U'\u0130') {
      title += "i\u0307";  // the capital dotted I keeps its dot when small
    } else {
      append_character(title, small_letter(c));
    }
    at += length;
  }
  return title;
}

}  // namespace comma2crlf
