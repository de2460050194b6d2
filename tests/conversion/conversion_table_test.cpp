// The conversion as a user meets it: input bytes in curve.txt, output bytes
// in curve-out.txt, the titles shown and the summary, on the real file system.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "conversion_run.h"
#include "support/presented_run.h"
#include "support/recording_window.h"
#include "support/scratch_directory.h"
#include "texts.h"

namespace comma2crlf {
namespace {

using testing::bytes_of;
using testing::PresentedRun;
using testing::RecordingWindow;
using testing::ScratchDirectory;

// One row of the table. The name becomes part of the test's name, so it must be unique and hold
// only letters, digits and underscores.
struct Case {
  const char* name;
  std::string input;
  std::string output;
  // The complete list in order: a title too many fails the case just as a missing one does.
  std::vector<std::string> titles;
  std::string summary;
};

// GoogleTest finds this by argument-dependent lookup and shows the name where it would otherwise
// dump the struct's raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Spelled out here rather than taken from texts::summary, so a changed wording in the program
// fails the table. Characters are the bytes copied through: "1,2\r\n" has one comma and four
// characters, as its own line break counts but the one written for the comma does not.
std::string summary(int commas, int characters) {
  return "Hotovo!!\nPočet čárek: " + std::to_string(commas) +
         "\nPočet znaků: " + std::to_string(characters);
}

class ConversionTable : public ::testing::TestWithParam<Case> {};

TEST_P(ConversionTable, WritesBytesTitlesAndSummary) {
  const Case& c = GetParam();
  ScratchDirectory folder;
  folder.write("curve.txt", c.input);
  auto files = make_host_file_system();
  RecordingWindow window;
  PresentedRun run(*files, window);

  EXPECT_TRUE(std::holds_alternative<Done>(run.run()));

  EXPECT_EQ(folder.read("curve-out.txt"), bytes_of(c.output));
  EXPECT_EQ(window.titles, c.titles);
  // Comparing the whole list also proves that the summary was shown exactly once.
  EXPECT_EQ(window.confirmations, std::vector<std::string>{c.summary});
}

// A string of its own, because inside a literal such as "\x1Ac,d" the hex escape would swallow the
// c as another digit.
const std::string eof_mark(1, '\x1A');

// In StopsAtMark, "a,b", the mark and "c,d" give a CR LF b, one comma and two characters: the mark
// and what follows are neither copied nor counted. Two commas still expect a single title, with
// the final count. HighBytesUntouched passes explicit lengths, since its zero byte would otherwise
// end the string early.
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
        Case{"HighBytesUntouched",
             std::string("\xff,\x80\x00\x0d", 5),
             std::string("\xff\r\n\x80\x00\x0d", 6),
             {"Počet čárek: 1"},
             summary(1, 4)},
        Case{"RoadOfATypicalRun", "1,2,3", "1\r\n2\r\n3", {"Počet čárek: 2"}, summary(2, 3)},
        Case{"OnlyTheMark", eof_mark, "", {}, summary(0, 0)},
        Case{"OneByte", "x", "x", {}, summary(0, 1)},
        Case{"LineBreaksBesideCommas", "\r,\n", "\r\r\n\n", {"Počet čárek: 1"}, summary(1, 2)},
        Case{"CommaBeforeMark", "," + eof_mark + ",,", "\r\n", {"Počet čárek: 1"}, summary(1, 0)},
        Case{"MarkInTheMiddleOfNumbers",
             "12,34" + eof_mark + eof_mark + "56",
             "12\r\n34",
             {"Počet čárek: 1"},
             summary(1, 4)}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(ConversionOutput, ExistingLongerFileIsCutToTheNewOutput) {
  ScratchDirectory folder;
  folder.write("curve.txt", "a,b");
  // The new output is four bytes, so without truncation 9996 of these would remain behind it.
  folder.write("curve-out.txt", std::string(10000, 'z'));
  auto files = make_host_file_system();
  RecordingWindow window;
  PresentedRun run(*files, window);

  EXPECT_TRUE(std::holds_alternative<Done>(run.run()));

  EXPECT_EQ(folder.read("curve-out.txt"), bytes_of("a\r\nb"));
}

// Counts beyond 32 bits (inputs over 4 GiB) are shown whole, not wrapped.
TEST(ConversionTexts, CountsPastFourBillionAreShownWhole) {
  // This is 4294967301; cut to 32 bits it would read 5.
  const std::uint64_t past_32_bits = (std::uint64_t{1} << 32) + 5;
  EXPECT_EQ(texts::title(past_32_bits), "Počet čárek: 4294967301");
  // The largest 64-bit value would show as -1 if it passed through a signed type.
  EXPECT_EQ(texts::summary(past_32_bits, UINT64_MAX),
            "Hotovo!!\nPočet čárek: 4294967301\nPočet znaků: 18446744073709551615");
  EXPECT_EQ(texts::title(0), "Počet čárek: 0");
}

// No input: the message, the end of the program, and the disk as it was.
struct ConversionInputMissing : ::testing::Test {
  // GoogleTest builds a new fixture for each test, so each can prepare this folder before the run
  // and inspect it afterwards.
  ScratchDirectory folder;

  // The checks here do not abort the test, so the caller's look at the disk still happens after a
  // failure.
  void expect_message_and_end() {
    auto files = make_host_file_system();
    RecordingWindow window;
    PresentedRun run(*files, window);

    EXPECT_TRUE(std::holds_alternative<InputMissing>(run.run()));

    EXPECT_EQ(window.confirmations,
              std::vector<std::string>{"Nenalezen vstupní soubor, aplikace bude ukončena!!"});
    EXPECT_TRUE(window.titles.empty());
  }
};

// Fails if the run truncates the output before it knows that there is an input.
TEST_F(ConversionInputMissing, KeepsAnOldOutputAsItWas) {
  folder.write("curve-out.txt", "keep me");
  expect_message_and_end();
  EXPECT_EQ(folder.read("curve-out.txt"), bytes_of("keep me"));
}

TEST_F(ConversionInputMissing, CreatesNoOutput) {
  expect_message_and_end();
  EXPECT_FALSE(folder.exists("curve-out.txt"));
}

// The name exists here, so a run that only asked whether curve.txt exists would wrongly go on.
TEST_F(ConversionInputMissing, DirectoryNamedLikeTheInputIsNoInput) {
  std::filesystem::create_directory(folder.path() / "curve.txt");
  expect_message_and_end();
  EXPECT_FALSE(folder.exists("curve-out.txt"));
}

}  // namespace
}  // namespace comma2crlf
