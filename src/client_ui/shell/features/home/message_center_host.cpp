/*
 * Keeps at most one message-center window and passes events between it and the presenter. Showing
 * it creates the window on demand, wires its signals to the presenter, places it if it was hidden
 * and raises it; the presenter then drives it through the view methods. The window deletes itself
 * when closed and the guarded pointer to it turns null, so the methods allow for its absence and
 * the next show builds a new one. A session change ends the presenter's session and destroys the
 * window at once.
 */
#include "client_ui/shell/features/home/message_center_host.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QUrl>

#include "client_ui/shell/features/feedback/feedback_widget.h"
#include "client_ui/shell/features/home/feedback_page_address.h"
#include "client_ui/shell/support/webview/message_box/message_box_center_widget.h"
#include "client_ui/uikit/utils/screen_utils.h"
#include "utils/log/log_line.h"

namespace client_ui::home {
namespace {

constexpr const char* kTag = "Client.MsgCtr";

// A host is required as well as the scheme: "https:page" parses but names no host, and is turned
// down.
bool isWebAddress(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

}  // namespace

MessageCenterHost::MessageCenterHost(std::unique_ptr<client_core::message_center::MessageCenterPresenter> presenter,
                                     QWidget* homeWindow, WindowFactory factory)
    : presenter_(std::move(presenter)), homeWindow_(homeWindow), factory_(std::move(factory)) {
    if (!factory_) {
        factory_ = [](const QString& url, const QString& pattern) {
            return new webview::MessageBoxCenterWidget(url, pattern);
        };
    }
    if (presenter_) presenter_->attachView(this);
}

// The window goes while the presenter still exists, and the view is detached before the presenter
// is destroyed, so the presenter is not left with a view that is going away.
MessageCenterHost::~MessageCenterHost() {
    resetForSessionChange();
    if (presenter_) presenter_->detachView();
    presenter_.reset();
}

webview::MessageBoxCenterWidget* MessageCenterHost::window() const { return window_; }

void MessageCenterHost::showMessageCenter() {
    const client_core::message_center::MessageCenterWindowConfig config =
        presenter_ ? presenter_->windowConfig() : client_core::message_center::MessageCenterWindowConfig{};
    if (!window_) createWindow(config);
    if (!window_) return;
    // A window already open, even minimised, stays where the user left it; the saved position
    // applies to a new or hidden one.
    if (!window_->isVisible()) placeWindow(config.position);
    window_->showNormal();
    window_->activateWindow();
    window_->raise();
    if (presenter_) presenter_->refreshSummaryFromMessageCenter();
    ORVO_LOG_INFO(kTag) << "message center window activated";
}

void MessageCenterHost::createWindow(const client_core::message_center::MessageCenterWindowConfig& config) {
    window_ = factory_(QString::fromStdString(config.url), QString::fromStdString(config.trustedHostPattern));
    if (!window_) return;
    // close() thus frees the window and the QPointer clears itself; nothing has to reset window_
    // after the user closes it.
    window_->setAttribute(Qt::WA_DeleteOnClose);
    using Window = webview::MessageBoxCenterWidget;
    connect(window_, &Window::readAllRequested, this, [this] {
        if (presenter_) presenter_->readAll();
    });
    connect(window_, &Window::uriReceived, this, [this](const QString& uri) {
        if (presenter_) presenter_->handleMessageUri(uri.toStdString());
    });
    connect(window_, &Window::navigationConfigChanged, this, [this](bool visible) {
        if (presenter_) presenter_->setNavigationBarVisible(visible);
    });
    connect(window_, &Window::historyChanged, this, [this](int depth) {
        if (presenter_) presenter_->onHistoryChanged(depth);
    });
    connect(window_, &Window::webUrlChanged, this, [this](const QString& url) {
        if (presenter_ && window_) presenter_->onPageUrlChanged(url.toStdString(), window_->url().toStdString());
    });
    // Runs while the window still has its geometry. The screen's edges are saved along with the
    // position so that placeWindow can later tell whether that screen is still there.
    connect(window_, &Window::closing, this, [this] {
        if (!presenter_ || !window_ || !window_->screen()) return;
        const QRect frame = window_->frameGeometry();
        const QRect screen = window_->screen()->geometry();
        presenter_->saveWindowPosition(
            {frame.x(), frame.y(), screen.left(), screen.top(), screen.right(), screen.bottom(), true});
    });
}

void MessageCenterHost::placeWindow(const client_core::message_center::MessageCenterWindowPosition& position) {
    if (position.valid) {
        // Both sides use QRect's inclusive edges: a 1920 by 1080 screen at 0,0 is saved with right
        // 1919 and bottom 1079 and rebuilds to the same rectangle. If that screen is gone or has
        // another resolution, none matches and the window is centred instead.
        const QRect wanted(QPoint(position.screenLeft, position.screenTop),
                           QPoint(position.screenRight, position.screenBottom));
        for (const QScreen* screen : QGuiApplication::screens()) {
            if (screen->geometry() == wanted) {
                window_->move(position.x, position.y);
                return;
            }
        }
    }
    ui_kit::centerOnScreen(window_);
}

void MessageCenterHost::resetForSessionChange() {
    if (presenter_) presenter_->endSession();
    if (!window_) return;
    ORVO_LOG_INFO(kTag) << "destroy message center window for session change";
    webview::MessageBoxCenterWidget* window = window_;
    // Cleared before close(), so the closing handler finds no window and saves no position on a
    // session change. The delete then makes the destruction immediate; a deferred delete queued by
    // close() is dropped with the object.
    window_ = nullptr;
    window->close();
    delete window;
}

void MessageCenterHost::refreshAfterHomeWindowRestore() {
    ORVO_LOG_INFO(kTag) << "refresh message center after home window restore";
    if (presenter_) presenter_->refreshSummaryFromHomeWindow();
}

// ---- IMessageCenterView

void MessageCenterHost::setNavigationBarVisible(bool visible) {
    if (window_) window_->setReadAllButtonVisible(visible);
}

void MessageCenterHost::setBackEnabled(bool enabled) {
    if (window_) window_->setGoBackEnabled(enabled);
}

void MessageCenterHost::markAllRead() {
    if (window_) window_->notifyAllMessagesRead();
}

void MessageCenterHost::openExternalLink(const std::string& url) {
    ORVO_LOG_INFO(kTag) << "open external link from message center, url_present=" << !url.empty();
    const QUrl address(QString::fromStdString(url), QUrl::TolerantMode);
    if (!isWebAddress(address)) {
        ORVO_LOG_WARN(kTag) << "message_center_link result=refused reason=scheme_not_allowed scheme="
                            << address.scheme().toStdString();
        return;
    }
    QDesktopServices::openUrl(address);
}

void MessageCenterHost::openDeeplink(const std::string&) {
    ORVO_LOG_WARN(kTag) << "message_center_deeplink result=ignored reason=platform_unsupported";
}

void MessageCenterHost::showFeedback(const client_core::message_center::FeedbackPageRequest& request) {
    ORVO_LOG_INFO(kTag) << "show message center feedback, base_url_present=" << !request.url.empty();
    const FeedbackPageAddress address = feedbackPageAddress(
        QString::fromStdString(request.url),
        {request.token, request.controllerVersion, request.deviceId, request.logCollectId, request.systemVersion,
         request.controlledDeviceIds},
        window_ ? window_->screen() : nullptr);
    // Opens the page from the event loop, after the presenter's call has returned. The values are
    // copied because the request may be gone by then, and with this host as context a destroyed
    // host cancels the call.
    QTimer::singleShot(0, this, [address, token = QString::fromStdString(request.token)] {
        feedback::FeedbackWidget::showInstance(address.url, token, address.clientExtraInfo);
    });
}

void MessageCenterHost::openCustomerService() {
    ORVO_LOG_WARN(kTag) << "message_center_customer_service result=ignored reason=platform_unsupported";
}

void MessageCenterHost::closeWindow() {
    if (window_) window_->close();
}

}  // namespace client_ui::home
