// The main window as the user meets it: its layout, and what a click on
// Start leads to, with the message boxes answered by the test.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <utility>

#include <QCoreApplication>
#include <QMessageBox>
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

const QString window_caption = QStringLiteral("Konverze čárky na 13+10");

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    boxes.while_shown = [this] {
      title_while_box_shown = form->windowTitle();
      visible_while_box_shown = form->isVisible();
    };
    form->show_at_stored_place();
  }

  QPushButton* start() const { return form->findChild<QPushButton*>(QStringLiteral("Button1")); }
  void click_start() { QTest::mouseClick(start(), Qt::LeftButton); }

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
    click_start();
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
  EXPECT_EQ(form->findChildren<QWidget*>(), QList<QWidget*>{Button1});
  EXPECT_EQ(Button1->text(), "Start");
  EXPECT_EQ(Button1->geometry(), QRect(128, 152, 75, 25));
  EXPECT_EQ(Button1->font(), form->font());
  EXPECT_EQ(form->focusWidget(), Button1);
}

TEST_F(MainWindowTest, RunShowsTheCountThenTheSummaryThenEndsTheProgram) {
  folder.write("curve.txt", "1,2,3");
  click_start();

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

    QTest::keyClick(form->focusWidget(), key);

    // The input is missing: the run says so.
    EXPECT_EQ(boxes.confirmations.size(), 1u);
  }
}

TEST_F(MainWindowTest, MissingInputIsReportedAndEndsTheProgramWithoutTouchingTheDisk) {
  click_start();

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
  click_start();

  expect_only_the_failure("File access denied.");
  EXPECT_TRUE(start()->isEnabled());
  EXPECT_EQ(form->windowTitle(), window_caption);

  std::filesystem::remove(folder.path() / "curve-out.txt");
  expect_a_fresh_run_of_a_comma_b();
}

// The click is where the failure is caught: nothing may leave a slot.
TEST_F(MainWindowTest, RunWithNoMemoryForItsBuffersIsAFailureAndStartRunsAgain) {
  folder.write("curve.txt", "a,b");
  {
    const NoMemoryForBlocks no_memory;
    click_start();
  }

  expect_only_the_failure("I/O error 12.");  // ENOMEM
  expect_a_fresh_run_of_a_comma_b();
}

TEST_F(MainWindowTest, NothingElseRunsWhileTheRunHoldsTheThread) {
  std::string commas(100'000, ',');
  folder.write("curve.txt", commas);
  bool timer_ran = false;
  QTimer timer;
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, [&] { timer_ran = true; });
  timer.start(0);
  QCoreApplication::postEvent(form.get(), new QEvent(QEvent::Close));
  bool ran_during_run = true;
  boxes.while_shown = [&] { ran_during_run = timer_ran || !form->isVisible(); };

  click_start();

  EXPECT_FALSE(ran_during_run);
  EXPECT_EQ(boxes.confirmations.size(), 1u);
}

TEST_F(MainWindowTest, EndOfProgramEndsTheEventLoopWithExitCodeZero) {
  folder.write("curve.txt", "x");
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
  QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("Button1")), Qt::LeftButton);

  EXPECT_TRUE(answer.answered());
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace
}  // namespace comma2crlf::test_support
