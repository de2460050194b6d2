// Failures injected under the file layer at every kind of point of a run:
// the run must end with the right code, the host must have taken exactly
// what the byte-by-byte run would have given it, the count must be the one
// that run would have, the disk must hold the output as it was before Start
// and nothing of the run beside it, and a second press of Start must begin
// afresh.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <random>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "conversion_run.h"
#include "support/byte_by_byte_conversion.h"
#include "support/faulty_file_system.h"
#include "support/generated_input.h"
#include "support/recorded_run.h"
#include "support/scratch_directory.h"
#include "text_file.h"

namespace comma2crlf {
namespace {

using test_support::bytes_of;
using test_support::convert_byte_by_byte;
using test_support::counts_of;
using test_support::expect_commas_end_at;
using test_support::FaultyFileSystem;
using test_support::RecordedRun;
using test_support::ScratchDirectory;

// Several blocks of numbers and commas, delivered in random pieces.
const std::vector<std::uint8_t> input = test_support::numbers_and_commas(700 * 1024, 2024);

// After any failure: the output as it was before Start (none, or `before`),
// and no file of the run left beside it.
void expect_as_before_start(const ScratchDirectory& folder,
                            const std::optional<std::string>& before) {
  if (before) {
    EXPECT_EQ(folder.read("curve-out.txt"), bytes_of(*before));
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"curve-out.txt", "curve.txt"}));
  } else {
    EXPECT_EQ(folder.names(), std::vector<std::string>{"curve.txt"});
  }
}
const auto converted = convert_byte_by_byte(input);

// Where the CR of the input's nth comma (from 1) lands in the output.
std::size_t line_break_of_comma(std::uint64_t nth) {
  std::size_t position = 0;
  for (const std::uint8_t byte : input) {
    if (byte == ',' && --nth == 0) return position;
    position += byte == ',' ? 2 : 1;
  }
  throw std::logic_error("no such comma");
}

// How the faulty file system behaved in a run without faults, so a case can
// aim at "the last write" or "the last name check".
struct CleanRun {
  int reads;
  int writes;
  int name_checks;
};

