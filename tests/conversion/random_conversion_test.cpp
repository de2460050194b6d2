// The block-wise run against the byte-by-byte reference: random inputs of
// every make, delivered in random pieces so that block boundaries, and the
// boundaries between reads, fall everywhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <variant>
#include <vector>

#include "conversion_run.h"
#include "convert_block.h"
#include "convert_kernels.h"
#include "support/byte_by_byte_conversion.h"
#include "support/faulty_file_system.h"
#include "support/generated_input.h"
#include "support/recorded_run.h"
#include "support/scratch_directory.h"
#include "text_file.h"

namespace comma2crlf {
namespace {

using test_support::convert_byte_by_byte;
using test_support::counts_of;
using test_support::expect_commas_end_at;
using test_support::FaultyFileSystem;
using test_support::RecordedRun;
using test_support::ScratchDirectory;

struct InputMake {
  std::size_t size;
  double comma_share;
  double line_break_share;  // CR and LF, which are plain bytes to the run
  bool with_mark;           // an end-of-file mark somewhere, more bytes after it
};

// Random bytes as the make says, with the end-of-file mark where it asks.
std::vector<std::uint8_t> make_input(std::mt19937_64& random, const InputMake& make) {
  std::vector<std::uint8_t> input =
      test_support::random_bytes(random, make.size, make.comma_share, make.line_break_share);
  if (make.with_mark && !input.empty()) {
    input[std::uniform_int_distribution<std::size_t>(0, input.size() - 1)(random)] =
        end_of_file_mark;
  }
  return input;
}

// Runs the conversion on the input through the faulty file system (no
// faults, only its pace) and holds the outcome to the byte-by-byte run.
void expect_same_as_byte_by_byte(const std::vector<std::uint8_t>& input,
                                 const std::function<void(FaultyFileSystem&)>& pace,
                                 const ConvertKernel& kernel = best_convert_kernel()) {
  ScratchDirectory folder;
  folder.write("curve.txt", input);
  const auto real = make_host_file_system();
  FaultyFileSystem files(*real);
  pace(files);
  RecordedRun run(files, kernel);

  EXPECT_TRUE(std::holds_alternative<Done>(run.run()));

  const auto expected = convert_byte_by_byte(input);
  EXPECT_TRUE(folder.read("curve-out.txt") == expected.output) << "output differs";
  expect_commas_end_at(run, expected.commas);
  EXPECT_EQ(counts_of(run.outcome).characters, expected.characters);
}

class RandomRun : public ::testing::TestWithParam<int> {};

TEST_P(RandomRun, GivesTheByteByByteResult) {
  const auto seed = static_cast<std::uint64_t>(GetParam());
  std::mt19937_64 random(seed * 0x9E3779B97F4A7C15ull + 17);

  // At most about two thousand reads a run, so that tiny pieces stay quick
  // where every call is dear (under Wine); big pieces cross many blocks.
  const std::size_t longest_reads[] = {1, 7, 64, 1000, 70000, 300000, 0};
  const std::size_t longest_read = longest_reads[seed % std::size(longest_reads)];
  const std::size_t largest_input = longest_read == 0
                                        ? std::size_t{3} << 20
                                        : std::min(longest_read * 1000, std::size_t{3} << 20);
  const double comma_shares[] = {0.0, 0.001, 0.1, 0.5, 1.0};
  const InputMake make{
      std::uniform_int_distribution<std::size_t>(0, largest_input)(random),
      comma_shares[(seed / 7) % std::size(comma_shares)],
      seed % 3 == 0 ? 0.05 : 0.0,
      seed % 4 == 1,
  };
  const std::vector<std::uint8_t> input = make_input(random, make);
  // The whole run on each kernel this processor has, in turn.
  const auto kernels = available_convert_kernels();
  const ConvertKernel& kernel = kernels[static_cast<std::size_t>(seed % kernels.size())];
  SCOPED_TRACE(::testing::Message() << "size " << make.size << ", commas " << make.comma_share
                                    << ", mark " << make.with_mark << ", longest read "
                                    << longest_read << ", kernel " << kernel.name);

  expect_same_as_byte_by_byte(
      input,
      [&](FaultyFileSystem& files) {
        if (longest_read != 0) files.read_in_random_pieces(longest_read, seed);
        // Now and then the input comes as from a slow pipe.
        if (seed % 5 == 2) files.timeouts_before_each_read = 1;
      },
      kernel);
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomRun, ::testing::Range(0, 35));

// The end-of-file mark just before, at and just after the end of a whole
// block, with commas on both sides of it.
TEST(MarkAtBlockEdge, EndsTheTextThere) {
  for (const std::ptrdiff_t offset : {-1, 0, 1}) {
    std::vector<std::uint8_t> input(TextInput::block_size + 100, 'x');
    for (std::size_t i = 0; i < input.size(); i += 9) input[i] = ',';
    input[static_cast<std::size_t>(static_cast<std::ptrdiff_t>(TextInput::block_size) + offset)] =
        end_of_file_mark;
    SCOPED_TRACE(::testing::Message() << "mark at block size " << offset);
    expect_same_as_byte_by_byte(input, [](FaultyFileSystem&) {});
  }
}

}  // namespace
}  // namespace comma2crlf
