// The main window as the user meets it: its layout, and what a click on
// Start leads to, with the message boxes answered by the test. A run goes on
// a thread of its own: each test serves the event loop, as the program does,
// until the run has ended.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "answering_boxes.h"
#include "event_loop.h"
#include "failure_display.h"
#include "file_system.h"
#include "main_window.h"
#include "modal_message_boxes.h"
#include "support/no_block_memory.h"
#include "support/scratch_directory.h"

namespace comma2crlf::test_support {
namespace {

using qt::TForm1;

// The title before a run has counted anything. A missing input and a failed run are both expected
// to leave it showing.
const QString window_caption = QStringLiteral("Konverze čárky na 13+10");

// What the loop returns when a box was shown and the window stayed after it.
constexpr int window_stayed = 7;

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Runs inside the click, while a box would be open. The title and visibility have to be noted
    // here because a finished run has already hidden the window by the time the click returns.
    boxes.while_shown = [this] {
      title_while_box_shown = form->windowTitle();
      visible_while_box_shown = form->isVisible();
    };
    form->show_at_stored_place();
  }

  QPushButton* start() const { return form->findChild<QPushButton*>(QStringLiteral("Button1")); }
  // The click is delivered directly, without an event loop, so the whole run and its boxes are
  // over when this returns and the tests can check results on the next line.
  void click_start() { QTest::mouseClick(start(), Qt::LeftButton); }

  // Does `press` (a click on Start, unless told) from inside the event loop
  // and serves the loop until the run has ended: the program ended (0), or
  // a box was shown and the window stayed after it (window_stayed).
  int serve_a_run(const std::function<void()>& press = {},
                  std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const std::size_t boxes_before = boxes.confirmations.size() + boxes.failures.size();
    QTimer ended;
    // The end of the program closes the window before the loop ends, within
    // the same task as the box: a window still shown after a box stays.
    QObject::connect(&ended, &QTimer::timeout, [&] {
      if (boxes.confirmations.size() + boxes.failures.size() > boxes_before && form->isVisible())
        QCoreApplication::exit(window_stayed);
    });
    return run_event_loop(
        [&] {
          ended.start(1);
          if (press) {
            press();
          } else {
            click_start();
          }
        },
        limit);
  }

  // The one box so far is the failure box with `text`, and the window stays.
  void expect_only_the_failure(const QString& text) {
    ASSERT_EQ(boxes.failures.size(), 1u);
    EXPECT_EQ(boxes.failures[0].caption, "qt_shell_tests");
    EXPECT_EQ(boxes.failures[0].text, text);
    EXPECT_TRUE(boxes.confirmations.empty());
    EXPECT_TRUE(form->isVisible());
  }

  // Start, pressed again after a failure, runs a complete new run of "a,b".
  void expect_a_fresh_run_of_a_comma_b() {
    EXPECT_EQ(serve_a_run(), 0);
    EXPECT_EQ(boxes.failures.size(), 1u);
    EXPECT_EQ(boxes.confirmations,
              std::vector<QString>{QStringLiteral("Hotovo!!\nPočet čárek: 1\nPočet znaků: 2")});
    EXPECT_EQ(folder.read("curve-out.txt"), bytes_of("a\r\nb"));
    EXPECT_FALSE(form->isVisible());
  }

  ScratchDirectory folder;
  AnsweringBoxes boxes;
  std::unique_ptr<FileSystem> files = make_host_file_system();
  std::unique_ptr<TForm1> form = std::make_unique<TForm1>(boxes, *files);
  QString title_while_box_shown;
  bool visible_while_box_shown = false;
};

TEST_F(MainWindowTest, HasItsStoredLayoutWithoutWindowManager) {
  EXPECT_EQ(form->objectName(), "Form1");
  EXPECT_EQ(form->windowTitle(), window_caption);
  // Without a window manager the window's own values are its outer frame's
  // (the offscreen platform pretends a frame of its own around them).
  EXPECT_EQ(form->pos(), QPoint(748, 154));
  EXPECT_EQ(form->size(), QSize(337, 346));
  EXPECT_EQ(form->font().family(), "MS Sans Serif");
  EXPECT_EQ(form->font().pixelSize(), 11);
  EXPECT_EQ(form->palette().color(QPalette::Window), form->palette().color(QPalette::Button));

  QPushButton* const Button1 = start();
  ASSERT_NE(Button1, nullptr);
  // The button is the only widget in the window, at any depth.
  EXPECT_EQ(form->findChildren<QWidget*>(), QList<QWidget*>{Button1});
  EXPECT_EQ(Button1->text(), "Start");
  EXPECT_EQ(Button1->geometry(), QRect(128, 152, 75, 25));
  EXPECT_EQ(Button1->font(), form->font());
  EXPECT_EQ(form->focusWidget(), Button1);
}

