#include "client_ui/shell/features/notify_center/remote_assist_request_box.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/all_device/main_window_delegate.h"
#include "client_ui/shell/features/all_device/tests/null_home_window.h"
#include "client_ui/shell/features/notify_center/notify_bottom_widget.h"
#include "client_ui/shell/features/notify_center/notify_middle_widget.h"
#include "client_ui/shell/features/notify_center/notify_title_widget.h"
#include "client_ui/uikit/buttons/svg_label.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/tests/kit_test_env.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QWidget>
#include <qpa/qwindowsysteminterface.h>
#include <QTest>

#include <functional>
#include <utility>
#include <vector>

namespace {

using namespace client_ui::notify_center;

// The home window as the box sees it: records the answers it is given.
class AnsweringHome : public client_ui::home::testing::NullHomeWindow {
public:
    AnsweringHome() { client_ui::home::setMainWindowDelegate(this); }
    ~AnsweringHome() override { client_ui::home::setMainWindowDelegate(nullptr); }

    void answerRemoteAssistRequest(const QString& controlId, bool allowed) override {
        answers.emplace_back(controlId, allowed);
    }

    std::vector<std::pair<QString, bool>> answers;
};

NotifyMessage assistRequest(int subtype = 4) {
    NotifyMessage message;
    message.type = 1;
    message.subtype = subtype;
    message.id = QStringLiteral("ctl-77");
    message.text = QStringLiteral("<b>王小明</b>");
    return message;
}

// The title bar's close button, as the user clicks it.
void closeFromTitle(RemoteAssistRequestBox& box) {
    auto* title = box.findChild<NotifyTitleWidget*>();
    ASSERT_NE(title, nullptr);
    Q_EMIT title->sigCloseWindow();
}

void expireCountdown(RemoteAssistRequestBox& box) {
    for (int tick = 0; tick < 60; ++tick) box.bottomWidget()->onTimerTimeOut();
}

TEST(RemoteAssistRequestBox, ShowsTheRequesterAsTextWithACountingDeclineButton) {
    RemoteAssistRequestBox box(assistRequest(), nullptr);
    const ui_kit::ThemedLabel* title = box.middleWidget()->titleLabel();
    EXPECT_EQ(title->textFormat(), Qt::PlainText);
    EXPECT_EQ(title->text(), ui_text::kRemoteControlRequestFrom1.arg(QStringLiteral("<b>王小明</b>")));
    EXPECT_EQ(box.bottomWidget()->firstButton()->text(), ui_text::kAllow);
    EXPECT_EQ(box.bottomWidget()->secondButton()->text(), ui_text::kDecline1s.arg(59));
    EXPECT_EQ(box.width(), 364);
    EXPECT_TRUE(box.middleWidget()->iconLabel()->currentImage().contains(QStringLiteral("remote_assist_request")))
        << box.middleWidget()->iconLabel()->currentImage().toStdString();
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    const QByteArray folder = qgetenv("ORVO_SHOT_DIR");
    if (!folder.isEmpty())
        box.grab().save(QString::fromLocal8Bit(folder) + QStringLiteral("/remote_assist_request.png"));
}

TEST(RemoteAssistRequestBox, EachWayOfAnsweringSendsItsAnswerOnceAndCloses) {
    using Action = std::function<void(RemoteAssistRequestBox&)>;
    const struct {
        const char* name;
        int subtype;
        Action act;
        std::vector<std::pair<QString, bool>> expected;
        // Whether the box asks to close: not for a command it ignores, nor
        // when it is replaced (its box is already going).
        bool closes = true;
    } cases[] = {
        {"allow",
         4,
         [](auto& b) { QTest::mouseClick(b.bottomWidget()->firstButton(), Qt::LeftButton); },
         {{"ctl-77", true}}},
        {"decline",
         4,
         [](auto& b) { QTest::mouseClick(b.bottomWidget()->secondButton(), Qt::LeftButton); },
         {{"ctl-77", false}}},
        {"count-down", 4, [](auto& b) { expireCountdown(b); }, {{"ctl-77", false}}},
        {"title close", 4, [](auto& b) { closeFromTitle(b); }, {{"ctl-77", false}}},
        {"title close, other subtype", 5, [](auto& b) { closeFromTitle(b); }, {}},
        {"other command", 4, [](auto& b) { b.handleCommand(assistRequest()); }, {}, false},
        {"replaced by another box", 4, [](auto& b) { b.handleReplaced(); }, {{"ctl-77", false}}, false},
        {"replaced, other subtype", 5, [](auto& b) { b.handleReplaced(); }, {}, false},
    };
    for (const auto& c : cases) {
        AnsweringHome home;
        RemoteAssistRequestBox box(assistRequest(c.subtype), nullptr);
        QSignalSpy closed(&box, &NotifyContentBase::sigCloseWindow);
        c.act(box);
        EXPECT_EQ(home.answers, c.expected) << c.name;
        EXPECT_EQ(closed.count(), c.closes ? 1 : 0) << c.name;
    }
}

TEST(RemoteAssistRequestBox, RefuseCommandDeclinesAndOtherCommandsOnlyStopTheBox) {
    AnsweringHome home;
    RemoteAssistRequestBox refused(assistRequest(), nullptr);
    NotifyMessage command = assistRequest();
    command.text = QStringLiteral("refuse-connect");
    refused.handleCommand(command);
    ASSERT_EQ(home.answers.size(), 1u);
    EXPECT_FALSE(home.answers[0].second);

    RemoteAssistRequestBox cancelled(assistRequest(), nullptr);
    command.text.clear();
    cancelled.handleCommand(command);
    EXPECT_EQ(home.answers.size(), 1u);
}

TEST(RemoteAssistRequestBox, AfterDeclineTheButtonsAreDisabledAndNoSecondAnswerGoesOut) {
    AnsweringHome home;
    RemoteAssistRequestBox box(assistRequest(), nullptr);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    QTest::mouseClick(box.bottomWidget()->secondButton(), Qt::LeftButton);
    EXPECT_FALSE(box.bottomWidget()->firstButton()->isEnabled());
    EXPECT_FALSE(box.bottomWidget()->secondButton()->isEnabled());
    // The box is still on screen during its close animation: later clicks,
    // ticks, the title's close and a logout's refusal answer nothing more.
    QTest::mouseClick(box.bottomWidget()->firstButton(), Qt::LeftButton);
    box.onAllowBtnClicked();
    expireCountdown(box);
    box.onCloseWindowClicked();
    NotifyMessage command = assistRequest();
    command.text = QStringLiteral("refuse-connect");
    box.handleCommand(command);
    ASSERT_EQ(home.answers.size(), 1u);
    EXPECT_EQ(home.answers[0], std::make_pair(QStringLiteral("ctl-77"), false));
}

// Closing the box from the desktop (a window manager's close) declines as
// the title bar's close button does; a close of the box by the client itself
// (a cancelled request) sends nothing.
TEST(RemoteAssistRequestBox, ItsBoxClosedFromTheDesktopDeclinesTheRequest) {
    AnsweringHome home;
    QWidget frame;
    new RemoteAssistRequestBox(assistRequest(), &frame);
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::SynchronousDelivery>(frame.windowHandle());
    EXPECT_EQ(home.answers, (std::vector<std::pair<QString, bool>>{{"ctl-77", false}}));

    QWidget cancelled;
    new RemoteAssistRequestBox(assistRequest(), &cancelled);
    cancelled.show();
    cancelled.close();
    EXPECT_EQ(home.answers.size(), 1u);

    // A box of another kind closed from the desktop answers nothing.
    QWidget other;
    new RemoteAssistRequestBox(assistRequest(5), &other);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::SynchronousDelivery>(other.windowHandle());
    EXPECT_EQ(home.answers.size(), 1u);
}

TEST(RemoteAssistRequestBox, WithoutAHomeWindowAnswersStillCloseTheBox) {
    RemoteAssistRequestBox box(assistRequest(), nullptr);
    QSignalSpy closed(&box, &NotifyContentBase::sigCloseWindow);
    box.onAllowBtnClicked();
    EXPECT_EQ(closed.count(), 1);
    EXPECT_TRUE(box.isAnswered());
}

TEST(RemoteAssistRequestBox, MatchesTheSameSubtypeAndControlId) {
    RemoteAssistRequestBox box(assistRequest(), nullptr);
    NotifyMessage other = assistRequest();
    other.text = QStringLiteral("someone else");
    EXPECT_TRUE(box.matches(other));
    other.id = QStringLiteral("ctl-78");
    EXPECT_FALSE(box.matches(other));
    EXPECT_FALSE(box.matches(assistRequest(5)));
}

}  // namespace
