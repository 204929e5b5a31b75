// Mini mode of the session window: the toggle with its settling, entering
// and leaving, the remembered geometry and opacity per device, pinning, the
// chrome's content and the tiling of the session's mini windows.
#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWheelEvent>
#include <cmath>
#include <optional>

#include "client_core/config/config_store.h"
#include "client_core/main/client_core.h"
#include "client_core/video/presenter/video_presenter.h"
#include "client_core/video/presenter/video_presenter_decisions.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/video_ui/mini_overlay/mini_opacity_widgets.h"
#include "client_ui/shell/features/video_ui/mini_window/mini_message_box.h"
#include "client_ui/shell/features/video_ui/mini_window/mini_tiling.h"
#include "client_ui/shell/features/video_ui/mini_window/mini_window_chrome.h"
#include "client_ui/shell/features/video_ui/session_content.h"
#include "client_ui/shell/features/video_ui/tab_elements/tab_widget.h"
#include "client_ui/shell/features/video_ui/video_content_window.h"
#include "client_ui/shell/features/video_ui/video_main_window.h"
#include "client_ui/shell/features/video_ui/video_message_boxes.h"
#include "client_ui/shell/features/video_ui/video_widget.h"
#include "client_ui/uikit/controls/toast_widget.h"
#include "utils/log/log_line.h"

namespace client_ui::video_ui {
namespace {

// Shrinks a session window to a small one and brings it back. A toggle gathers the window's state
// into a request, the presenter turns it into a decision, and executeMiniModeToggleDecision
// carries that out. Entering records the old limits, geometry and video mode in m_miniState before
// changing them, and leaving puts them back from there. A mini window is either tiled in a
// numbered slot or detached with slot -1; when a tiled one leaves or is dragged away, the rest are
// tiled anew. Delayed steps test the mode again, because the window may have left mini mode in
// between. Opacity changes show at once and are stored a little later.
constexpr const char* kTag = "Client.Control";
constexpr int kMacPlatform = 4;
constexpr int kReplaceDelayMs = 100;
constexpr int kOpacitySaveMs = 200;
constexpr int kOpacityHintMs = 3000;
constexpr int kLargestWidgetSize = 16777215;
constexpr int kMiniModeEntered = 8;
constexpr int kMiniModeLeft = 9;

// The presenter's decision arrives as a plain int and is matched against these values, so the
// numbers must agree with those it returns. A value without a case of its own, kNone included,
// does nothing.
enum MiniDecision : int {
    kNone = 0,
    kEnterMini = 1,
    kRestoreFromMini = 2,
    kShowMiniWindow = 3,
    kConfirmCrossDeviceExclusion = 4,
    kEnterMiniAfterExclusion = 5,
};

// Gives nullopt while the core or its store does not exist. Callers then use full opacity on
// entry, tile the window instead of restoring its place, and skip saving.
std::optional<client_core::config::UserDevicePreferences> devicePreferences() {
    client_core::ClientCore* core = client_core::ClientCore::instance();
    client_core::config::ConfigStore* store = core ? core->configStore() : nullptr;
    if (!store) return std::nullopt;
    return store->userDevicePreferences();
}

// The finite test comes first because std::clamp would let a NaN through. So NaN and infinity
// become 1.0, 0.03 becomes 0.1, and the lower bound keeps the window from turning fully invisible.
double clampOpacity(double value) { return std::isfinite(value) ? std::clamp(value, 0.1, 1.0) : 1.0; }

int bit(bool value) { return value ? 1 : 0; }

// Even with a delay of 0 the step runs only after control is back in the event loop. The window is
// the timer's context and is guarded as well, so the step is dropped if the window has been
// destroyed.
template <typename Step>
void postToWindow(VideoMainWindow* window, int delayMs, Step step) {
    QPointer<VideoMainWindow> guard(window);
    QTimer::singleShot(delayMs, window, [guard, step] {
        if (guard) step(guard.data());
    });
}

}  // namespace

std::vector<VideoMainWindow*> miniWindowsOfOtherDevices(const QString& deviceId) {
    std::vector<VideoMainWindow*> found;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* window = qobject_cast<VideoMainWindow*>(widget);
        if (window && window->isMiniMode() && window->deviceId() != deviceId) found.push_back(window);
    }
    return found;
}

