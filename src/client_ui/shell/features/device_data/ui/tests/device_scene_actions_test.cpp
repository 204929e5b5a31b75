// The device scene's action controls, one row each: a real click on the
// picture, its buttons and the tool bar (or the tick that ends a
// countdown on the picture) and the one request the scene must pass on
// to its page, with nothing else asked.
#include <gtest/gtest.h>

#include <QCursor>
#include <QDateTime>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <functional>

#include "client_ui/shell/features/device_data/ui/desktop/desktop_bottom_widget.h"
#include "client_ui/shell/features/device_data/ui/desktop/desktop_image_widget.h"
#include "client_ui/shell/features/device_data/ui/desktop/desktop_widget.h"
#include "client_ui/shell/features/device_data/ui/desktop/device_desktop_scene.h"
#include "client_ui/shell/features/device_data/ui/desktop/status_buttons.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/tests/kit_test_env.h"

namespace {

namespace dd = client_core::device_detail;
using client_ui::device_data::DesktopImageWidget;
using client_ui::device_data::DeviceDesktopScene;
using Tool = dd::DeviceDetailToolType;

// The picture clicks only with the real pointer over it.
void clickWithPointer(QWidget* widget, const QPoint& at) {
    // The setPos call takes screen coordinates, so the widget's own point is mapped first; the
    // widget must already be on screen for that mapping to hold.
    QCursor::setPos(widget->mapToGlobal(at));
    // The window system moves the pointer on its own time. Clicking before the pointer reads as
    // inside the widget would reach a picture that does not yet count as pointed at.
    kit_test::waitUntil([&] { return widget->rect().contains(widget->mapFromGlobal(QCursor::pos())); });
    // QTest hands the event straight to the widget and does not move the real pointer, which is
    // why the pointer is moved separately above.
    QTest::mouseClick(widget, Qt::LeftButton, {}, at);
}

// The base state for the rows: online, controllable and not connected from this client. Each call
// returns a fresh copy, so a row can alter its own without touching the others.
dd::DeviceDetailViewState device() {
    dd::DeviceDetailViewState s;
    s.deviceId = "pc";
    s.name = L"Office";
    s.platform = 8;
    s.offline = false;
    s.status = dd::DeviceDetailStatus::Online;
    s.controllable = true;
    // The order matters: the tool row picks its button by index, and index 1 has to be Terminal.
    s.tools = {{Tool::FileTransfer, true, true, 0}, {Tool::Terminal, true, true, 0}, {Tool::Reboot, true, false, 0}};
    // Puts the "more tools" button on the bar; its row finds it as the last one.
    s.showMore = true;
    return s;
}

// Builds on device() and runs `adjust` last, so a row can override any field set here, such as
// `booting` or `updateStartedAt`. Calling an empty std::function throws, so rows with nothing to
// change pass a lambda that does nothing.
dd::DeviceDetailViewState offline(std::function<void(dd::DeviceDetailViewState&)> adjust) {
    dd::DeviceDetailViewState s = device();
    s.offline = true;
    s.status = dd::DeviceDetailStatus::Offline;
    s.wakeCapable = true;
    adjust(s);
    return s;
}

// Every request of the scene, in the order asked.
struct SceneRequests {
    // The lambdas capture `this` and have no context object, so the connections last as long as
    // the scene. The recorder must therefore stay at its address and not be copied in place of the
    // original while the scene can still emit.
    explicit SceneRequests(DeviceDesktopScene& scene) {
        QObject::connect(&scene, &DeviceDesktopScene::sigOpenDesktopRequested, [this] { asked << "open desktop"; });
        QObject::connect(&scene, &DeviceDesktopScene::sigShowExistingVideoRequested,
                         [this] { asked << "show session window"; });
        QObject::connect(&scene, &DeviceDesktopScene::sigWakeDeviceRequested, [this] { asked << "wake"; });
        // Both arguments go into the text, so a wrong reason or code fails the row: (false, 7)
        // becomes "wake ended failed 7".
        QObject::connect(&scene, &DeviceDesktopScene::sigWakeDeviceTimeout, [this](bool timeout, int code) {
            asked << QStringLiteral("wake ended %1 %2").arg(timeout ? "timeout" : "failed").arg(code);
        });
        QObject::connect(&scene, &DeviceDesktopScene::sigIdleUpgradingTimeout, [this] { asked << "update ended"; });
        // The number comes from the enum by the same cast the expected text uses, so renumbering
        // the tools does not break the row.
        QObject::connect(&scene, &DeviceDesktopScene::deviceToolRequested,
                         [this](Tool tool) { asked << QStringLiteral("tool %1").arg(static_cast<int>(tool)); });
        QObject::connect(&scene, &DeviceDesktopScene::moreToolsRequested, [this] { asked << "more tools"; });
        QObject::connect(&scene, &DeviceDesktopScene::sigFeedbackRequested, [this] { asked << "feedback"; });
        // Keeps the two forms apart: id "7" gives "disconnect 7", or "disconnect 7 all" when the
        // flag is set.
        QObject::connect(&scene, &DeviceDesktopScene::sigControllerDisconnectRequested,
                         [this](const QString& id, bool all) { asked << "disconnect " + id + (all ? " all" : ""); });
        // Only the fact of the request is recorded; its data is ignored.
        QObject::connect(&scene, &DeviceDesktopScene::sigQuickLaunchRequested,
                         [this](const dd::DeviceDetailQuickLaunchRequestData&) { asked << "quick launch"; });
    }
    // One shared list instead of a counter for each signal: comparing it whole also catches a
    // request made twice, in the wrong order or by the wrong control.
    QStringList asked;
};

// `act` gets both the scene and its picture, since some controls sit on the picture and others on
// the tool bar below it.
struct Row {
    const char* control;
    dd::DeviceDetailViewState state;
    std::function<void(DeviceDesktopScene&, DesktopImageWidget&)> act;
    QStringList expected;
};

TEST(DeviceSceneActions, EachControlPassesOnItsOwnRequest) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    dd::DeviceDetailViewState connected = device();
    connected.selfConnected = true;
    // Read once, before the table is built, because the update row derives its start time from it.
    const int64_t now = QDateTime::currentSecsSinceEpoch();
    // Looks the button up when the row acts, because the scene does not exist yet when the table
    // is built.
    const auto toolButton = [](DeviceDesktopScene& scene, int index) {
        return scene.desktopWidget()->bottomWidget()->buttons().at(index);
    };
    const Row rows[] = {
        {"the picture", device(),
         [](DeviceDesktopScene&, DesktopImageWidget& picture) { clickWithPointer(&picture, QPoint(100, 100)); },
         {"open desktop"}},
        {"the picture of a desktop this client shows", connected,
         [](DeviceDesktopScene&, DesktopImageWidget& picture) {
             // Clicks the button itself rather than the picture, so the pointer need not be moved
             // first.
             QTest::mouseClick(picture.showVideoWidget()->showButton(), Qt::LeftButton);
         },
         {"show session window"}},
        {"power on", offline([](auto&) {}),
         [](DeviceDesktopScene&, DesktopImageWidget& picture) {
             QWidget* button = picture.remoteBootButton();
             clickWithPointer(button, button->rect().center());
         },
         {"wake"}},
        {"a power-on command that did not go out", offline([](auto& s) { s.booting = true; }),
         [](DeviceDesktopScene&, DesktopImageWidget& picture) {
             // The failed result is followed by two ticks made by hand, so the row does not wait
             // for real seconds. The list must still hold a single entry after the second tick.
             picture.remoteBootProgress()->setWakeResult(false, 7);
             picture.remoteBootProgress()->onTimerOut();
             picture.remoteBootProgress()->onTimerOut();
         },
         {"wake ended failed 7"}},
        {"an update that outlasts its countdown", offline([&](auto& s) { s.updateStartedAt = now - 118; }),
         [](DeviceDesktopScene&, DesktopImageWidget& picture) {
             // The update began 118 seconds ago, so the row counts on the countdown running out
             // within five ticks. The button is fetched again before each tick and the loop stops
             // once it is gone.
             for (int tick = 0; tick < 5 && picture.idleUpgradingButton(); ++tick)
                 picture.idleUpgradingButton()->onTimerOut();
         },
         {"update ended"}},
        {"a tool on the bar", device(),
         [&](DeviceDesktopScene& scene, DesktopImageWidget&) {
             QTest::mouseClick(toolButton(scene, 1), Qt::LeftButton, {}, QPoint(20, 20));
         },
         {QStringLiteral("tool %1").arg(static_cast<int>(Tool::Terminal))}},
        {"more tools", device(),
         [&](DeviceDesktopScene& scene, DesktopImageWidget&) {
             QTest::mouseClick(scene.desktopWidget()->bottomWidget()->buttons().last(), Qt::LeftButton, {},
                               QPoint(20, 20));
         },
         {"more tools"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.control);
        // A new scene for each row, so no request or widget state carries over from the row
        // before.
        DeviceDesktopScene scene;
        scene.setDeviceData(row.state);
        scene.show();
        // A failed ASSERT leaves the whole test, rows still to come included, while the EXPECT at
        // the end of the loop lets the next row run.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&scene));
        // Attached only after the scene has its data and is shown, so whatever it emits while
        // being set up stays out of the list.
        SceneRequests requests(scene);
        row.act(scene, *scene.desktopWidget()->imageWidget());
        EXPECT_EQ(requests.asked, row.expected);
    }
}

// Each notice above the picture closes by its own button.
TEST(DeviceSceneActions, EachNoticeClosesByItsButton) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    struct Row {
        const char* notice;
        std::function<void(DeviceDesktopScene&)> show;
    };
    const Row rows[] = {
        {"power-on failed", [](DeviceDesktopScene& scene) { scene.showRemoteBootFailedNotice(QStringLiteral("pc")); }},
        {"update timed out", [](DeviceDesktopScene& scene) { scene.showIdleUpdatingTimeoutNotice(); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.notice);
        DeviceDesktopScene scene;
        // The id in this state is "pc", the same one the power-on notice is shown for.
        scene.setDeviceData(offline([](auto&) {}));
        scene.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&scene));
        row.show(scene);
        // A QPointer turns null when the notice is destroyed, where a plain pointer would dangle.
        QPointer<QWidget> notice = scene.offlineNotice();
        ASSERT_TRUE(notice);
        // Found by object name, so renaming the button in the widget breaks this lookup.
        auto* close = notice->findChild<ui_kit::SvgPushButton*>(QStringLiteral("closeBtn"));
        ASSERT_NE(close, nullptr);
        ASSERT_TRUE(kit_test::waitUntil([&] { return close->isVisible(); }));
        // The middle of the close button, which is 32 by 32.
        QTest::mouseClick(close, Qt::LeftButton, {}, QPoint(16, 16));
        // The notice does not go within the click itself, so the scene is polled until it holds
        // none.
        EXPECT_TRUE(kit_test::waitUntil([&] { return scene.offlineNotice() == nullptr; }));
    }
}

