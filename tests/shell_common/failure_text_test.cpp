#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "failure_text.h"
#include "support/described_failure.h"

namespace comma2crlf {
namespace {

// The codes of the program's own numbering that have words, and the number
// for every other code; a host's own number that equals a listed code (Linux's
// EIO is 5, and is no access problem) is still shown by its number.
TEST(IoFailureMessage, HasARowForEachListedCodeAndANumberForTheRest) {
  const std::pair<IoError, const char*> rows[] = {
      {io_error(2), "File not found"},
      {io_error(3), "Invalid filename"},
      {io_error(4), "Too many open files"},
      {io_error(5), "File access denied"},
      {io_error(100), "Read beyond end of file"},
      {io_error(101), "Disk full"},
      {io_error(106), "Invalid numeric input"},
      {io_error(32), "I/O error 32"},
      {unlisted_io_error(5), "I/O error 5"},
      {unlisted_io_error(101), "I/O error 101"},
      {unlisted_io_error(26), "I/O error 26"},
  };
  for (const auto& [error, text] : rows) {
    EXPECT_EQ(io_failure_message(error), text) << ::testing::PrintToString(error);
  }
}

// What the host says when it has no thread or no memory to give is its own
// number, shown as such, with the box's full stop.
TEST(FailureBoxText, OfTheHostRunningOutIsItsOwnNumber) {
  for (const IoError& error : {host_out_of_resources(), host_out_of_memory()}) {
    EXPECT_EQ(failure_box_text(error), "I/O error " + std::to_string(error.code) + ".");
  }
  EXPECT_EQ(failure_box_text(io_error(101)), "Disk full.");
}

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