// Walks a list collected beforehand, so a window leaving mini mode cannot disturb the search that
// found it.
void restoreMiniWindowsOfOtherDevices(const QString& deviceId) {
    for (VideoMainWindow* window : miniWindowsOfOtherDevices(deviceId)) window->restoreFromMini(true);
}

void VideoMainWindow::buildMiniChrome() {
    m_miniChrome = new MiniWindowChrome(this);
    m_miniChrome->hide();
    connect(m_miniChrome, &MiniWindowChrome::sigSwitchScreenClicked, this, &VideoMainWindow::onMiniSwitchScreenClicked);
    connect(m_miniChrome, &MiniWindowChrome::sigPinTopClicked, this, &VideoMainWindow::onMiniPinTopClicked);
    connect(m_miniChrome, &MiniWindowChrome::sigExitMiniClicked, this, &VideoMainWindow::onMiniExitClicked);
    connect(m_miniChrome, &MiniWindowChrome::sigMinClicked, this, &VideoMainWindow::onMinBtnClicked);
    connect(m_miniChrome, &MiniWindowChrome::sigCloseClicked, this, &VideoMainWindow::onCloseBtnClicked);
}

int VideoMainWindow::visibleTitleHeight() const {
    QWidget* bar = isMiniMode() ? static_cast<QWidget*>(m_miniChrome) : m_title;
    // isVisibleTo ignores whether the window itself is shown, so the height is right even before
    // the window appears. A hidden bar, such as the title in full screen, counts as 0.
    return bar && bar->isVisibleTo(this) ? bar->height() : 0;
}

QSize VideoMainWindow::miniMinimumSize() const {
    return m_devicePlatform == kMacPlatform ? kMiniMinimumSizeMac : kMiniMinimumSize;
}

// ---- The toggle.

void VideoMainWindow::toggleMiniMode() {
    // The first request runs at once; further ones are only counted until the posted step below
    // runs. An odd count there means one more toggle and an even count cancels out: three extra
    // requests lead to one toggle, two to none.
    if (m_miniExitDeferred) {
        ++m_miniExitDeferredCount;
        return;
    }
    m_miniExitDeferred = true;
    m_miniExitDeferredCount = 0;
    if (!m_presenter) {
        ORVO_LOG_WARN(kTag) << "mini_mode_toggle result=skipped reason=presenter_unavailable is_primary="
                            << bit(m_isPrimary);
    } else {
        video_decisions::MiniModeRequest request;
        request.presenterPresent = true;
        request.miniMode = isMiniMode();
        request.minimised = isMiniMode() && isMinimized();
        // Mini windows of other devices matter only on the way in, so a window already in mini
        // mode reports none.
        request.otherSessionsOpen = !isMiniMode() && !miniWindowsOfOtherDevices(m_deviceId).empty();
        request.exclusionWaived = m_messageBoxVisible;
        request.contentWindowPresent = m_contentWindow != nullptr;
        executeMiniModeToggleDecision(VideoPresenter::decideMiniModeToggle(request));
    }
    // Requests that arrived meanwhile settle once this one is done.
    postToWindow(this, 0, [](VideoMainWindow* window) {
        // Must be cleared before the repeated toggle, which would otherwise only be counted and
        // never carried out.
        window->m_miniExitDeferred = false;
        const int32_t extra = window->m_miniExitDeferredCount;
        window->m_miniExitDeferredCount = 0;
        if (extra % 2 == 1) window->toggleMiniMode();
    });
}

