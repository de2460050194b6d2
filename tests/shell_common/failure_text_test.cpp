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

TEST(ApplicationTitle, IsTheFileNameCutAtItsFirstFullStopRestInLowerCase) {
  const struct {
    const char* name;
    const char* title;
  } cases[] = {
      {"comma2crlf", "comma2crlf"},
      {"TOOL.EXE", "Tool"},
      {"My.Program.bin", "My"},
      {"aBC", "abc"},
      {"čÁRKA", "čárka"},
      {"ČÁRKA.EXE", "Čárka"},
      {"ŽLUŤOUČKÝ-KŮŇ.exe", "Žluťoučký-kůň"},
      {"ΑΒΓ.EXE", "Αβγ"},
      {"ПРОГРАММА.EXE", "Программа"},
      {"ÀÉÎÕÜŸ", "Àéîõüÿ"},
      {"X1_Y2", "X1_y2"},
      {"ΣΣΣ", "Σσσ"},
      {"ЀЍЎ", "Ѐѝў"},
      {"XİY", "Xi\u0307y"},
      {"ǄǅǆX", "Ǆǆǆx"},
      {".hidden", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(application_title(c.name), c.title) << c.name;
}

}  // namespace
}  // namespace comma2crlf
