#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "failure_text.h"

namespace comma2crlf {
namespace {

TEST(FailureText, GetsAFullStopOnlyAfterCharactersAboveTheFullStop) {
  const struct {
    const char* message;
    const char* shown;
  } cases[] = {
      {"File access denied", "File access denied."},
      {"I/O error 32", "I/O error 32."},
      {"", ""},
      {"Ends in a stop.", "Ends in a stop."},
      {"Hotovo!", "Hotovo!"},
      {"trailing blank ", "trailing blank "},
      {"a dash -", "a dash -"},     // 0x2D, below the full stop
      {"a slash /", "a slash /."},  // 0x2F, above it
      {"ukončena č", "ukončena č."},
      {"emoji 😀", "emoji 😀."},
  };
  for (const auto& c : cases) EXPECT_EQ(with_full_stop(c.message), c.shown) << c.message;
}

TEST(ApplicationTitle, IsTheFileNameCutAtItsFirstFullStopAllButItsFirstCharacterLowered) {
  // Marks what it is given, so the table shows exactly which part the host's
  // lower case gets; each window tests its toolkit's own lower case.
  const LowerCase marked = [](std::string_view text) {
    std::string shown(1, '<');
    shown.append(text);
    return shown += '>';
  };
  const struct {
    const char* name;
    const char* title;
  } cases[] = {
      {"comma2crlf", "c<omma2crlf>"},
      {"TOOL.EXE", "T<OOL>"},
      {"My.Program.bin", "M<y>"},
      {"A.EXE", "A"},
      {"ČÁRKA.EXE", "Č<ÁRKA>"},  // a first character of two bytes
      {"€URO", "€<URO>"},        // of three
      {"😀X.exe", "😀<X>"},        // of four
      {"\xC4.EXE", "\xC4"},      // a lone lead byte stands for itself
      {"\xC4X", "\xC4<X>"},
      {".hidden", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(application_title(c.name, marked), c.title) << c.name;
}

}  // namespace
}  // namespace comma2crlf