TEST_F(MainWindowTest, RunShowsTheCountThenTheSummaryThenEndsTheProgram) {
  folder.write("curve.txt", "1,2,3");
  EXPECT_EQ(serve_a_run(), 0);

  EXPECT_EQ(boxes.confirmations,
            std::vector<QString>{QStringLiteral("Hotovo!!\nPočet čárek: 2\nPočet znaků: 3")});
  EXPECT_EQ(title_while_box_shown, QStringLiteral("Počet čárek: 2"));
  EXPECT_TRUE(visible_while_box_shown);
  EXPECT_TRUE(boxes.failures.empty());
  EXPECT_EQ(folder.read("curve-out.txt"), bytes_of("1\r\n2\r\n3"));
  EXPECT_FALSE(form->isVisible()) << "the program did not end";
}

TEST_F(MainWindowTest, EnterOrSpaceOnTheFocusedStartStartsARun) {
  const std::pair<Qt::Key, const char*> keys[] = {
      {Qt::Key_Return, "Return"}, {Qt::Key_Enter, "Enter"}, {Qt::Key_Space, "Space"}};
  for (const auto& [key, name] : keys) {
    SCOPED_TRACE(name);
    boxes.confirmations.clear();
    form = std::make_unique<TForm1>(boxes, *files);
    form->show_at_stored_place();
    ASSERT_EQ(form->focusWidget(), start());

    EXPECT_EQ(serve_a_run([&] { QTest::keyClick(form->focusWidget(), key); }), 0);

    // The input is missing: the run says so.
    EXPECT_EQ(boxes.confirmations.size(), 1u);
  }
}

TEST_F(MainWindowTest, MissingInputIsReportedAndEndsTheProgramWithoutTouchingTheDisk) {
  EXPECT_EQ(serve_a_run(), 0);

  EXPECT_EQ(
      boxes.confirmations,
      std::vector<QString>{QStringLiteral("Nenalezen vstupní soubor, aplikace bude ukončena!!")});
  EXPECT_EQ(title_while_box_shown, window_caption);
  EXPECT_FALSE(folder.exists("curve-out.txt"));
  EXPECT_FALSE(form->isVisible());
}

TEST_F(MainWindowTest, FailureIsShownAndTheWindowStaysIdleForAFreshRun) {
  folder.write("curve.txt", "a,b");
  std::filesystem::create_directory(folder.path() / "curve-out.txt");  // cannot be created
  EXPECT_EQ(serve_a_run(), window_stayed);

  expect_only_the_failure("File access denied.");
  EXPECT_TRUE(start()->isEnabled());
  EXPECT_EQ(form->windowTitle(), window_caption);

  std::filesystem::remove(folder.path() / "curve-out.txt");
  expect_a_fresh_run_of_a_comma_b();
}

// Caught on the run's thread: nothing may leave a thread, nor a slot.
TEST_F(MainWindowTest, RunWithNoMemoryForItsBuffersIsAFailureAndStartRunsAgain) {
  folder.write("curve.txt", "a,b");
  {
    const NoMemoryForBlocks no_memory;
    EXPECT_EQ(serve_a_run(), window_stayed);
  }

  expect_only_the_failure("I/O error 12.");  // ENOMEM
  expect_a_fresh_run_of_a_comma_b();
}

// curve.txt as a named pipe that the test writes itself, so that the run
// waits for the test, not for the machine: it goes for as long as the test
// keeps the pipe open.
class FedPipe {
 public:
  explicit FedPipe(const char* name) {
    EXPECT_EQ(::mkfifo(name, 0600), 0);
    // Read and write: neither end waits for the other to open.
    fd_ = ::open(name, O_RDWR | O_CLOEXEC);
    EXPECT_GE(fd_, 0);
  }
  ~FedPipe() { close(); }
  FedPipe(const FedPipe&) = delete;
  FedPipe& operator=(const FedPipe&) = delete;

  void feed(const std::string& bytes) {
    EXPECT_EQ(::write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // The end of the input.
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// Counts the paint events a widget gets.
class PaintCount final : public QObject {
 public:
  int count = 0;
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++count;
    return false;
  }
};

// While the run goes the window serves its event loop: a timer set then is
// served, the window repaints, the title follows the input. Start, Space
// and Enter, pressed or queued then, start nothing, and nothing of them is
// left to answer the summary that comes after: the box the user meets waits
// for an answer given while it is shown.
TEST(MainWindowDuringARun, ServesItsEventLoopAndStartsNothingMore) {
  ScratchDirectory folder;
  FedPipe input("curve.txt");
  qt::ModalMessageBoxes boxes;
  const auto files = make_host_file_system();
  TForm1 form(boxes, *files);
  form.show_at_stored_place();
  QPushButton* const Button1 = form.findChild<QPushButton*>(QStringLiteral("Button1"));
  PaintCount paints;
  form.installEventFilter(&paints);

  // The steps the test takes as the run goes, each once the one before it
  // shows; the loop's watchdog is the deadline for all of them.
  bool timer_served = false;
  int paints_before = 0;
  enum class Step { first_count, served, ended } step = Step::first_count;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    switch (step) {
      case Step::first_count:
        if (form.windowTitle() != QStringLiteral("Počet čárek: 1")) return;
        QTimer::singleShot(0, [&] { timer_served = true; });
        paints_before = paints.count;
        form.update();
        QTest::mouseClick(Button1, Qt::LeftButton);
        QTest::keyClick(Button1, Qt::Key_Space);
        QTest::keyClick(Button1, Qt::Key_Return);
        QCoreApplication::postEvent(
            Button1, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
        QCoreApplication::postEvent(
            Button1, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier));
        input.feed(",c");
        step = Step::served;
        return;
      case Step::served:
        if (form.windowTitle() != QStringLiteral("Počet čárek: 2") || !timer_served ||
            paints.count == paints_before)
          return;
        input.close();
        step = Step::ended;
        return;
      case Step::ended:
        return;
    }
  });
  NextBoxAnswer summary([](QMessageBox& box) {
    EXPECT_EQ(box.text(), QStringLiteral("Hotovo!!\nPočet čárek: 2\nPočet znaků: 3"));
    QTest::keyClick(&box, Qt::Key_Return);
  });
  input.feed("a,b");