void VideoMainWindow::executeMiniModeToggleDecision(int decision) {
    switch (decision) {
        case kEnterMini:
        case kEnterMiniAfterExclusion:
            doEnterMini();
            break;
        case kRestoreFromMini:
            restoreFromMini(false);
            break;
        case kShowMiniWindow:
            // The mini window exists but is minimised, so it is brought back and stays in mini
            // mode.
            showNormal();
            raise();
            activateWindow();
            break;
        case kConfirmCrossDeviceExclusion: {
            if (m_messageBoxVisible) {
                ORVO_LOG_INFO(kTag) << "mini_mode_switch result=blocked reason=message_box_visible is_primary="
                                    << bit(m_isPrimary);
                return;
            }
            // The answer may come after this window is gone. The callbacks therefore hold a
            // guarded pointer, plus copies of the device id and the primary flag that remain
            // usable without the window.
            QPointer<VideoMainWindow> self(this);
            const QString deviceId = m_deviceId;
            const bool primary = m_isPrimary;
            auto confirm = [self, deviceId, primary] {
                if (!self) {
                    ORVO_LOG_WARN(kTag) << "mini_mode_switch result=cancelled reason=window_destroyed is_primary="
                                        << bit(primary);
                    return;
                }
                ORVO_LOG_INFO(kTag) << "mini_mode_switch exclusion=confirmed is_primary=" << bit(primary);
                restoreMiniWindowsOfOtherDevices(deviceId);
                // Checked a second time because restoring the other windows runs a good deal of
                // code, after which this window or its presenter may no longer be there.
                if (!self || !self->m_presenter) return;
                // The state is read afresh, since the mode or the content window may have changed
                // while the question was open. The new decision goes through this same switch.
                video_decisions::MiniModeRequest request;
                request.presenterPresent = true;
                request.miniMode = self->isMiniMode();
                request.contentWindowPresent = self->m_contentWindow != nullptr;
                self->executeMiniModeToggleDecision(VideoPresenter::decideMiniModeAfterExclusionConfirmed(request));
            };
            auto cancel = [primary] {
                ORVO_LOG_INFO(kTag) << "mini_mode_switch exclusion=cancelled is_primary=" << bit(primary);
            };
            showQuestionMessageBox(ui_text::kSwitchMiniWindowToThisDevice,
                                   ui_text::kMiniWindowSupportsOnlyOneDeviceSwitching, ui_text::kOK, ui_text::kCancel,
                                   confirm, cancel, false, {});
            break;
        }
        default:
            break;
    }
}

// ---- Entering.

