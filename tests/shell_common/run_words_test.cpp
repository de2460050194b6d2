// What a click on Start says, for each way a run can end: the title, and
// the words of the box that ends it. The run is real; its failures come from
// the fault-injecting file system, as codes, and only here become words.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "form1_presenter.h"
#include "support/faulty_file_system.h"
#include "support/recording_window.h"
#include "support/scratch_directory.h"
#include "texts.h"

namespace comma2crlf {
namespace {

using test_support::FaultyFileSystem;
using test_support::RecordingWindow;
using test_support::ScratchDirectory;

// Each row of a table drives a real presenter: the test writes the input into a scratch folder,
// wraps the host's file system, lets the row arm a fault, clicks, and compares what the recording
// window collected. Faults go in before the click, since the run meets the switches while it
// works. A row expects either a confirmation or a failure, and that choice also decides whether
// the program should end.
struct WordsCase {
  // GoogleTest appends this to the test's name, so it must be unique in the table and hold only
  // letters, digits and underscores.
  const char* name;
  const char* input;  // none: no curve.txt
  std::function<void(FaultyFileSystem&)> arm;
  std::vector<std::string> titles;
  std::vector<std::string> confirmations;
  std::vector<std::string> failures;
};

// GoogleTest finds this through the argument's namespace; without it a failing case would be
// printed as raw bytes.
void PrintTo(const WordsCase& c, std::ostream* os) { *os << c.name; }

class RunWords : public ::testing::TestWithParam<WordsCase> {};

TEST_P(RunWords, TitleAndBoxSayHowTheRunEnded) {
  const WordsCase& c = GetParam();
  ScratchDirectory folder;
  // Only a null pointer leaves the file out; an empty string would still be written, as an empty
  // input.
  if (c.input) folder.write("curve.txt", c.input);
  const auto real = make_host_file_system();
  FaultyFileSystem files(*real);
  // Rows without a fault leave this std::function empty, and calling an empty one throws.
  if (c.arm) c.arm(files);
  RecordingWindow window;
  Form1Presenter presenter(files, window);

  test_support::click_and_serve(presenter, window);

  EXPECT_EQ(window.titles, c.titles);
  EXPECT_EQ(window.confirmations, c.confirmations);
  EXPECT_EQ(window.failures, c.failures);
  // A missing input is told as a confirmation, so that row expects one end too.
  EXPECT_EQ(window.ends, c.failures.empty() ? 1 : 0);
}

// The two fives differ by numbering: io_error(5) reads as denied access, while the unlisted 5 that
// failing_read reports by default keeps its number. In "1,2,3" the 2 commas are not among the 3
// characters.
INSTANTIATE_TEST_SUITE_P(
    EveryEnding, RunWords,
    ::testing::Values(
        WordsCase{"InputMissing",
                  nullptr,
                  {},
                  {},
                  {"Nenalezen vstupní soubor, aplikace bude ukončena!!"},
                  {}},
        WordsCase{"Done",
                  "1,2,3",
                  {},
                  {"Počet čárek: 2"},
                  {"Hotovo!!\nPočet čárek: 2\nPočet znaků: 3"},
                  {}},
        WordsCase{
            "DoneWithoutCommas", "plain", {}, {}, {"Hotovo!!\nPočet čárek: 0\nPočet znaků: 5"}, {}},
        WordsCase{"OpenInputDenied",
                  "a,b",
                  [](FaultyFileSystem& f) { f.open_for_reading_error = io_error(5); },
                  {},
                  {},
                  {"File access denied."}},
        WordsCase{"OpenInputInUse",
                  "a,b",
                  [](FaultyFileSystem& f) { f.open_for_reading_error = io_error(32); },
                  {},
                  {},
                  {"I/O error 32."}},
        WordsCase{"CreateInMissingFolder",
                  "a,b",
                  [](FaultyFileSystem& f) { f.create_error = io_error(3); },
                  {},
                  {},
                  {"Invalid filename."}},
        WordsCase{"ReadFailsWithTheHostsOwnFive",
                  "a,b",
                  [](FaultyFileSystem& f) { f.failing_read = 1; },
                  {},
                  {},
                  {"I/O error 5."}},
        WordsCase{"OutputGone",
                  "a,b",
                  [](FaultyFileSystem& f) { f.vanishing_name_check = 1; },
                  {},
                  {},
                  {"File not found."}},
        // The title shows the count of what the output holds before the box.
        WordsCase{"FlushFindsTheDiskFull",
                  "a,b,c",
                  [](FaultyFileSystem& f) { f.flush_error = io_error(101); },
                  {"Počet čárek: 2"},
                  {},
                  {"Disk full."}}),
    [](const auto& test) { return std::string(test.param.name); });

// Counts beyond 32 bits (inputs over 4 GiB) are shown whole, not wrapped.
TEST(RunTexts, CountsPastFourBillionAreShownWhole) {
  // This is 4294967301; cut to 32 bits it would show as 5.
  const std::uint64_t past_32_bits = (std::uint64_t{1} << 32) + 5;
  EXPECT_EQ(texts::title(past_32_bits), "Počet čárek: 4294967301");
  EXPECT_EQ(texts::summary(past_32_bits, UINT64_MAX),
            "Hotovo!!\nPočet čárek: 4294967301\nPočet znaků: 18446744073709551615");
  EXPECT_EQ(texts::title(0), "Počet čárek: 0");
}

}  // namespace
}  // namespace comma2crlf
