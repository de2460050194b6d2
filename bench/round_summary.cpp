#include "round_summary.h"

#include <algorithm>
#include <cstdio>
#include <functional>

namespace comma2crlf::bench {
namespace {

struct Spread {
  double min = 0;
  double median = 0;
};

Spread spread_of(const std::vector<Round>& rounds,
                 const std::function<double(const Round&)>& ratio) {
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

std::string summary_lines(std::string_view kind, const std::vector<Round>& rounds,
                          const Targets& targets) {
  if (rounds.empty()) return std::string(kind) + ": no rounds";
  const Spread slowdown =
      spread_of(rounds, [](const Round& r) { return r.convert.seconds / r.dd.seconds; });
  const Spread speedup =
      spread_of(rounds, [](const Round& r) { return r.sed.seconds / r.convert.seconds; });
  const Spread cpu_slowdown =
      spread_of(rounds, [](const Round& r) { return r.convert.cpu_seconds / r.dd.cpu_seconds; });
  const Spread cpu_speedup =
      spread_of(rounds, [](const Round& r) { return r.sed.cpu_seconds / r.convert.cpu_seconds; });
  double peak = 0;
  for (const Round& round : rounds) peak = std::max(peak, round.convert_peak_rss_mib);
  char floor[80] = "";
  if (std::all_of(rounds.begin(), rounds.end(),
                  [](const Round& r) { return r.flush_seconds > 0; })) {
    const Spread over_floor =
        spread_of(rounds, [](const Round& r) { return r.convert.seconds / r.flush_seconds; });
    std::snprintf(floor, sizeof floor, "convert/flush min %.2f median %.2f; ", over_floor.min,
                  over_floor.median);
  }

  char lines[700];
  std::snprintf(lines, sizeof lines,
                "%.*s: convert/dd min %.2f median %.2f (target <= %.2f, %s); %s"
                "sed/convert min %.1f median %.1f (target >= %.0f, %s); "
                "peak RSS %.1f MiB (target < %.0f MiB, %s)\n"
                "%*s  CPU time: convert/dd min %.2f median %.2f; sed/convert min %.1f median %.1f",
                static_cast<int>(kind.size()), kind.data(), slowdown.min, slowdown.median,
                targets.max_convert_per_dd, verdict(slowdown.median <= targets.max_convert_per_dd),
                floor, speedup.min, speedup.median, targets.min_sed_per_convert,
                verdict(speedup.median >= targets.min_sed_per_convert), peak,
                targets.max_peak_rss_mib, verdict(peak < targets.max_peak_rss_mib),
                static_cast<int>(kind.size()), "", cpu_slowdown.min, cpu_slowdown.median,
                cpu_speedup.min, cpu_speedup.median);
  return lines;
}

}  // namespace comma2crlf::bench
