// What the window shows on its taskbar button, through the seam of the
// taskbar's calls: nothing before the taskbar has made the button, then a
// run's share, red while its failure box is up, nothing at its end. The run
// is real, its input in pieces on a clock the test moves; the boxes are
// answered from another thread, as a user would.

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "main_window.h"
#include "support/fake_clock.h"
#include "support/faulty_file_system.h"
#include "support/no_block_memory.h"
#include "support/scratch_directory.h"
#include "taskbar_button.h"

namespace comma2crlf::win32 {
namespace {

using namespace std::chrono_literals;
using test_support::FakeClock;
using test_support::FaultyFileSystem;
using test_support::NoMemoryForBlocks;
using test_support::ScratchDirectory;

// One call on a taskbar: "state" or "value", from which connection (1 for
// the first), with its arguments.
struct Call {
  int connection = 0;
  std::string what;
  HWND window = nullptr;
  TBPFLAG state = TBPF_NOPROGRESS;
  ULONGLONG completed = 0;
  ULONGLONG total = 0;
};

// A box the window showed: its text, and how many calls the taskbar had
// had by then.
struct Box {
  std::wstring text;
  std::size_t calls_before = 0;
};

// What the taskbar and the user saw, from both threads.
struct Seen {
  std::mutex lock;
  int connections = 0;
  std::vector<Call> calls;
  std::vector<Box> boxes;

  std::vector<Call> calls_now() {
    const std::lock_guard<std::mutex> hold(lock);
    return calls;
  }
};

class RecordingTaskbar final : public TaskbarList {
 public:
  RecordingTaskbar(Seen& seen, int connection) : seen_(seen), connection_(connection) {}
  void set_progress_state(HWND window, TBPFLAG state) override {
    record({connection_, "state", window, state, 0, 0});
  }
  void set_progress_value(HWND window, ULONGLONG completed, ULONGLONG total) override {
    record({connection_, "value", window, TBPF_NOPROGRESS, completed, total});
  }

 private:
  void record(const Call& call) {
    const std::lock_guard<std::mutex> hold(seen_.lock);
    seen_.calls.push_back(call);
  }
  Seen& seen_;
  int connection_;
};

TaskbarConnection recording_taskbar(Seen& seen) {
  return [&seen]() -> std::unique_ptr<TaskbarList> {
    const std::lock_guard<std::mutex> hold(seen.lock);
    return std::make_unique<RecordingTaskbar>(seen, ++seen.connections);
  };
}

BOOL CALLBACK note_box(HWND window, LPARAM found) {
  wchar_t name[16] = {};
  GetClassNameW(window, name, 16);
  if (std::wstring(name) == L"#32770" && IsWindowVisible(window)) {
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
  }
  return TRUE;
}

// Answers every box the window's thread shows, from a thread of its own,
// until it is destroyed: notes the box, does `while_shown`, and presses the
// box's one button. Gives up on a box after 20 s.
class BoxAnswerer {
 public:
  BoxAnswerer(Seen& seen, std::function<void()> while_shown = {})
      : seen_(seen), while_shown_(std::move(while_shown)), window_thread_(GetCurrentThreadId()) {
    thread_ = std::thread([this] { answer(); });
  }
  ~BoxAnswerer() {
    stop_ = true;
    thread_.join();
  }
  BoxAnswerer(const BoxAnswerer&) = delete;
  BoxAnswerer& operator=(const BoxAnswerer&) = delete;

 private:
  void answer() {
    while (!stop_) {
      HWND box = nullptr;
      EnumThreadWindows(window_thread_, note_box, reinterpret_cast<LPARAM>(&box));
      if (!box) {
        std::this_thread::sleep_for(5ms);
        continue;
      }
      wchar_t text[256] = {};
      GetDlgItemTextW(box, 0xFFFF, text, 256);  // the box's message
      {
        const std::lock_guard<std::mutex> hold(seen_.lock);
        seen_.boxes.push_back({text, seen_.calls.size()});
      }
      if (while_shown_) while_shown_();
      PostMessageW(box, WM_COMMAND, IDOK, 0);
      const auto deadline = std::chrono::steady_clock::now() + 20s;
      while (IsWindow(box) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
      }
    }
  }

