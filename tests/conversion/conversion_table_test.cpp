// The conversion as a user meets it: input bytes in curve.txt, output bytes
// in curve-out.txt, the titles shown and the summary, on the real file system.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conversion_run.h"
#include "support/recording_shell.h"
#include "support/scratch_directory.h"

namespace comma2crlf {
namespace {

using testing::bytes_of;
using testing::ProgramEnded;
using testing::RecordingShell;
using testing::ScratchDirectory;

struct Case {
  const char* name;
  std::string input;
  std::string output;
  std::vector<std::string> titles;
  std::string summary;
};

std::string summary(int commas, int characters) {
  return "Hotovo!!\nPočet čárek: " + std::to_string(commas) + "\nPočet znaků: " +
         std::to_string(characters);
}

class ConversionTable : public ::testing::TestWithParam<Case> {};

TEST_P(ConversionTable, WritesBytesTitlesAndSummary) {
  const Case& c = GetParam();
  ScratchDirectory folder;
  folder.write("curve.txt", c.input);
  auto files = make_host_file_system();
  RecordingShell shell;
  ConversionRun run(*files, shell);

  EXPECT_THROW(run.run(), ProgramEnded);

  EXPECT_EQ(folder.read("curve-out.txt"), bytes_of(c.output));
  EXPECT_EQ(shell.titles, c.titles);
  EXPECT_EQ(shell.confirmations, std::vector<std::string>{c.summary});
  EXPECT_EQ(shell.ends, 1);
}

const std::string eof_mark(1, '\x1A');

INSTANTIATE_TEST_SUITE_P(
    Cases, ConversionTable,
    ::testing::Values(
        Case{"Empty", "", "", {}, summary(0, 0)},
        Case{"MarkFirst", eof_mark + "a,b", "", {}, summary(0, 0)},
        Case{"OneComma", "a,b", "a\r\nb", {"Počet čárek: 1"}, summary(1, 2)},
        Case{"OnlyCommas", ",,", "\r\n\r\n", {"Počet čárek: 2"}, summary(2, 0)},
        Case{"EndsInComma", "x,", "x\r\n", {"Počet čárek: 1"}, summary(1, 1)},
        Case{"OwnLineBreakCopied", "1,2\r\n", "1\r\n2\r\n", {"Počet čárek: 1"}, summary(1, 4)},
        Case{"StopsAtMark", "a,b" + eof_mark + "c,d", "a\r\nb", {"Počet čárek: 1"}, summary(1, 2)},
        Case{"MarkLastIsNotContent", "a,b" + eof_mark, "a\r\nb", {"Počet čárek: 1"}, summary(1, 2)},
        Case{"NoCommaNoTitle", "plain text\n", "plain text\n", {}, summary(0, 11)},
        Case{"HighBytesUntouched", std::string("\xff,\x80\x00\x0d", 5), std::string("\xff\r\n\x80\x00\x0d", 6),
             {"Počet čárek: 1"}, summary(1, 4)},
        Case{"RoadOfATypicalRun", "1,2,3", "1\r\n2\r\n3", {"Počet čárek: 2"}, summary(2, 3)}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(ConversionInputMissing, SaysSoAndTouchesNothing) {
  ScratchDirectory folder;
  folder.write("curve-out.txt", "keep me");
  auto files = make_host_file_system();
  RecordingShell shell;
  ConversionRun run(*files, shell);

  EXPECT_THROW(run.run(), ProgramEnded);

  EXPECT_EQ(shell.confirmations,
            std::vector<std::string>{"Nenalezen vstupní soubor, aplikace bude ukončena!!"});
  EXPECT_TRUE(shell.titles.empty());
  EXPECT_EQ(folder.read("curve-out.txt"), bytes_of("keep me"));
}

}  // namespace
}  // namespace comma2crlf
