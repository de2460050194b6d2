#pragma once

#include <string_view>
#include <vector>

#include "timed_command.h"

namespace comma2crlf::bench {

// The commands timed one after another on the same input, so that the
// ratios compare runs that met the same state of the machine.
struct Round {
  Timing dd;
  Timing convert;
  Timing sed;
  // The disk alone (disk_floor.h), wall time; 0 where it is not timed.
  double flush_seconds = 0;
};

// Prints two lines a person reads at a glance: the min and median of the
// paired ratios of wall time and the conversion's peak memory, each beside
// its target and whether the median (the peak, for memory) meets it, with
// the conversion's ratio to the disk alone beside dd's when every round
// timed it; then the same ratios of CPU time, which a busy machine disturbs
// less; then each command's median wall and CPU time, the figures a
// stopwatch and `time` give. `rounds` holds at least one.
void print_summary_lines(std::string_view kind, const std::vector<Round>& rounds);

}  // namespace comma2crlf::bench
