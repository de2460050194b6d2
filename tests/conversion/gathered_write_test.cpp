// A host without one write for two spans (Windows) takes them in two
// writes: the file and the counts must be as one write would leave them.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "file_system.h"
#include "io_failure.h"

namespace comma2crlf {
namespace {

// Takes bytes until `room` of them are in; then refuses the rest. The write
// numbered `learns` (from 1) takes all it is given and reports a failure of
// the storage all the same, as a durable file's writeback does.
class RoomyFile final : public OutputFile {
 public:
  RoomyFile(std::size_t room, int learns) : room_(room), learns_(learns) {}

  std::vector<std::uint8_t> bytes;
  int writes = 0;

  WriteResult write(std::span<const std::uint8_t> given) override {
    ++writes;
    const std::size_t taken = std::min(given.size(), room_ - bytes.size());
    bytes.insert(bytes.end(), given.begin(), given.begin() + static_cast<std::ptrdiff_t>(taken));
    if (taken < given.size()) return {taken, io_error(101)};
    if (writes == learns_) return {taken, io_error(5)};
    return {taken, {}};
  }
  bool drains_slowly() const override { return false; }
  IoError check_still_named() override { return {}; }
  IoError flush() override { return {}; }
  IoError close() override { return {}; }

 private:
  std::size_t room_;
  int learns_;
};

constexpr std::size_t no_limit = std::numeric_limits<std::size_t>::max();

struct GatheredCase {
  const char* name;
  std::string first, second;
  std::size_t room;  // bytes the file takes
  int learns;        // the write that reports the storage's failure; 0: none
  std::size_t accepted;
  int error;  // the code reported; 0: none
  int writes;
};

class GatheredWrite : public ::testing::TestWithParam<GatheredCase> {};

TEST_P(GatheredWrite, LeavesWhatOneWriteWould) {
  const GatheredCase& gathered = GetParam();
  RoomyFile file(gathered.room, gathered.learns);
  const auto span_of = [](const std::string& text) {
    return std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  };

  const WriteResult written =
      file.OutputFile::write_gathered(span_of(gathered.first), span_of(gathered.second));

  EXPECT_EQ(written.accepted, gathered.accepted);
  EXPECT_EQ(written.error ? written.error.code : 0, gathered.error);
  const std::string both = gathered.first + gathered.second;
  EXPECT_EQ(std::string(file.bytes.begin(), file.bytes.end()), both.substr(0, gathered.accepted));
  EXPECT_EQ(file.writes, gathered.writes);
}

INSTANTIATE_TEST_SUITE_P(
    EachWayItEnds, GatheredWrite,
    ::testing::Values(GatheredCase{"Both", "1\r", "\n2", no_limit, 0, 4, 0, 2},
                      GatheredCase{"NothingHeldBack", "", "1\r\n", no_limit, 0, 3, 0, 1},
                      GatheredCase{"NothingAfter", "1\r\n", "", no_limit, 0, 3, 0, 1},
                      GatheredCase{"FirstRefusedMidway", "1\r\n", "2\r\n", 2, 0, 2, 101, 1},
                      GatheredCase{"SecondRefusedMidway", "1\r\n", "2\r\n", 4, 0, 4, 101, 2},
                      GatheredCase{"FailureLearntAtTheFirst", "1\r", "\n2", no_limit, 1, 4, 5, 2},
                      GatheredCase{"FailureLearntAtTheSecond", "1\r", "\n2", no_limit, 2, 4, 5,
                                   2}),
    [](const ::testing::TestParamInfo<GatheredCase>& tested) {
      return std::string(tested.param.name);
    });

}  // namespace
}  // namespace comma2crlf
