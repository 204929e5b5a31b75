// The verification-code prompt on a real display: typing, submit by click
// and Return, the waiting and error states, the preset-code auto-submit.

#include <gtest/gtest.h>

#include <memory>

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/remote_assist/password_input_widget.h"
#include "client_ui/uikit/tests/kit_test_env.h"

namespace client_ui::remote_assist {
namespace {

// Walks PasswordInputWidget through its states: entry, waiting for the check, error, and back to
// entry. A test calls open(), which builds the prompt for ID 123456789, attaches the submission
// spy, hands over an optional preset code and shows the window; keys and clicks then drive it, and
// child widgets found by name tell the result. A submission, typed or preset, puts the prompt into
// waiting, and showPasswordError() takes it out again. The fixture owns the prompt and deletes it
// in TearDown.
class PasswordInputWidgetTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!kit_test::display()) GTEST_SKIP() << "no X display";
    }
    // Call it once per test: a second call would overwrite prompt_, and TearDown deletes just the
    // prompt it finds there. A failed ASSERT in here returns from open() alone, not from the
    // calling test.
    void open(const QString& preset = {}) {
        prompt_ = new PasswordInputWidget;
        // Spied before the window is waited for: a preset code may submit while it maps.
        submitted_ = std::make_unique<QSignalSpy>(prompt_.data(), &PasswordInputWidget::sigInputedText);
        prompt_->init(QStringLiteral("123456789"), preset);
        prompt_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(prompt_));
    }
    // Runs after a skipped SetUp as well; prompt_ is then still null, and deleting null does
    // nothing.
    void TearDown() override { delete prompt_; }
    QLineEdit* edit() const { return prompt_->findChild<QLineEdit*>(); }
    QPushButton* button(const char* name) const { return prompt_->findChild<QPushButton*>(QLatin1String(name)); }
    QWidget* child(const char* name) const { return prompt_->findChild<QWidget*>(QLatin1String(name)); }
    // Writes a picture only when ORVO_SHOT_DIR names a directory, so an ordinary run leaves no
    // files behind.
    void shot(const char* name) {
        const QByteArray dir = qgetenv("ORVO_SHOT_DIR");
        if (!dir.isEmpty()) prompt_->grab().save(QDir(QString::fromLocal8Bit(dir)).filePath(QLatin1String(name)));
    }

    QPointer<PasswordInputWidget> prompt_;
    std::unique_ptr<QSignalSpy> submitted_;  // the latest prompt's submissions
};

TEST_F(PasswordInputWidgetTest, ConnectNeedsEightCharactersAndSubmitsOnReturn) {
    open();
    QSignalSpy submitted(prompt_.data(), &PasswordInputWidget::sigInputedText);
    auto* label = prompt_->findChild<QLabel*>(QStringLiteral("noticeLabel"));
    // The label groups the ID for reading, while the submission further down carries it as init()
    // received it, without blanks.
    EXPECT_EQ(label->text(), ui_text::kInitiatingRemoteAssistanceTo1.arg(QStringLiteral("123 456 789")));
    EXPECT_EQ(prompt_->size(), QSize(448, 240));
    EXPECT_FALSE(button("okBtn")->isEnabled()) << "an empty entry cannot be submitted";
    // Focus comes through the window system some time after the window is shown, hence the wait
    // instead of a direct check.
    ASSERT_TRUE(kit_test::waitUntil([&] { return edit()->hasFocus(); })) << "the entry takes the focus";

    // Ten keystrokes, of which the dash, the blank and the exclamation mark are refused. The seven
    // left are one short of the eight that Connect needs, so both the button and Return are tested
    // right below the limit.
    QTest::keyClicks(edit(), QStringLiteral("ab-c1 23!4"));
    EXPECT_EQ(edit()->text(), QStringLiteral("abc1234")) << "only letters and digits can be typed";
    EXPECT_FALSE(button("okBtn")->isEnabled());
    QTest::keyClick(edit(), Qt::Key_Return);
    EXPECT_EQ(submitted.count(), 0) << "seven characters are not submitted";

    QTest::keyClicks(edit(), QStringLiteral("5"));
    EXPECT_TRUE(button("okBtn")->isEnabled());
    shot("remote_assist_password_input.png");
    QTest::keyClick(edit(), Qt::Key_Return);
    ASSERT_EQ(submitted.count(), 1);
    EXPECT_EQ(submitted[0][0].toString(), QStringLiteral("123456789"));
    EXPECT_EQ(submitted[0][1].toString(), QStringLiteral("abc12345"));
    EXPECT_TRUE(prompt_->isWaiting());
    EXPECT_FALSE(button("okBtn")->isVisible());
    EXPECT_FALSE(button("cancelBtn")->isEnabled());
    EXPECT_TRUE(edit()->isReadOnly());
    // The hidden Connect button keeps its position, so it can still serve as the reference for the
    // waiting bar.
    EXPECT_EQ(child("loadingWidget")->pos(), button("okBtn")->pos());
    shot("remote_assist_password_waiting.png");
    // While the code is being checked, Return submits nothing more.
    QTest::keyClick(edit(), Qt::Key_Return);
    QTest::keyClick(edit(), Qt::Key_Enter);
    EXPECT_EQ(submitted.count(), 1);
}

