// The conversion as a user meets it: input bytes in curve.txt, output bytes
// in curve-out.txt, and the counts the title and the summary show, on the
// real file system.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "conversion_run.h"
#include "support/recorded_run.h"
#include "support/scratch_directory.h"

namespace comma2crlf {
namespace {

using test_support::bytes_of;
using test_support::counts_of;
using test_support::expect_commas_end_at;
using test_support::RecordedRun;
using test_support::ScratchDirectory;

// One row of the table. `characters` counts the bytes before the end-of-file mark that are not
// commas, line breaks of the input's own included. In each row the output is therefore
// `characters` + 2 * `commas` bytes long: "1,2\r\n" has 4 characters and 1 comma, and gives 6
// bytes.
struct Case {
  const char* name;
  std::string input;
  std::string output;
  std::uint64_t commas;
  std::uint64_t characters;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of `Case`;
// without it a failing case is printed as a dump of the struct's raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ConversionTable : public ::testing::TestWithParam<Case> {};

TEST_P(ConversionTable, WritesBytesAndCounts) {
  const Case& c = GetParam();
  ScratchDirectory folder;
  folder.write("curve.txt", c.input);
  auto files = make_host_file_system();
  RecordedRun run(*files);

  EXPECT_TRUE(std::holds_alternative<Done>(run.run()));

  EXPECT_EQ(folder.read("curve-out.txt"), bytes_of(c.output));
  expect_commas_end_at(run, c.commas);
  EXPECT_EQ(counts_of(run.outcome).characters, c.characters);
}

// Kept as a string of its own, to be joined with +: written inside one literal, "\x1Ac" would take
// the c as a further hex digit.
const std::string eof_mark(1, '\x1A');

// A row whose bytes include a zero needs its length given, as in HighBytesUntouched (5 bytes in, 6
// out), or the string would end at that zero. Row names become part of the test names, so they
// must be unique and hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConversionTable,
    ::testing::Values(Case{"Empty", "", "", 0, 0}, Case{"MarkFirst", eof_mark + "a,b", "", 0, 0},
                      Case{"OneComma", "a,b", "a\r\nb", 1, 2},
                      Case{"OnlyCommas", ",,", "\r\n\r\n", 2, 0},
                      Case{"EndsInComma", "x,", "x\r\n", 1, 1},
                      Case{"OwnLineBreakCopied", "1,2\r\n", "1\r\n2\r\n", 1, 4},
                      Case{"StopsAtMark", "a,b" + eof_mark + "c,d", "a\r\nb", 1, 2},
                      Case{"MarkLastIsNotContent", "a,b" + eof_mark, "a\r\nb", 1, 2},
                      Case{"NoComma", "plain text\n", "plain text\n", 0, 11},
                      Case{"HighBytesUntouched", std::string("\xff,\x80\x00\x0d", 5),
                           std::string("\xff\r\n\x80\x00\x0d", 6), 1, 4},
                      Case{"RoadOfATypicalRun", "1,2,3", "1\r\n2\r\n3", 2, 3},
                      Case{"OnlyTheMark", eof_mark, "", 0, 0}, Case{"OneByte", "x", "x", 0, 1},
                      Case{"LineBreaksBesideCommas", "\r,\n", "\r\r\n\n", 1, 2},
                      Case{"CommaBeforeMark", "," + eof_mark + ",,", "\r\n", 1, 0},
                      Case{"MarkInTheMiddleOfNumbers", "12,34" + eof_mark + eof_mark + "56",
                           "12\r\n34", 1, 4}),
    [](const auto& test) { return std::string(test.param.name); });

// The new output is 4 bytes against 10000 old ones, so any tail left behind fails the comparison.
TEST(ConversionOutput, ExistingLongerFileIsCutToTheNewOutput) {
  ScratchDirectory folder;
  folder.write("curve.txt", "a,b");
  folder.write("curve-out.txt", std::string(10000, 'z'));
  auto files = make_host_file_system();

  EXPECT_TRUE(std::holds_alternative<Done>(RecordedRun(*files).run()));

  EXPECT_EQ(folder.read("curve-out.txt"), bytes_of("a\r\nb"));
}

// No input: the run says so, counts nothing, and leaves the disk as it was.
struct ConversionInputMissing : ::testing::Test {
  ScratchDirectory folder;

  // Called once the test has laid out the folder. The record of comma counts must be empty, which
  // asks more than a last count of 0.
  void expect_missing() {
    auto files = make_host_file_system();
    RecordedRun run(*files);

    EXPECT_TRUE(std::holds_alternative<InputMissing>(run.run()));

    EXPECT_TRUE(run.commas.empty());
  }
};

TEST_F(ConversionInputMissing, KeepsAnOldOutputAsItWas) {
  folder.write("curve-out.txt", "keep me");
  expect_missing();
  EXPECT_EQ(folder.read("curve-out.txt"), bytes_of("keep me"));
}

TEST_F(ConversionInputMissing, CreatesNoOutput) {
  expect_missing();
  EXPECT_FALSE(folder.exists("curve-out.txt"));
}

// POSIX systems let a directory be opened for reading, so an open that succeeds does not yet prove
// there is an input.
TEST_F(ConversionInputMissing, DirectoryNamedLikeTheInputIsNoInput) {
  std::filesystem::create_directory(folder.path() / "curve.txt");
  expect_missing();
  EXPECT_FALSE(folder.exists("curve-out.txt"));
}

}  // namespace
}  // namespace comma2crlf
