/*
 * Exercises the upgrade prompt and its change-log viewport as real Qt widgets, checking what a
 * user would see and what callers get back. Fixed prompt data goes into a prompt built directly or
 * through one of its two factories; synthetic wheel events and clicks drive it, and getters,
 * signal spies and callbacks expose the result. Answers and deletions after a click arrive through
 * the event loop, so those tests wait for them, whereas scrolling is read back at once. Geometry
 * and scroll offsets are compared in exact pixels, which ties these tests to the widget's layout
 * constants.
 */
#include "client_ui/shell/features/upgrade/upgrade_prompt_widget.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/upgrade/log_page_view_port.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/buttons/themed_push_button.h"
#include "client_ui/uikit/controls/scroll_widgets.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/tests/child_geometry.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "client_ui/uikit/utils/notify_center.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

namespace {

using client_core::upgrade::UpgradePromptViewData;
using client_ui::upgrade::LogPageViewPort;
using client_ui::upgrade::UpgradePromptWidget;

// The full version and the display version differ on purpose: the message must show 4.1.2, while
// the upgrade signal must carry 4.1.2.77. The second log entry holds markup, so a label that
// interpreted it would be noticed.
UpgradePromptViewData promptData(int entry, const std::string& version = "4.1.2.77") {
    UpgradePromptViewData data;
    data.entry = entry;
    data.clickSource = "click_upgrade_app_start_page";
    data.version = version;
    data.displayVersion = "4.1.2";
    data.changeLogs = {"新增拖拽发送文件", "<b>修复</b>若干问题"};
    return data;
}

// sendEvent delivers synchronously, so the new offset can be read on the next line. The pixel
// delta is left null; only the angle delta carries the movement.
void wheelBy(QWidget* target, const QPoint& angle) {
    QWheelEvent event(QPointF(10, 10), QPointF(target->mapToGlobal(QPoint(10, 10))), QPoint(), angle,
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(target, &event);
}

// A negative delta scrolls towards the end of the text, moving the label up to a negative y.
void wheel(QWidget* target, int delta, Qt::Orientation orientation = Qt::Vertical) {
    wheelBy(target, orientation == Qt::Vertical ? QPoint(0, delta) : QPoint(delta, 0));
}

// Does nothing unless ORVO_SHOT_DIR is set, so ordinary runs leave no files behind.
void saveShot(QWidget* widget, const QString& name) {
    const QByteArray folder = qgetenv("ORVO_SHOT_DIR");
    if (!folder.isEmpty()) widget->grab().save(QString::fromLocal8Bit(folder) + QLatin1Char('/') + name);
}

TEST(LogPageViewPort, AShortLogHasNoBarAndALongOneScrollsWithinItsRange) {
    LogPageViewPort view(nullptr);
    view.setLogText(QStringLiteral("一行"));
    EXPECT_EQ(view.scrollBar(), nullptr);
    const int before = view.scene()->y();
    wheel(view.scene(), -120);
    EXPECT_EQ(view.scene()->y(), before);

    QStringList lines;
    for (int i = 0; i < 30; ++i) lines.append(QStringLiteral("第 %1 行更新说明").arg(i));
    view.setLogText(lines.join(QLatin1Char('\n')));
    ASSERT_NE(view.scrollBar(), nullptr);
    EXPECT_EQ(view.scrollBar()->height(), 168);
    EXPECT_EQ(view.scrollBar()->pos(), QPoint(548, 8));
    // For a text 368 high the share is 184.0 / 368 = 0.5 and the slider 84 high. The 184.0 keeps
    // the division fractional; with integers, any text taller than the viewport would give 0.
    EXPECT_EQ(view.scrollBar()->slider()->height(), int(168 * (184.0 / view.scene()->height())))
        << "the slider's share of the track is the viewport's share of the text";
    // The label's y runs from 0 (top) down to this negative limit: a text 600 high gives 184 - 600
    // = -416.
    const int lowest = view.scene()->lowestOffset();
    ASSERT_LT(lowest, 0);
    EXPECT_EQ(view.height(), 184);
    EXPECT_EQ(lowest, 184 - view.scene()->height()) << "scrolled to the end, the last line meets the bottom";
    const int sliderTop = view.scrollBar()->slider()->y();
    // Fifty steps of 120 ask for 6000 pixels, meant to overshoot the range so that the clamp, not
    // the step count, decides where the label stops.
    for (int i = 0; i < 50; ++i) wheel(view.scene(), -120);
    EXPECT_EQ(view.scene()->y(), lowest);
    EXPECT_GT(view.scrollBar()->slider()->y(), sliderTop) << "the bar follows the wheel";
    for (int i = 0; i < 50; ++i) wheel(view.scene(), 120);
    EXPECT_EQ(view.scene()->y(), 0);
    EXPECT_EQ(view.scrollBar()->slider()->y(), sliderTop);
    wheel(view.scene(), -120, Qt::Horizontal);
    // Both values are negative, so max picks the one nearer zero: a full step of -120, or the
    // limit if the text overflows by less than that.
    EXPECT_EQ(view.scene()->y(), std::max(-120, lowest)) << "a sideways wheel scrolls as well";
    wheel(view.scene(), 120, Qt::Horizontal);
    EXPECT_EQ(view.scene()->y(), 0);
    // Turned both ways at once (a touchpad's diagonal), it scrolls by its
    // vertical part.
    wheelBy(view.scene(), QPoint(60, -120));
    // Adding the two parts would give -60, and taking the horizontal one would leave the label at
    // 0, so -120 singles out the vertical part.
    EXPECT_EQ(view.scene()->y(), std::max(-120, lowest));
    wheel(view.scene(), 120);
    EXPECT_EQ(view.scene()->y(), 0);

    // The bar moves the label; the label never leaves its range.
    Q_EMIT view.scrollBar()->sendVerticalScroll(0.5);
    // The signal carries a fraction of the range, not pixels: with a limit of -416, 0.5 puts the
    // label at -208. The 3.0 below must therefore stop at the limit.
    EXPECT_EQ(view.scene()->y(), static_cast<int>(lowest * 0.5));
    Q_EMIT view.scrollBar()->sendVerticalScroll(3.0);
    EXPECT_EQ(view.scene()->y(), lowest);

    // A new text rebuilds the bar; a short one removes it.
    view.setLogText(QStringLiteral("短"));
    EXPECT_EQ(view.scrollBar(), nullptr);
    EXPECT_EQ(view.scene()->y(), 0);
}

TEST(UpgradePromptWidget, ButtonsAndTextsFollowTheEntry) {
    const struct {
        int entry;
        QString ok;
        QString cancel;
    } cases[] = {
        {0, ui_text::kUpdateNow2, ui_text::kClose2},
        {1, ui_text::kUpdateNow2, ui_text::kLater},
        {2, ui_text::kUpdateNow2, ui_text::kLater},
        {3, ui_text::kDownloadAndRestartToUpdate, ui_text::kLater},
        {5, QStringLiteral("PushButton"), QStringLiteral("PushButton")},
    };
    // Entry 5 stands for a value without texts of its own: both buttons then keep their initial
    // "PushButton" caption.
    for (const auto& c : cases) {
        UpgradePromptWidget prompt(promptData(c.entry), nullptr);
        EXPECT_EQ(prompt.okButton()->text(), c.ok) << c.entry;
        EXPECT_EQ(prompt.cancelButton()->text(), c.cancel) << c.entry;
        EXPECT_EQ(prompt.messageLabel()->text(), ui_text::kPleaseUpdateToTheNewVersion1.arg(QStringLiteral("4.1.2")));
        EXPECT_EQ(prompt.titleLabel()->text(), ui_text::kNewVersionHasBeenReleased);
    }
    UpgradePromptWidget prompt(promptData(0), nullptr);
    EXPECT_EQ(prompt.size(), QSize(680, 520));
    // The numbers mirror the layout: the log leaves 60 on either side (680 - 60 - 560), and the
    // buttons, 24 apart, leave 128 on either side (680 - 352 - 200).
    kit_test::expectChildGeometries(prompt, {{"titleLabel", QRect(140, 84, 480, 36)},
                                             {"msgLabel", QRect(140, 120, 472, 24)},
                                             {"rocketLabel", QRect(60, 68, 80, 100)},
                                             {"upgradeLogLabel", QRect(60, 184, 560, 184)},
                                             {"okBtn", QRect(128, 416, 200, 40)},
                                             {"cancelBtn", QRect(352, 416, 200, 40)}});
    // Entries are joined by a newline with none trailing, and the tags stay visible as typed.
    EXPECT_EQ(prompt.changeLog()->scene()->text(), QStringLiteral("新增拖拽发送文件\n<b>修复</b>若干问题"));
    EXPECT_EQ(prompt.changeLog()->scene()->textFormat(), Qt::PlainText);
    UpgradePromptViewData oneLine = promptData(0);
    oneLine.changeLogs = {"仅一条说明"};
    EXPECT_EQ(UpgradePromptWidget(oneLine, nullptr).changeLog()->scene()->text(), QStringLiteral("仅一条说明"));
    UpgradePromptViewData noNotes = promptData(0);
    noNotes.changeLogs.clear();
    EXPECT_EQ(UpgradePromptWidget(noNotes, nullptr).changeLog()->scene()->text(), QString()) << "no form text";
    prompt.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&prompt));
    saveShot(&prompt, QStringLiteral("upgrade_prompt.png"));
}

