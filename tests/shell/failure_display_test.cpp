/*
 * Checks the title made from a program's path against a table of Latin, Greek and Cyrillic file
 * names.
 */
#include <gtest/gtest.h>

#include "failure_display.h"

namespace comma2crlf::test_support {
namespace {

TEST(QtApplicationTitle, IsTheFileNameCutAtItsFirstFullStopRestInQtsLowerCase) {
  const struct {
    QString path;
    // The first character keeps its case, so čÁRKA gives čárka, not Čárka; .hidden has nothing
    // before its full stop and gives an empty title.
    QString title;
  } cases[] = {
      {"/usr/bin/comma2crlf", "comma2crlf"},
      {"C:/Tools/TOOL.EXE", "Tool"},
      {"/opt/x/My.Program.bin", "My"},
      {QStringLiteral("/opt/x/čÁRKA"), QStringLiteral("čárka")},
      {QStringLiteral("/opt/ČÁRKA.EXE"), QStringLiteral("Čárka")},
      {QStringLiteral("/opt/ŽLUŤOUČKÝ-KŮŇ.exe"), QStringLiteral("Žluťoučký-kůň")},
      {QStringLiteral("/opt/ΑΒΓ.EXE"), QStringLiteral("Αβγ")},
      {QStringLiteral("/opt/ПРОГРАММА.EXE"), QStringLiteral("Программа")},
      {"/opt/x/.hidden", ""},
  };
  for (const auto& c : cases) {
    // The path tells which row failed; later rows still run.
    EXPECT_EQ(qt::application_title(c.path), c.title) << c.path.toStdString();
  }
}

}  // namespace
}  // namespace comma2crlf::test_support
