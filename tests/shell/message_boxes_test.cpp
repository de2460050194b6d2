// The two boxes: how they are built, and the real ones dismissed in every
// way a user can.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include "event_loop.h"
#include "modal_message_boxes.h"

namespace comma2crlf::test_support {
namespace {

using qt::ModalMessageBoxes;

const QString summary = QStringLiteral("Hotovo!!\nPočet čárek: 2\nPočet znaků: 3");

struct Dismissal {
  const char* name;
  void (*dismiss)(QMessageBox&);
};

void PrintTo(const Dismissal& way, std::ostream* out) { *out << way.name; }

class RealConfirmation : public ::testing::TestWithParam<Dismissal> {};

// The box the user meets: a question with a single Yes button. Each way of
// dismissing it returns to the run the same way; nothing is reported back.
TEST_P(RealConfirmation, ReturnsOnceDismissed) {
  bool centred = false;
  NextBoxAnswer answer([&](QMessageBox& box) {
    EXPECT_EQ(box.windowTitle(), "Confirm");
    EXPECT_EQ(box.icon(), QMessageBox::Question);
    EXPECT_EQ(box.text(), summary);
    EXPECT_EQ(box.textFormat(), Qt::PlainText);
    EXPECT_TRUE(box.isModal());
    EXPECT_EQ(box.parent(), nullptr);
    EXPECT_EQ(box.buttons().size(), 1);
    QAbstractButton* const yes = box.buttons().value(0);
    EXPECT_EQ(yes != nullptr ? yes->text() : QString(), "&Yes");
    EXPECT_EQ(static_cast<QAbstractButton*>(box.defaultButton()), yes);
    EXPECT_EQ(box.escapeButton(), yes);
    const QPoint screen_centre = box.screen()->availableGeometry().center();
    centred = (box.frameGeometry().center() - screen_centre).manhattanLength() <= 2;
    GetParam().dismiss(box);
  });
  ModalMessageBoxes().confirm(summary);
  EXPECT_TRUE(answer.answered());
  EXPECT_TRUE(centred);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    EveryWay, RealConfirmation,
    ::testing::Values(
        Dismissal{"Enter", [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Return); }},
        Dismissal{"Escape", [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); }},
        Dismissal{"CloseBox", [](QMessageBox& box) { box.close(); }},
        Dismissal{
            "YesButton",
            [](QMessageBox& box) { QTest::mouseClick(box.buttons().front(), Qt::LeftButton); }}),
    [](const ::testing::TestParamInfo<Dismissal>& way) { return std::string(way.param.name); });

}  // namespace
}  // namespace comma2crlf::test_support
