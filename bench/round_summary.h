#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace comma2crlf::bench {

// The commands timed one after another on the same input, so that the
// ratios compare runs that met the same state of the machine.
struct Timing {
  double seconds = 0;      // wall time
  double cpu_seconds = 0;  // user and system time
};

struct Round {
  Timing dd;
  Timing convert;
  Timing sed;
  double convert_peak_rss_mib = 0;
  // The disk alone (disk_floor.h), wall time; 0 where it is not timed.
  double flush_seconds = 0;
};

// What counts as fast enough for one kind of input.
struct Targets {
  double max_convert_per_dd = 0;
  double min_sed_per_convert = 0;
  double max_peak_rss_mib = 0;
};

// Two lines a person reads at a glance: the min and median of the paired
// ratios of wall time and the peak memory, each beside its target and
// whether the median (the peak, for memory) meets it, with the conversion's
// ratio to the disk alone beside dd's when every round timed it; then the
// same ratios of CPU time, which a busy machine disturbs less.
std::string summary_lines(std::string_view kind, const std::vector<Round>& rounds,
                          const Targets& targets);

}  // namespace comma2crlf::bench
