#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

namespace comma2crlf::test_support {

// Code the event loop returns when nothing ended it in time.
inline constexpr int loop_timed_out = 99;

// Runs the application's event loop, doing `first` from inside it, until
// something ends the loop or `limit` has passed. Returns the loop's exit code.
inline int run_event_loop(const std::function<void()>& first,
                          std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  // Requests left over from earlier tests (a quit after a window closed)
  // must not end this loop.
  QCoreApplication::sendPostedEvents();
  QTimer::singleShot(0, first);
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(loop_timed_out); });
  watchdog.start(limit);
  return QApplication::exec();
}

// Waits from inside a modal loop for the next message box to be shown and
// hands it to `answer`, which must dismiss it. Gives up with a test failure
// after `limit`.
class NextBoxAnswer {
 public:
  explicit NextBoxAnswer(std::function<void(QMessageBox&)> answer,
                         std::chrono::milliseconds limit = std::chrono::seconds(20))
      : answer_(std::move(answer)), deadline_(std::chrono::steady_clock::now() + limit) {
    QObject::connect(&poll_, &QTimer::timeout, [this] { look(); });
    poll_.start(10);
  }

  bool answered() const noexcept { return answered_; }

 private:
  void look() {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        box && box->isVisible()) {
      poll_.stop();
      answered_ = true;
      answer_(*box);
    } else if (std::chrono::steady_clock::now() > deadline_) {
      poll_.stop();
      ADD_FAILURE() << "no message box was shown";
    }
  }

  std::function<void(QMessageBox&)> answer_;
  std::chrono::steady_clock::time_point deadline_;
  QTimer poll_;
  bool answered_ = false;
};

}  // namespace comma2crlf::test_support