void VideoMainWindow::doEnterMini() {
    ORVO_LOG_INFO(kTag) << "mini_mode_enter started is_primary=" << bit(m_isPrimary);
    // The opacity's picture stands where the mini window goes: the window
    // shows the opacity itself from now on.
    if (auto* content = qobject_cast<VideoContentWindow*>(m_contentWindow)) {
        if (MiniOpacityPreviewWindow* preview = content->opacityPreview()) preview->hidePreview();
    }
    closeMessageWindow();
    if (ui_kit::ToastWidget* toast = m_toast) toast->closeToast();
    if (m_contentWindow) m_contentWindow->hideOverlaysForMiniMode();

    MiniModeState& state = m_miniState;
    // The snapshot has to be complete before the limits, the state and the size change below;
    // restoreFromMini has no other source for them.
    state.windowFlags = static_cast<int32_t>(windowFlags());
    state.minimumSize = minimumSize();
    state.maximumSize = maximumSize();
    const QRect normal = normalGeometry();
    // Without a valid normal geometry the current one is taken, so that there is a place to go
    // back to.
    state.normalGeometry = normal.isValid() ? normal : geometry();
    state.wasMaximized = isMaximized();
    state.wasFullScreen = m_bFullScreen;
    state.size = size();
    if (m_bFullScreen) {
        QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
        // Needed on the way back only to move the window onto the same screen before it goes full
        // screen.
        state.fullScreenGeometry = screen ? screen->geometry() : QRect();
    }
    const QRect now = geometry();
    ORVO_LOG_INFO(kTag) << "doEnterMini snapshot was_full_screen:" << bit(state.wasFullScreen)
                        << " was_maximized:" << bit(state.wasMaximized) << " normal_geom:" << state.normalGeometry.x()
                        << "," << state.normalGeometry.y() << " " << state.normalGeometry.width() << "x"
                        << state.normalGeometry.height() << " full_screen_geom:" << state.fullScreenGeometry.width()
                        << "x" << state.fullScreenGeometry.height() << " geometry:" << now.x() << "," << now.y() << " "
                        << now.width() << "x" << now.height();
    if (m_presenter) {
        state.previousVideoMode = m_presenter->videoMode();
        // Mode 0 is replaced by 1 for the time in mini mode, and the recorded 0 tells
        // restoreFromMini to set it again. Another mode is left alone in both directions, and -1
        // records that there was no presenter.
        if (state.previousVideoMode == 0) {
            ORVO_LOG_INFO(kTag) << "mini_mode_enter video_mode=adaptive previous=original_resolution";
            m_presenter->setVideoMode(1);
        }
    } else {
        state.previousVideoMode = -1;
    }
    if (m_videoWidget) m_videoWidget->applyMouseModeCommand(kMiniModeEntered);
    state.mode = 1;
    const auto preferences = devicePreferences();
    setWindowOpacity(preferences ? preferences->miniWindowOpacity(m_deviceId.toStdString()) : 1.0);

    if (m_bFullScreen) {
        // Cleared before showNormal, because resizeEvent posts a full-screen resize of the content
        // for as long as this flag is set.
        m_bFullScreen = false;
        m_title->show();
        showNormal();
        if (m_contentWindow) m_contentWindow->onFullScreenChanged(false);
    } else if (isMaximized()) {
        showNormal();
    }
    setMinimumSize(miniMinimumSize());
    setMaximumSize(kMiniMaximumSize);
    resize(miniMinimumSize());

    if (!m_isPrimary && m_screenSource.isSuperScreen) {
        ORVO_LOG_ERROR(kTag) << "mini_mode_enter result=failed reason=secondary_super_screen_invariant";
    }
    // Each entry starts unpinned; restoreMiniGeometry may pin the window again from the stored
    // value.
    m_pinnedOnTop = false;
    refreshMiniChrome();
    m_title->hide();
    m_miniChrome->show();
    setTitleBar(m_miniChrome);
    for (QWidget* widget : m_miniChrome->titleBarWidgets()) registerTitleBarWidgets(widget);
    update();

    // A remembered place wins over tiling: the window is then detached and takes no slot.
    if (restoreMiniGeometry()) return;
    // The number of windows already tiled is the next free slot, as this window has none yet. With
    // slots 0 and 1 taken it gets 2.
    const int slot = static_cast<int>(tiledMiniWindows(m_presenter.get()).size());
    state.detached = false;
    state.slotIndex = slot;
    placeMiniWindowAtSlot(this, slot, m_presenter.get());
    // The window manager may place and size a resized window after a
    // moment (a late answer to an earlier request, under load): it takes
    // the mini size and goes onto its tile once more. The tile is the one
    // it holds then: a window that left meanwhile has closed the tiling up.
    postToWindow(this, kReplaceDelayMs, [](VideoMainWindow* window) {
        if (!window->isMiniMode()) return;
        const MiniModeState& now = window->m_miniState;
        if (window->m_presenter && !now.detached && now.slotIndex >= 0) {
            window->resize(window->miniMinimumSize());
            placeMiniWindowAtSlot(window, now.slotIndex, window->m_presenter.get());
        }
        // This frame is the reference onExitSizeMove compares with to tell whether the user
        // dragged the window off its tile.
        window->m_miniGeometry = window->frameGeometry();
    });
}

// The name of the current tab, so each named screen of a device can have its own remembered place.
// It is empty without tabs or tab data, and then nothing is restored or saved.
std::string VideoMainWindow::miniGeometryKey() const {
    TabInfo info;
    if (!m_tabs || !m_tabs->tabInfo(m_tabs->currentScreenId(), &info)) return {};
    return info.name.toStdString();
}