  const int code = run_event_loop([&] {
    watch.start(1);
    QTest::mouseClick(Button1, Qt::LeftButton);
  });

  EXPECT_EQ(code, 0);
  EXPECT_EQ(step, Step::ended) << "the event loop was not served during the run";
  EXPECT_TRUE(summary.answered()) << "the summary was answered before it was shown";
  EXPECT_EQ(folder.read("curve-out.txt"), bytes_of("a\r\nb\r\nc"));
  EXPECT_FALSE(form.isVisible());
}

// The run's input stays open: only the stop ends it. Waited for less than
// the presenter's patience, after which the whole process would end.
TEST_F(MainWindowTest, ClosingDuringARunStopsItAndEndsTheProgramWithNoBox) {
  FedPipe input("curve.txt");
  input.feed("a,b");
  QTimer close_once_counting;
  QObject::connect(&close_once_counting, &QTimer::timeout, [&] {
    if (form->windowTitle() != QStringLiteral("Počet čárek: 1")) return;
    close_once_counting.stop();
    form->close();
  });

  EXPECT_EQ(serve_a_run(
                [&] {
                  close_once_counting.start(1);
                  click_start();
                },
                Form1Presenter::stop_patience / 2),
            0);
  EXPECT_TRUE(boxes.confirmations.empty());
  EXPECT_TRUE(boxes.failures.empty());
  EXPECT_FALSE(form->isVisible());
}

TEST_F(MainWindowTest, EndOfProgramEndsTheEventLoopWithExitCodeZero) {
  folder.write("curve.txt", "x");
  // The click happens inside the loop, so that ending the program has a running loop to end. A
  // loop that nothing ended would return loop_timed_out, not 0.
  EXPECT_EQ(run_event_loop([this] { click_start(); }), 0);
  EXPECT_EQ(boxes.confirmations.size(), 1u);
  EXPECT_FALSE(form->isVisible());
}

TEST_F(MainWindowTest, ClosingTheWindowWithoutStartEndsWithExitCodeZero) {
  folder.write("curve.txt", "x,y");
  EXPECT_EQ(run_event_loop([this] { form->close(); }), 0);
  EXPECT_TRUE(boxes.confirmations.empty());
  EXPECT_FALSE(folder.exists("curve-out.txt"));
  EXPECT_EQ(folder.read("curve.txt"), bytes_of("x,y"));
}

// The failure box the program really shows, dismissed as a user would.
TEST(MainWindowWithRealBoxes, FailureBoxIsTheStopBoxUnderTheApplicationTitle) {
  ScratchDirectory folder;
  folder.write("curve.txt", "a");
  std::filesystem::create_directory(folder.path() / "curve-out.txt");
  qt::ModalMessageBoxes boxes;
  const auto files = make_host_file_system();
  TForm1 form(boxes, *files);
  form.show_at_stored_place();

  NextBoxAnswer answer([](QMessageBox& box) {
    EXPECT_EQ(box.windowTitle(), "qt_shell_tests");
    EXPECT_EQ(box.text(), "File access denied.");
    EXPECT_EQ(box.icon(), QMessageBox::Critical);
    EXPECT_EQ(box.textFormat(), Qt::PlainText);
    EXPECT_EQ(box.standardButtons(), QMessageBox::Ok);
    EXPECT_EQ(box.buttons().size(), 1);
    EXPECT_EQ(static_cast<QAbstractButton*>(box.defaultButton()), box.buttons().value(0));
    EXPECT_EQ(box.parent(), nullptr);
    QTest::keyClick(&box, Qt::Key_Return);
  });
  // The window stays after a failure: the test ends the loop once the box
  // is gone.
  QTimer gone;
  QObject::connect(&gone, &QTimer::timeout, [&] {
    if (answer.answered() && QApplication::activeModalWidget() == nullptr)
      QCoreApplication::exit(window_stayed);
  });

  EXPECT_EQ(run_event_loop([&] {
              gone.start(1);
              QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("Button1")),
                                Qt::LeftButton);
            }),
            window_stayed);
  EXPECT_TRUE(answer.answered());
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace
}  // namespace comma2crlf::test_support
