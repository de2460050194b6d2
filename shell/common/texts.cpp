/*
 * Builds the title and the summary, which reuses the title as its second line: 12 commas give
 * "Počet čárek: 12" in both.
 */
#include "texts.h"

namespace comma2crlf::texts {

std::string title(std::uint64_t commas) {
  return std::string(comma_count) + std::to_string(commas);
}

std::string summary(std::uint64_t commas, std::uint64_t characters) {
  std::string text(done);
  text += '\n';
  text += title(commas);
  text += '\n';
  text += character_count;
  text += std::to_string(characters);
  return text;
}

}  // namespace comma2crlf::texts
