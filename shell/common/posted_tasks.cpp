#include "posted_tasks.h"

#include <utility>

namespace comma2crlf {

bool PostedTasks::push(std::function<void()> task) {
  MutexLock lock(mutex_);
  tasks_.push_back(std::move(task));
  queued_.notify_one();
  return tasks_.size() == 1;
}

void PostedTasks::run_all() {
  for (;;) {
    std::function<void()> task;
    {
      MutexLock lock(mutex_);
      if (tasks_.empty()) return;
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

void PostedTasks::drop_all() {
  std::deque<std::function<void()>> dropped;
  {
    MutexLock lock(mutex_);
    dropped.swap(tasks_);
  }
  // Destroyed without the lock: a task's captures may post in their
  // destructors.
}

}  // namespace comma2crlf
