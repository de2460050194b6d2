/*
 * Runs sample paths through application_title and compares each result with the title expected for
 * it.
 */
#include <gtest/gtest.h>

#include "failure_box.h"

namespace comma2crlf::win32 {
namespace {

// The first letter keeps its case, so comma2crlf stays small while TOOL becomes Tool;
// My.Program.exe gives My, as the cut is not at the last stop.
TEST(Win32ApplicationTitle, IsTheFileNameCutAtItsFirstFullStopRestInWindowsLowerCase) {
  const struct {
    const wchar_t* path;
    const wchar_t* title;
  } cases[] = {
      {L"C:\\Tools\\comma2crlf.exe", L"comma2crlf"},
      {L"C:\\Tools\\TOOL.EXE", L"Tool"},
      {L"Z:/opt/My.Program.exe", L"My"},
      {L"C:\\Data\\ČÁRKA.EXE", L"Čárka"},
      {L"ŽLUŤOUČKÝ-KŮŇ.exe", L"Žluťoučký-kůň"},
      {L"C:\\ΑΒΓ.EXE", L"Αβγ"},
      {L"C:\\ПРОГРАММА.EXE", L"Программа"},
  };
  for (const auto& c : cases) EXPECT_EQ(application_title(c.path), c.title);
}

}  // namespace
}  // namespace comma2crlf::win32
