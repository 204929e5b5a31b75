// The content window across the session window's modes: mini mode hides
// the floating widgets and brings back those that were up (with a toast
// that waited); full screen shows the floating ball at its stored dock and
// place; the session window's place is stored per device for the next
// window of the device.
#include "client_core/config/config_store.h"
#include "client_core/config/user_device_preference_store.h"
#include "client_core/config/video_window_placement.h"
#include "client_core/main/client_core.h"
#include "client_core/video/presenter/video_presenter.h"
#include "client_ui/shell/features/video_ui/panels/floating_ball_place.h"
#include "client_ui/shell/features/video_ui/panels/statistics_ball_widget.h"
#include "client_ui/shell/features/video_ui/panels/suspended_ball.h"
#include "client_ui/shell/features/video_ui/video_content_window.h"
#include "client_ui/shell/features/video_ui/video_main_window.h"
#include "client_ui/shell/features/video_ui/video_widget.h"
#include "client_ui/uikit/utils/screen_utils.h"
#include "utils/log/log_line.h"

#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace client_ui::video_ui {
namespace {

constexpr char kTag[] = "Client.Control";
constexpr int kDockTop = 3;

client_core::config::ConfigStore* configStore() {
    client_core::ClientCore* core = client_core::ClientCore::instance();
    return core ? core->configStore() : nullptr;
}

QRect screenGeometry(const QWidget* widget) {
    QScreen* screen = ui_kit::screenOf(widget, true);
    return screen ? screen->geometry() : QRect();
}

}  // namespace

bool VideoContentWindow::floatingBallAllowed() const { return controllable_ || windowKind_ == 2; }

void VideoContentWindow::hideOverlaysForMiniMode() {
    miniMode_ = true;
    statisticsBallBeforeMini_ = statisticsBall_ && statisticsBall_->isVisible();
    delete statisticsBall_.data();
    floatingBallBeforeMini_ = floatingBall_ && floatingBall_->isVisible();
    if (floatingBall_) floatingBall_->hide();
    if (delayReasonWindow_ && delayReasonWindow_->isVisible()) closeDelayReasonWindow();
    if (commonToast_ && commonToast_->isVisible()) hideCommonToast();
    if (toast_ && toast_->isVisible()) toast_->closeToast();
    if (upgradeLoading_ && upgradeLoading_->isVisible()) upgradeLoading_->hide();
}

void VideoContentWindow::restoreOverlaysFromMiniMode() {
    miniMode_ = false;
    const int restore = VideoPresenter::decideOverlayRestore(statisticsBallBeforeMini_, floatingBallBeforeMini_,
                                                             networkStatusShown_, controllable_, miniMode_);
    if (restore & 1) updateStatisticsBall(ballData_);
    if (restore & 2) applyFloatingBallVisibility();
    statisticsBallBeforeMini_ = false;
    floatingBallBeforeMini_ = false;
    if (pendingToast_.valid) {
        const PendingToast toast = pendingToast_;
        pendingToast_ = {};
        ORVO_LOG_INFO(kTag) << "VideoContentWindow::restoreOverlaysFromMiniMode resume pending toast, type:"
                            << toast.kind;
        showToast(toast.kind, toast.text, toast.seconds);
    }
    resumePendingCommonToast();
}

void VideoContentWindow::onFullScreenChanged(bool fullScreen) {
    // The window reports the change, and so does its state change event:
    // each switch is handled once.
    if (fullScreen == wasFullScreen_) return;
    wasFullScreen_ = fullScreen;
    if (!fullScreen) {
        scheduleVideoLayout();
        saveFloatingBallState();
        if (floatingBall_) floatingBall_->hideWithFade();
        if (videoWidget_) videoWidget_->activateWindow();
        return;
    }
    saveWindowGeometry();
    client_core::config::ConfigStore* store = configStore();
    const bool ballOn = !store || store->userDevicePreferences().showSuspendedBall(deviceId_.toStdString()) != 0;
    if (ballOn && floatingBallAllowed() && floatingBall_) {
        loadFloatingBallPosition();
        floatingBall_->showBall();
        QTimer::singleShot(0, this, [this] {
            if (videoWidget_) videoWidget_->activateWindow();
        });
    }
}

void VideoContentWindow::saveFloatingBallState() {
    if (!floatingBall_) return;
    QPoint position;
    QSize size;
    const int state = floatingBall_->collapseTarget(&position, &size);
    const QRect screen = screenGeometry(this);
    if (screen.isEmpty()) return;
    position -= screen.topLeft();
    position.setX(std::max(0, position.x()));
    position.setY(std::max(0, position.y()));
    ORVO_LOG_INFO(kTag) << "save collapseState: " << state;
    client_core::config::SuspendBallState stored;
    stored.collapseState = state;
    stored.xPercent = std::min(kBallMaxXFraction, double(position.x()) / screen.width());
    stored.yPercent = std::min(kBallMaxYFraction, double(position.y()) / screen.height());
    stored.collapseStateStored = stored.xPercentStored = stored.yPercentStored = true;
    if (client_core::config::ConfigStore* store = configStore()) {
        store->userDevicePreferences().setSuspendBallState(deviceId_.toStdString(), stored);
    }
}