  Seen& seen_;
  std::function<void()> while_shown_;
  DWORD window_thread_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The quit message a destroyed window leaves behind would close the next
// test's first box at once.
struct QuitMessageDrain {
  ~QuitMessageDrain() {
    MSG message;
    while (PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
  }
};

class WindowOnTheTaskbar : public ::testing::Test {
 protected:
  WindowOnTheTaskbar() {
    files.clock = &clock;
    // 1000 bytes a read, 40 ms each: the run reports every third read.
    files.read_script.assign(1000, {1000, 0});
    files.read_time = 40ms;
    std::string input;
    for (int i = 0; input.size() < 20'000; ++i) input += std::to_string(i % 10) + ",";
    folder.write("curve.txt", input);
  }

  void SetUp() override {
    // Wine makes no window without a display: the Windows end-to-end test
    // runs these on its desktop.
    if (!window) GTEST_SKIP() << "no display to make a window on";
  }

  // A form of its own for one test; the quit message its predecessor left
  // goes with it.
  void replace_form(TaskbarConnection taskbar) {
    form = std::make_unique<TForm1>(GetModuleHandleW(nullptr), files, std::move(taskbar),
                                    clock.as_clock());
    QuitMessageDrain{};
  }

  void announce_button() { SendMessageW(form->handle(), TaskbarButton::created_message(), 0, 0); }

  // Presses Start and serves the window's messages, as the program's loop
  // does, until the run and its last box are over: the run goes on a thread
  // of its own and reaches the window only through them.
  void click_start() {
    const HWND button = GetWindow(form->handle(), GW_CHILD);
    SendMessageW(form->handle(), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED),
                 reinterpret_cast<LPARAM>(button));
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (form->running()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      ASSERT_GT(left.count(), 0) << "the run did not end within 60 s";
      MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(left.count()), QS_ALLINPUT,
                                  MWMO_INPUTAVAILABLE);
      MSG message;
      // A program that ended posts its quit message once the run is over:
      // it is left for QuitMessageDrain.
      while (form->running() && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        DispatchMessageW(&message);
      }
    }
  }

  // Every call is on the form's button, and of the connection given.
  void expect_on_the_form(const std::vector<Call>& calls, int connection) {
    for (const Call& call : calls) {
      EXPECT_EQ(call.window, window);
      EXPECT_EQ(call.connection, connection);
    }
  }

