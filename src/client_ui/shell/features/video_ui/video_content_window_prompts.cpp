// The questions the content window asks before the remote screen layout
// changes: removing a virtual display, entering or leaving the super
// screen, and switching true colour, HDR or a frame rate the controlled
// side cannot give without the super screen. Every answer checks that the
// window still lives; a missing session window or presenter only logs.
#include "client_core/video/presenter/video_presenter.h"
#include "client_core/video/presenter/video_presenter_decisions.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/video_ui/menus/video_menu.h"
#include "client_ui/shell/features/video_ui/tab_elements/tab_widget.h"
#include "client_ui/shell/features/video_ui/video_content_window.h"
#include "client_ui/shell/features/video_ui/video_main_window.h"
#include "client_ui/shell/features/video_ui/video_message_boxes.h"
#include "client_ui/uikit/theme/text_style.h"
#include "shared/streaming/screen_source.h"
#include "utils/log/log_line.h"

#include <QDateTime>
#include <QPointer>
#include <algorithm>
#include <cmath>

namespace client_ui::video_ui {
namespace {

// Guards and asks before actions that change the remote displays, then hands the agreed change to
// the presenter. A question is built by checking the window and screen, wrapping the work in a
// callback and passing it to the session window's message box. The callback runs later, so it
// holds a QPointer and fetches window and presenter afresh instead of keeping what was valid when
// the box opened. Changes that enter the super screen flag the session window and keep it as the
// only window before the request goes out, and they leave pending state in the members for the
// answer.
constexpr char kTag[] = "Client.Control";
// Key of a per-device preference. When it reads true, the removal decision is told that the user
// wants no question; under another key, answers already stored would no longer be found.
constexpr char kRemoveWithoutPrompt[] = "remove_virtual_display_no_prompt";
constexpr int kPlatformLinux = 8;

#define LOG_NO_WINDOW() \
    ORVO_LOG_LIMITED(::utils::kLogWarn, kTag, 3) << "video_action result=ignored reason=main_window_unavailable"
#define LOG_NO_PRESENTER() \
    ORVO_LOG_LIMITED(::utils::kLogWarn, kTag, 3) << "video_action result=ignored reason=presenter_unavailable"

// The super screen's question: the text with its bold part.
QString superScreenText(const QString& before, const QString& bold, const QString& after) {
    // The multi-string arg() fills all five places in one pass, so a "%1" inside a translated text
    // stays as it is. The three text parts go in unescaped and are read as rich text.
    return QStringLiteral("<p style=\"%1\">%2<span style=\"%3\">%4</span>%5</p>")
        .arg(ui_kit::buildTextStyle(static_cast<client::theme::ThemeColorToken>(5), 14, 20, 400, QString()), before,
             ui_kit::buildColorWeightStyle(static_cast<client::theme::ThemeColorToken>(5), 700, QString()), bold,
             after);
}

}  // namespace

// Tells whether a question about this screen still makes sense. The id must be in the peer's list
// and also have a tab in this window: a screen shown only in another window is refused. Callers
// return quietly on false, so a request for a screen that has just gone opens no box.
bool VideoContentWindow::isScreenShown(int screenId, bool anyScreen) const {
    if (!window_) {
        LOG_NO_WINDOW();
        return false;
    }
    // -1 names no particular screen and passes only when the caller allows it. This comes before
    // the presenter is needed, so a window alone is enough; with anyScreen false, -1 is looked up
    // like any other id.
    if (screenId == -1 && anyScreen) return true;
    VideoPresenter* p = presenter();
    if (!p) return false;
    const auto screens = p->screenSources();
    const bool known = std::any_of(screens.begin(), screens.end(), [&](const auto& s) { return s.id == screenId; });
    return known && window_->tabWidget() && window_->tabWidget()->indexOf(screenId) >= 0;
}

// Device pixel ratio in percent: 1.25 gives 125. Rounding matters because 1.15 * 100 comes out
// just under 115 in floating point, and a plain cast would give 114.
int VideoContentWindow::dpiScale() const { return static_cast<int>(std::lround(devicePixelRatio() * 100)); }

// Passes an empty cancel text and empty callbacks straight to the window, since nothing follows
// the answer. Going through showCommonBox would turn the empty text into a Cancel label.
void VideoContentWindow::showInfoBox(const QString& title, const QString& text) {
    if (window_) window_->showQuestionMessageBox(title, text, ui_text::kOK, QString(), {}, {});
}

// An empty cancel text stands for the standard Cancel label, which is why several callers pass
// QString(). Without a window no box opens and neither callback runs, so callers must not count on
// getting an answer.
void VideoContentWindow::showCommonBox(const QString& title, const QString& content, const QString& confirm,
                                       const QString& cancel, std::function<void()> onConfirm,
                                       std::function<void()> onCancel) {
    if (!window_) return;
    window_->showQuestionMessageBox(title, content, confirm, cancel.isEmpty() ? ui_text::kCancel : cancel,
                                    std::move(onConfirm), std::move(onCancel));
}

// Removing a virtual display.

void VideoContentWindow::showRemoveVirtualDisplayMessageBox(int screenId, const QString& name) {
    showRemoveVirtualDisplayMessageBoxWithSource(screenId, name, 1);
}

// Collects the facts and leaves the choice to decideVirtualScreenRemoval: 1 shows the tip that
// this is the last screen, 2 asks, 3 removes at once, and another value does nothing.
void VideoContentWindow::showRemoveVirtualDisplayMessageBoxWithSource(int screenId, const QString& name, int source) {
    if (isMiniMode()) return;
    if (!window_) {
        LOG_NO_WINDOW();
        return;
    }
    ORVO_LOG_INFO(kTag) << "tab_count:" << window_->tabCount();
    VideoPresenter* p = presenter();
    video_decisions::VirtualScreenRemovalRequest request;
    request.primaryWindow = !window_->isChildWindow();
    request.tabCount = window_->tabCount();
    // Without a presenter the request counts one window and no stored preference, so the decision
    // can still be made.
    request.windowCount = p ? static_cast<int32_t>(p->windowCount()) : 1;
    request.removeWithoutPrompt = p && p->readDevicePreference(kRemoveWithoutPrompt);
    request.flag = source == 1 ? 1 : 0;
    const auto [action, flag] = VideoPresenter::decideVirtualScreenRemoval(request);
    // The flag the decision returns is used from here on, not the one sent in. It picks which
    // event the removal logs: deleting the display or closing its tab.
    const bool fromDelete = flag != 0;
    if (action == 1) {
        showOnlyVirtualScreenTip();
    } else if (action == 3) {
        onRemoveVirtualScreenConfirmed(screenId, fromDelete);
    } else if (action == 2) {
        showRemovalQuestion(screenId, name, fromDelete);
    }
}

// Reached after the user agrees or directly when no question is needed. Both window and presenter
// are checked before the first change, so a missing presenter leaves the tab in place.
void VideoContentWindow::onRemoveVirtualScreenConfirmed(int screenId, bool fromDelete) {
    if (!window_) {
        LOG_NO_WINDOW();
        return;
    }
    VideoPresenter* p = presenter();
    if (!p) {
        LOG_NO_PRESENTER();
        return;
    }
    // The mark comes first, so whatever runs while the tab is being taken away already finds the
    // screen marked as going. The request to the peer follows last.
    p->markScreenRemoving(screenId);
    window_->removeScreen(screenId);
    p->removeVirtualDisplay(screenId);
    ORVO_LOG_INFO(kTag) << (fromDelete ? "event_del_virtual_screen" : "event_control_close_tab");
}

void VideoContentWindow::showOnlyVirtualScreenTip() {
    if (isMiniMode()) return;
    showInfoBox(QString(), ui_text::kTheCurrentRemoteConnectionReliesSolelyOn);
}

// Code 0 shows nothing. Another code is put into the text of a toast of kind 3, the critical look.
void VideoContentWindow::onCreateVirtualDisplayFailed(int code) {
    if (code != 0) showToast(3, ui_text::kFailedToCreateVirtualScreenErrorCode.arg(code), 3);
}

void VideoContentWindow::onScreenRemoved(int screenId) {
    // Crop offsets are kept by screen id. Dropping the entry, even without a window, keeps a later
    // screen with the same id from opening at the old scroll position.
    screenCropOffsets_.remove(screenId);
    if (window_) window_->removeScreen(screenId);
}

void VideoContentWindow::recordVirtualDisplayCreation() {
    // Wall-clock milliseconds since the epoch, so a change of the system clock shows in
    // differences taken from it.
    lastCreateVirtualDisplayTime_ = QDateTime::currentMSecsSinceEpoch();
    ORVO_LOG_INFO(kTag) << "last_create_virtual_display_time_:" << lastCreateVirtualDisplayTime_;
}

// The super screen.

void VideoContentWindow::showSwitchSuperScreenMessageBox(int screenId) {
    ORVO_LOG_INFO(kTag) << "super_screen_switch_prompt stage=show";
    if (!window_) LOG_NO_WINDOW();
    if (!isScreenShown(screenId, false)) return;
    // The box can outlive this widget. QPointer turns null when the widget is destroyed, where a
    // captured this would dangle.
    QPointer<VideoContentWindow> self(this);
    showCommonBox(ui_text::kAreYouSureYouWantToUse,
                  superScreenText(ui_text::kEnjoyHighResolutionAndHighFrameRate,
                                  ui_text::kNbspAndTheControlledDevicesDisplaysWill, ui_text::kFullStop),
                  ui_text::kConfirm, ui_text::kCancel, [self] {
                      if (!self) return;
                      VideoPresenter* p = self->presenter();
                      if (!self->window_) {
                          LOG_NO_WINDOW();
                          return;
                      }
                      if (!p) {
                          LOG_NO_PRESENTER();
                          return;
                      }
                      // Size and scale are read when the user confirms, so moving the window to
                      // another display while the box is open is taken into account.
                      const QSize local = self->queryLocalDisplaySize();
                      const int dpi = self->dpiScale();
                      ORVO_LOG_INFO(kTag) << "local_width:" << local.width() << " local_height:" << local.height()
                                          << " dpi_scale:" << dpi;
                      self->window_->setSuperScreenFlag(true);
                      p->keepOnlyWindow(self->window_);
                      // Set before the request, so an answer handled during the call already finds
                      // the switch pending.
                      self->superScreenPending_ = true;
                      p->requestEnterSuperScreen(local.width(), local.height(), dpi);
                  });
}

void VideoContentWindow::showSuperScreenMessageBox(bool enter, int screenId, int width, int height) {
    if (isMiniMode()) return;
    ORVO_LOG_INFO(kTag) << "super_screen_prompt stage=show enter=" << (enter ? 1 : 0) << " width=" << width
                        << " height=" << height;
    if (!window_) {
        LOG_NO_WINDOW();
        return;
    }
    if (!isScreenShown(screenId, false)) return;
    QPointer<VideoContentWindow> self(this);
    // Leaving is handled before the platform check below, so that check limits entering only.
    if (!enter) {
        VideoMessageBoxOptions options;
        options.title = ui_text::kExitUniversalScreen;
        options.content = ui_text::kAfterExitingTheDisplayWillRevertTo;
        options.onConfirm = [self] {
            if (!self || !self->window_) return;
            // Leaving sets the flag as entering does: the screen list that
            // follows is the super screen's last.
            self->window_->setSuperScreenFlag(true);
            if (VideoPresenter* p = self->presenter()) p->requestQuitSuperScreen();
        };
        window_->showTypedMessageBox(MessageBoxHelper::kLeaveSuperScreen, options);
        return;
    }
    // A Linux peer gets a notice with nothing to confirm, and the width and height asked for are
    // dropped.
    if (devicePlatform() == kPlatformLinux) {
        showInfoBox(ui_text::kUnableToSwitchToTheSpecifiedResolution2, ui_text::kTheRemoteDeviceDoesNotSupportThis);
        return;
    }
    showCommonBox(
        ui_text::kUnableToSwitchToTheSpecifiedResolution,
        superScreenText(ui_text::kTheDisplayResolutionIsIncompatibleWithThe,
                        ui_text::kAndHostDeviceDisplaysWillBeDisabled, ui_text::kFullStop),
        ui_text::kConfirmToUse, QString(),
        [self, screenId, width, height] {
            if (!self || !self->window_) return;
            VideoPresenter* p = self->presenter();
            if (!p) {
                LOG_NO_PRESENTER();
                return;
            }
            // Both the capture setting and the peer's named feature are required. The click is
            // reported before the result is acted on, so a confirmation counts even when the peer
            // turns out to lack support and the version view opens instead.
            const bool supported = p->isCaptureSettingSupported(5) && p->isPeerFeatureSupported(0, "screen_super");
            ORVO_LOG_INFO(kTag) << "support_super_screen:" << (supported ? 1 : 0);
            VideoPresenter::reportSuperResolutionMenuClick(true);
            if (!supported) {
                self->showVersionControlView(screenId, false, 0);
                return;
            }
            self->window_->setSuperScreenFlag(true);
            p->keepOnlyWindow(self->window_);
            const QSize local = self->queryLocalDisplaySize();
            shared::streaming::ScreenSource::Rect rect;
            rect.width = width;
            rect.height = height;
            // Values captured by a lambda that is not mutable are const, so the resolver gets
            // copies it can adjust. They are written back to rect afterwards, and the size sent is
            // the one it settled on.
            int32_t chosenWidth = width;
            int32_t chosenHeight = height;
            const int32_t kind =
                p->resolveResolutionRequest(screenId, chosenWidth, chosenHeight, local.width(), local.height());
            rect.width = chosenWidth;
            rect.height = chosenHeight;
            // changeResolutionEx receives the address of seq to report the request's number. This
            // path is followed by that number, where the other two ways in set
            // superScreenPending_.
            int64_t seq = 0;
            p->changeResolutionEx(screenId, kind, rect, local.width(), local.height(), &seq);
            ORVO_LOG_INFO(kTag) << "super_screen_resolution result=allowed seq=" << seq;
            self->addPendingVirtualDisplaySeq(static_cast<uint64_t>(seq));
        },
        [] { VideoPresenter::reportSuperResolutionMenuClick(false); });
}

// True colour, HDR and the frame rate.

void VideoContentWindow::askForTrueColor(int screenId) {
    if (isMiniMode()) return;
    if (!isScreenShown(screenId, false)) {
        ORVO_LOG_INFO(kTag) << "video_screen_action result=ignored screen_id=" << screenId << " reason=invalid_screen";
        return;
    }
    QPointer<VideoContentWindow> self(this);
    showCommonBox(ui_text::kFailedToEnableTrueColor, ui_text::kTheHostDeviceGraphicsCardDoesNot,
                  ui_text::kDisableHDRAndEnableTrueColor, QString(), [self, screenId] {
                      if (!self) {
                          ORVO_LOG_WARN(kTag) << "video_action result=discarded reason=window_destroyed";
                          return;
                      }
                      VideoPresenter* p = self->presenter();
                      if (!p) {
                          LOG_NO_PRESENTER();
                          return;
                      }
                      // HDR goes off first, so the two are not requested together at any point.
                      p->setHdr(screenId, false);
                      p->setTrueColor(screenId, true);
                  });
}

void VideoContentWindow::askForHDR(int screenId) {
    if (isMiniMode()) return;
    if (!isScreenShown(screenId, false)) {
        ORVO_LOG_INFO(kTag) << "video_screen_action result=ignored screen_id=" << screenId << " reason=invalid_screen";
        return;
    }
    QPointer<VideoContentWindow> self(this);
    showCommonBox(ui_text::kFailedToEnableHDR, ui_text::kTheHostDeviceGraphicsCardDoesNot,
                  ui_text::kDisableTrueColorAndEnableHDR, QString(), [self, screenId] {
                      if (!self) {
                          ORVO_LOG_WARN(kTag) << "video_action result=discarded reason=window_destroyed";
                          return;
                      }
                      VideoPresenter* p = self->presenter();
                      if (!p) {
                          LOG_NO_PRESENTER();
                          return;
                      }
                      // The reverse order of askForTrueColor for the same reason: the mode being
                      // given up is switched off before the new one is asked for.
                      p->setTrueColor(screenId, false);
                      p->setHdr(screenId, true);
                  });
}

// Asks to enter the super screen for the sake of a frame rate. The new rate is applied before the
// switch is confirmed by the peer, so the old one is kept for going back.
void VideoContentWindow::showFpsNotSupportSuperScreenMessageBox(int screenId, int fps, int fpsCount) {
    ORVO_LOG_INFO(kTag) << "super_screen_fps_prompt stage=show requested_fps=" << fps << " supported_count=" << fpsCount;
    if (!window_) {
        LOG_NO_WINDOW();
        return;
    }
    if (!isScreenShown(screenId, false)) return;
    QPointer<VideoContentWindow> self(this);
    showCommonBox(
        ui_text::kUnableToSwitchToTheSpecifiedFrame,
        superScreenText(ui_text::kTheControlledDevicesPerformanceIsLimitedAnd,
                        ui_text::kNbspAndTheControlledDevicesDisplaysWill, ui_text::kFullStop),
        ui_text::kUseIt, ui_text::kCancel,
        [self, screenId, fps, fpsCount] {
            if (!self) return;
            if (!self->window_) {
                LOG_NO_WINDOW();
                return;
            }
            VideoPresenter* p = self->presenter();
            if (!p) {
                LOG_NO_PRESENTER();
                return;
            }
            VideoPresenter::reportFrameRateMenuClick(true);
            // Must be read before updateFrameRate: at 60 with 144 requested, 60 is saved here,
            // while reading afterwards could save 144 and leave nothing to return to.
            self->rollbackFrameRate_ = p->frameRate();
            self->rollbackFrameRateCount_ = p->frameRateCount();
            p->updateFrameRate(screenId, fps, fpsCount);
            // Marks the saved rate as valid for a rollback. Both flags are set before the request
            // below, so an early answer sees them.
            self->frameRateRollbackPending_ = true;
            self->superScreenPending_ = true;
            const QSize local = self->queryLocalDisplaySize();
            const int dpi = self->dpiScale();
            ORVO_LOG_INFO(kTag) << "super_screen_fps result=allowed local_width=" << local.width()
                                << " local_height=" << local.height() << " dpi_scale=" << dpi
                                << " requested_fps=" << fps << " fps_count=" << fpsCount;
            self->window_->setSuperScreenFlag(true);
            p->keepOnlyWindow(self->window_);
            // The request carries fpsCount but not fps; the chosen rate itself went to the
            // presenter through updateFrameRate.
            p->requestEnterSuperScreenWithFrameRate(local.width(), local.height(), dpi, fpsCount);
        },
        [] { VideoPresenter::reportFrameRateMenuClick(false); });
}

}  // namespace client_ui::video_ui
