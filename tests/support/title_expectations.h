#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>

#include "recording_shell.h"
#include "texts.h"

namespace comma2crlf::testing {

// The titles of one run: each shows a new, higher count, and the last is
// the count the byte-by-byte run would show at the point the run ended. A
// run that counted no comma shows no title at all.
inline void expect_titles_end_at(const RecordingShell& shell, std::uint64_t count) {
  if (count == 0) {
    EXPECT_TRUE(shell.titles.empty()) << "first title: " << shell.titles.front();
    return;
  }
  ASSERT_FALSE(shell.titles.empty());
  EXPECT_EQ(shell.titles.back(), texts::title(count));
  const auto counts = shell.title_counts();
  EXPECT_EQ(std::adjacent_find(counts.begin(), counts.end(), std::greater_equal<>()), counts.end())
      << "a title repeated or went back";
}

}  // namespace comma2crlf::testing