  // The calls of a run that goes: values only, each of the whole bar's
  // steps, rising, below the whole; at least two of them.
  static void expect_rising_values(const std::vector<Call>& calls) {
    ASSERT_GE(calls.size(), 2u) << "a run of many tenths of a second showed no share";
    for (std::size_t i = 0; i < calls.size(); ++i) {
      EXPECT_EQ(calls[i].what, "value");
      EXPECT_EQ(calls[i].total, 10'000u);
      EXPECT_LT(calls[i].completed, calls[i].total);
      if (i > 0) {
        EXPECT_GT(calls[i].completed, calls[i - 1].completed);
      }
    }
  }

  // The calls from `first` up to the first that is not a value.
  static std::vector<Call> values_from(const std::vector<Call>& calls, std::size_t first) {
    std::vector<Call> values;
    for (std::size_t i = first; i < calls.size() && calls[i].what == "value"; ++i) {
      values.push_back(calls[i]);
    }
    return values;
  }

  static void expect_state(const Call& call, TBPFLAG state) {
    EXPECT_EQ(call.what, "state");
    EXPECT_EQ(call.state, state);
  }

  QuitMessageDrain drain;
  ScratchDirectory folder;
  FakeClock clock;
  std::unique_ptr<FileSystem> real = make_host_file_system();
  FaultyFileSystem files{*real};
  Seen seen;
  std::unique_ptr<TForm1> form = std::make_unique<TForm1>(
      GetModuleHandleW(nullptr), files, recording_taskbar(seen), clock.as_clock());
  HWND window = form->handle();
};

TEST_F(WindowOnTheTaskbar, NothingGoesToTheTaskbarBeforeItHasMadeTheButton) {
  {
    BoxAnswerer user(seen);
    click_start();
  }

  ASSERT_EQ(seen.boxes.size(), 1u);
  EXPECT_EQ(seen.boxes[0].text.rfind(L"Hotovo!!", 0), 0u);
  EXPECT_EQ(form->handle(), nullptr) << "the program did not end";
  EXPECT_EQ(seen.connections, 0);
  EXPECT_TRUE(seen.calls.empty());
}

TEST_F(WindowOnTheTaskbar, RunShowsItsShareThenNothingBeforeItsSummary) {
  announce_button();
  EXPECT_EQ(seen.connections, 1);
  EXPECT_TRUE(seen.calls.empty()) << "nothing to show before a run";
  {
    BoxAnswerer user(seen);
    click_start();
  }

  const auto calls = seen.calls_now();
  expect_on_the_form(calls, 1);
  const auto values = values_from(calls, 0);
  expect_rising_values(values);
  ASSERT_EQ(calls.size(), values.size() + 1);
  expect_state(calls.back(), TBPF_NOPROGRESS);
  ASSERT_EQ(seen.boxes.size(), 1u);
  EXPECT_EQ(seen.boxes[0].text.rfind(L"Hotovo!!", 0), 0u);
  EXPECT_EQ(seen.boxes[0].calls_before, calls.size()) << "the progress was up with the summary";
  EXPECT_EQ(form->handle(), nullptr) << "the program did not end";
}

TEST_F(WindowOnTheTaskbar, FailureIsRedWhileItsBoxIsUpAndStartAgainStartsFromZero) {
  announce_button();
  // The disk fills with about three quarters of the output written.
  files.output_room = 22'000;
  {
    BoxAnswerer user(seen);
    click_start();
  }

  auto calls = seen.calls_now();
  expect_on_the_form(calls, 1);
  const auto values = values_from(calls, 0);
  expect_rising_values(values);
  ASSERT_EQ(calls.size(), values.size() + 3);
  expect_state(calls[values.size()], TBPF_ERROR);
  EXPECT_EQ(calls[values.size() + 1].what, "value");
  EXPECT_EQ(calls[values.size() + 1].completed, values.back().completed)
      << "the error shows where the run stopped";
  ASSERT_EQ(seen.boxes.size(), 1u);
  EXPECT_EQ(seen.boxes[0].text, L"Disk full.");
  EXPECT_EQ(seen.boxes[0].calls_before, values.size() + 2) << "not red while the box was up";
  expect_state(calls.back(), TBPF_NOPROGRESS);
  ASSERT_NE(form->handle(), nullptr) << "the window stays after a failure";

  files.heal();
  files.read_script.assign(1000, {1000, 0});
  const std::size_t before = calls.size();
  {
    BoxAnswerer user(seen);
    click_start();
  }

  calls = seen.calls_now();
  const auto again = values_from(calls, before);
  expect_rising_values(again);
  EXPECT_LT(again.front().completed, values.back().completed)
      << "the second run went on from the first";
  ASSERT_EQ(calls.size(), before + again.size() + 1);
  expect_state(calls.back(), TBPF_NOPROGRESS);
}

// The run's thread is where the failure is caught: nothing may leave it,
// and the window hears of it as of any other failure.
TEST_F(WindowOnTheTaskbar, RunWithNoMemoryForItsBuffersIsAFailureAndStartRunsAgain) {
  {
    const NoMemoryForBlocks no_memory;
    BoxAnswerer user(seen);
    click_start();
  }

  ASSERT_EQ(seen.boxes.size(), 1u);
  EXPECT_EQ(seen.boxes[0].text, L"I/O error 8.");  // ERROR_NOT_ENOUGH_MEMORY
  ASSERT_NE(form->handle(), nullptr) << "the window stays after a failure";

  {
    BoxAnswerer user(seen);
    click_start();
  }

  ASSERT_EQ(seen.boxes.size(), 2u);
  EXPECT_EQ(seen.boxes[1].text.rfind(L"Hotovo!!", 0), 0u);
  EXPECT_EQ(form->handle(), nullptr) << "the program did not end";
}

TEST_F(WindowOnTheTaskbar, NewButtonAfterExplorerRestartedGetsWhatIsShown) {
  announce_button();
  files.output_room = 22'000;
  {
    // Explorer restarts while the failure box is up, and makes the button
    // anew: the box's modal loop takes the message.
    BoxAnswerer user(seen, [this] { announce_button(); });
    click_start();
  }

  const auto calls = seen.calls_now();
  const auto values = values_from(calls, 0);
  ASSERT_GE(values.size(), 1u);
  ASSERT_EQ(calls.size(), values.size() + 5);
  EXPECT_EQ(seen.connections, 2);
  // The error on the first button, then on the new one, which alone hears
  // of the end.
  expect_state(calls[values.size()], TBPF_ERROR);
  expect_state(calls[values.size() + 2], TBPF_ERROR);
  EXPECT_EQ(calls[values.size() + 2].connection, 2);
  EXPECT_EQ(calls[values.size() + 3].what, "value");
  EXPECT_EQ(calls[values.size() + 3].completed, values.back().completed);
  expect_state(calls.back(), TBPF_NOPROGRESS);
  EXPECT_EQ(calls.back().connection, 2);
}

TEST_F(WindowOnTheTaskbar, ClosingTheWindowTakesItsProgressOff) {
  announce_button();
  form->show_desktop_progress({DesktopProgress::State::share, 5'000});
  form.reset();

  const auto calls = seen.calls_now();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].completed, 5'000u);
  expect_state(calls[1], TBPF_NOPROGRESS);
  EXPECT_EQ(calls[1].window, window);
}

TEST(TaskbarButton, ShowsEachStateWithItsCalls) {
  const HWND window = reinterpret_cast<HWND>(static_cast<INT_PTR>(0x1234));
  using State = DesktopProgress::State;
  const struct {
    const char* name;
    DesktopProgress progress;
    std::vector<std::string> calls;  // "state N" or "value C/T"
  } cases[] = {
      {"none", {State::none, 0}, {"state 0"}},
      {"busy", {State::busy, 0}, {"state 1"}},
      {"a share", {State::share, 2'500}, {"value 2500/10000"}},
      {"the most before the end", {State::share, 9'900}, {"value 9900/10000"}},
      {"error, red before its value", {State::error, 4'000}, {"state 4", "value 4000/10000"}},
      {"error with a full bar", {State::error, 10'000}, {"state 4", "value 10000/10000"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Seen seen;
    TaskbarButton button(recording_taskbar(seen));
    button.show(window, c.progress);
    EXPECT_TRUE(seen.calls.empty()) << "a call before the button exists";
    button.button_created(window);

    std::vector<std::string> shown;
    for (const Call& call : seen.calls) {
      EXPECT_EQ(call.window, window);
      shown.push_back(call.what == "state" ? "state " + std::to_string(call.state)
                                           : "value " + std::to_string(call.completed) + "/" +
                                                 std::to_string(call.total));
    }
    // None is what a new button shows anyway.
    EXPECT_EQ(shown, c.progress.state == State::none ? std::vector<std::string>{} : c.calls);

    seen.calls.clear();
    button.show(window, c.progress);
    shown.clear();
    for (const Call& call : seen.calls) {
      shown.push_back(call.what == "state" ? "state " + std::to_string(call.state)
                                           : "value " + std::to_string(call.completed) + "/" +
                                                 std::to_string(call.total));
    }
    EXPECT_EQ(shown, c.calls);
  }
}

TEST_F(WindowOnTheTaskbar, WithoutTheInterfaceRunsAreAsEver) {
  // Vista: the taskbar makes the button, but has no ITaskbarList3.
  Seen none;
  replace_form([] { return std::unique_ptr<TaskbarList>(); });
  announce_button();
  files.output_room = 22'000;
  {
    BoxAnswerer user(none);
    click_start();
  }
  files.heal();
  files.read_script.assign(1000, {1000, 0});
  {
    BoxAnswerer user(none);
    click_start();
  }

  ASSERT_EQ(none.boxes.size(), 2u);
  EXPECT_EQ(none.boxes[0].text, L"Disk full.");
  EXPECT_EQ(none.boxes[1].text.rfind(L"Hotovo!!", 0), 0u);
  EXPECT_EQ(form->handle(), nullptr);
  EXPECT_EQ(folder.read("curve-out.txt").size(), 30'000u);
}

TEST_F(WindowOnTheTaskbar, WithTheShellsOwnTaskbarRunsAreAsEver) {
  // Whatever this system's taskbar list does with the calls (under Wine:
  // stubs), a run goes as ever.
  Seen boxes;
  replace_form(connect_to_shell_taskbar);
  announce_button();
  {
    BoxAnswerer user(boxes);
    click_start();
  }

  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text.rfind(L"Hotovo!!", 0), 0u);
  EXPECT_EQ(form->handle(), nullptr);
  EXPECT_EQ(folder.read("curve-out.txt").size(), 30'000u);
}

}  // namespace
}  // namespace comma2crlf::win32
