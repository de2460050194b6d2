#include "failure_text.h"

namespace comma2crlf {
namespace {

// The length in bytes of the UTF-8 character `text` starts with; a byte that
// starts no sequence stands for itself.
std::size_t first_character_length(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text.front());
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (length > text.size()) return 1;
  for (std::size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return 1;
  }
  return length;
}

}  // namespace

std::string io_failure_message(const IoError& error) {
  if (error.listed) {
    switch (error.code) {
      case 2:
        return "File not found";
      case 3:
        return "Invalid filename";
      case 4:
        return "Too many open files";
      case 5:
        return "File access denied";
      case 100:
        return "Read beyond end of file";
      case 101:
        return "Disk full";
      case 106:
        return "Invalid numeric input";
      default:
        break;
    }
  }
  return "I/O error " + std::to_string(error.code);
}

std::string with_full_stop(std::string message) {
  // The last byte decides for the last character: in UTF-8 a character
  // beyond ASCII ends in a byte of 0x80 or more, as its code is above '.'.
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') message += '.';
  return message;
}

std::string failure_box_text(const IoError& error) {
  return with_full_stop(io_failure_message(error));
}

std::string application_title(std::string_view executable_name, const LowerCase& lower_case) {
  const std::string_view stem = executable_name.substr(0, executable_name.find('.'));
  if (stem.empty()) return {};
  const std::size_t first = first_character_length(stem);
  std::string title(stem.substr(0, first));
  if (stem.size() > first) title += lower_case(stem.substr(first));
  return title;
}

}  // namespace comma2crlf