// The client-wide notify centre as the application publishes it.
class RecordingCentre : public ui_kit::INotifyCenter {
public:
    // Registers itself on construction, so merely declaring one in a scope starts the recording.
    RecordingCentre() { setInstance(this); }
    void notify(int event, int value, QObject* sender) override { heard.append({event, value, sender}); }
    int addConsumer(ui_kit::IRegisterConsumer*) override { return 0; }
    void removeConsumer(ui_kit::IRegisterConsumer*) override {}
    void consumerAdded(int) override {}
    struct Heard {
        int event;
        int value;
        QObject* sender;
    };
    QList<Heard> heard;
};

TEST(UpgradePromptWidget, ShowingAndClosingAreToldToTheNotifyCentre) {
    // Built before any centre exists, so the prompt has to look the centre up when it is shown or
    // closed, not in its constructor.
    std::unique_ptr<UpgradePromptWidget> prompt(
        UpgradePromptWidget::createStartupPrompt(promptData(0), nullptr, nullptr, [](bool) {}));
    {
        // The inner scope destroys the centre before the prompt is shown again below.
        RecordingCentre centre;
        prompt->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(prompt.get()));
        prompt->close();
        ASSERT_EQ(centre.heard.size(), 2);
        EXPECT_EQ(centre.heard[0].event, 10);
        EXPECT_EQ(centre.heard[0].value, 0);
        EXPECT_EQ(centre.heard[0].sender, prompt.get());
        EXPECT_EQ(centre.heard[1].event, 10);
        EXPECT_EQ(centre.heard[1].value, 1);
        EXPECT_EQ(centre.heard[1].sender, prompt.get());
    }
    // Without a centre the prompt shows and closes all the same.
    prompt->show();
    prompt->close();
}

