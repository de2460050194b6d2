/*
 * Sorts the calls it receives into one list per kind, which a test reads directly. Order is kept
 * within a list, but not between a title and a confirmation.
 */
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "shell_services.h"
#include "texts.h"

namespace comma2crlf::testing {

// A shell that remembers what the run showed, in order.
class RecordingShell : public ShellServices {
 public:
  void set_title(const std::string& text) override { titles.push_back(text); }
  void show_confirmation(const std::string& text) override { confirmations.push_back(text); }
  void show_progress(const InputProgress& told) override { progress.push_back(told); }

  // The comma counts the titles showed, in order.
  std::vector<std::uint64_t> title_counts() const {
    std::vector<std::uint64_t> counts;
    for (const std::string& title : titles) {
      // Searching backwards from position 0 can match at the start alone, so this is a prefix
      // test; what follows the prefix is parsed as the count.
      if (title.rfind(texts::comma_count, 0) != 0) throw std::logic_error("not a count: " + title);
      counts.push_back(std::stoull(title.substr(texts::comma_count.size())));
    }
    return counts;
  }

  void forget() {
    titles.clear();
    confirmations.clear();
    progress.clear();
  }

  std::vector<std::string> titles;
  std::vector<std::string> confirmations;
  std::vector<InputProgress> progress;
};

}  // namespace comma2crlf::testing
