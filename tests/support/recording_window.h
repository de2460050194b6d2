#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "texts.h"
#include "window_binding.h"

namespace comma2crlf::test_support {

// A window that remembers what it was made to show, in order.
class RecordingWindow : public WindowBinding {
 public:
  void set_title(const std::string& text) override { titles.push_back(text); }
  void show_confirmation(const std::string& text) override { confirmations.push_back(text); }
  void show_failure(const std::string& text) override { failures.push_back(text); }
  void end_program() override { ++ends; }
  void show_desktop_progress(const DesktopProgress& shown) override { desktop.push_back(shown); }

  // The comma counts the titles showed, in order.
  std::vector<std::uint64_t> title_counts() const {
    std::vector<std::uint64_t> counts;
    for (const std::string& title : titles) {
      if (title.rfind(texts::comma_count, 0) != 0) throw std::logic_error("not a count: " + title);
      counts.push_back(std::stoull(title.substr(texts::comma_count.size())));
    }
    return counts;
  }

  void forget() {
    titles.clear();
    confirmations.clear();
    failures.clear();
    desktop.clear();
  }

  std::vector<std::string> titles;
  std::vector<std::string> confirmations;
  std::vector<std::string> failures;
  std::vector<DesktopProgress> desktop;
  int ends = 0;
};

}  // namespace comma2crlf::test_support
