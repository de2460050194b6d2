#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>

#include "mutex.h"

namespace comma2crlf {

// Tasks posted from any thread, run in the order they were posted by the one
// thread that serves them: the Win32 window's queue behind its private
// message, and the window's thread as the tests play it.
class PostedTasks {
 public:
  // `wake` tells whoever serves the queue that it has tasks, and says
  // whether the word got through (a Win32 message queue may be full). It is
  // called with the queue's lock held, so close() cannot come between the
  // call and the window it wakes: it must not wait, nor post here.
  explicit PostedTasks(std::function<bool()> wake = {}) : wake_(std::move(wake)) {}

  // Queues `task`, unless the queue is closed, and wakes the server unless a
  // wake-up is already on its way: tasks queued behind it are run by the
  // same wake-up, since run_all() runs until the queue is empty.
  void push(std::function<void()> task) EXCLUDES(mutex_);

  // Runs the queued tasks, those posted meanwhile too, until none is left.
  // The lock is not held while a task runs: a task may post, or show a box
  // whose own loop serves the queue again.
  void run_all() EXCLUDES(mutex_);

  // Waits at most `patience` for a task to be queued; true once one is.
  bool wait_for_task(std::chrono::milliseconds patience) EXCLUDES(mutex_);

  // Forgets every task queued and every task posted from now on: the window
  // they were for is going. Once it returns, `wake` is never called again.
  void close() EXCLUDES(mutex_);

 private:
  const std::function<bool()> wake_;
  Mutex mutex_;
  CondVar queued_;
  std::deque<std::function<void()>> tasks_ GUARDED_BY(mutex_);
  // A wake-up got through and run_all() has not yet found the queue empty.
  bool woken_ GUARDED_BY(mutex_) = false;
  bool closed_ GUARDED_BY(mutex_) = false;
};

}  // namespace comma2crlf