void VideoContentWindow::saveFloatingBallStateAndHide() {
    saveFloatingBallState();
    if (floatingBall_) floatingBall_->hideWithFade();
}

void VideoContentWindow::loadFloatingBallPosition() {
    if (!floatingBall_) return;
    client_core::config::SuspendBallState stored;
    if (client_core::config::ConfigStore* store = configStore()) {
        stored = store->userDevicePreferences().suspendBallState(deviceId_.toStdString());
    }
    const int state = stored.collapseStateStored ? stored.collapseState : kDockTop;
    const double x = storedBallFraction(stored.xPercentStored, stored.xPercent, kBallMaxXFraction);
    const double y = storedBallFraction(stored.yPercentStored, stored.yPercent, kBallMaxYFraction);
    ORVO_LOG_INFO(kTag) << "load collapseState: " << state;
    const QSize ball = floatingBall_->setCollapseState(state);
    const QRect screen = screenGeometry(this);
    floatingBall_->move(screen.topLeft() + floatingBallOffset(state, x, y, screen.size(), ball));
}

void VideoContentWindow::toggleFloatingBall() {
    if (!floatingBallAllowed()) return;
    client_core::config::ConfigStore* store = configStore();
    if (!store) return;
    auto preferences = store->userDevicePreferences();
    const bool on = preferences.showSuspendedBall(deviceId_.toStdString()) == 0;
    preferences.setShowSuspendedBall(deviceId_.toStdString(), on ? 1 : 0);
    applyFloatingBallVisibility();
    if (on) {
        QTimer::singleShot(0, this, [this] {
            if (videoWidget_) videoWidget_->activateWindow();
        });
    }
}

void VideoContentWindow::applyFloatingBallVisibility() {
    if (!floatingBallAllowed() || !floatingBall_) return;
    client_core::config::ConfigStore* store = configStore();
    const bool ballOn = !store || store->userDevicePreferences().showSuspendedBall(deviceId_.toStdString()) != 0;
    if (!miniMode_ && isFullScreen() && ballOn) {
        loadFloatingBallPosition();
        floatingBall_->showBall();
    } else {
        floatingBall_->hideWithFade();
    }
}

bool VideoContentWindow::saveWindowGeometry() {
    // The window tells its content of full screen once it asked to go
    // there, before it counts itself in full screen: the place kept then is
    // the normal one it had.
    if (!window_ || miniMode_ || window_->isSessionFullScreen() || window_->isMaximized() || window_->isMinimized()) {
        return false;
    }
    const bool entering = window_->isFullScreen();
    const QRect picture = videoWidget_ ? videoWidget_->contentRect() : QRect();
    if (picture.width() == 0 || picture.height() == 0) {
        ORVO_LOG_LIMITED(::utils::kLogWarn, kTag, 3)
            << "video_window_geometry result=ignored reason=invalid_content_size width=" << picture.width()
            << " height=" << picture.height();
        return false;
    }
    client_core::config::VideoWindowPlacement placement;
    const QRect normal = window_->normalGeometry();
    placement.x = entering ? normal.x() : window_->x();
    placement.y = entering ? normal.y() : window_->y();
    placement.width = entering ? normal.width() : window_->width();
    placement.height = entering ? normal.height() : window_->height();
    placement.contentWidth = picture.width();
    placement.contentHeight = picture.height();
    if (QScreen* screen = window_->screen()) {
        const QRect area = screen->geometry();
        placement.screenLeft = area.left();
        placement.screenTop = area.top();
        placement.screenRight = area.right();
        placement.screenBottom = area.bottom();
    }
    const QRect frame = window_->frameGeometry();
    ORVO_LOG_INFO(kTag) << "video_window_geometry result=saved position=" << placement.x << "," << placement.y
                        << " size=" << placement.width << "x" << placement.height << " frame_geometry=" << frame.x()
                        << "," << frame.y() << "," << frame.width() << "x" << frame.height();
    client_core::config::ConfigStore* store = configStore();
    if (!store) return false;
    writeVideoWindowPlacement(client_core::config::UserSettingsFile(store->userSettingsFile()), deviceId_.toStdString(),
                              placement);
    return true;
}

QRect VideoContentWindow::floatingBallRect() const {
    if (!floatingBall_) return {};
    const double ratio = devicePixelRatio();
    const QRect r = floatingBall_->geometry();
    return QRect(int(std::lround(r.x() * ratio)), int(std::lround(r.y() * ratio)), int(std::lround(r.width() * ratio)),
                 int(std::lround(r.height() * ratio)));
}

}  // namespace client_ui::video_ui