// Returns true only if a stored place was applied; on false the caller tiles the window. The
// checks that can fail come before the first change, so a refusal leaves the window untouched.
bool VideoMainWindow::restoreMiniGeometry() {
    const std::string key = miniGeometryKey();
    auto preferences = devicePreferences();
    if (key.empty() || !preferences) return false;
    const auto stored = preferences->miniWindowGeometry(m_deviceId.toStdString(), key);
    if (!stored) return false;
    const QRect place(stored->x, stored->y, stored->width, stored->height);
    if (!isFullyOnScreens(place.x(), place.y(), place.width(), place.height())) {
        ORVO_LOG_INFO(kTag) << "mini_mode_enter restore_geometry result=rejected reason=not_fully_visible x="
                            << place.x() << " y=" << place.y() << " width=" << place.width()
                            << " height=" << place.height();
        return false;
    }
    // Stays set across both posted steps below. Each way out of them has to clear it, including
    // those taken when the window has left mini mode.
    m_applyingMiniGeometry = true;
    // Being detached and having slot -1 belong together: onExitSizeMove leaves such a window out
    // of its tile handling.
    m_miniState.detached = true;
    m_miniState.slotIndex = -1;
    setGeometry(place);
    m_pinnedOnTop = stored->pinned;
    setKeepAbove(m_pinnedOnTop);
    if (m_pinnedOnTop) raise();
    refreshMiniChrome();
    // A window that left mini mode meanwhile (a second toggle request) keeps
    // the place it went back to.
    postToWindow(this, 0, [place](VideoMainWindow* window) {
        if (!window->isMiniMode()) {
            window->m_applyingMiniGeometry = false;
            return;
        }
        window->refreshSizeConstraint();
        // The place is set once more in a later turn of the event loop, after the refreshed size
        // limits, which may have altered the size.
        postToWindow(window, 0, [place](VideoMainWindow* again) {
            again->m_applyingMiniGeometry = false;
            if (!again->isMiniMode()) return;
            again->setGeometry(place);
            again->m_miniGeometry = again->frameGeometry();
        });
    });
    ORVO_LOG_INFO(kTag) << "mini_mode_enter restore_geometry result=applied x=" << place.x() << " y=" << place.y()
                        << " width=" << place.width() << " height=" << place.height();
    return true;
}

// Stores the frame and the pin together under the device and the current tab's name. It also runs
// for a tiled window that was moved a little, and the next entry on that screen then finds a
// stored place and goes there instead of to a slot.
void VideoMainWindow::saveMiniGeometry() {
    if (!isMiniMode()) return;
    const std::string key = miniGeometryKey();
    auto preferences = devicePreferences();
    if (key.empty() || !preferences) return;
    const QRect frame = frameGeometry();
    preferences->setMiniWindowGeometry(m_deviceId.toStdString(), key,
                                       {frame.x(), frame.y(), frame.width(), frame.height(), m_pinnedOnTop});
}

void VideoMainWindow::refreshMiniChrome() {
    if (!isMiniMode() || !m_miniChrome) return;
    const QString screenName = QString::fromStdWString(m_screenSource.identity.displayName);
    // The primary window has its own icon, a secondary window on a super screen has none, and
    // other secondary windows tell virtual screens from real ones.
    if (m_isPrimary) {
        m_miniChrome->setScreenIcon(true, false);
    } else if (m_screenSource.isSuperScreen) {
        m_miniChrome->hideScreenIcon();
    } else {
        m_miniChrome->setScreenIcon(false, m_screenSource.isVirtual);
    }
    m_miniChrome->setDeviceName(
        !m_isPrimary && !screenName.isEmpty() ? QStringLiteral("%1-%2").arg(m_deviceName, screenName) : m_deviceName);
    m_miniChrome->setReturnToMainWindow(!m_isPrimary);
    m_miniChrome->setSwitchScreenVisible(tabCount() > 1);
    m_miniChrome->setPinned(m_pinnedOnTop);
}

// ---- Leaving.

