// The lock window and the set-PIN box on a real X display, driven with
// QTest through their presenters (without a PIN store behind them, so the
// stored-PIN answers come from the view operations themselves).
#include "client_core/safe_lock/presenter/safe_lock_presenter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <QApplication>
#include <QCloseEvent>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QLabel>
#include <QLineEdit>
#include <QParallelAnimationGroup>
#include <QPointer>
#include <QResizeEvent>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QValidator>

#include "client_core/main/client_core.h"
#include "client_core/safe_lock/model/safe_lock_model.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/all_device/tests/null_home_window.h"
#include "client_ui/shell/features/safe_lock/safe_lock_window.h"
#include "client_ui/shell/features/safe_lock/set_safe_lock_pin_window.h"
#include "client_ui/uikit/boxes/message_boxes.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/controls/line_edit_widget.h"
#include "client_ui/uikit/controls/toast_widget.h"
#include "client_ui/uikit/labels/html_label.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/tests/child_geometry.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "client_ui/shell/support/common/qt_ui_delegate_for_tests.h"
#include "client_ui/uikit/widgets/windows/global_message_frame.h"
#include "shared/business/business_api/backend_settings.h"
#include "shared/business/business_api/business_api.h"
#include "tests/support/business_backend.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

namespace client_ui::safe_lock {
namespace {

using client_core::safe_lock::SafeLockErrorInfo;
using client_core::safe_lock::SafeLockPresenter;

// Writes nothing unless the environment names a folder, so tests can call it without asking. The
// result of the save is dropped: a folder that does not exist costs the picture, not the test.
// With the folder /tmp/shots, the name "lock_window_locked" gives
// /tmp/shots/lock_window_locked.png.
void saveShot(QWidget* widget, const char* name) {
    const QByteArray dir = qgetenv("ORVO_SHOT_DIR");
    if (dir.isEmpty()) return;
    widget->grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + QLatin1String(name) + ".png");
}

// A window shown over a presenter that has no model. The tests play both sides: they call the view
// operations directly, as the presenter would, and switch the way of unlocking through the
// presenter they share with the window.
class SafeLockWindowTest : public ::testing::Test {
protected:
    // A skip or a failed assertion in here keeps the test body from running, so the bodies use the
    // window without checking it for null.
    void SetUp() override {
        if (!kit_test::display()) GTEST_SKIP() << "no X display";
        presenter = std::make_shared<SafeLockPresenter>(nullptr);
        // false makes it an ordinary lock, whose button leads to the password page;
        // RemoteAssistanceLockTest passes true.
        window = std::make_unique<SafeLockWindow>(presenter, false);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // Goes to the password page as a user does. The page changes by animation, so both ends of it
    // are waited for: first the locked page hides, then the password gets the keys. An assertion
    // that fails in here leaves only this helper; the calling test goes on with its failure
    // recorded.
    void openInputPage() {
        QTest::mouseClick(window->unlockNowButton(), Qt::LeftButton);
        ASSERT_TRUE(kit_test::waitUntil([&] { return !window->displayContainer()->isVisible(); }));
        ASSERT_TRUE(kit_test::waitUntil([&] { return window->passwordEdit()->hasFocus(); }));
    }

    // Declared before the window, so it is released after it; the window holds its own share as
    // well.
    std::shared_ptr<SafeLockPresenter> presenter;
    std::unique_ptr<SafeLockWindow> window;
};

// The confirm button depends on the text alone: disabled while the password is empty, enabled once
// there is some, disabled again when it is cleared.
TEST_F(SafeLockWindowTest, UnlockNowOpensThePasswordPageWhoseConfirmFollowsTheText) {
    saveShot(window.get(), "lock_window_locked");
    EXPECT_FALSE(window->inputContainer()->isVisible());
    EXPECT_FALSE(window->confirmButton()->isVisible()) << "the locked page has no confirm";
    openInputPage();
    EXPECT_TRUE(window->inputContainer()->isVisible());
    EXPECT_TRUE(window->confirmButton()->isVisible()) << "the confirm sits under the password";
    EXPECT_FALSE(window->confirmButton()->isEnabled());
    // 22 characters are typed. The first ten, up to the second space, and the digits 1 to 6 make
    // 16; the other six are dropped, and the spaces count like any character.
    QTest::keyClicks(window->passwordEdit(), QStringLiteral("pass word 1234567890~!"));
    EXPECT_EQ(window->passwordEdit()->text(), QStringLiteral("pass word 123456")) << "16 at most";
    // The validator is asked directly. Two characters are well under the limit of 16, so only the
    // kind of character can be the reason for the refusal.
    QString wide = QStringLiteral("密码");
    int position = 0;
    EXPECT_EQ(window->passwordEdit()->validator()->validate(wide, position), QValidator::Invalid)
        << "printable ASCII only";
    EXPECT_TRUE(window->confirmButton()->isEnabled());
    window->passwordEdit()->clear();
    EXPECT_FALSE(window->confirmButton()->isEnabled());
    saveShot(window.get(), "lock_window_password");
}

// A second ask while the panel rises leaves the running rise alone: one
// animation, and the page opens once.
TEST_F(SafeLockWindowTest, AskingForTheEntryAgainRunsOneRiseAtATimeAndANewOneOnceItEnded) {
    // No event loop runs between the two asks, so the first rise cannot have ended before the
    // second one comes.
    window->showCredentialEntry();
    window->showCredentialEntry();
    // The running groups are counted as direct children of the window, which keeps groups nested
    // deeper out of the count.
    EXPECT_EQ(window->findChildren<QParallelAnimationGroup*>(QString(), Qt::FindDirectChildrenOnly).size(), 1);
    ASSERT_TRUE(kit_test::waitUntil([&] { return window->passwordEdit()->hasFocus(); }));
    EXPECT_FALSE(window->displayContainer()->isVisible());

    // The finished rise has deleted itself; a later ask runs a new one.
    window->passwordEdit()->clearFocus();
    // The password can get the keys before the finished group is gone. Without this wait the count
    // of one after the next ask could be the old group.
    ASSERT_TRUE(kit_test::waitUntil([&] {
        return window->findChildren<QParallelAnimationGroup*>(QString(), Qt::FindDirectChildrenOnly).isEmpty();
    }));
    window->showCredentialEntry();
    EXPECT_EQ(window->findChildren<QParallelAnimationGroup*>(QString(), Qt::FindDirectChildrenOnly).size(), 1);
    // The focus was cleared after the first rise, so finding it here shows that the second rise
    // ran through to its end.
    ASSERT_TRUE(kit_test::waitUntil([&] { return window->passwordEdit()->hasFocus(); }));
}

// Both pages as the form lays them out in the 680 x 480 window: the locked
// page first, then the entry page once the white panel has risen, with the
// code entry and its button side by side under the same centre.
TEST_F(SafeLockWindowTest, EachPageKeepsItsPlaces) {
    // The places below are fixed numbers that hold for this size only, so it is checked first.
    EXPECT_EQ(window->size(), QSize(680, 480));
    // The items in the middle follow (680 - width) / 2: the 180 wide lock gives 250, the 260 wide
    // account 210, the 200 wide button 240. The title buttons end flush with the right edge: 584 +
    // 48 = 632 and 632 + 48 = 680.
    kit_test::expectChildGeometries(*window, {{"displayContainer", QRect(0, 32, 680, 480)},
                                              {"lockIcon", QRect(250, 0, 180, 180)},
                                              {"phoneLabelDisplay", QRect(210, 304, 260, 24)},
                                              {"unlockNowBtn", QRect(240, 348, 200, 32)},
                                              {"remote_assist_lock_icon", QRect(237, 249, 206, 24)},
                                              {"btnMin", QRect(584, 0, 48, 32)},
                                              {"btnClose", QRect(632, 0, 48, 32)}});
    // These two are as wide as their text in the font at hand, so their places are worked out here
    // instead of being written down. A text 101 pixels wide would start at (680 - 101) / 2 = 289,
    // the half pixel being dropped.
    for (const char* name : {"lockedTitle", "lockedDesc"}) {
        const auto* text = window->findChild<QLabel*>(QLatin1String(name));
        ASSERT_NE(text, nullptr) << name;
        EXPECT_EQ(text->width(), text->fontMetrics().horizontalAdvance(text->text())) << name << " fits its text";
        EXPECT_EQ(text->x(), (680 - text->width()) / 2) << name << " is centred";
        // With the remote assistance badge shown both stand ten pixels higher, at 170 and 205;
        // RemoteAssistanceLockTest checks those.
        EXPECT_EQ(text->y(), QByteArray(name) == "lockedTitle" ? 180 : 215) << name;
    }
    EXPECT_FALSE(window->findChild<QWidget*>(QStringLiteral("remote_assist_lock_icon"))->isVisible())
        << "only a lock of remote assistance shows its badge";

    openInputPage();
    // The white panel ends at the window's bottom, 160 + 320 = 480. The line under the password
    // lies on the entry's last row: the entry covers 240 to 279.
    kit_test::expectChildGeometries(*window, {{"whiteBox", QRect(0, 160, 680, 320)},
                                              {"inputContainer", QRect(0, 32, 680, 480)},
                                              {"lockedTitleSmall", QRect(144, 24, 138, 29)},
                                              {"lockedDescSmall", QRect(144, 61, 260, 16)},
                                              {"passwordEdit", QRect(182, 240, 316, 40)},
                                              {"horLineLabel", QRect(182, 279, 316, 1)},
                                              {"confirmUnlockBtn", QRect(182, 300, 316, 32)},
                                              {"lockIconSmall", QRect(398, -10, 180, 180)}});
    // The presenter switches the view within the call, so the code entry is expected at once, with
    // no wait.
    presenter->toggleUnlockMode();
    ASSERT_TRUE(window->verifyCodeEdit()->isVisible());
    // The code entry ends at 182 + 196 = 378, where the separator and the button both begin. The
    // separator is 30 high in a row of 40, which leaves five pixels above and below.
    kit_test::expectChildGeometries(*window, {{"verifyCodeEdit", QRect(182, 240, 196, 40)},
                                              {"verifySeparatorLine", QRect(378, 245, 1, 30)},
                                              {"getVerifyCodeBtn", QRect(378, 240, 119, 40)}});
}

// The eye shows the password and back, its picture following; the link to
// the other way of unlocking lights and underlines under the pointer, is
// pressed darker, and goes back to plain when the pointer leaves.
TEST_F(SafeLockWindowTest, TheEyeAndTheLinkShowTheirOwnState) {
    openInputPage();
    ui_kit::SvgPushButton* eye = window->passwordToggleButton();
    EXPECT_TRUE(eye->currentImage().contains(QLatin1String("safe_lock/password_hide"))) << eye->currentImage().toStdString();
    const struct {
        QLineEdit::EchoMode echo;
        const char* image;
    } clicks[] = {{QLineEdit::Normal, "safe_lock/password_show"}, {QLineEdit::Password, "safe_lock/password_hide"}};
    // The order of the cases matters: each click starts from the state the one before left,
    // beginning with the hidden password.
    for (const auto& click : clicks) {
        QTest::mouseClick(eye, Qt::LeftButton, {}, eye->rect().center());
        EXPECT_EQ(window->passwordEdit()->echoMode(), click.echo) << click.image;
        EXPECT_TRUE(eye->currentImage().contains(QLatin1String(click.image))) << eye->currentImage().toStdString();
    }

    // The true in the error is what brings out the link. The box is closed again before the link
    // is looked at.
    window->showUnlockError(SafeLockErrorInfo{client_core::safe_lock::kWrongPassword, true});
    window->errorFrame()->closeFrame();
    ui_kit::ThemedLabel* link = window->forgotPasswordLabel();
    QWidget* underline = window->forgotPasswordUnderline();
    ASSERT_TRUE(link->isVisible());
    EXPECT_EQ(link->textColor(), client::theme::kTextBrand);
    EXPECT_FALSE(underline->isVisible());
    const QPoint centre = link->rect().center();
    // The pointer events are made by hand and sent to the link, so the result does not depend on
    // where the real pointer happens to be.
    QEnterEvent enter(centre, link->mapTo(window.get(), centre), link->mapToGlobal(centre));
    QCoreApplication::sendEvent(link, &enter);
    EXPECT_EQ(link->textColor(), client::theme::kTextBrandAlpha204);
    EXPECT_TRUE(underline->isVisible());
    // Only a press is sent, without a release: a release would complete a click on the link. The
    // leave that follows therefore has to clear the pressed look by itself.
    QMouseEvent press(QEvent::MouseButtonPress, centre, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(link, &press);
    EXPECT_EQ(link->textColor(), client::theme::kTextBrandHover);
    EXPECT_TRUE(underline->isVisible());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(link, &leave);
    EXPECT_EQ(link->textColor(), client::theme::kTextBrand);
    EXPECT_FALSE(underline->isVisible());
}

// The count of wrong passwords is not kept by the window: the test only passes false and then true
// in the error, and the link follows that flag. While a box is open the whole input page is
// disabled.
TEST_F(SafeLockWindowTest, TheThirdWrongPasswordOffersTheCodeAndTheErrorBoxHoldsTheKeys) {
    openInputPage();
    window->showUnlockError(SafeLockErrorInfo{client_core::safe_lock::kWrongPassword, false});
    ASSERT_TRUE(window->errorFrame());
    EXPECT_FALSE(window->forgotPasswordLabel()->isVisible());
    EXPECT_FALSE(window->inputContainer()->isEnabled());
    saveShot(window.get(), "lock_window_wrong_password");
    // Keys reaching the window while the box is open do nothing.
    QSignalSpy closed(window.get(), &SafeLockWindow::sigCloseWindow);
    // The key goes to the window itself, since the entries are disabled under the box. The spy is
    // read at the end of the test, so it covers this key and everything after it.
    QTest::keyClick(window.get(), Qt::Key_Return);
    // The page is enabled again and the password has the keys by the time this call returns; the
    // checks below do not wait.
    window->errorFrame()->closeFrame();
    EXPECT_TRUE(window->inputContainer()->isEnabled());
    EXPECT_TRUE(window->passwordEdit()->hasFocus());

    window->showUnlockError(SafeLockErrorInfo{client_core::safe_lock::kWrongPassword, true});
    window->errorFrame()->closeFrame();
    EXPECT_TRUE(window->forgotPasswordLabel()->isVisible());
    // A real click, unlike the bare press above, so the link does its work: the code entry
    // replaces the password, and the link's own text turns to offer the password again.
    QTest::mouseClick(window->forgotPasswordLabel(), Qt::LeftButton);
    EXPECT_TRUE(window->verifyCodeEdit()->isVisible());
    EXPECT_FALSE(window->passwordEdit()->isVisible());
    EXPECT_EQ(window->forgotPasswordLabel()->text(), QStringLiteral("使用安全密码解锁"));
    // The letter is refused and typing goes on after it. That leaves 1234567, of which the seventh
    // digit no longer fits.
    QTest::keyClicks(window->verifyCodeEdit(), QStringLiteral("12a34567"));
    EXPECT_EQ(window->verifyCodeEdit()->text(), QStringLiteral("123456"));
    EXPECT_EQ(closed.count(), 0);
}

TEST_F(SafeLockWindowTest, TheCodeButtonCountsDownAndACodeUnlockEndsItAndAsksToClose) {
    // The interval is static and outlives this window, so the last line of the test puts it back
    // to a second. It is shortened before the count-down starts.
    SafeLockWindow::setCountdownIntervalForTesting(20);
    openInputPage();
    presenter->toggleUnlockMode();
    // There is no model to send a code, so the test gives the presenter's answer itself.
    window->onVerifyCodeSent();
    EXPECT_FALSE(window->getVerifyCodeButton()->isEnabled());
    // The first text already says 59, so the button is held for 59 ticks in all.
    EXPECT_EQ(window->getVerifyCodeButton()->text(), QStringLiteral("重新获取 (59s)"));
    ASSERT_TRUE(window->toast());
    EXPECT_EQ(window->toast()->toastType(), ui_kit::ToastType::kInfo);
    EXPECT_EQ(window->toast()->textLabel()->text(), ::ui_text::kVerificationCodeSent);
    // For a toast 200 wide this is (680 - 200) / 2 = 240 across.
    EXPECT_EQ(window->toast()->offset(), QPoint((680 - window->toast()->width()) / 2, 48))
        << "centred across, 48 from the top";
    EXPECT_EQ(window->toast()->hideTimer()->interval(), 3000) << "for three seconds";
    // Two ticks lead from 59 to 57, about 40 milliseconds at the short interval. This is the check
    // that the timer really drives the ticks; the test of the last second calls the tick by hand.
    EXPECT_TRUE(kit_test::waitUntil([&] { return window->getVerifyCodeButton()->text().contains("(57s)"); }));
    QSignalSpy closed(window.get(), &SafeLockWindow::sigCloseWindow);
    window->onUnlockSucceeded(7);
    EXPECT_EQ(closed.count(), 0) << "an unknown method leaves the window open";
    // The request to close goes out once, within the call. The owner here does nothing about it,
    // so the window is still there and its button can be looked at afterwards.
    window->onUnlockSucceeded(client_core::safe_lock::kUnlockWithVerifyCode);
    EXPECT_EQ(closed.count(), 1);
    EXPECT_TRUE(window->getVerifyCodeButton()->isEnabled());
    EXPECT_EQ(window->getVerifyCodeButton()->text(), QStringLiteral("获取验证码"));
    SafeLockWindow::setCountdownIntervalForTesting(1000);
}

// Each refusal shows its own text and hands the keys to the entry it is
// about; a kind the window does not know opens no box.
TEST_F(SafeLockWindowTest, EachUnlockErrorShowsItsOwnText) {
    openInputPage();
    presenter->toggleUnlockMode();
    ASSERT_TRUE(window->verifyCodeEdit()->isVisible());
    // The texts are held by pointer so that null can stand for "no box". The kinds are plain ints
    // because 3 is a kind the window does not know.
    const std::pair<int, const QString*> cases[] = {
        {client_core::safe_lock::kWrongPassword, &::ui_text::kIncorrectPasswordPleaseTryAgain},
        {client_core::safe_lock::kVerifyCodeRejected, &::ui_text::kIncorrectVerificationCodePleaseTryAgain2},
        {client_core::safe_lock::kSmsCodeRequestFailed, &::ui_text::kSendFailedPleaseTryAgainLater},
        {3, nullptr},
    };
    for (const auto& [kind, text] : cases) {
        window->showUnlockError(
            SafeLockErrorInfo{static_cast<client_core::safe_lock::SafeLockErrorKind>(kind), false});
        // A guarded pointer, as the frame may be deleted while this loop still holds it.
        QPointer<ui_kit::GlobalMessageFrame> box = window->errorFrame();
        if (!text) {
            EXPECT_EQ(box, nullptr) << kind;
            continue;
        }
        ASSERT_TRUE(box) << kind;
        auto* errorBox = box->findChild<ui_kit::ErrorMessageBox*>();
        ASSERT_NE(errorBox, nullptr);
        // Looked for inside the label's text, so anything the label puts around the message does
        // not matter.
        EXPECT_TRUE(errorBox->contentLabel()->text().contains(*text)) << kind;
        box->closeFrame();
        // The frame goes away through the event loop. It has to be gone before the next round,
        // above all before the last one, which expects no frame at all.
        ASSERT_TRUE(kit_test::waitUntil([&] { return window->errorFrame() == nullptr; }));
    }
    // A refused code stays in the entry but is selected, so the first digit typed next replaces
    // all of it.
    QTest::keyClicks(window->verifyCodeEdit(), QStringLiteral("123456"));
    window->showUnlockError(SafeLockErrorInfo{client_core::safe_lock::kVerifyCodeRejected, false});
    EXPECT_EQ(window->verifyCodeEdit()->selectedText(), QStringLiteral("123456"));
    // The keys are moved away from the entry first; otherwise the check below would pass on focus
    // it had kept all along.
    window->setFocus(Qt::OtherFocusReason);
    ASSERT_FALSE(window->verifyCodeEdit()->hasFocus());
    window->errorFrame()->closeFrame();
    EXPECT_TRUE(kit_test::waitUntil([&] { return window->verifyCodeEdit()->hasFocus(); }))
        << "the closed box gives the keys back to the code";
}

// Each way of unlocking gives the keys to its own entry when it is chosen.
TEST_F(SafeLockWindowTest, SwitchingTheWayOfUnlockingFocusesItsEntry) {
    openInputPage();
    // The same call switches there and back: the first one chooses the code, the second returns to
    // the password.
    presenter->toggleUnlockMode();
    EXPECT_TRUE(kit_test::waitUntil([&] { return window->verifyCodeEdit()->hasFocus(); }));
    presenter->toggleUnlockMode();
    EXPECT_TRUE(kit_test::waitUntil([&] { return window->passwordEdit()->hasFocus(); }));
}

// The count-down ends after its last second, and only a code unlock ends
// it early.
TEST_F(SafeLockWindowTest, TheCountDownEndsAfterItsLastSecond) {
    openInputPage();
    presenter->toggleUnlockMode();
    window->onVerifyCodeSent();
    // From 59, 58 ticks leave 59 - 58 = 1. The loop lets no events through, so the window's own
    // timer cannot add a tick in between.
    for (int tick = 0; tick < 58; ++tick) window->onCountdownTick();
    EXPECT_EQ(window->getVerifyCodeButton()->text(), QStringLiteral("重新获取 (1s)"));
    EXPECT_FALSE(window->getVerifyCodeButton()->isEnabled());
    // The 59th tick does not show a zero: it puts back the plain text and enables the button.
    window->onCountdownTick();
    EXPECT_EQ(window->getVerifyCodeButton()->text(), QStringLiteral("获取验证码"));
    EXPECT_TRUE(window->getVerifyCodeButton()->isEnabled());

    // A second code starts a new count-down after the first has run out, which gives the password
    // unlock something to leave running.
    window->onVerifyCodeSent();
    QSignalSpy closed(window.get(), &SafeLockWindow::sigCloseWindow);
    window->onUnlockSucceeded(client_core::safe_lock::kUnlockWithPassword);
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(window->getVerifyCodeButton()->isEnabled()) << "a password unlock leaves the count-down";
}

TEST_F(SafeLockWindowTest, TheDesktopCannotCloseTheLock) {
    QSignalSpy closed(window.get(), &SafeLockWindow::sigCloseWindow);
    // QWidget::close returns false when the close event is refused. The refusal is silent: it does
    // not reach the owner as sigCloseWindow, which the count at the end confirms.
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(closed.count(), 0);
}

// The sizes a widget is resized to, in order.
class ResizeLog : public QObject {
public:
    std::vector<QSize> sizes;
    // A filter sees the event before the widget does. It returns false so that the resize still
    // takes effect, and the cast holds because the type is checked first.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize) sizes.push_back(static_cast<QResizeEvent*>(event)->size());
        return false;
    }
    // Counts exact matches only, so a resize to any size other than the one asked for is left out.
    int count(QSize size) const { return static_cast<int>(std::count(sizes.begin(), sizes.end(), size)); }
};

// A refresh for the screen nudges the window a pixel larger so that it is
// painted anew, and every nudge goes back to 680 x 480.
TEST_F(SafeLockWindowTest, AScreenRefreshLeavesTheWindowAtItsOwnSize) {
    // The intervals are static too. The destructor puts them back to 100 and 1000 even when an
    // assertion leaves the test early.
    struct QuickRecovery {
        QuickRecovery() { ui_kit::BasicMainWindow::setRecoveryIntervalsForTesting(10, 20); }
        ~QuickRecovery() { ui_kit::BasicMainWindow::setRecoveryIntervalsForTesting(100, 1000); }
    } quick;
    ResizeLog resizes;
    window->installEventFilter(&resizes);
    // The application's own signal is raised by hand, so a change of screen is played out with
    // just one screen present.
    Q_EMIT qApp->primaryScreenChanged(window->windowHandle()->screen());
    const auto nudges = [&] { return resizes.count(QSize(681, 481)); };
    // Both halves are needed: the window has its own size before the first nudge as well, and
    // between nudges it may be caught at 681 x 481.
    EXPECT_TRUE(kit_test::waitUntil([&] { return nudges() >= 3 && window->size() == QSize(680, 480); }))
        << nudges() << " nudges";
    EXPECT_EQ(resizes.sizes.back(), QSize(680, 480));
    // The log is local and goes before the fixture's window does, so it is taken off while both
    // exist.
    window->removeEventFilter(&resizes);
}

// The lock is dragged by its empty background, never further off the
// screen under the pointer than leaves a 32-pixel edge to grab, and a move once the button
// is let go leaves it where it is.
TEST_F(SafeLockWindowTest, DraggingTheBackgroundMovesTheLockButKeepsAnEdgeOnScreen) {
    // Looks for a point no child covers, row by row on a grid of four pixels. It begins at 4
    // because QPoint(0, 0) counts as null, which here means "not found yet".
    QPoint grip;
    for (int y = 4; y < window->height() && grip.isNull(); y += 4) {
        for (int x = 4; x < window->width(); x += 4) {
            if (!window->childAt(x, y)) {
                grip = QPoint(x, y);
                break;
            }
        }
    }
    ASSERT_FALSE(grip.isNull()) << "no empty background";
    // Events are given by their place on the screen, and the place in the window is worked out
    // from where the window is at that moment. In a move no button is the cause, so the held one
    // is passed in the last argument only.
    const auto send = [&](QEvent::Type type, QPoint global, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent event(type, window->mapFromGlobal(global), global, button, buttons, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &event);
    };
    const QPoint start = window->frameGeometry().topLeft();
    // A press on a child that leaves it to the window starts no drag.
    QWidget* child = window->displayContainer();
    // The centre of the locked page, which is a child of the window. A press there that no child
    // takes is handed up to the window, which must still not start a drag.
    const QPoint onChild = window->mapToGlobal(child->geometry().center());
    ASSERT_NE(window->childAt(child->geometry().center()), nullptr);
    send(QEvent::MouseButtonPress, onChild, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, onChild + QPoint(25, 15), Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, onChild + QPoint(25, 15), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(window->frameGeometry().topLeft(), start) << "pressed on a child";

    const QPoint pressed = window->mapToGlobal(grip);
    // The point pressed stays under the pointer for the whole drag, so each later position is the
    // pointer less the grip.
    send(QEvent::MouseButtonPress, pressed, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, pressed + QPoint(30, 20), Qt::NoButton, Qt::LeftButton);
    EXPECT_TRUE(kit_test::waitUntil([&] { return window->frameGeometry().topLeft() == start + QPoint(30, 20); }))
        << window->frameGeometry().topLeft().x() << "," << window->frameGeometry().topLeft().y();

    const QRect area = window->screen()->availableGeometry();
    // The pointer at the screen's far corner would take the lock off it.
    ASSERT_LT(grip.x(), 32);
    // The grip must be nearer than 32 to the window's corner for the limit to matter. Gripped at
    // (4, 4), the window would go to right - 4; it is held at right - 32 instead.
    ASSERT_LT(grip.y(), 32);
    send(QEvent::MouseMove, area.bottomRight(), Qt::NoButton, Qt::LeftButton);
    // QRect::right is the last column inside the area: for one 1920 wide that starts at 0 it is
    // 1919, and the lock stops at 1887.
    const QPoint edge(area.right() - 32, area.bottom() - 32);
    EXPECT_TRUE(kit_test::waitUntil([&] { return window->pos() == edge; }))
        << window->pos().x() << "," << window->pos().y();

    // A move with no button held and a right button's release leave the drag as it is.
    const QPoint middle = pressed + QPoint(60, 40);
    send(QEvent::MouseMove, middle, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(window->pos(), edge) << "moved without the button held";
    send(QEvent::MouseButtonRelease, middle, Qt::RightButton, Qt::LeftButton);
    send(QEvent::MouseMove, middle, Qt::NoButton, Qt::LeftButton);
    // The place is counted from the start and not from the edge: being held back at the edge did
    // not change the grip.
    EXPECT_TRUE(kit_test::waitUntil([&] { return window->frameGeometry().topLeft() == start + QPoint(60, 40); }))
        << "the drag goes on after a right button's release";

    send(QEvent::MouseButtonRelease, area.bottomRight(), Qt::LeftButton, Qt::NoButton);
    const QPoint centre = area.center();
    send(QEvent::MouseMove, centre, Qt::NoButton, Qt::LeftButton);
    // Gives a move that had been wrongly asked for the time to show, since the check below expects
    // that nothing happened.
    QApplication::processEvents();
    EXPECT_NE(window->frameGeometry().topLeft(), centre - grip) << "let go: the lock does not follow";

    // Held far along its top and dragged to the screen's top left corner, the
    // lock follows the pointer: wider than it is high, it keeps more than 32
    // pixels on screen without being stopped.
    QPoint far;
    // Searches leftwards from x = 679 down to 449, passing over the two title buttons, which cover
    // 584 to 679.
    for (int x = window->width() - 1; x > window->height() - 32 && far.isNull(); --x) {
        if (!window->childAt(x, 8)) far = QPoint(x, 8);
    }
    ASSERT_FALSE(far.isNull()) << "no background far along the top";
    // This is where the sides differ. A limit taken from the height would be 480 - 32 = 448 and
    // would stop the lock short; from the width it is 680 - 32 = 648. Gripped at x = 583 the lock
    // goes 583 to the left and still shows 680 - 583 = 97 pixels.
    ASSERT_GT(far.x(), window->height() - 32);
    send(QEvent::MouseButtonPress, window->mapToGlobal(far), Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, area.topLeft(), Qt::NoButton, Qt::LeftButton);
    EXPECT_TRUE(kit_test::waitUntil([&] { return window->frameGeometry().topLeft() == area.topLeft() - far; }))
        << window->frameGeometry().topLeft().x() << "," << window->frameGeometry().topLeft().y();
    send(QEvent::MouseButtonRelease, area.topLeft(), Qt::LeftButton, Qt::NoButton);
}

// The error box closes by its button; signing out closes it too and asks
// the owner to close.
TEST_F(SafeLockWindowTest, TheErrorBoxClosesByItsButtonAndSigningOutClosesItAndTheWindow) {
    openInputPage();
    window->showUnlockError(SafeLockErrorInfo{client_core::safe_lock::kWrongPassword, false});
    QPointer<ui_kit::GlobalMessageFrame> box = window->errorFrame();
    ASSERT_TRUE(box);
    QSignalSpy closed(window.get(), &SafeLockWindow::sigCloseWindow);
    // The box's own button closes it and gives the keys back.
    auto* errorBox = box->findChild<ui_kit::ErrorMessageBox*>();
    ASSERT_NE(errorBox, nullptr);
    // Through the button the box leaves by way of the event loop, hence the waits here, where
    // closeFrame in the tests above is followed by direct checks.
    QTest::mouseClick(errorBox->button(), Qt::LeftButton);
    ASSERT_TRUE(kit_test::waitUntil([&] { return window->errorFrame() == nullptr; }));
    EXPECT_TRUE(window->inputContainer()->isEnabled());
    EXPECT_TRUE(kit_test::waitUntil([&] { return window->passwordEdit()->hasFocus(); }));
    EXPECT_EQ(closed.count(), 0);

    window->showUnlockError(SafeLockErrorInfo{client_core::safe_lock::kWrongPassword, false});
    box = window->errorFrame();
    ASSERT_TRUE(box);
    // The request to close is out when the call returns, while the box may still be on its way:
    // hidden is enough at first, and deleted counts as well.
    window->closeWindow();
    EXPECT_EQ(closed.count(), 1);
    EXPECT_TRUE(kit_test::waitUntil([&] { return box.isNull() || !box->isVisible(); }));
    EXPECT_EQ(window->errorFrame(), nullptr);
}

// The code button of a lock over the real model asks the backend for a
// code, and counts down once the backend has sent one.
TEST(SafeLockCodeRequestTest, TheCodeButtonAsksTheBackendAndCountsDownOnItsAnswer) {
    if (!kit_test::display()) GTEST_SKIP() << "no X display";
    orvo_test::BusinessBackend backend;
    if (!backend.ok()) GTEST_SKIP() << backend.error();
    orvo_test::TempDir dir{"orvo-lock-code-"};
    // The settings are written and applied before the API is started, so that its requests reach
    // the backend of this test.
    ASSERT_TRUE(backend.writeClientSettings(dir / "backend.ini"));
    ASSERT_TRUE(shared::business_api::applyBackendSettingsFile(dir / "backend.ini"));
    shared::business_api::init(false, "system-id", 0, "1.0.0.0", "", dir / "cache");
    // Points the data folder into the temporary one, so the test neither reads nor changes what
    // the user running it has stored.
    const orvo_test::ScopedEnvironment dataHome("XDG_DATA_HOME", (dir / "data").string());
    common::testing::QtUiDelegate delegate;
    auto core = std::make_unique<client_core::ClientCore>(&delegate);
    auto model = std::make_shared<client_core::safe_lock::SafeLockModel>();
    {
        // The inner block ends the window and its presenter before the core and the API are
        // stopped below; the model is shared and outlasts both.
        auto presenter = std::make_shared<SafeLockPresenter>(model);
        SafeLockWindow window(presenter, false);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QTest::mouseClick(window.unlockNowButton(), Qt::LeftButton);
        presenter->toggleUnlockMode();
        ASSERT_TRUE(kit_test::waitUntil([&] { return window.getVerifyCodeButton()->isVisible(); }));
        // The log is read afresh at each call, so the waits below can poll it while requests come
        // in.
        const auto codeRequests = [&] {
            int count = 0;
            for (const std::string& request : backend.requestLog())
                count += request.find("/client_lock/send_code") != std::string::npos ? 1 : 0;
            return count;
        };
        QTest::mouseClick(window.getVerifyCodeButton(), Qt::LeftButton);
        EXPECT_TRUE(kit_test::waitUntil([&] { return codeRequests() == 1; }, 10000));
        // Nothing in the test calls onVerifyCodeSent here: the button is disabled by the answer
        // that came back through the model and the presenter.
        EXPECT_TRUE(kit_test::waitUntil([&] { return !window.getVerifyCodeButton()->isEnabled(); }, 10000));
        // Only the end of the text is compared, as the count-down runs on its real timer and the
        // number may have moved.
        EXPECT_TRUE(window.getVerifyCodeButton()->text().contains(QStringLiteral("s)")));

        // Return in the code field unlocks with the typed code; it asks for no new one.
        const auto unlockRequests = [&] {
            // Unlocking by code shows in the log as a request to reset the lock, which tells it
            // apart from a request for a new code.
            int count = 0;
            for (const std::string& request : backend.requestLog())
                count += request.find("/client_lock/reset") != std::string::npos ? 1 : 0;
            return count;
        };
        window.verifyCodeEdit()->setFocus();
        QTest::keyClicks(window.verifyCodeEdit(), QStringLiteral("123456"));
        QTest::keyClick(window.verifyCodeEdit(), Qt::Key_Return);
        EXPECT_TRUE(kit_test::waitUntil([&] { return unlockRequests() == 1; }, 10000));
        EXPECT_EQ(codeRequests(), 1);
    }
    core->stop();
    shared::business_api::stop();
}

// The home window as the lock sees it: it counts the requests to end the
// session in which another device controls this machine.
class DisconnectRecordingHome : public home::testing::NullHomeWindow {
public:
    // Counts instead of disconnecting, so a second request shows up as a second count.
    void terminateIncomingConnection() override { ++disconnects; }
    int disconnects = 0;
};

// A lock started by remote assistance while no PIN is set offers to end the
// assistance: its button (and Return) disconnect the controllers, and the
// window stays until the window manager closes it.
TEST(RemoteAssistanceLockTest, DisconnectEndsTheAssistanceAndTheWindowStays) {
    if (!kit_test::display()) GTEST_SKIP() << "no X display";
    orvo_test::TempDir dir{"orvo-assist-lock-"};
    // The temporary data folder starts empty, so the model finds no stored PIN; the check on
    // hasPin below makes sure of it, because the disconnect button depends on it.
    const orvo_test::ScopedEnvironment dataHome("XDG_DATA_HOME", (dir / "data").string());
    common::testing::QtUiDelegate delegate;
    auto core = std::make_unique<client_core::ClientCore>(&delegate);
    DisconnectRecordingHome home;
    // The window reaches the home window through this global. The recorder is a local of the test,
    // so the global is set back to null before it goes.
    home::setMainWindowDelegate(&home);
    auto model = std::make_shared<client_core::safe_lock::SafeLockModel>();
    ASSERT_FALSE(model->hasPin());
    {
        SafeLockWindow window(std::make_shared<SafeLockPresenter>(model), true);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_EQ(window.unlockNowButton()->text(), QStringLiteral("断开远控"));
        // The badge of remote assistance sits under the texts, which move up for it.
        const auto* badge = window.findChild<QWidget*>(QStringLiteral("remote_assist_lock_icon"));
        ASSERT_NE(badge, nullptr);
        EXPECT_TRUE(badge->isVisible());
        EXPECT_EQ(badge->geometry(), QRect(237, 249, 206, 24));
        // Ten pixels above the places of an ordinary lock, 180 and 215, which makes room for the
        // badge at 249.
        EXPECT_EQ(window.findChild<QWidget*>(QStringLiteral("lockedTitle"))->y(), 170);
        EXPECT_EQ(window.findChild<QWidget*>(QStringLiteral("lockedDesc"))->y(), 205);
        saveShot(&window, "lock_window_assistance");
        QSignalSpy closed(&window, &SafeLockWindow::sigCloseWindow);
        QTest::mouseClick(window.unlockNowButton(), Qt::LeftButton);
        EXPECT_EQ(home.disconnects, 1) << "the controllers are disconnected";
        // The window remembers that a disconnect was asked for, so its owner can still find out
        // afterwards.
        EXPECT_TRUE(window.disconnectRequested());
        // Return on the locked page does the same as the button, and a disconnect already asked
        // for does not hold back another.
        QTest::keyClick(&window, Qt::Key_Return);
        EXPECT_EQ(home.disconnects, 2);
        EXPECT_TRUE(window.displayContainer()->isVisible()) << "no password page";
        EXPECT_EQ(closed.count(), 0);
    }
    home::setMainWindowDelegate(nullptr);
    core->stop();
}

// The set-PIN box over a presenter without a model. The box owns its presenter alone, so these
// tests act through the box and its entries only.
class SetPinWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!kit_test::display()) GTEST_SKIP() << "no X display";
        window = std::make_unique<SetSafeLockPinWindow>(
            std::make_unique<client_core::safe_lock::SetSafeLockPinPresenter>(nullptr));
        // Comes before the box is shown; with these arguments the title speaks of changing the
        // password and the button of saving it.
        window->init(true, false);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    // Adds to what the entry already holds; nothing is cleared. The tests build on this: "abcdefg"
    // and then "X" gives eight characters.
    void type(ui_kit::LineEditWidget* entry, const QString& text) {
        entry->edit()->setFocus();
        QTest::keyClicks(entry->edit(), text);
    }
    std::unique_ptr<SetSafeLockPinWindow> window;
};

// Length and equality are checked at different times: OK looks at the length of both entries as
// they are typed, and whether they agree is found out only when they are submitted.
TEST_F(SetPinWindowTest, OkWaitsForTwoEightCharacterEntriesAndAMismatchGrowsTheBox) {
    EXPECT_EQ(window->titleLabel()->text(), QStringLiteral("修改安全密码"));
    EXPECT_EQ(window->okButton()->text(), QStringLiteral("保存"));
    EXPECT_TRUE(kit_test::waitUntil([&] { return window->pinEntry()->edit()->hasFocus(); }));
    type(window->pinEntry(), QStringLiteral("abcdefg"));
    type(window->pinConfirm(), QStringLiteral("abcdefgh"));
    EXPECT_FALSE(window->okButton()->isEnabled()) << "seven characters";
    // The entries are now abcdefgX and abcdefgh: both have eight characters, which is enough for
    // OK although they differ.
    type(window->pinEntry(), QStringLiteral("X"));
    EXPECT_TRUE(window->okButton()->isEnabled());
    // Return submits while OK is enabled: the entries differ.
    QTest::keyClick(window->pinEntry()->edit(), Qt::Key_Return);
    EXPECT_TRUE(window->errorLabel()->isVisible());
    // The error line makes the box 356 - 310 = 46 pixels higher. OK stays enabled, so the user can
    // submit again.
    EXPECT_EQ(window->size(), QSize(448, 356));
    EXPECT_EQ(window->okButton()->y(), 300);
    EXPECT_TRUE(window->okButton()->isEnabled());
    saveShot(window.get(), "set_pin_mismatch");
    // Any edit takes the error back and the box returns to its first height, before it is known
    // whether the entries agree.
    type(window->pinConfirm(), QStringLiteral("1"));
    EXPECT_FALSE(window->errorLabel()->isVisible());
    EXPECT_EQ(window->size(), QSize(448, 310));
    // The entry holds eight characters already, so only eight of these twenty still fit.
    type(window->pinEntry(), QStringLiteral("12345678901234567890"));
    EXPECT_EQ(window->pinEntry()->text().size(), 16);
}

TEST_F(SetPinWindowTest, ASavedPinIsReportedBeforeTheBoxAsksToClose) {
    // Both signals write into one list, since two separate spies would give the counts but not the
    // order.
    QStringList order;
    QObject::connect(window.get(), &SetSafeLockPinWindow::sigPinMsgSet, [&] { order << "saved"; });
    QObject::connect(window.get(), &SetSafeLockPinWindow::sigCloseWindow, [&] { order << "close"; });
    // Called directly in place of the presenter's answer. Both signals are out when it returns, so
    // the list is complete without a wait.
    window->onPinSet();
    EXPECT_EQ(order, QStringList({"saved", "close"}));
}

}  // namespace
}  // namespace client_ui::safe_lock
