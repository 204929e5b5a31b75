// The waiting panel while the controlled side upgrades, and the screen list
// handed to the window that shows the super screen, on a real session window
// over the real presenter and a recording peer.

#include "client_ui/shell/features/video_ui/tab_elements/tab_widget.h"
#include "client_ui/shell/features/video_ui/tests/content_session_fixture.h"
#include "client_ui/uikit/buttons/themed_push_button.h"
#include "client_ui/uikit/controls/toast_widget.h"
#include "client_ui/uikit/controls/upgrade_loading_widget.h"
#include "client_ui/uikit/labels/themed_label.h"

#include <QPointer>
#include <QTimer>
#include <QUuid>

namespace client_ui::video_ui {
namespace {

// Drives the upgrade wait from start to finish through the calls the session window receives, then
// checks the update toast and the tabs made from a super screen list. The start of an upgrade
// raises the panel with a countdown. Either a reconnect stage replaces that countdown, or it runs
// out and the recording peer receives a reconnect identifier. The panel goes away only when a
// frame arrives after the connection has succeeded, so the order of the calls matters. The
// countdown's tick length is static and shared between tests, so the teardown sets it back.
class ContentUpgradeTest : public content_test::ContentSessionTest {
protected:
    // What the presenter calls on the session window.
    interfaces::IVideoWindow* sessionWindow() const { return window_; }
    void frameShown() { sessionWindow()->onFrameRectChanged(true, window_->currentScreenId(), {}); }
    void TearDown() override {
        // The run-out test shortens the tick to 5 ms; left like that, a later test's panel would
        // run out almost at once and ask for a reconnect.
        ui_kit::UpgradeLoadingWidget::setTickMsForTesting(1000);
        ContentSessionTest::TearDown();
    }
};

TEST_F(ContentUpgradeTest, ThePanelCoversTheWindowUntilTheFirstFrameAfterTheReconnect) {
    sessionWindow()->onServerStartUpgrade();
    ui_kit::UpgradeLoadingWidget* panel = content_->upgradeLoading();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    EXPECT_EQ(panel->titleLabel()->text(), ui_text::kTheClientDeviceIsUpdatingPleaseWait);
    EXPECT_EQ(panel->countdownLabel()->text(), "20s");
    // The expected rectangle is in screen coordinates, hence mapToGlobal on the window's own
    // origin.
    EXPECT_EQ(panel->geometry(), QRect(window_->mapToGlobal(QPoint(0, 0)), window_->size()))
        << "it lies over the whole session window";
    content_test::shootScreen("upgrade_waiting_panel", {panel});
    // It follows the window's size and place, each also on its own.
    window_->resize(900, 560);
    EXPECT_TRUE(kit_test::waitUntil([&] { return panel->size() == window_->size(); }))
        << panel->width() << "x" << panel->height() << " after a resize alone";
    window_->move(140, 120);
    // The expected rectangle is worked out again on each try, because the window may settle later
    // than the move call, or not exactly at 140, 120.
    EXPECT_TRUE(kit_test::waitUntil(
        [&] { return panel->geometry() == QRect(window_->mapToGlobal(QPoint(0, 0)), window_->size()); }))
        << panel->geometry().x() << "," << panel->geometry().y() << " " << panel->width() << "x" << panel->height();

    // Frames can still arrive while the upgrade is running, so a frame alone must not count as the
    // end of the wait.
    frameShown();
    EXPECT_TRUE(panel->isVisible()) << "a frame before the reconnect leaves it";

    sessionWindow()->onUpgradeReconnect(2);
    EXPECT_EQ(panel->titleLabel()->text(), ui_text::kUpdateSuccessfulReconnectingNow);
    EXPECT_FALSE(panel->countdownLabel()->isVisible()) << "the countdown stops with a stage";
    content_test::shootScreen("upgrade_reconnect_stage", {panel});

    sessionWindow()->onConnectedSuccess();
    EXPECT_TRUE(panel->isVisible()) << "connected, but no picture yet";
    frameShown();
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(content_->upgradeInProgress());

    // With the wait over, another connect and frame must have no effect; the empty list also shows
    // that the stage path above never asked for a reconnect.
    sessionWindow()->onConnectedSuccess();
    frameShown();
    EXPECT_TRUE(peer_->reconnectIds.empty()) << "no reconnect was asked for";
}

TEST_F(ContentUpgradeTest, AWaitThatRunsOutReconnectsUnderANewIdentifier) {
    // Set before the upgrade starts so that its countdown uses it: twenty ticks of 5 ms take about
    // 0.1 s instead of 20 s.
    ui_kit::UpgradeLoadingWidget::setTickMsForTesting(5);
    sessionWindow()->onServerStartUpgrade();
    ui_kit::UpgradeLoadingWidget* panel = content_->upgradeLoading();
    ASSERT_TRUE(kit_test::waitUntil([&] { return !peer_->reconnectIds.empty(); }));
    ASSERT_EQ(peer_->reconnectIds.size(), 1u);
    const QString id = QString::fromStdString(peer_->reconnectIds.front());
    EXPECT_FALSE(QUuid::fromString(id).isNull()) << id.toStdString();
    // QUuid parses text with or without braces, so the check above would accept both; the
    // identifier has to be the bare form.
    EXPECT_FALSE(id.startsWith('{'));
    EXPECT_EQ(panel->titleLabel()->text(), ui_text::kUpdateCompletedReconnectingNow);
    EXPECT_TRUE(panel->isVisible()) << "it stays until the reconnected picture";
}

TEST_F(ContentUpgradeTest, MiniModeShowsNoPanelAndHidesOneThatIsUp) {
    sessionWindow()->onServerStartUpgrade();
    ui_kit::UpgradeLoadingWidget* panel = content_->upgradeLoading();
    ASSERT_TRUE(panel->isVisible());
    content_->hideOverlaysForMiniMode();
    EXPECT_FALSE(panel->isVisible());
    sessionWindow()->onServerStartUpgrade();
    EXPECT_FALSE(panel->isVisible()) << "an upgrade that starts in mini mode";
    // Hiding the panel does not end the upgrade: the state is kept apart from what is visible.
    EXPECT_TRUE(content_->upgradeInProgress());
}

// Mini mode hides a panel whose countdown is running; the peer's reconnect
// stage stops it there too, or it would run out and reconnect the session a
// second time under a new identifier.
TEST_F(ContentUpgradeTest, AReconnectStageInMiniModeStopsTheCountdown) {
    sessionWindow()->onServerStartUpgrade();
    ui_kit::UpgradeLoadingWidget* panel = content_->upgradeLoading();
    ASSERT_TRUE(panel->isVisible());
    content_->hideOverlaysForMiniMode();
    sessionWindow()->onUpgradeReconnect(2);
    EXPECT_EQ(panel->titleLabel()->text(), ui_text::kUpdateSuccessfulReconnectingNow);
    // The panel itself is hidden here, so isVisible() would be false for any child;
    // isVisibleTo(panel) tells whether the label was hidden in its own right.
    EXPECT_FALSE(panel->countdownLabel()->isVisibleTo(panel)) << "the countdown stops with a stage";
    EXPECT_FALSE(panel->findChild<QTimer*>()->isActive());
}

// The controlled side has its update ready: the toast says it will update
// and offers not to, except for a Linux peer.
TEST_F(ContentUpgradeTest, AReadyUpdateOffersNotToUpdateExceptOnLinux) {
    for (const int platform : {8, 1}) {
        SCOPED_TRACE(platform);
        peer_->peerPlatform = platform;
        presenter_->onEventControlledUpdatePackage();
        ui_kit::ToastWidget* toast = content_->toast();
        ASSERT_NE(toast, nullptr);
        ASSERT_TRUE(kit_test::waitUntil([&] { return toast->isVisible(); }));
        EXPECT_EQ(toast->textLabel()->text(), ui_text::kTheHostDeviceWillCompleteUpdatingAnd);
        ui_kit::ThemedPushButton* notNow = toast->actionButton();
        // A missing button, a hidden one and one with another text all count as no offer.
        const bool offered = notNow && notNow->isVisibleTo(toast) && notNow->text() == ui_text::kNotUpdated;
        EXPECT_EQ(offered, platform != 8);
        if (!offered) continue;
        // The toast may be hidden or deleted after the click; QPointer turns null on deletion, so
        // the wait accepts either.
        QPointer<ui_kit::ToastWidget> shown = toast;
        QTest::mouseClick(notNow, Qt::LeftButton, {}, notNow->rect().center());
        EXPECT_TRUE(kit_test::waitUntil([&] { return !shown || !shown->isVisible(); })) << "the offer is taken";
    }
}

TEST_F(ContentUpgradeTest, TheSuperScreenListBecomesTheWindowsTabs) {
    shared::streaming::ScreenSource super = content_test::remoteScreen(9);
    super.isSuperScreen = true;
    super.isPrimary = true;
    // As the presenter does: the screen list is merged, then handed out.
    std::vector<shared::streaming::ScreenSource> list{super};
    presenter_->screenState()->mergeScreenState(list);
    sessionWindow()->applySuperScreenSources(true, list);
    TabWidget* tabs = window_->tabWidget();
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->tabCount(), 1);
    EXPECT_EQ(tabs->currentScreenId(), 9);
    EXPECT_EQ(content_->currentScreenId(), 9) << "the content shows the super screen";

    // The new list replaces the old tab instead of adding to it: two tabs, not three.
    sessionWindow()->applySuperScreenSources(false, {content_test::remoteScreen(1), content_test::remoteScreen(2)});
    EXPECT_EQ(tabs->tabCount(), 2);
    EXPECT_EQ(tabs->currentScreenId(), 1) << "without a primary screen the first is shown";
}

}  // namespace
}  // namespace client_ui::video_ui