struct FaultCase {
  const char* name;
  std::function<void(FaultyFileSystem&, const CleanRun&)> arm;
  IoError failure;
  // Refused before the output was created: its host took nothing.
  // Otherwise it took what the run got through.
  bool output_untouched = false;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

constexpr std::size_t pieces = 100 * 1024;
const std::string old_output = "the previous run's output";

// Each write takes as long as the run trusts the output's name, so that it
// looks at the name before every block, and a case can aim at any look.
void pace(FaultyFileSystem& files) {
  files.read_in_random_pieces(pieces, 77);
  files.write_time = TextOutput::name_trusted_for;
}

// A run on the faulty file system whose looks at the output's name go by
// its writes' time.
struct PacedRun : RecordedRun {
  explicit PacedRun(FaultyFileSystem& files)
      : RecordedRun(files, best_convert_kernel(), start_std_thread, files.name_check_clock()) {}
};

class InjectedFailure : public ::testing::TestWithParam<FaultCase> {};

TEST_P(InjectedFailure, LeavesWhatTheByteByByteRunWouldAndThePressAfterStartsAfresh) {
  const FaultCase& fault = GetParam();
  ScratchDirectory folder;
  folder.write("curve.txt", input);
  const auto real = make_host_file_system();

  CleanRun clean{};
  {
    FaultyFileSystem files(*real);
    pace(files);
    PacedRun run(files);
    ASSERT_TRUE(std::holds_alternative<Done>(run.run()));
    clean = {files.reads, files.writes, files.name_checks};
    ASSERT_GT(clean.writes, 2) << "the input should take several blocks";
  }
  folder.write("curve-out.txt", old_output);

  FaultyFileSystem files(*real);
  pace(files);
  fault.arm(files, clean);
  PacedRun run(files);

  const RunOutcome failed = run.run();
  ASSERT_TRUE(std::holds_alternative<Failed>(failed));
  EXPECT_EQ(std::get<Failed>(failed).failure, fault.failure);

  expect_as_before_start(folder, old_output);
  if (fault.output_untouched) {
    EXPECT_EQ(files.writes, 0);
    expect_commas_end_at(run, 0);
    EXPECT_EQ(counts_of(failed).characters, 0u);
  } else {
    // The byte-by-byte run on the input read so far, with a disk that took
    // what this one took.
    const auto read_so_far = std::span(input).first(static_cast<std::size_t>(files.bytes_read));
    const auto expected =
        convert_byte_by_byte(read_so_far, static_cast<std::size_t>(files.bytes_written));
    EXPECT_TRUE(files.taken == expected.output)
        << "the host took " << files.taken.size() << " bytes, expected " << expected.output.size();
    expect_commas_end_at(run, expected.commas);
    EXPECT_EQ(counts_of(failed).characters, expected.characters);
  }

  // Start pressed again, the disk healed: everything from the beginning,
  // the counts from 0 and the output cut again.
  files.heal();
  const RunOutcome again = run.run();
  EXPECT_TRUE(std::holds_alternative<Done>(again));
  EXPECT_TRUE(folder.read("curve-out.txt") == converted.output) << "second run's output differs";
  expect_commas_end_at(run, converted.commas);
  EXPECT_EQ(counts_of(again).characters, converted.characters);
}

// The disk fills exactly where the byte-by-byte run would have stopped: the
// count has a comma whose CR or LF was refused, and not the next one.
TEST(DiskFull, AtALineBreakCountsItsComma) {
  const std::uint64_t nth = converted.commas / 2;
  const std::size_t cr = line_break_of_comma(nth);
  for (const std::size_t room : {cr - 1, cr, cr + 1, cr + 2}) {
    SCOPED_TRACE(::testing::Message() << "room " << room << ", CR at " << cr);
    ScratchDirectory folder;
    folder.write("curve.txt", input);
    const auto real = make_host_file_system();
    FaultyFileSystem files(*real);
    pace(files);
    files.output_room = room;
    PacedRun run(files);

    const RunOutcome outcome = run.run();
    EXPECT_TRUE(std::holds_alternative<Failed>(outcome));

    const auto expected = convert_byte_by_byte(input, room);
    ASSERT_EQ(expected.output.size(), room);
    EXPECT_TRUE(files.taken == expected.output);
    expect_as_before_start(folder, std::nullopt);
    EXPECT_EQ(expected.commas, room <= cr - 1 ? nth - 1 : nth);
    expect_commas_end_at(run, expected.commas);
    EXPECT_EQ(counts_of(outcome).characters, expected.characters);
  }
}

// The host has no thread to give the writer: the run fails as at any other
// failure, with the host's own code for it, and a later Start, with a
// thread to be had, runs as ever.
TEST(NoThreadForTheWriter, FailsWithTheHostsCodeAndStartAgainRuns) {
  ScratchDirectory folder;
  folder.write("curve.txt", input);
  const auto files = make_host_file_system();
  bool host_has_threads = false;
  RecordedRun run(*files, best_convert_kernel(), [&](std::function<void()> body) {
    if (!host_has_threads)
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    return std::thread(std::move(body));
  });

  const RunOutcome failed = run.run();

  ASSERT_TRUE(std::holds_alternative<Failed>(failed));
  const IoError expected = host_out_of_resources();
  ASSERT_NE(expected.code, 0);
  EXPECT_FALSE(expected.listed) << "the host's own number, not one of the program's";
  EXPECT_EQ(std::get<Failed>(failed).failure, expected);
  expect_as_before_start(folder, std::nullopt);
  EXPECT_EQ(counts_of(failed).characters, 0u);
  expect_commas_end_at(run, 0);

  host_has_threads = true;
  const RunOutcome again = run.run();
  EXPECT_TRUE(std::holds_alternative<Done>(again));
  EXPECT_TRUE(folder.read("curve-out.txt") == converted.output);
}

// The run looks at the output's name once a time slice, not before every
// block: an output deleted midway takes at most one slice's writing more,
// and the run never says it is done, wherever the deletion falls.
TEST(OutputGone, TakesAtMostOneTimeSliceOfWritingAndIsNeverDone) {
  constexpr auto write_time = std::chrono::milliseconds(10);
  constexpr int writes_per_slice = TextOutput::name_trusted_for / write_time;
  static_assert(writes_per_slice > 1, "a slice should span several writes");
  ScratchDirectory folder;
  folder.write("curve.txt", input);
  const auto real = make_host_file_system();
  int clean_writes = 0;
  {
    FaultyFileSystem files(*real);
    pace(files);
    files.write_time = write_time;
    ASSERT_TRUE(std::holds_alternative<Done>(PacedRun(files).run()));
    clean_writes = files.writes;
    ASSERT_GT(clean_writes, 2 * writes_per_slice) << "the input should span several slices";
  }
  for (int gone_after = 1; gone_after <= clean_writes; ++gone_after) {
    SCOPED_TRACE(::testing::Message() << "gone after write " << gone_after);
    FaultyFileSystem files(*real);
    pace(files);
    files.write_time = write_time;
    files.name_gone_after_write = gone_after;
    PacedRun run(files);

    const RunOutcome outcome = run.run();

    ASSERT_TRUE(std::holds_alternative<Failed>(outcome));
    EXPECT_EQ(std::get<Failed>(outcome).failure, io_error(2));
    EXPECT_LE(files.writes - gone_after, writes_per_slice);
    // The bytes it holds are still the conversion's, to the last one taken.
    const auto read_so_far = std::span(input).first(static_cast<std::size_t>(files.bytes_read));
    const auto expected =
        convert_byte_by_byte(read_so_far, static_cast<std::size_t>(files.bytes_written));
    expect_commas_end_at(run, expected.commas);
  }
}

TEST(PowerCut, AtTheSummaryLeavesTheWholeOutputUnderItsName) {
  const std::vector<std::pair<const char*, std::optional<std::string>>> outputs_before = {
      {"no output before", std::nullopt},
      {"a shorter one", "old"},
      {"a longer one", std::string(converted.output.size() + 999, 'x')},
  };
  for (const auto& [name, before] : outputs_before) {
    SCOPED_TRACE(name);
    ScratchDirectory folder;
    folder.write("curve.txt", input);
    if (before) folder.write("curve-out.txt", *before);
    const auto real = make_host_file_system();
    FaultyFileSystem files(*real);
    pace(files);

    // The host loses power the moment the run says it is done, before the
    // summary shows: the user is told the output is done, and may already
    // have deleted the input.
    ASSERT_TRUE(std::holds_alternative<Done>(PacedRun(files).run()));
    files.cut_power();

    ASSERT_TRUE(folder.exists("curve-out.txt")) << "the output lost its name";
    EXPECT_TRUE(folder.read("curve-out.txt") == converted.output)
        << "after the power cut the output holds " << folder.read("curve-out.txt").size()
        << " bytes, the conversion " << converted.output.size();
  }
}

const IoError eio = unlisted_io_error(5);

INSTANTIATE_TEST_SUITE_P(
    EveryPoint, InjectedFailure,
    ::testing::Values(
        FaultCase{
            "OpenInputDenied",
            [](FaultyFileSystem& f, const CleanRun&) { f.open_for_reading_error = io_error(5); },
            io_error(5), true},
        FaultCase{
            "OpenInputInUse",
            [](FaultyFileSystem& f, const CleanRun&) { f.open_for_reading_error = io_error(32); },
            io_error(32), true},
        FaultCase{"CreateDenied",
                  [](FaultyFileSystem& f, const CleanRun&) { f.create_error = io_error(5); },
                  io_error(5), true},
        FaultCase{"CreateInMissingFolder",
                  [](FaultyFileSystem& f, const CleanRun&) { f.create_error = io_error(3); },
                  io_error(3), true},
        FaultCase{"CreateInUse",
                  [](FaultyFileSystem& f, const CleanRun&) { f.create_error = io_error(32); },
                  io_error(32), true},
        FaultCase{"FirstReadFails",
                  [](FaultyFileSystem& f, const CleanRun&) { f.failing_read = 1; }, eio},
        FaultCase{"ThirdReadFails",
                  [](FaultyFileSystem& f, const CleanRun&) { f.failing_read = 3; }, eio},
        FaultCase{"ReadAtTheEndFails",
                  [](FaultyFileSystem& f, const CleanRun& clean) { f.failing_read = clean.reads; },
                  eio},
        FaultCase{"InputCutShortOfItsSize",
                  [](FaultyFileSystem& f, const CleanRun&) { f.input_cut_at = 333333; },
                  host_sharing_violation()},
        FaultCase{"InputCutAtItsLastByte",
                  [](FaultyFileSystem& f, const CleanRun&) { f.input_cut_at = input.size() - 1; },
                  host_sharing_violation()},
        FaultCase{"ReadFailsWithUnlistedCode",
                  [](FaultyFileSystem& f, const CleanRun&) {
                    f.failing_read = 2;
                    f.read_error = unlisted_io_error(110);
                  },
                  unlisted_io_error(110)},
        FaultCase{"FirstWriteRefused",
                  [](FaultyFileSystem& f, const CleanRun&) { f.failing_write = 1; }, io_error(101)},
        FaultCase{"SecondWriteRefused",
                  [](FaultyFileSystem& f, const CleanRun&) { f.failing_write = 2; }, io_error(101)},
        FaultCase{"WriteTakenInPart",
                  [](FaultyFileSystem& f, const CleanRun&) {
                    f.failing_write = 2;
                    f.failing_write_accepts = 12345;
                  },
                  io_error(101)},
        FaultCase{"LastWriteTakenInPart",
                  [](FaultyFileSystem& f, const CleanRun& clean) {
                    f.failing_write = clean.writes;
                    f.failing_write_accepts = 1;
                    f.write_error = eio;
                  },
                  eio},
        FaultCase{"DiskFillsMidway",
                  [](FaultyFileSystem& f, const CleanRun&) { f.output_room = 333333; },
                  io_error(101)},
        FaultCase{"DiskFillsOneByteShortOfTheEnd",
                  [](FaultyFileSystem& f, const CleanRun&) {
                    f.output_room = converted.output.size() - 1;
                  },
                  io_error(101)},
        FaultCase{"OutputGoneBeforeFirstWrite",
                  [](FaultyFileSystem& f, const CleanRun&) { f.vanishing_name_check = 1; },
                  io_error(2)},
        FaultCase{"OutputGoneMidway",
                  [](FaultyFileSystem& f, const CleanRun&) { f.vanishing_name_check = 3; },
                  io_error(2)},
        FaultCase{"OutputGoneAtTheEnd",
                  [](FaultyFileSystem& f, const CleanRun& clean) {
                    f.vanishing_name_check = clean.name_checks;
                  },
                  io_error(2)},
        FaultCase{"WritebackFailsMidway",
                  [](FaultyFileSystem& f, const CleanRun&) { f.writeback_failing_write = 2; }, eio},
        FaultCase{"WritebackFailsAtTheLastWrite",
                  [](FaultyFileSystem& f, const CleanRun& clean) {
                    f.writeback_failing_write = clean.writes;
                    f.writeback_error = io_error(101);
                  },
                  io_error(101)},
        FaultCase{"FlushFails", [](FaultyFileSystem& f, const CleanRun&) { f.flush_error = eio; },
                  eio},
        FaultCase{"FlushFindsTheDiskFull",
                  [](FaultyFileSystem& f, const CleanRun&) { f.flush_error = io_error(101); },
                  io_error(101)},
        FaultCase{"CloseFails", [](FaultyFileSystem& f, const CleanRun&) { f.close_error = eio; },
                  eio},
        FaultCase{"CloseFailsWithDiskFull",
                  [](FaultyFileSystem& f, const CleanRun&) { f.close_error = io_error(101); },
                  io_error(101)}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace comma2crlf
