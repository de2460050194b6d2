#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>

#include "recording_window.h"
#include "texts.h"

namespace comma2crlf::testing {

// The titles of one run: each shows a new, higher count, and the last is
// the count the byte-by-byte run would show at the point the run ended. A
// run that counted no comma shows no title at all.
inline void expect_titles_end_at(const RecordingWindow& window, std::uint64_t count) {
  if (count == 0) {
    EXPECT_TRUE(window.titles.empty()) << "first title: " << window.titles.front();
    return;
  }
  ASSERT_FALSE(window.titles.empty());
  EXPECT_EQ(window.titles.back(), texts::title(count));
  const auto counts = window.title_counts();
  EXPECT_EQ(std::adjacent_find(counts.begin(), counts.end(), std::greater_equal<>()), counts.end())
      << "a title repeated or went back";
}

}  // namespace comma2crlf::testing
