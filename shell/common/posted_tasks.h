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
  // Queues `task`. True when the queue was empty before it: whoever serves
  // the queue must then be woken, once; tasks queued behind it are run by
  // the same wake-up, since run_all() runs until the queue is empty.
  bool push(std::function<void()> task) EXCLUDES(mutex_);

  // Runs the queued tasks, those posted meanwhile too, until none is left.
  // The lock is not held while a task runs: a task may post, or show a box
  // whose own loop serves the queue again.
  void run_all() EXCLUDES(mutex_);

  // Waits at most `patience` for a task to be queued; true once one is.
  bool wait_for_task(std::chrono::milliseconds patience) EXCLUDES(mutex_);

  // Forgets every task queued: the window they were for is gone.
  void drop_all() EXCLUDES(mutex_);

 private:
  Mutex mutex_;
  CondVar queued_;
  std::deque<std::function<void()>> tasks_ GUARDED_BY(mutex_);
};

}  // namespace comma2crlf
