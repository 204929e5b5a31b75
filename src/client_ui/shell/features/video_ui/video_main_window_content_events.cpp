// The session window hands what the controlled side reports to its content
// window, which shows it (toasts, prompts, progress).
#include "client_core/video/model/connection_screen_info.h"
#include "client_core/video/model/video_model.h"
#include "client_ui/shell/features/video_ui/video_content_window.h"
#include "client_ui/shell/features/video_ui/video_main_window.h"
#include "client_ui/shell/features/video_ui/tab_elements/tab_widget.h"
#include "client_ui/shell/features/video_ui/video_widget.h"
#include "utils/log/log_line.h"

#include <algorithm>

namespace client_ui::video_ui {
namespace {

// Passes calls made on the session window to the window held in m_contentWindow, cast to
// VideoContentWindow afresh for each call, so nothing reaches the content while that cast gives
// null. The forwarding methods hold no state of their own; some drop or reshape arguments on the
// way. updatePrimaryScreen works on the session window itself: it stores the screen list, rebuilds
// the tabs from it, chooses a screen, and then switches the tabs, the content and the title bar to
// that screen, in this order.
constexpr char kTag[] = "Client.Control";

// The cast gives null both for a null pointer and for session content of another class, so callers
// need just one test.
VideoContentWindow* contentOf(SessionContent* content) { return qobject_cast<VideoContentWindow*>(content); }

}  // namespace

void VideoMainWindow::showConnectionStep(int32_t screenId, int32_t step) {
    if (VideoContentWindow* content = contentOf(m_contentWindow)) content->showConnectStage(screenId, step);
}

// The screen id and the detail text go to the log only; the content window gets the bare code.
void VideoMainWindow::showVideoSessionError(int32_t screenId, int32_t code, const std::string& detail) {
    ORVO_LOG_WARN(kTag) << "video_session_error screen_id=" << screenId << " code=" << code << " detail=" << detail;
    if (VideoContentWindow* content = contentOf(m_contentWindow)) content->onVideoSessionFailed(code);
    // Stands outside the content check, so a pending close is tried again even when there is no
    // content window to show the error.
    if (m_closeRetryPending) retryRefusedClose();
}

void VideoMainWindow::showCapabilityUnsupported(int32_t code) {
    if (VideoContentWindow* content = contentOf(m_contentWindow)) content->onVideoCapabilityUnsupported(code);
}

void VideoMainWindow::showRelaySwitchState(bool switching, bool switched, bool tooFrequent) {
    if (VideoContentWindow* content = contentOf(m_contentWindow)) {
        content->onRelayStateChanged(switching, switched, tooFrequent);
    }
}

void VideoMainWindow::showToastText(int32_t, const std::wstring& text) {
    if (VideoContentWindow* content = contentOf(m_contentWindow)) content->showPeerMessage(text);
}

void VideoMainWindow::onEnterSuperScreenResult(int32_t code) {
    if (VideoContentWindow* content = contentOf(m_contentWindow)) content->onSuperScreenEnterResult(code);
}

void VideoMainWindow::onVirtualDisplayCreateError(const RpcErrorCode& error) {
    VideoContentWindow* content = contentOf(m_contentWindow);
    if (!content) return;
    VideoContentWindow::VirtualDisplayResponse response;
    response.seq = static_cast<uint64_t>(error.requestId);
    // The results keep the order of the errors. An error without items still sends a response,
    // with the sequence number and an empty result list.
    for (const RpcErrorItem& item : error.errors) response.results.push_back({item.code, item.detail});
    content->onVirtualDisplayResponse(response);
}

void VideoMainWindow::promptSuperScreen(bool enter, int32_t screenId,
                                        const shared::streaming::ScreenSource::Rect& rect) {
    if (VideoContentWindow* content = contentOf(m_contentWindow)) {
        // Only the size of the rectangle is handed on; its position is dropped.
        content->showSuperScreenMessageBox(enter, screenId, rect.width, rect.height);
    }
}

void VideoMainWindow::offerControlledUpdate(int32_t screenId, bool first, bool) {
    if (VideoContentWindow* content = contentOf(m_contentWindow)) {
        // A screen id of -1 sets the second argument, and the flag becomes a number: (-1, true) is
        // passed on as (-1, true, 1), and (2, false) as (2, false, 0). The last parameter is
        // ignored.
        content->requestVersionControlView(screenId, screenId == -1, first ? 1 : 0);
    }
}

void VideoMainWindow::offerControlledUpdateChecked(int32_t screenId, bool first, bool) {
    if (VideoContentWindow* content = contentOf(m_contentWindow)) {
        // Maps its arguments as offerControlledUpdate does, but shows the view directly where that
        // one requests it.
        content->showVersionControlView(screenId, screenId == -1, first ? 1 : 0);
    }
}

void VideoMainWindow::onControlledUpdatePackageReady() {
    if (VideoContentWindow* content = contentOf(m_contentWindow)) content->onControlledUpdatePackageReady();
}

void VideoMainWindow::onControlledUpgradeResult(const client_core::video::ControlledVersionResult& result) {
    if (VideoContentWindow* content = contentOf(m_contentWindow)) content->notifyControlledVersionResult(result);
}

void VideoMainWindow::onReleaseTriggerSent() {
    if (VideoContentWindow* content = contentOf(m_contentWindow)) content->onReleaseTriggerSent();
}

void VideoMainWindow::updateControllableState(bool controllable, bool allowCapture, bool allowOperate,
                                              bool supportSound) {
    VideoContentWindow* content = contentOf(m_contentWindow);
    if (!content) return;
    // A peer that allows control reports its capture permission as the
    // capture error's detail: the render surface shows the error only
    // when the screen may not be captured.
    if (controllable) content->clearControllableError();
    // Comes after the clearing above; in the other order the clearing would follow the state just
    // reported.
    content->onControllableError(controllable, allowCapture, allowOperate, supportSound);
}

void VideoMainWindow::onClientUiReady() {
    if (VideoContentWindow* content = contentOf(m_contentWindow))
        content->queryControlledUpgrade("client_ui_ready_state");
}

void VideoMainWindow::onUpgradeReconnect(int32_t stage) {
    if (VideoContentWindow* content = contentOf(m_contentWindow)) content->startUpgradeReconnect(stage);
}

void VideoMainWindow::applySuperScreenSources(bool superScreen, const std::vector<shared::streaming::ScreenSource>& sources) {
    if (VideoContentWindow* content = contentOf(m_contentWindow)) content->onScreenListUpdated(superScreen, sources);
}

void VideoMainWindow::updatePrimaryScreen(const std::vector<shared::streaming::ScreenSource>& screens) {
    // An empty list leaves the stored screens and the tabs as they were. The call to front() below
    // relies on this check.
    if (screens.empty() || !m_tabs) return;
    m_screens = screens;
    std::vector<TabInfo> tabs;
    for (const auto& source : m_screens) tabs.push_back(tabFor(source));
    m_tabs->setTabs(tabs, false);
    const auto primary = std::find_if(m_screens.begin(), m_screens.end(), [](const auto& s) { return s.isPrimary; });
    // The first screen is the fallback when no screen is marked primary or the primary one has id
    // -1. With ids 3 and 5 and 5 marked primary, 5 is selected; with neither marked, 3 is, and the
    // warning is logged while the switch still goes ahead.
    int32_t selected = m_screens.front().id;
    if (primary != m_screens.end() && primary->id != -1) {
        selected = primary->id;
    } else {
        ORVO_LOG_WARN(kTag) << "video_primary_screen_update result=ignored reason=invalid_screen";
    }
    // Until this is set, switchFullScreen and forwardToTabs return without doing anything.
    m_bInitTabs = true;
    ORVO_LOG_INFO(kTag) << "video_primary_screen result=selected reconnect=" << m_bStartReconnect;
    m_tabs->switchToScreen(selected, true, m_bStartReconnect);
    if (m_bStartReconnect) {
        ORVO_LOG_INFO(kTag) << "StartReconnect:" << m_bStartReconnect;
        // The reconnect flag serves one switch: it is cleared only after switchToScreen has
        // received it, so the next screen update counts as an ordinary one.
        m_bStartReconnect = false;
    }
    showScreenInContent(selected);
    refreshTitleBar();
}

}  // namespace client_ui::video_ui
