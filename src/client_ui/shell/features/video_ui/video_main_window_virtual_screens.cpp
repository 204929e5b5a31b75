// Virtual screens of a session window: the add button asks the controlled
// side for a new display within fixed limits, the answer and the new screen
// come back as two separate events, and a virtual screen's tab is closed by
// asking the controlled side to remove the display.
#include <QPointer>
#include <QTimer>
#include <algorithm>

#include "client_core/video/presenter/video_presenter.h"
#include "client_core/video/presenter/video_presenter_decisions.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/video_ui/tab_elements/tab_widget.h"
#include "client_ui/shell/features/video_ui/video_content_window.h"
#include "client_ui/shell/features/video_ui/video_main_window.h"
#include "utils/log/log_line.h"

namespace client_ui::video_ui {
namespace {

constexpr const char* kTag = "Client.Control";
constexpr int32_t kScreenLimit = 5;
constexpr int32_t kVirtualScreenLimit = 3;
// Capture-setting level from which the peer creates virtual displays.
constexpr int32_t kVirtualDisplayCaptureLevel = 5;
constexpr int32_t kPlatformMac = 4;
// A request waits for the peer's answer and for the new screen's arrival.
constexpr int32_t kEventsPerRequest = 2;
constexpr int kLimitToastSeconds = 3;

using video_decisions::AddVirtualScreenDecision;

VideoContentWindow* contentOf(SessionContent* content) { return qobject_cast<VideoContentWindow*>(content); }

}  // namespace

TabInfo VideoMainWindow::tabFor(const shared::streaming::ScreenSource& source) const {
    TabInfo tab;
    tab.screenId = source.id;
    tab.name = screenName(source);
    tab.virtualScreen = source.isVirtual;
    tab.superScreen = source.isSuperScreen;
    tab.noClose = isVirtualDisplayAddBlocked();
    return tab;
}

void VideoMainWindow::setScreenControlsVisible(bool visible) {
    ORVO_LOG_INFO(kTag) << "show:" << visible;
    m_titleBarState.addTabVisible = visible && !isVirtualDisplayAddBlocked();
    ORVO_LOG_INFO(kTag) << "screen_add_button visible=" << m_titleBarState.addTabVisible;
    applyTitleBarState();
}

void VideoMainWindow::consumePendingVirtualDisplay() {
    if (m_pendingVirtualDisplayCount > 0) --m_pendingVirtualDisplayCount;
}

void VideoMainWindow::stampVirtualDisplayTime() {
    if (VideoContentWindow* content = contentOf(m_contentWindow)) content->recordVirtualDisplayCreation();
}

// ---- Adding.

void VideoMainWindow::onAddTabClick() {
    ORVO_LOG_INFO(kTag) << "onAddTabClick";
    createVirtualScreen();
    stampVirtualDisplayTime();
}

void VideoMainWindow::createVirtualScreen() {
    if (m_devicePlatform != kPlatformMac && m_presenter) {
        const bool supported = m_presenter->isCaptureSettingSupported(kVirtualDisplayCaptureLevel);
        ORVO_LOG_INFO(kTag) << "version_support:" << supported;
        if (!supported) return applyVirtualScreenDecision(static_cast<int>(AddVirtualScreenDecision::kUnsupported));
    }
    int32_t screens = 0;
    int32_t virtualScreens = 0;
    if (m_presenter) {
        const auto sources = m_presenter->screenSources();
        screens = static_cast<int32_t>(sources.size());
        virtualScreens =
            static_cast<int32_t>(std::count_if(sources.begin(), sources.end(), [](const auto& s) { return s.isVirtual; }));
    }
    ORVO_LOG_INFO(kTag) << "video_screen_update screen_count=" << screens << " virtual_screen_count=" << virtualScreens;
    const AddVirtualScreenDecision decision =
        VideoPresenter::decideAddVirtualScreen(true, screens, virtualScreens, kScreenLimit, kVirtualScreenLimit);
    if (decision == AddVirtualScreenDecision::kCreate) {
        if (m_messageBoxVisible) {
            ORVO_LOG_INFO(kTag) << "virtual_screen_create result=ignored reason=message_box_visible";
            return;
        }
        if (!m_presenter) {
            ORVO_LOG_WARN(kTag) << "virtual_screen_create result=blocked reason=presenter_unavailable";
            return;
        }
    }
    applyVirtualScreenDecision(static_cast<int>(decision));
}

void VideoMainWindow::applyVirtualScreenDecision(int decision) {
    switch (static_cast<AddVirtualScreenDecision>(decision)) {
        case AddVirtualScreenDecision::kUnsupported:
            if (VideoContentWindow* content = contentOf(m_contentWindow)) content->showVersionControlView(-1, true, 0);
            break;
        case AddVirtualScreenDecision::kTooManyVirtual:
            showToast(0, ui_text::kMaxVirtualScreenLimitReached, QString(), kLimitToastSeconds);
            break;
        case AddVirtualScreenDecision::kTooManyScreens:
            showToast(0, ui_text::kMaxScreenLimitReached, QString(), kLimitToastSeconds);
            break;
        case AddVirtualScreenDecision::kCreate:
            requestVirtualDisplay();
            break;
    }
}

void VideoMainWindow::requestVirtualDisplay() {
    m_pendingVirtualDisplayCount = kEventsPerRequest;
    m_titleBarState.addTabBusy = true;
    applyTitleBarState();
    if (!m_presenter) return;
    // The new display gets the size of the local screen that shows the
    // window, so that it fills that screen.
    VideoContentWindow* content = contentOf(m_contentWindow);
    const QSize local = content ? content->localDisplaySize() : QSize(-1, -1);
    int64_t sequence = 0;
    m_presenter->createVirtualDisplay(local.width(), local.height(), sequence);
    ORVO_LOG_INFO(kTag) << "seq:" << sequence;
}

void VideoMainWindow::onVirtualDisplayCreated(int32_t code) {
    if (code != 0) {
        ORVO_LOG_ERROR(kTag) << "virtual_display_create result=failed code=" << code;
        m_pendingVirtualDisplayCount = 0;
    } else {
        ORVO_LOG_INFO(kTag) << "virtual_display_create result=success";
        consumePendingVirtualDisplay();
    }
    m_titleBarState.addTabBusy = false;
    applyTitleBarState();
    if (VideoContentWindow* content = contentOf(m_contentWindow)) content->onCreateVirtualDisplayFailed(code);
}

// ---- Removing.

bool VideoMainWindow::isVirtualSessionScreen(int32_t screenId, shared::streaming::ScreenSource* found) const {
    if (!m_presenter) return false;
    const auto sources = m_presenter->screenSources();
    const auto it = std::find_if(sources.begin(), sources.end(), [&](const auto& s) { return s.id == screenId; });
    if (it == sources.end() || !it->isVirtual) return false;
    if (found) *found = *it;
    return true;
}

bool VideoMainWindow::removeVirtualDisplay(int32_t screenId) {
    VideoContentWindow* content = contentOf(m_contentWindow);
    shared::streaming::ScreenSource screen;
    if (!content || !isVirtualSessionScreen(screenId, &screen)) return false;
    content->showRemoveVirtualDisplayMessageBox(screenId, screenName(screen));
    return true;
}

void VideoMainWindow::onTabCloseClicked(int screenId) {
    TabInfo tab;
    if (!m_tabs->tabInfo(screenId, &tab)) {
        ORVO_LOG_WARN(kTag) << "screen_tab_close result=ignored reason=invalid_sender";
        return;
    }
    if (tab.virtualScreen && !removeVirtualDisplay(screenId)) {
        ORVO_LOG_WARN(kTag) << "virtual_display_remove result=failed source=tab_close";
    }
}

void VideoMainWindow::removeScreen(int32_t screenId) {
    if (!m_tabs) {
        ORVO_LOG_ERROR(kTag) << "video_screen_remove result=failed reason=title_widget_unavailable";
        return;
    }
    m_tabs->removeTab(screenId, true);
    m_screens.erase(std::remove_if(m_screens.begin(), m_screens.end(), [&](const auto& s) { return s.id == screenId; }),
                    m_screens.end());
    if (m_isPrimary) refreshTitleBar();
    checkTabsLeftLater(true);
}

void VideoMainWindow::checkTabsLeftLater(bool afterRemoveScreen) {
    QPointer<VideoMainWindow> self(this);
    QTimer::singleShot(0, this, [self, afterRemoveScreen] {
        if (!self) return;
        const int tabs = self->tabCount();
        ORVO_LOG_INFO(kTag) << (afterRemoveScreen ? "removeScreen tab_count:" : "tab_count:") << tabs;
        if (tabs > 0) {
            self->stampVirtualDisplayTime();
            if (afterRemoveScreen) self->refreshMiniChrome();
            return;
        }
        ORVO_LOG_INFO(kTag) << (afterRemoveScreen ? "removeScreen close main window" : "closeMainWindow");
        self->requestCloseAsBusinessTransition();
    });
}

}  // namespace client_ui::video_ui