// Puts a replacement between a click on a notice and the close it causes. The late close must act
// on the clicked notice, not on whichever one the scene holds by then.
TEST(DeviceSceneActions, ANoticesCloseLeavesTheNoticeThatReplacedItInTheMeantime) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    DeviceDesktopScene scene;
    scene.setDeviceData(offline([](auto&) {}));
    scene.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&scene));
    scene.showRemoteBootFailedNotice(QStringLiteral("pc"));
    QPointer<QWidget> first = scene.offlineNotice();
    ASSERT_TRUE(first);
    auto* close = first->findChild<ui_kit::SvgPushButton*>(QStringLiteral("closeBtn"));
    ASSERT_NE(close, nullptr);
    ASSERT_TRUE(kit_test::waitUntil([&] { return close->isVisible(); }));
    // The click's close waits for the event loop; the update notice comes first.
    QTest::mouseClick(close, Qt::LeftButton, {}, QPoint(16, 16));
    // No wait may come between the click and this call: running the event loop here would let the
    // close finish first and the overlap would be lost.
    scene.showIdleUpdatingTimeoutNotice();
    QPointer<QWidget> second = scene.offlineNotice();
    ASSERT_TRUE(second);
    ASSERT_NE(second, first);
    // Once the first notice is destroyed its close has run to the end, so the checks below see the
    // final state.
    ASSERT_TRUE(kit_test::waitUntil([&] { return !first; })) << "the clicked notice slides out and goes";
    EXPECT_EQ(scene.offlineNotice(), second.data());
    // The wait ran the event loop, which could have destroyed the second notice too; it is checked
    // again before being dereferenced below.
    ASSERT_TRUE(second);
    EXPECT_TRUE(kit_test::waitUntil([&] { return second->isVisible(); }));
}

