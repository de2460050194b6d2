#pragma once

#include <functional>
#include <utility>
#include <vector>

#include <QString>

#include "message_boxes.h"

namespace comma2crlf::test_support {

// Message boxes that are answered at once and remember what they showed.
// `while_shown` runs while a box would be on the screen, to look at the
// window at that moment.
class AnsweringBoxes final : public qt::MessageBoxes {
 public:
  struct Failure {
    QString caption;
    QString text;
  };

  void confirm(const QString& text) override {
    confirmations.push_back(text);
    if (while_shown) while_shown();
  }
  void show_failure(const QString& caption, const QString& text) override {
    failures.push_back({caption, text});
    if (while_shown) while_shown();
  }

  std::vector<QString> confirmations;
  std::vector<Failure> failures;
  std::function<void()> while_shown;
};

}  // namespace comma2crlf::test_support
