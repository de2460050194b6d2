// The block converters: every kernel this processor runs, the bytewise one
// among them, must give the same bytes and count at every length, density
// and alignment, stop at the same end-of-file mark, without reading past its
// input or writing past the slack it is allowed; a kernel this build lacks
// or this processor cannot run is reported as skipped, by name, with the
// reason. And each processor gets the kernels its features run, and no other.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "comma_ledger.h"
#include "convert_block.h"
#include "convert_kernels.h"
#include "support/byte_by_byte_conversion.h"
#include "support/generated_input.h"

namespace comma2crlf {

namespace {

using test_support::convert_byte_by_byte;
using test_support::random_bytes;
using KernelConvert = decltype(ConvertKernel::convert);

// Every kernel any build holds: each has tests of its name in every build,
// run where it can be, so that a machine without it says so.
constexpr std::string_view kernel_names[] = {"bytewise", "sse2", "avx2", "avx512_vbmi2"};

// GCC's names of the instruction sets in `features`, e.g. "avx512vl, avx512vbmi2".
std::string feature_names(CpuFeatures features) {
  std::string names;
#define COMMA2CRLF_NAME_FEATURE(feature) \
  if (features & cpu::feature) names += (names.empty() ? "" : ", ") + std::string(#feature);
  COMMA2CRLF_CPU_FEATURES(COMMA2CRLF_NAME_FEATURE)
#undef COMMA2CRLF_NAME_FEATURE
  return names;
}

constexpr std::uint8_t guard = 0xA5;

// Runs the kernel on a copy of the input held in a buffer of exactly its size
// (so AddressSanitizer sees any read past it) into an output buffer of exactly
// the size the contract promises, then checks the result and that nothing past the allowed slack
// was touched.
void expect_converts(KernelConvert kernel, const std::vector<std::uint8_t>& input,
                     std::size_t offset = 0) {
  const std::vector<std::uint8_t> expected = convert_byte_by_byte(input).output;
  const auto mark = std::find(input.begin(), input.end(), end_of_file_mark);
  const auto expected_consumed = static_cast<std::size_t>(mark - input.begin());
  const auto expected_commas = static_cast<std::uint64_t>(std::count(input.begin(), mark, comma));

  std::vector<std::uint8_t> held(offset + input.size());
  std::copy(input.begin(), input.end(), held.begin() + static_cast<std::ptrdiff_t>(offset));
  const std::span<const std::uint8_t> in = std::span<const std::uint8_t>(held).subspan(offset);
  const std::size_t allowed = 2 * input.size() + convert_slack;
  std::vector<std::uint8_t> out(offset + allowed + 16, guard);
  std::uint8_t* const start = out.data() + offset;

  const Converted done = kernel(in, start);

  ASSERT_EQ(done.produced, expected.size());
  EXPECT_EQ(done.consumed, expected_consumed);
  EXPECT_EQ(done.reached_end_mark, mark != input.end());
  EXPECT_EQ(done.commas, expected_commas);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), start)) << "converted bytes differ";
  EXPECT_TRUE(std::all_of(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(offset),
                          [](std::uint8_t b) { return b == guard; }))
      << "written before the output";
  EXPECT_TRUE(std::all_of(start + allowed, out.data() + out.size(), [](std::uint8_t b) {
    return b == guard;
  })) << "written past the slack";
}

class EveryKernel : public ::testing::TestWithParam<std::string_view> {
 protected:
  void SetUp() override {
    const auto compiled = compiled_convert_kernels();
    const auto held = std::ranges::find(compiled, GetParam(), &ConvertKernel::name);
    if (held == compiled.end()) GTEST_SKIP() << "this build holds no " << GetParam() << " kernel";
    const CpuFeatures lacking = held->required & ~processor_features();
    if (lacking != 0) {
      GTEST_SKIP() << GetParam() << " is not executed here: this processor lacks "
                   << feature_names(lacking);
    }
    kernel_ = held->convert;
  }

  KernelConvert kernel() const { return kernel_; }
  // A seed of its own for each kernel, the same from run to run.
  std::uint64_t seed() const { return std::hash<std::string_view>{}(GetParam()) % 10007; }

 private:
  KernelConvert kernel_ = nullptr;
};

