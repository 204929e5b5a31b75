// The custom-code dialog: rule chips and Save follow the typed code, only
// letters and digits up to 16 can be typed, Return saves only when allowed;
// and the page hands a bad type on as the temporary type.

#include <gtest/gtest.h>

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <utility>

#include "client_ui/shell/features/remote_assist/custom_verify_code_msg_box.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/tests/child_geometry.h"
#include "client_ui/uikit/tests/kit_test_env.h"

namespace client_ui::remote_assist {
namespace {

// Types into and clicks a real CustomVerifyCodeMsgBox, then reads the result from child widgets
// found by object name and from the box's signals. The fixture shows one box per test, opened for
// type 2, and its small finders look the entry, a chip or Save up again on each call. Chips are
// judged twice, by their "satisfied" property and by their theme colours. The one test outside the
// fixture builds its own boxes on the heap, because deleting the box is the event it watches.
class CustomVerifyCodeMsgBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip or a failed ASSERT in SetUp also keeps the test body from running, so no body
        // works on a box that is not on screen.
        if (!kit_test::display()) GTEST_SKIP() << "no X display";
        box_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&box_));
    }
    QLineEdit* edit() const { return box_.findChild<QLineEdit*>(); }
    // A property that was not set reads as false, so the checks that expect true are the ones that
    // prove the box writes it.
    bool satisfied(const char* chip) const {
        return box_.findChild<QWidget*>(QLatin1String(chip))->property("satisfied").toBool();
    }
    QPushButton* save() const { return box_.findChild<QPushButton*>(QStringLiteral("saveBtn")); }
    // A chip's text and background colours, as the user tells met from unmet.
    std::pair<client::theme::ThemeColorToken, client::theme::ThemeColorToken> look(const char* chip) const {
        auto* label = box_.findChild<ui_kit::ThemedLabel*>(QLatin1String(chip));
        return {label->textColor(), label->backgroundColor()};
    }

    CustomVerifyCodeMsgBox box_{QStringLiteral("Set"), 2};
};

TEST_F(CustomVerifyCodeMsgBoxTest, ChipsAndSaveFollowTheCode) {
    QSignalSpy saved(&box_, &CustomVerifyCodeMsgBox::sigSetCustomVerifyCode);
    QSignalSpy closed(&box_, &CustomVerifyCodeMsgBox::sigCloseWindow);
    EXPECT_FALSE(satisfied("lengthChip"));
    edit()->setFocus();
    QTest::keyClicks(edit(), QStringLiteral("12345678"));
    EXPECT_TRUE(satisfied("digitsChip"));
    EXPECT_FALSE(satisfied("lettersChip"));
    EXPECT_FALSE(save()->isEnabled()) << "digits alone do not do";
    // Text colour first, background second, the order in which look() returns them.
    const auto met = std::make_pair(client::theme::kTextBrand, client::theme::kFillPaleBlueAlpha128);
    const auto unmet = std::make_pair(client::theme::kTextWhiteAlpha179, client::theme::kFillBlackAlpha52);
    EXPECT_EQ(look("digitsChip"), met);
    EXPECT_EQ(look("lettersChip"), unmet);
    // Empties the entry so that the letters typed next are judged without the digits: seven fall
    // short of the length rule, and the eighth meets it.
    edit()->clear();
    QTest::keyClicks(edit(), QStringLiteral("abcdefg"));
    EXPECT_FALSE(satisfied("lengthChip")) << "seven are too few";
    QTest::keyClicks(edit(), QStringLiteral("h"));
    EXPECT_TRUE(satisfied("lengthChip"));
    EXPECT_TRUE(satisfied("lettersChip"));
    EXPECT_FALSE(satisfied("digitsChip"));
    EXPECT_FALSE(save()->isEnabled());
    QTest::keyClick(edit(), Qt::Key_Return);
    EXPECT_EQ(saved.count(), 0) << "Return does not save while Save is off";

    // The entry already holds eight letters. Of these 13 keystrokes the dash, dot, blank and
    // exclamation mark are refused, 1 to 8 fill the entry to 16, and the 9 would be the
    // seventeenth character.
    QTest::keyClicks(edit(), QStringLiteral("1-2.3 4567!89"));
    EXPECT_EQ(edit()->text(), QStringLiteral("abcdefgh12345678")) << "letters and digits only, at most 16";
    EXPECT_TRUE(save()->isEnabled());
    const QByteArray dir = qgetenv("ORVO_SHOT_DIR");
    if (!dir.isEmpty()) box_.grab().save(QDir(QString::fromLocal8Bit(dir)).filePath("remote_assist_custom_code.png"));
    QTest::keyClick(edit(), Qt::Key_Return);
    // Fatal, because the lines below index into the first recorded signal.
    ASSERT_EQ(saved.count(), 1);
    EXPECT_EQ(saved[0][0].toInt(), 2) << "the type it was opened for";
    EXPECT_EQ(saved[0][1].toString(), QStringLiteral("abcdefgh12345678"));
    EXPECT_EQ(closed.count(), 1);
    // The Save button, clicked, saves the same way.
    QTest::mouseClick(save(), Qt::LeftButton);
    // Saving reports through signals and leaves box and text in place, so the same code can be
    // sent again by click and by the keypad.
    ASSERT_EQ(saved.count(), 2);
    EXPECT_EQ(saved[1][1].toString(), QStringLiteral("abcdefgh12345678"));
    QTest::keyClick(edit(), Qt::Key_Enter);
    EXPECT_EQ(saved.count(), 3) << "the keypad's Enter saves too";
}