TEST_F(PasswordInputWidgetTest, TheKeypadEnterSubmitsAsReturnDoes) {
    open();
    QTest::keyClicks(edit(), QStringLiteral("abcd123"));
    QTest::keyClick(edit(), Qt::Key_Enter);
    EXPECT_EQ(submitted_->count(), 0) << "seven characters are not submitted";
    QTest::keyClicks(edit(), QStringLiteral("4"));
    QTest::keyClick(edit(), Qt::Key_Enter);
    ASSERT_EQ(submitted_->count(), 1);
    EXPECT_EQ(submitted_->at(0).at(1).toString(), QStringLiteral("abcd1234"));
}

TEST_F(PasswordInputWidgetTest, ErrorGrowsOnceAndTypingHidesIt) {
    open();
    QTest::keyClicks(edit(), QStringLiteral("abcd1234"));
    QTest::mouseClick(button("okBtn"), Qt::LeftButton);
    ASSERT_TRUE(prompt_->isWaiting());
    // Called twice on purpose: one error adds 44 to the height, 240 to 284, and moves the buttons
    // from 184 to 228. A second growth would show as 328.
    prompt_->showPasswordError();
    prompt_->showPasswordError();
    EXPECT_FALSE(prompt_->isWaiting());
    EXPECT_EQ(prompt_->size(), QSize(448, 284));
    EXPECT_TRUE(child("passwordErrorLabel")->isVisible());
    EXPECT_EQ(button("okBtn")->geometry(), QRect(24, 228, 196, 32));
    EXPECT_EQ(button("cancelBtn")->geometry(), QRect(228, 228, 196, 32));
    EXPECT_FALSE(edit()->isReadOnly());
    EXPECT_TRUE(kit_test::waitUntil([&] { return edit()->hasFocus(); })) << "the entry takes the focus back";
    shot("remote_assist_password_error.png");

    // Backspace changes the text and thereby ends the error, and it also leaves seven characters.
    // The prompt shrinks back to 240, and Connect is off because the code is too short again.
    QTest::keyClick(edit(), Qt::Key_Backspace);
    EXPECT_FALSE(child("passwordErrorLabel")->isVisible());
    EXPECT_EQ(prompt_->size(), QSize(448, 240));
    EXPECT_EQ(button("okBtn")->geometry(), QRect(24, 184, 196, 32));
    EXPECT_FALSE(button("okBtn")->isEnabled());
}

