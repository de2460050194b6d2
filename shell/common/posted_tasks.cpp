#include "posted_tasks.h"

#include <utility>

namespace comma2crlf {

void PostedTasks::push(std::function<void()> task) {
  MutexLock lock(mutex_);
  // The window it was for is going: the task is destroyed unrun.
  if (closed_) return;
  tasks_.push_back(std::move(task));
  queued_.notify_one();
  // A wake-up that did not get through is tried again with the next task.
  if (!woken_ && wake_) woken_ = wake_();
}

void PostedTasks::run_all() {
  for (;;) {
    std::function<void()> task;
    {
      MutexLock lock(mutex_);
      if (tasks_.empty()) {
        woken_ = false;
        return;
      }
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

bool PostedTasks::wait_for_task(std::chrono::milliseconds patience) {
  const auto deadline = CondVar::Clock::now() + patience;
  MutexLock lock(mutex_);
  while (tasks_.empty()) {
    if (!queued_.wait_until(mutex_, deadline)) return !tasks_.empty();
  }
  return true;
}

void PostedTasks::close() {
  std::deque<std::function<void()>> dropped;
  {
    MutexLock lock(mutex_);
    closed_ = true;
    dropped.swap(tasks_);
  }
  // Destroyed without the lock, like any task that has run.
}

}  // namespace comma2crlf