TEST(UpgradePromptWidget, StartupPromptAnswersThroughItsContext) {
    QObject context;
    // Declared before the prompt, and so destroyed after it, because the callback writes here by
    // reference.
    QList<bool> answers;
    std::unique_ptr<UpgradePromptWidget> prompt(UpgradePromptWidget::createStartupPrompt(
        promptData(0), nullptr, &context, [&](bool accepted) { answers.append(accepted); }));
    QSignalSpy upgrade(prompt.get(), &UpgradePromptWidget::sendUpgradeAppClicked);
    QTest::mouseClick(prompt->okButton(), Qt::LeftButton);
    // The signal is emitted during the click itself; only the callback waits for the event loop.
    ASSERT_EQ(upgrade.count(), 1);
    EXPECT_EQ(upgrade.at(0).at(0).toString(), QStringLiteral("click_upgrade_app_start_page"));
    EXPECT_EQ(upgrade.at(0).at(1).toString(), QStringLiteral("4.1.2.77"));
    EXPECT_TRUE(answers.isEmpty()) << "the answer is queued";
    ASSERT_TRUE(kit_test::waitUntil([&] { return answers.size() == 1; }));
    EXPECT_TRUE(answers[0]);
    // The same prompt answers a second time: this factory neither limits the answers nor deletes
    // the prompt. The one-answer rule and the deletion are added by the callback that
    // WidgetUpgradeDialogs::showStartupPrompt passes in.
    QTest::mouseClick(prompt->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(kit_test::waitUntil([&] { return answers.size() == 2; }));
    EXPECT_FALSE(answers[1]);
}

TEST(UpgradePromptWidget, HomeConfirmationIsReusedForTheSameVersionAndGoesAwayAfterAnAnswer) {
    QWidget home;
    home.resize(1000, 700);
    home.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&home));
    QObject context;
    QList<QPair<QString, QString>> upgrades;
    const auto record = [&](const QString& source, const QString& version) { upgrades.append({source, version}); };

    // The data says entry 0, whose second button reads kClose2; the factory overrides it with 1,
    // hence kLater below. The QPointer turns null once the prompt is deleted.
    QPointer<UpgradePromptWidget> first =
        UpgradePromptWidget::showHomeConfirmation(promptData(0), &home, &context, record);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->objectName(), QStringLiteral("homeUpgradeConfirmation"));
    EXPECT_EQ(first->cancelButton()->text(), ui_text::kLater);  // entry 1
    // Centred in the parent: (160, 90).
    EXPECT_EQ(first->pos(), QPoint((1000 - 680) / 2, (700 - 520) / 2));
    EXPECT_EQ(UpgradePromptWidget::showHomeConfirmation(promptData(0), &home, &context, record), first.data());

    QPointer<UpgradePromptWidget> second =
        UpgradePromptWidget::showHomeConfirmation(promptData(0, "4.2.0"), &home, &context, record);
    // No event loop runs in this test between the two calls, so the prompt for the older version
    // must already be deleted when the factory returns.
    EXPECT_TRUE(first.isNull());
    ASSERT_TRUE(second);

    QTest::mouseClick(second->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(kit_test::waitUntil([&] { return second.isNull(); }));
    EXPECT_TRUE(upgrades.isEmpty());

    QPointer<UpgradePromptWidget> third =
        UpgradePromptWidget::showHomeConfirmation(promptData(0), &home, &context, record);
    QTest::mouseClick(third->okButton(), Qt::LeftButton);
    // The second click comes before the event loop runs: the prompt must still exist to receive
    // it, yet it must not lead to a second upgrade call.
    QTest::mouseClick(third->okButton(), Qt::LeftButton);
    ASSERT_TRUE(kit_test::waitUntil([&] { return third.isNull(); }));
    // Gives a stray second call time to arrive before the count is checked.
    QTest::qWait(20);
    ASSERT_EQ(upgrades.size(), 1);
    EXPECT_EQ(upgrades[0].first, QStringLiteral("click_upgrade_app_start_page"));
    EXPECT_EQ(upgrades[0].second, QStringLiteral("4.1.2.77"));
}

}  // namespace