TEST_P(EveryKernel, ConvertsExactlyAtEveryShortLengthAndDensity) {
  std::mt19937_64 random(seed() * 7919 + 1);
  for (const double share : {0.0, 0.05, 0.3, 0.7, 1.0}) {
    for (std::size_t size = 0; size <= 200; ++size) {
      SCOPED_TRACE(::testing::Message() << "size " << size << ", comma share " << share);
      expect_converts(kernel(), random_bytes(random, size, share), size % 7);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

TEST_P(EveryKernel, ConvertsExactlyOnLargeBlocks) {
  std::mt19937_64 random(seed() * 104729 + 3);
  for (const std::size_t size : {4095u, 65536u, 262144u, 262143u}) {
    for (const double share : {0.0, 0.1, 0.5, 1.0}) {
      SCOPED_TRACE(::testing::Message() << "size " << size << ", comma share " << share);
      expect_converts(kernel(), random_bytes(random, size, share), 3);
    }
  }
}

TEST_P(EveryKernel, HandlesCommaRunsAtChunkEdges) {
  // Commas packed at the ends of 16- and 32-byte chunks push the stores
  // furthest past the chunk.
  for (std::size_t size = 64; size <= 160; size += 1) {
    std::vector<std::uint8_t> input(size, 'x');
    for (std::size_t i = 0; i < size; ++i) {
      if (i % 16 >= 12 || i % 32 == 31) input[i] = comma;
    }
    SCOPED_TRACE(::testing::Message() << "size " << size);
    expect_converts(kernel(), input);
  }
}

TEST_P(EveryKernel, StopsAtTheFirstEndOfFileMarkWhereverItFalls) {
  std::mt19937_64 random(seed() * 31 + 5);
  const std::vector<std::uint8_t> text = random_bytes(random, 300, 0.15);
  for (std::size_t at = 0; at < text.size(); ++at) {
    std::vector<std::uint8_t> input = text;
    input[at] = end_of_file_mark;
    if (at + 40 < input.size()) input[at + 40] = end_of_file_mark;  // only the first counts
    SCOPED_TRACE(::testing::Message() << "mark at " << at);
    expect_converts(kernel(), input, at % 5);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(ByName, EveryKernel, ::testing::ValuesIn(kernel_names),
                         [](const auto& name) { return std::string(name.param); });

TEST(KernelChoice, HoldsNoKernelThatGoesUntested) {
  for (const ConvertKernel& kernel : compiled_convert_kernels()) {
    EXPECT_NE(std::ranges::find(kernel_names, kernel.name), std::end(kernel_names)) << kernel.name;
  }
}

// Processors made up for the choice of kernels, with what each runs as a
// 64-bit x86 build holds every kernel. A 32-bit one has no AVX-512 kernel,
// its 64-bit bit deposit being out of reach, and other processors have
// only the bytewise one.
struct MadeUpProcessor {
  const char* has;
  CpuFeatures features;
  std::vector<std::string_view> runs;
};

// Every bit set is a processor with everything; the others leave out a set
// a kernel needs, so that what each kernel requires is held to this table,
// not read back from the list that declares it.
constexpr CpuFeatures every_feature = ~CpuFeatures{0};

const MadeUpProcessor made_up_processors[] = {
    {"nothing", 0, {"bytewise"}},
    {"SSE2", cpu::sse2, {"bytewise", "sse2"}},
    {"AVX2 without BMI1", cpu::sse2 | cpu::avx2 | cpu::bmi2 | cpu::popcnt, {"bytewise", "sse2"}},
    {"AVX2 and BMI1", cpu::sse2 | cpu::avx2 | cpu::bmi, {"bytewise", "sse2", "avx2"}},
    {"AVX-512 VBMI2 without BMI2", every_feature & ~cpu::bmi2, {"bytewise", "sse2", "avx2"}},
    {"AVX-512 VBMI2 without AVX-512 VL",
     every_feature & ~cpu::avx512vl,
     {"bytewise", "sse2", "avx2"}},
    {"everything", every_feature, {"bytewise", "sse2", "avx2", "avx512_vbmi2"}},
};

std::vector<std::string_view> runs_in_this_build(std::vector<std::string_view> names) {
#if !defined(__x86_64__)
  std::erase(names, "avx512_vbmi2");
#endif
#if !defined(__x86_64__) && !defined(__i386__)
  names = {"bytewise"};
#endif
  return names;
}

TEST(KernelChoice, GivesEachProcessorTheKernelsItsFeaturesRunAndTheWidestOfThemAsTheBest) {
  for (const MadeUpProcessor& processor : made_up_processors) {
    SCOPED_TRACE(processor.has);
    const std::vector<std::string_view> expected = runs_in_this_build(processor.runs);
    std::vector<std::string_view> names;
    for (const ConvertKernel& kernel : kernels_supported_by(processor.features)) {
      names.push_back(kernel.name);
    }
    EXPECT_EQ(names, expected);
    EXPECT_EQ(best_convert_kernel(processor.features).name, expected.back());
    for (const std::string_view name : kernel_names) {
      const ConvertKernel* found = find_convert_kernel(name, processor.features);
      if (std::find(expected.begin(), expected.end(), name) == expected.end()) {
        EXPECT_EQ(found, nullptr) << name;
      } else {
        ASSERT_NE(found, nullptr) << name;
        EXPECT_EQ(found->name, name);
      }
    }
  }
}

TEST(KernelChoice, FindsNoKernelByANameItDoesNotHave) {
  for (const std::string_view name : {"", "AVX2", "avx2 ", "avx512", "neon"}) {
    EXPECT_EQ(find_convert_kernel(name, every_feature), nullptr) << name;
  }
}

#if defined(__x86_64__)
// Every x86-64 processor has SSE2, so what is read of this one's features
// leaves it more than the bytewise kernel.
TEST(KernelChoice, GivesThisProcessorAVectorKernel) {
  EXPECT_NE(find_convert_kernel("sse2"), nullptr);
  EXPECT_NE(best_convert_kernel().name, "bytewise");
}
#endif

TEST(KernelChoice, TheBestConvertsExactly) {
  std::mt19937_64 random(11);
  const std::vector<std::uint8_t> input = random_bytes(random, 100000, 0.12);
  expect_converts(best_convert_kernel().convert, input);
}

// What the run's ledger counts of the one block `in` once the sink has taken
// `accepted` of its converted bytes: as the writer goes, or once the host has
// refused the next one.
Counts counted_after(std::span<const std::uint8_t> in, std::size_t accepted, bool refused) {
  CommaLedger ledger;
  const auto converted = convert_byte_by_byte(in);
  ledger.record(in, converted.output.size(), converted.commas);
  return ledger.accepted({.handed = 1, .written = 0, .bytes = accepted, .refused = refused});
}

Counts refused_after(std::span<const std::uint8_t> in, std::size_t accepted) {
  return counted_after(in, accepted, true);
}

// A failed write leaves `accepted` converted bytes; the commas whose line
// break had begun, and the characters out, are exactly those the
// byte-by-byte run counted before the disk refused.
TEST(RefusedWrite, CountsWhatTheByteByByteRunCountedAtEveryCut) {
  std::mt19937_64 random(5);
  for (int trial = 0; trial < 40; ++trial) {
    const auto size = static_cast<std::size_t>(trial * 3);
    std::vector<std::uint8_t> input = random_bytes(random, size, trial % 2 ? 0.5 : 0.2);
    std::replace(input.begin(), input.end(), std::uint8_t{0x1A}, std::uint8_t{'x'});
    const std::size_t produced = convert_byte_by_byte(input).output.size();
    for (std::size_t accepted = 0; accepted <= produced; ++accepted) {
      const auto reference = convert_byte_by_byte(input, accepted);
      const Counts counted = refused_after(input, accepted);
      ASSERT_EQ(counted.commas, reference.commas) << "trial " << trial << ", accepted " << accepted;
      ASSERT_EQ(counted.characters, reference.characters)
          << "trial " << trial << ", accepted " << accepted;
    }
  }
}

TEST(RefusedWrite, CountsTheCommaWhoseLineBreakWasCut) {
  const std::vector<std::uint8_t> input{'a', ',', ',', 'b'};  // a CR LF CR LF b
  EXPECT_EQ(refused_after(input, 0).commas, 0u);
  EXPECT_EQ(refused_after(input, 1).commas, 1u);  // its CR refused
  EXPECT_EQ(refused_after(input, 2).commas, 1u);  // its LF refused
  EXPECT_EQ(refused_after(input, 3).commas, 2u);
  EXPECT_EQ(refused_after(input, 5).commas, 2u);
  EXPECT_EQ(refused_after({}, 0).commas, 0u);
}

// As the writer goes, a slow output takes a block in pieces; a comma counts
// once its CR is out, so the title never shows a comma the output lacks.
TEST(WriterMidBlock, CountsACommaOnceItsCarriageReturnIsOut) {
  const std::vector<std::uint8_t> input{'a', ',', ',', 'b'};  // a CR LF CR LF b
  const std::uint64_t commas[] = {0, 0, 1, 1, 2, 2, 2};
  const std::uint64_t characters[] = {0, 1, 1, 1, 1, 1, 2};
  for (std::size_t accepted = 0; accepted < std::size(commas); ++accepted) {
    const Counts counted = counted_after(input, accepted, false);
    EXPECT_EQ(counted.commas, commas[accepted]) << "accepted " << accepted;
    EXPECT_EQ(counted.characters, characters[accepted]) << "accepted " << accepted;
  }
}

}  // namespace
}  // namespace comma2crlf
