#pragma once

#include <string>
#include <vector>

#include "shell_services.h"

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

  std::vector<std::string> titles;
  std::vector<std::string> confirmations;
  int ends = 0;
};

}  // namespace comma2crlf::testing