void VideoMainWindow::restoreFromMini(bool force) {
    // Makes a repeated call harmless, for example when the window already left mini mode on
    // another device's behalf. The force parameter affects only the log.
    if (m_miniState.mode != 1) return;
    ORVO_LOG_INFO(kTag) << "mini_mode_restore started is_primary=" << bit(m_isPrimary) << " force=" << bit(force)
                        << " slot_index=" << m_miniState.slotIndex << " detached=" << bit(m_miniState.detached)
                        << " previous_video_mode=" << m_miniState.previousVideoMode;
    // A copy, because fields of m_miniState are reset further down while the old values are still
    // needed.
    const MiniModeState snapshot = m_miniState;
    // The opacity hint stands over the mini window, which is going.
    if (auto* content = qobject_cast<VideoContentWindow*>(m_contentWindow)) {
        if (MiniOpacityHintLabel* hint = content->opacityHint()) hint->hide();
    }
    // The mini confirm box asks about the mini window: it goes with it
    // (unanswered), and the size it fixed goes back to the snapshot's.
    if (MiniMessageBox* box = m_miniConfirmBox) {
        // The box is forgotten and disconnected before it is hidden, so its close handler cannot
        // put the mini size limits back on a window that is leaving mini mode.
        m_miniConfirmBox = nullptr;
        box->disconnect(this);
        box->hide();
        box->deleteLater();
    }
    m_miniState.mode = 0;
    setWindowOpacity(1.0);
    m_miniGeometry = QRect();

    // Opens the limits completely first. The mini maximum, or the size fixed for a confirm box,
    // would otherwise still bind the window while the recorded limits go in.
    setMinimumSize(0, 0);
    setMaximumSize(kLargestWidgetSize, kLargestWidgetSize);
    const QSize minimum = snapshot.minimumSize;
    const QSize maximum = snapshot.maximumSize;
    // A negative side marks a size that was never recorded, as in a default QSize; 640x360 and the
    // largest widget size stand in for it.
    setMinimumSize(minimum.width() < 0 || minimum.height() < 0 ? QSize(640, 360) : minimum);
    setMaximumSize(maximum.width() < 0 || maximum.height() < 0 ? QSize(kLargestWidgetSize, kLargestWidgetSize)
                                                               : maximum);
    // Full screen is tested before maximised, since both flags may have been recorded. A plain
    // window gets its normal geometry back, and the bare size is used only if that geometry is
    // invalid.
    if (snapshot.wasFullScreen) {
        // Moves the window to the screen it filled before, so that full screen is entered there
        // and not on the screen the mini window was dragged to.
        if (snapshot.fullScreenGeometry.isValid()) move(snapshot.fullScreenGeometry.topLeft());
        ui_kit::BasicMainWindow::showFullScreen();
        m_bFullScreen = true;
        if (m_contentWindow) m_contentWindow->onFullScreenChanged(true);
        // Kept for later: switchFullScreen applies this geometry when the user next leaves full
        // screen, and then clears it.
        m_pendingNormalGeom = snapshot.normalGeometry;
        ORVO_LOG_INFO(kTag) << "restoreFromMini(fullscreen): set m_pendingNormalGeom x:" << m_pendingNormalGeom.x()
                            << " y:" << m_pendingNormalGeom.y() << " w:" << m_pendingNormalGeom.width()
                            << " h:" << m_pendingNormalGeom.height();
    } else if (snapshot.wasMaximized) {
        // The move comes first so that the window maximises on its old screen.
        if (snapshot.normalGeometry.isValid()) move(snapshot.normalGeometry.topLeft());
        showMaximized();
    } else if (snapshot.normalGeometry.isValid()) {
        setGeometry(snapshot.normalGeometry);
    } else if (snapshot.size.width() >= 0 && snapshot.size.height() >= 0) {
        resize(snapshot.size);
    }
    setTitleBar(m_title);
    m_miniChrome->hide();
    m_title->setVisible(!snapshot.wasFullScreen);
    update();
    // Only the live pin is dropped here. The stored one is not touched, so a later entry that
    // restores the place pins the window again.
    if (m_pinnedOnTop) {
        m_pinnedOnTop = false;
        setKeepAbove(false);
    }
    bool wasTiled = false;
    if (m_miniState.detached) {
        m_miniState.slotIndex = -1;
    } else {
        const int slot = m_miniState.slotIndex;
        // The slot is given up before the others are tiled anew, so this window no longer claims a
        // place among them.
        m_miniState.slotIndex = -1;
        wasTiled = slot >= 0;
        if (wasTiled && m_presenter) retileMiniWindows(m_presenter.get());
    }
    m_miniState.detached = false;
    if (m_contentWindow) m_contentWindow->restoreOverlaysFromMiniMode();
    // Only a recorded 0 is put back. For another value entering changed nothing, so a mode chosen
    // during mini mode stays.
    if (m_miniState.previousVideoMode == 0 && m_presenter) {
        ORVO_LOG_INFO(kTag) << "mini_mode_restore video_mode=original_resolution";
        m_presenter->setVideoMode(0);
    }
    m_miniState.previousVideoMode = -1;
    if (m_videoWidget) m_videoWidget->applyMouseModeCommand(kMiniModeLeft);
    const QRect now = geometry();
    ORVO_LOG_INFO(kTag) << "mini_mode_restore_state min=" << minimumWidth() << "x" << minimumHeight()
                        << " max=" << maximumWidth() << "x" << maximumHeight()
                        << " window_flags=" << static_cast<int>(windowFlags()) << " geometry=" << now.x() << ","
                        << now.y() << " " << now.width() << "x" << now.height();
    ORVO_LOG_INFO(kTag) << "mini_mode_restore result=success is_primary=" << bit(m_isPrimary) << " force=" << bit(force)
                        << " was_in_tiling_queue=" << bit(wasTiled)
                        << " was_full_screen=" << bit(snapshot.wasFullScreen)
                        << " was_maximized=" << bit(snapshot.wasMaximized);
}

