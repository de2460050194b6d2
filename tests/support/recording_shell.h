#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "shell_services.h"
#include "texts.h"

namespace comma2crlf::testing {

// Thrown by RecordingShell::end_program, so a test sees the end of the
// program as the end of run().
struct ProgramEnded {};

// A shell that remembers what the run showed, in order.
class RecordingShell : public ShellServices {
 public:
  void set_title(const std::string& text) override { titles.push_back(text); }
  void show_confirmation(const std::string& text) override { confirmations.push_back(text); }
  [[noreturn]] void end_program() override {
    ++ends;
    throw ProgramEnded{};
  }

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
    ends = 0;
  }

  std::vector<std::string> titles;
  std::vector<std::string> confirmations;
  int ends = 0;
};

}  // namespace comma2crlf::testing
