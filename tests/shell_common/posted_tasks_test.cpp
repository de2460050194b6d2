// The queue through which a run's thread reaches the Win32 window: a word
// to the window only when it has none on its way, a word that did not get
// through said again, and nothing queued or said once the window is going.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "posted_tasks.h"

namespace comma2crlf {
namespace {

// A window's message queue as the queue's wake-up meets it: each word
// counted, refused while it is full.
struct Waker {
  int words = 0;
  bool full = false;

  bool wake() {
    if (full) return false;
    ++words;
    return true;
  }
};

TEST(PostedTasks, WakesOnceForTasksQueuedBehindTheFirstAndAgainOnceServed) {
  Waker waker;
  PostedTasks tasks([&] { return waker.wake(); });
  std::vector<int> ran;

  tasks.push([&] { ran.push_back(1); });
  tasks.push([&] { ran.push_back(2); });
  EXPECT_EQ(waker.words, 1);
  tasks.run_all();
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));

  // A task that posts while it runs is run by the same serving.
  tasks.push([&] {
    ran.push_back(3);
    tasks.push([&] { ran.push_back(4); });
  });
  EXPECT_EQ(waker.words, 2);
  tasks.run_all();
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(waker.words, 2);
}

TEST(PostedTasks, WakeThatDidNotGetThroughIsSaidAgainWithTheNextTask) {
  Waker waker;
  PostedTasks tasks([&] { return waker.wake(); });
  std::string ran;

  waker.full = true;
  tasks.push([&] { ran += "a"; });
  EXPECT_EQ(waker.words, 0);
  waker.full = false;
  tasks.push([&] { ran += "b"; });
  EXPECT_EQ(waker.words, 1) << "the window would never hear of its tasks";
  tasks.run_all();
  EXPECT_EQ(ran, "ab");
}

TEST(PostedTasks, ClosedQueueForgetsItsTasksAndTakesNoMore) {
  Waker waker;
  PostedTasks tasks([&] { return waker.wake(); });
  int ran = 0;

  tasks.push([&] { ++ran; });
  tasks.close();
  tasks.push([&] { ++ran; });
  tasks.run_all();
  EXPECT_EQ(ran, 0);
  EXPECT_EQ(waker.words, 1) << "a word for a window that is going";
}

}  // namespace
}  // namespace comma2crlf
