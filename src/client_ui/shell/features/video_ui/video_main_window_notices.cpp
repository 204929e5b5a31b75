// The session window's notices: the gate every notice passes, the single
// toast, the error box, screen errors, view-mode notices and the notice a
// session leaves over the home window when it ends on a connection error.
#include <QTimer>
#include <algorithm>

#include "client_core/video/presenter/video_presenter.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/keyboard/keyboard_manager.h"
#include "client_ui/shell/features/keyboard/keyboard_shortcut_runtime_manager.h"
#include "client_ui/shell/features/video_ui/home_notice.h"
#include "client_ui/shell/features/video_ui/session_content.h"
#include "client_ui/shell/features/video_ui/tab_elements/tab_widget.h"
#include "client_ui/shell/features/video_ui/video_main_window.h"
#include "client_ui/shell/features/video_ui/video_message_boxes.h"
#include "client_ui/shell/features/video_ui/video_widget.h"
#include "client_ui/uikit/boxes/message_boxes.h"
#include "client_ui/uikit/controls/toast_widget.h"
#include "client_ui/uikit/widgets/windows/message_content_widget.h"
#include "utils/log/log_line.h"

namespace client_ui::video_ui {
namespace {

constexpr const char* kTag = "Client.Control";
constexpr int kPrivacyPromptSeconds = 5;
constexpr int kNoticeSeconds = 3;

ui_kit::ToastType toastTypeOf(int kind) {
    return kind >= 0 && kind <= static_cast<int>(ui_kit::ToastType::kWithBtn) ? static_cast<ui_kit::ToastType>(kind)
                                                                              : ui_kit::ToastType::kNoIcon;
}

}  // namespace

// The bindings in effect: the application's, else those the render surface
// reads for itself (a window without the application's keyboard manager).
keyboard::KeyboardShortcutRuntimeManager* VideoMainWindow::viewModeShortcuts() const {
    if (keyboard::KeyboardManager* manager = keyboard::applicationKeyboardManager()) {
        return manager->shortcutRuntimeManager();
    }
    return m_videoWidget ? m_videoWidget->keyboardShortcutManager() : nullptr;
}

VideoMainWindow::NoticePresentation VideoMainWindow::decideNoticePresentation(NoticeKind kind) const {
    return static_cast<NoticePresentation>(
        VideoPresenter::decideOverlayInMiniMode(static_cast<int32_t>(kind), isMiniMode()));
}

ui_kit::ToastWidget* VideoMainWindow::showToast(int kind, const QString& text, const QString& buttonText, int seconds) {
    if (decideNoticePresentation(NoticeKind::kToast) == NoticePresentation::kSuppress) return nullptr;
    removeToast();
    // A window of its own: the render surface is a native child window,
    // which would cover a plain child widget.
    auto* toast = new ui_kit::ToastWidget(toastTypeOf(kind), text, buttonText, QPoint(-1, 80), true, this);
    if (cursor().shape() == Qt::BlankCursor) toast->setCursor(cursor());
    connect(this, &VideoMainWindow::sigWindowMoved, toast, &ui_kit::ToastWidget::onParentMoved);
    m_toast = toast;
    toast->showToast(seconds);
    return toast;
}

ui_kit::ToastWidget* VideoMainWindow::currentToast() const { return m_toast.data(); }

void VideoMainWindow::removeToast() {
    if (ui_kit::ToastWidget* toast = m_toast) {
        m_toast = nullptr;
        toast->closeToast();
        toast->deleteLater();
    }
}

void VideoMainWindow::onShowToastMessage(const QString& text) {
    if (decideNoticePresentation(NoticeKind::kToast) == NoticePresentation::kSuppress || isIgnoreShowToast()) return;
    showToast(static_cast<int>(ui_kit::ToastType::kNoIcon), text, QString(), kNoticeSeconds);
}

void VideoMainWindow::showErrorMessageBox(const QString& title, const QString& content,
                                          std::function<void()> onClosed) {
    if (decideNoticePresentation(NoticeKind::kErrorMessageBox) == NoticePresentation::kSuppress) return;
    if (!isVisible() || isMinimized()) {
        ORVO_LOG_INFO(kTag) << "Window is hide or minimized";
        return;
    }
    closeMessageWindow();
    auto* box = new ui_kit::ErrorMessageBox(nullptr);
    // Titles and texts reach this box from the peer too: shown as text.
    box->setPlainMessage(title, content);
    auto* holder = new ui_kit::CommonContentBox(box->sizeHint());
    holder->setContentWidget(box, 80);
    auto* frame = new VideoMessageFrame(isMaximized(), this);
    connect(box, &ui_kit::ErrorMessageBox::sigCloseWindow, frame, &VideoMessageFrame::closeFrame);
    if (onClosed) connect(box, &ui_kit::ErrorMessageBox::sigCloseWindow, this, [onClosed] { onClosed(); });
    connect(this, &VideoMainWindow::sigWindowMoved, frame, &VideoMessageFrame::onRefreshPosition, Qt::QueuedConnection);
    m_messageWindow = frame;
    // An error box does not block moving the window: the flag stays.
    frame->setContentWidget(holder, true, false);
}

bool VideoMainWindow::showsScreenNotice(int32_t screenId) const {
    if (screenId == -1 || !m_multiScreenSupported) return true;
    if (!m_presenter || m_tabs->indexOf(screenId) < 0) return false;
    const auto sources = m_presenter->screenSources();
    return std::any_of(sources.begin(), sources.end(), [&](const auto& s) { return s.id == screenId; });
}

void VideoMainWindow::showFailureMessage(int32_t screenId, const std::wstring& text) {
    if (!showsScreenNotice(screenId)) return;
    showErrorMessageBox(ui_text::kOperationFailed, QString::fromStdWString(text));
}

void VideoMainWindow::showFailureMessageWithArgument(int32_t screenId, const std::wstring& text,
                                                     const std::wstring& argument) {
    if (!showsScreenNotice(screenId)) return;
    // The template and its value may both come from the peer; the box
    // shows the result as text. "%1" is filled once, whatever the value
    // holds.
    showErrorMessageBox(ui_text::kOperationFailed,
                        QString::fromStdWString(text).arg(QString::fromStdWString(argument)));
}

void VideoMainWindow::showPrivacyScreenNotSetPrompt() {
    ui_kit::ToastWidget* toast =
        showToast(static_cast<int>(ui_kit::ToastType::kWithBtn), ui_text::kPrivacyModeIsNotConfiguredOnThe,
                  ui_text::kDontShowAgain, kPrivacyPromptSeconds);
    if (!toast) return;
    QPointer<VideoMainWindow> self(this);
    connect(toast, &ui_kit::ToastWidget::sendBtnClicked, this, [self] {
        if (self && self->m_presenter) self->m_presenter->suppressPrivacyScreenPrompt();
    });
}

void VideoMainWindow::onServerStartUpgrade() {
    ORVO_LOG_INFO(kTag) << "onServerStartUpgrade";
    if (m_contentWindow) m_contentWindow->onServerStartUpgrade();
}

// ---- Ends of a session on a connection error.

void VideoMainWindow::onSignalServerError(const interfaces::SignalServerErrorInfo& info) {
    closeWithConnectionError(info.code, QString::fromStdWString(info.message), info.first);
}

void VideoMainWindow::closeWithConnectionError(int32_t code, const QString& message, bool showNotice) {
    ORVO_LOG_WARN(kTag) << "video_window_close reason=connection_error code=" << code
                        << " notice=" << (showNotice ? 1 : 0);
    if (showNotice) {
        QString text;
        if (VideoPresenter::isDeviceOfflineCode(code)) {
            text = ui_text::kDevice1IsOffline.arg(m_deviceName);
        } else if (!message.isEmpty()) {
            text = message;
        } else {
            text = ui_text::kConnectionErrorErrorCode1.arg(code);
        }
        showHomeToast(text, kConnectionErrorToastKind);
    }
    requestCloseAsBusinessTransition();
}

void VideoMainWindow::onConnectServerError(int32_t screenId, int32_t code) {
    if (m_contentWindow) m_contentWindow->onConnectServerError(screenId, code);
}

void VideoMainWindow::stopVideoAndClose() {
    if (!m_contentWindow) return;
    stopAllVideo();
    Q_EMIT m_contentWindow->sigCloseMainWindow();
}

// ---- View mode and annotation.

void VideoMainWindow::subscribeViewingNotices(bool subscribe) {
    if (!m_presenter) return;
    auto blocked =
        utils::makeSignalSlot<interfaces::IVideoWindow* const>(this, &VideoMainWindow::onViewingInputBlocked);
    auto toggle = utils::makeSignalSlot<interfaces::IVideoWindow* const, const interfaces::ViewingTool>(
        this, &VideoMainWindow::onViewingPenToggleFailed);
    auto unavailable = utils::makeSignalSlot<>(this, &VideoMainWindow::onViewingPenUnavailable);
    auto locked = utils::makeSignalSlot<>(this, &VideoMainWindow::onViewingPenLocked);
    if (subscribe) {
        m_presenter->viewing_input_blocked_signal_.connect(blocked);
        m_presenter->viewing_pen_toggle_failed_signal_.connect(toggle);
        m_presenter->viewing_pen_unavailable_signal_.connect(unavailable);
        m_presenter->viewing_pen_locked_signal_.connect(locked);
    } else {
        m_presenter->viewing_input_blocked_signal_.disconnect(blocked);
        m_presenter->viewing_pen_toggle_failed_signal_.disconnect(toggle);
        m_presenter->viewing_pen_unavailable_signal_.disconnect(unavailable);
        m_presenter->viewing_pen_locked_signal_.disconnect(locked);
    }
}

void VideoMainWindow::onViewingInputBlocked(interfaces::IVideoWindow* window) {
    if (window != this) return;
    // The hint names the key that leaves view mode, when one is bound.
    const QString shortcut = keyboard::shortcutDisplayText(viewModeShortcuts(), QStringLiteral("toggle_view_mode"), {});
    const QString suffix = shortcut.isEmpty() ? QString() : ui_text::kPress1ToSwitch.arg(shortcut);
    showToast(static_cast<int>(ui_kit::ToastType::kNoIcon), ui_text::kYouAreInViewMode1.arg(suffix), QString(),
              kNoticeSeconds);
}

void VideoMainWindow::onViewingPenToggleFailed(interfaces::IVideoWindow* window, interfaces::ViewingTool tool) {
    if (window != this) return;
    showToast(static_cast<int>(ui_kit::ToastType::kNoIcon),
              tool == interfaces::ViewingTool::kPen ? ui_text::kFailedToEnableAnnotationTryAgain
                                                    : ui_text::kFailedToDisableAnnotationTryAgain,
              QString(), kNoticeSeconds);
}

void VideoMainWindow::onViewingPenUnavailable() {
    showErrorMessageBox(ui_text::kAnnotationUnavailable, ui_text::kTheHostDeviceIsNotSignedIn);
}

void VideoMainWindow::onViewingPenLocked() {
    showToast(static_cast<int>(ui_kit::ToastType::kNoIcon), ui_text::kTheHostDeviceIsLockedAnnotationIs, QString(),
              kNoticeSeconds);
}

}  // namespace client_ui::video_ui
