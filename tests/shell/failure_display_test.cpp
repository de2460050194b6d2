#include <gtest/gtest.h>

#include "failure_display.h"

namespace comma2crlf::testing {
namespace {

using qt::application_title;
using qt::with_full_stop;

TEST(FailureText, GetsAFullStopOnlyAfterCharactersAboveTheFullStop) {
  const struct {
    QString message;
    QString shown;
  } cases[] = {
      {"File access denied", "File access denied."},
      {"I/O error 32", "I/O error 32."},
      {"", ""},
      {"Ends in a stop.", "Ends in a stop."},
      {"Hotovo!", "Hotovo!"},
      {"trailing blank ", "trailing blank "},
      {"a dash -", "a dash -"},        // 0x2D, below the full stop
      {"a slash /", "a slash /."},     // 0x2F, above it
      {QStringLiteral("ukončena č"), QStringLiteral("ukončena č.")},
  };
  for (const auto& c : cases) EXPECT_EQ(with_full_stop(c.message), c.shown) << c.message.toStdString();
}

TEST(ApplicationTitle, IsTheFileNameCutAtItsFirstFullStopRestInLowerCase) {
  const struct {
    QString path;
    QString title;
  } cases[] = {
      {"/usr/bin/comma2crlf", "comma2crlf"},
      {"C:/Tools/TOOL.EXE", "Tool"},
      {"/opt/x/My.Program.bin", "My"},
      {"/opt/x/aBC", "abc"},
      {QStringLiteral("/opt/x/čÁRKA"), QStringLiteral("čárka")},
      {"/opt/x/.hidden", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(application_title(c.path), c.title) << c.path.toStdString();
}

}  // namespace
}  // namespace comma2crlf::testing