// ---- The chrome's buttons, moves and the wheel.

void VideoMainWindow::onMiniSwitchScreenClicked() { forwardToTabs(0); }

void VideoMainWindow::onMiniPinTopClicked() {
    // The flag is flipped first because the steps below all read it: the window manager request,
    // the chrome's pin state and the saved record.
    m_pinnedOnTop = !m_pinnedOnTop;
    setKeepAbove(m_pinnedOnTop);
    if (m_pinnedOnTop) raise();
    refreshMiniChrome();
    saveMiniGeometry();
    ORVO_LOG_INFO(kTag) << "VideoMainWindow::onMiniPinTopClicked pinned:" << bit(m_pinnedOnTop);
}

void VideoMainWindow::onExitSizeMove(const QSize& size) {
    ui_kit::BasicMainWindow::onExitSizeMove(size);
    if (!isMiniMode()) return;
    // Saved before the tile test, so detached windows remember each finished move as well.
    saveMiniGeometry();
    if (m_miniState.detached || m_miniState.slotIndex < 0) return;
    const QRect frame = frameGeometry();
    // A window that still overlaps its tile's frame keeps its slot. With a tile from x 100 to 419,
    // a drop at x 300 on the same row stays tiled, while one at x 420 detaches. An invalid
    // reference frame counts as no overlap.
    const bool intersects = m_miniGeometry.isValid() && frame.intersects(m_miniGeometry);
    ORVO_LOG_INFO(kTag) << "VideoMainWindow::onExitSizeMove slotIndex:" << m_miniState.slotIndex
                        << " myFrame:" << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height()
                        << " initialGeometry:" << m_miniGeometry.x() << "," << m_miniGeometry.y() << " "
                        << m_miniGeometry.width() << "x" << m_miniGeometry.height()
                        << " intersects:" << bit(intersects);
    if (intersects) return;
    ORVO_LOG_INFO(kTag) << "VideoMainWindow::onExitSizeMove detach + recompute slotIndex:" << m_miniState.slotIndex;
    // Marked detached before the tiling is redone, so the remaining windows can close the gap and
    // this one stays where it was dropped.
    m_miniState.detached = true;
    m_miniState.slotIndex = -1;
    if (m_presenter) retileMiniWindows(m_presenter.get());
}

void VideoMainWindow::wheelEvent(QWheelEvent* event) {
    if (isMiniMode() && m_miniChrome && m_miniChrome->geometry().contains(event->position().toPoint())) {
        // A wheel notch is 120 units and the division drops the remainder: 240 gives 2 steps, -120
        // gives -1, and 60 gives 0, which changes nothing. The event is accepted in each case.
        adjustMiniOpacityByWheel(event->angleDelta().y() / 120);
        event->accept();
        return;
    }
    ui_kit::BasicMainWindow::wheelEvent(event);
}

// ---- The mini confirm box.

