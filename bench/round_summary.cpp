/*
 * Turns the timed rounds of one input kind into the lines of text printed after a benchmark run.
 * Each ratio is formed inside its own round and only then reduced to a minimum and a median, so a
 * slow spell that hits a whole round largely cancels out. The medians and the peak memory are
 * compared with fixed targets, and the verdicts are only printed: nothing is returned to the
 * caller.
 */
#include "round_summary.h"

#include <algorithm>
#include <cstdio>

namespace comma2crlf::bench {
namespace {

// With the writing on a thread of its own, the conversion is to keep up
// with a copy on every kind of input, although it writes up to a quarter
// more bytes than it reads.
constexpr double max_convert_per_dd = 1.0;
constexpr double min_sed_per_convert = 10;
constexpr double max_peak_rss_mib = 16;

struct Spread {
  double min = 0;
  double median = 0;
};

// Needs at least one round, since front() and the middle element are read unchecked;
// print_summary() skips kinds without any. Seven rounds give values[3] as the median, six the mean
// of values[2] and values[3].
Spread spread_of(const std::vector<Round>& rounds, double (*ratio)(const Round&)) {
  std::vector<double> values;
  for (const Round& round : rounds) values.push_back(ratio(round));
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  const double median =
      values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
  return {values.front(), median};
}

const char* verdict(bool met) { return met ? "met" : "MISSED"; }

}  // namespace

void print_summary_lines(std::string_view kind, const std::vector<Round>& rounds) {
  const Spread slowdown =
      spread_of(rounds, [](const Round& r) { return r.convert.seconds / r.dd.seconds; });
  const Spread speedup =
      spread_of(rounds, [](const Round& r) { return r.sed.seconds / r.convert.seconds; });
  const Spread cpu_slowdown =
      spread_of(rounds, [](const Round& r) { return r.convert.cpu_seconds / r.dd.cpu_seconds; });
  const Spread cpu_speedup =
      spread_of(rounds, [](const Round& r) { return r.sed.cpu_seconds / r.convert.cpu_seconds; });
  // The highest peak counts, not a median, so a single round at 16 MiB or more misses the target.
  double peak = 0;
  for (const Round& round : rounds) peak = std::max(peak, round.convert.peak_rss_mib);

  const int width = static_cast<int>(kind.size());
  // The verdict uses the unrounded median: 1.004 prints as 1.00 and is still MISSED. The precision
  // argument bounds the name, as a string_view need not end in a null.
  std::printf("%.*s: convert/dd min %.2f median %.2f (target <= %.2f, %s); ", width, kind.data(),
              slowdown.min, slowdown.median, max_convert_per_dd,
              verdict(slowdown.median <= max_convert_per_dd));
  // With --page-cache no flush is timed, and a zero here would be a divisor.
  if (std::all_of(rounds.begin(), rounds.end(),
                  [](const Round& r) { return r.flush_seconds > 0; })) {
    const Spread over_floor =
        spread_of(rounds, [](const Round& r) { return r.convert.seconds / r.flush_seconds; });
    std::printf("convert/flush min %.2f median %.2f; ", over_floor.min, over_floor.median);
  }
  std::printf(
      "sed/convert min %.1f median %.1f (target >= %.0f, %s); "
      "peak RSS %.1f MiB (target < %.0f MiB, %s)\n"
      "%*s  CPU time: convert/dd min %.2f median %.2f; sed/convert min %.1f median %.1f\n",
      speedup.min, speedup.median, min_sed_per_convert,
      verdict(speedup.median >= min_sed_per_convert), peak, max_peak_rss_mib,
      verdict(peak < max_peak_rss_mib), width, "", cpu_slowdown.min, cpu_slowdown.median,
      cpu_speedup.min, cpu_speedup.median);
  // These are medians of the times themselves, so dividing two of them need not give the median
  // ratio printed above.
  const auto ms = [&](double (*seconds)(const Round&)) {
    return 1000 * spread_of(rounds, seconds).median;
  };
  std::printf("%*s  median ms, wall/CPU: convert %.0f/%.0f, dd %.0f/%.0f, sed %.0f/%.0f", width, "",
              ms([](const Round& r) { return r.convert.seconds; }),
              ms([](const Round& r) { return r.convert.cpu_seconds; }),
              ms([](const Round& r) { return r.dd.seconds; }),
              ms([](const Round& r) { return r.dd.cpu_seconds; }),
              ms([](const Round& r) { return r.sed.seconds; }),
              ms([](const Round& r) { return r.sed.cpu_seconds; }));
  if (rounds.front().flush_seconds > 0) {
    std::printf(", the disk alone %.0f", ms([](const Round& r) { return r.flush_seconds; }));
  }
  std::printf("\n");
}

}  // namespace comma2crlf::bench