TEST_F(CustomVerifyCodeMsgBoxTest, TitleEntryChipsAndButtonsKeepTheirPlaces) {
    EXPECT_EQ(box_.size(), QSize(448, 226));
    // Chips stand 8 apart: 24 + 75 + 8 = 107 and 107 + 36 + 8 = 151. The buttons do too, and
    // Cancel ends at 228 + 196 = 424, which leaves the left margin's 24 on the right.
    kit_test::expectChildGeometries(box_, {{"codeEdit", QRect(24, 60, 400, 32)},  {"lengthChip", QRect(24, 100, 75, 22)},
                 {"digitsChip", QRect(107, 100, 36, 22)}, {"lettersChip", QRect(151, 100, 36, 22)},
                 {"saveBtn", QRect(24, 170, 196, 32)},    {"cancelBtn", QRect(228, 170, 196, 32)}});
    EXPECT_EQ(box_.findChild<QWidget*>(QStringLiteral("titleLabel"))->pos(), QPoint(24, 24));
    EXPECT_FALSE(save()->isEnabled()) << "nothing typed: nothing to save";
}

// A box that goes without an answer (its frame closed, Escape) counts as
// cancelled; an answered one says nothing more.
TEST(CustomVerifyCodeMsgBox, ABoxClosedWithoutAnAnswerCancels) {
    if (!kit_test::display()) GTEST_SKIP() << "no X display";
    for (const bool saveFirst : {false, true}) {
        auto* box = new CustomVerifyCodeMsgBox(QStringLiteral("Set"), 1);
        int cancels = 0;
        QObject::connect(box, &CustomVerifyCodeMsgBox::sigCancel, [&] { ++cancels; });
        if (saveFirst) {
            // Eight characters with both letters and digits meet the three rules, so the click
            // lands on an enabled Save.
            QTest::keyClicks(box->findChild<QLineEdit*>(), QStringLiteral("abcd1234"));
            QTest::mouseClick(box->findChild<QPushButton*>(QStringLiteral("saveBtn")), Qt::LeftButton);
        }
        // Cancellation has to be reported by the time the delete returns, since the count is read
        // straight after it.
        delete box;
        EXPECT_EQ(cancels, saveFirst ? 0 : 1) << saveFirst;
    }
}

TEST_F(CustomVerifyCodeMsgBoxTest, CancelReportsThenCloses) {
    // One list filled by both signals shows which came first; two separate spies would give just
    // the counts.
    QStringList order;
    QObject::connect(&box_, &CustomVerifyCodeMsgBox::sigCancel, [&] { order << "cancel"; });
    QObject::connect(&box_, &CustomVerifyCodeMsgBox::sigCloseWindow, [&] { order << "close"; });
    QTest::mouseClick(box_.findChild<QPushButton*>(QStringLiteral("cancelBtn")), Qt::LeftButton);
    EXPECT_EQ(order, (QStringList{"cancel", "close"}));
}

}  // namespace
}  // namespace client_ui::remote_assist