void VideoMainWindow::showMiniConfirmMessageBox(int type, const VideoMessageBoxOptions& options, bool compact) {
    if (decideNoticePresentation(NoticeKind::kMiniConfirmBox) != NoticePresentation::kShowInMiniMode) {
        ORVO_LOG_WARN(kTag) << "mini_confirm_message_box result=ignored reason=not_in_mini_mode type=" << type;
        return;
    }
    if (m_miniConfirmBox) {
        ORVO_LOG_INFO(kTag) << "VideoMainWindow::showMiniConfirmMessageBox replace existing mini message box";
        // The old box dies later, and a close signal it may still send is ignored because the
        // member no longer points to it.
        m_miniConfirmBox->deleteLater();
        m_miniConfirmBox = nullptr;
    }
    auto* box = new MiniMessageBox(m_deviceId, type, options, compact, this);
    box->move(pos());
    connect(this, &VideoMainWindow::sigWindowMoved, box, &MiniMessageBox::onRefreshPosition);
    box->show();
    box->onRefreshPosition();
    if (m_pinnedOnTop) {
        // A pinned window is kept above others, so its box needs the same or it could end up
        // behind. Changing a window flag hides the widget in Qt, hence the second show.
        box->setWindowFlag(Qt::WindowStaysOnTopHint, true);
        box->show();
    }
    box->setFocus(Qt::OtherFocusReason);
    // Holds the window at its present size while the box is up. The close handler below gives the
    // mini limits back, and restoreFromMini does its own reset if the window leaves first.
    setFixedSize(size());
    QPointer<VideoMainWindow> self(this);
    connect(box, &MiniMessageBox::sigCloseRequested, this, [self, box] {
        // Only the box shown now gives the mini size back.
        if (!self || self->m_miniConfirmBox != box) return;
        box->deleteLater();
        self->m_miniConfirmBox = nullptr;
        self->setMinimumSize(self->miniMinimumSize());
        self->setMaximumSize(kMiniMaximumSize);
    });
    m_miniConfirmBox = box;
}

MiniMessageBox* VideoMainWindow::miniConfirmBox() const { return m_miniConfirmBox.data(); }

// ---- Opacity.

void VideoMainWindow::changeMiniOpacity(bool /*showPreview*/, const std::string& source, double opacity) {
    m_miniOpacity = clampOpacity(opacity);
    m_opacitySource = source;
    // While this is set, the wheel counts on from m_miniOpacity, as the stored value is still the
    // old one.
    m_opacityPending = true;
    if (!m_opacitySaveTimer) {
        m_opacitySaveTimer = new QTimer(this);
        m_opacitySaveTimer->setSingleShot(true);
        m_opacitySaveTimer->setInterval(kOpacitySaveMs);
        connect(m_opacitySaveTimer, &QTimer::timeout, this, &VideoMainWindow::flushMiniOpacity);
    }
    if (!m_opacityHintTimer) {
        m_opacityHintTimer = new QTimer(this);
        m_opacityHintTimer->setSingleShot(true);
        m_opacityHintTimer->setInterval(kOpacityHintMs);
    }
    // Each change restarts the timer, so a run of wheel steps is written once, 200 ms after the
    // last one.
    m_opacitySaveTimer->start();
    m_opacityHintTimer->start();
    // Without a presenter the value is still saved, but no window changes its look now.
    if (!m_presenter) return;
    for (interfaces::IVideoWindow* window : m_presenter->videoWindows()) {
        auto* session = dynamic_cast<VideoMainWindow*>(window);
        // The presenter's mini windows all take the new opacity together, this one among them;
        // windows in normal mode keep theirs.
        if (!session || !session->isMiniMode()) continue;
        session->setWindowOpacity(m_miniOpacity);
        if (session->m_contentWindow) session->m_contentWindow->showMiniOpacityHint(m_miniOpacity);
    }
}

void VideoMainWindow::adjustMiniOpacityByWheel(int steps) {
    if (!isMiniMode() || steps == 0) return;
    const auto preferences = devicePreferences();
    const double current =
        m_opacityPending || !preferences ? m_miniOpacity : preferences->miniWindowOpacity(m_deviceId.toStdString());
    const int percent = std::clamp(static_cast<int>(std::lround(current * 100)), 10, 100);
    // Opacity moves on a grid of 5 percent, with index 0 for 10 and 18 for 100. From 0.62 one step
    // up gives 62, index 10, then 11, so 0.65; at 1.0 a further step up stays at 18.
    const int index = std::clamp(static_cast<int>(std::lround((percent - 10) / 5.0)) + steps, 0, 18);
    changeMiniOpacity(true, "rolling", (5 * index + 10) / 100.0);
}

void VideoMainWindow::flushMiniOpacity() {
    if (!m_opacityPending) return;
    // Also lets the method be called ahead of the timer without a second write following.
    if (m_opacitySaveTimer) m_opacitySaveTimer->stop();
    if (auto preferences = devicePreferences()) {
        preferences->setMiniWindowOpacity(m_deviceId.toStdString(), m_miniOpacity);
    }
    // Cleared even if there were no preferences to write to; the value is then not stored and not
    // tried again.
    m_opacityPending = false;
}

}  // namespace client_ui::video_ui