// The rows keep their places; while waiting, the spinner's bar takes the
// Connect button's place with the spinner in its middle.
TEST_F(PasswordInputWidgetTest, RowsKeepTheirPlacesAndTheWaitingBarTakesConnectsPlace) {
    open();
    EXPECT_EQ(prompt_->size(), QSize(448, 240));
    // Rectangles are relative to each part's parent. The error label has its place, 160 to 180,
    // even while hidden, between the entry and the buttons at 184.
    const struct {
        const char* name;
        QRect geometry;
    } parts[] = {{"titleLabel", QRect(24, 24, 400, 24)},         {"noticeLabel", QRect(24, 60, 400, 20)},
                 {"lineEditWidget", QRect(24, 104, 400, 32)},    {"passwordErrorLabel", QRect(24, 160, 400, 20)},
                 {"okBtn", QRect(24, 184, 196, 32)},             {"cancelBtn", QRect(228, 184, 196, 32)}};
    for (const auto& part : parts) {
        ASSERT_NE(child(part.name), nullptr) << part.name;
        EXPECT_EQ(child(part.name)->geometry(), part.geometry) << part.name;
    }
    QTest::keyClicks(edit(), QStringLiteral("abcd1234"));
    QTest::mouseClick(button("okBtn"), Qt::LeftButton);
    ASSERT_TRUE(prompt_->isWaiting());
    EXPECT_EQ(child("loadingWidget")->geometry(), QRect(24, 184, 196, 32));
    // Relative to the bar, not to the prompt: a 24-pixel spinner centred in 196 x 32 starts at
    // (196 - 24) / 2 = 86 and (32 - 24) / 2 = 4.
    EXPECT_EQ(child("spinIconWidget")->geometry(), QRect(86, 4, 24, 24));
    EXPECT_FALSE(button("okBtn")->isVisible());
    EXPECT_FALSE(button("cancelBtn")->isEnabled());
}

TEST_F(PasswordInputWidgetTest, PresetCodeSubmitsItselfWhateverItsLength) {
    // Three characters would not pass as a typed entry, which needs eight; a preset code is
    // submitted without that test.
    open(QStringLiteral("abc"));
    QSignalSpy& submitted = *submitted_;
    ASSERT_TRUE(kit_test::waitUntil([&] { return submitted.count() == 1; }));
    EXPECT_EQ(submitted[0][1].toString(), QStringLiteral("abc"));
    EXPECT_TRUE(prompt_->isWaiting());
}

TEST_F(PasswordInputWidgetTest, PromptClosedBeforeTheDelaySubmitsNothing) {
    // Built by hand instead of through open(), because the test deletes this prompt itself and
    // needs prompt_ free for the second one.
    auto* first = new PasswordInputWidget;
    QSignalSpy submitted(first, &PasswordInputWidget::sigInputedText);
    first->init(QStringLiteral("123456789"), QStringLiteral("abcd1234"));
    // Deleted before the event loop turns again, so the delayed submission is still pending. The
    // spy outlives the prompt and keeps its count for the check at the end.
    delete first;
    // A later prompt's auto-submit is the witness that the first timer's time has passed.
    open(QStringLiteral("zzzz9999"));
    QSignalSpy& later = *submitted_;
    ASSERT_TRUE(kit_test::waitUntil([&] { return later.count() == 1; }));
    EXPECT_EQ(submitted.count(), 0);
}

TEST_F(PasswordInputWidgetTest, CancelReportsThenCloses) {
    open();
    // Both signals write to one list, so their order is tested and not just that each was sent.
    QStringList order;
    QObject::connect(prompt_.data(), &PasswordInputWidget::sigCancelClicked, [&] { order << "cancel"; });
    QObject::connect(prompt_.data(), &PasswordInputWidget::sigCloseWindow, [&] { order << "close"; });
    QTest::mouseClick(button("cancelBtn"), Qt::LeftButton);
    EXPECT_EQ(order, (QStringList{"cancel", "close"}));
}

}  // namespace
}  // namespace client_ui::remote_assist