// A new notice takes the place of the one shown: that one slides out and goes.
TEST(DeviceSceneActions, ANewNoticeSendsTheShownOneAway) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    const auto bootFailed = [](DeviceDesktopScene& scene) { scene.showRemoteBootFailedNotice(QStringLiteral("pc")); };
    const auto updateTimedOut = [](DeviceDesktopScene& scene) { scene.showIdleUpdatingTimeoutNotice(); };
    struct Row {
        const char* order;
        std::function<void(DeviceDesktopScene&)> first;
        std::function<void(DeviceDesktopScene&)> second;
    };
    // Both orders are tried, since either kind of notice can be the one replaced.
    const Row rows[] = {{"power-on, then update", bootFailed, updateTimedOut},
                        {"update, then power-on", updateTimedOut, bootFailed}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.order);
        DeviceDesktopScene scene;
        scene.setDeviceData(offline([](auto&) {}));
        scene.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&scene));
        row.first(scene);
        QPointer<QWidget> first = scene.offlineNotice();
        ASSERT_TRUE(first);
        // Lets the first notice finish sliding in, so the replacement starts from a settled scene.
        ASSERT_TRUE(kit_test::waitUntil([&] { return first->isVisible() && !scene.isMoving(); }));
        row.second(scene);
        // The scene must point to the new notice at once, even though the old one goes only later.
        ASSERT_NE(scene.offlineNotice(), first.data());
        EXPECT_TRUE(kit_test::waitUntil([&] { return !first; })) << "the shown notice goes";
    }
}

// The countdowns on the picture tick on their own clock.
TEST(DeviceSceneActions, TheCountdownsTickByThemselves) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    client_ui::device_data::RemoteBootLoadingButton powerOn(119);
    // Reports a successful wake, so the countdown runs on instead of ending in a failure.
    powerOn.setWakeResult(true, 0);
    // Nothing calls onTimerOut() here, so only the button's own timer can bring 119 down; the
    // first lower value, such as 118, ends the wait.
    EXPECT_TRUE(kit_test::waitUntil([&] { return powerOn.remainingSeconds() < 119; }, 5000));
    client_ui::device_data::IdleUpgradingButton update(QDateTime::currentSecsSinceEpoch() - 30, QStringLiteral("pc"));
    // The starting text is not fixed, since it depends on the clock; the test only needs it to
    // change.
    const QString shown = update.timeLabel()->text();
    EXPECT_TRUE(kit_test::waitUntil([&] { return update.timeLabel()->text() != shown; }, 5000));
}

}  // namespace
