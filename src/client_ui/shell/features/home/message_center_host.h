#pragma once

// Connects the message-center presenter to the message-center window (a
// web page in its own frameless window): opens, places and raises the
// window, forwards its signals to the presenter, and carries out what the
// presenter asks (links, the feedback page, closing). Links from the page
// open only when they are web addresses (http or https); any other scheme
// is refused and logged, so a page can never start a local program or
// open a local file.
//
// Threading: GUI thread only.

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

#include "client_core/homepage/message_center/presenter/message_center_presenter.h"

class QWidget;

namespace client_ui::webview {
class MessageBoxCenterWidget;
}

namespace client_ui::home {

class MessageCenterHost : public QObject, public client_core::message_center::IMessageCenterView {
    Q_OBJECT

public:
    // Builds the message-center window for a page and its trusted hosts.
    using WindowFactory = std::function<webview::MessageBoxCenterWidget*(const QString& url, const QString& pattern)>;

    MessageCenterHost(std::unique_ptr<client_core::message_center::MessageCenterPresenter> presenter,
                      QWidget* homeWindow, WindowFactory factory = {});
    ~MessageCenterHost() override;

    void showMessageCenter();
    void resetForSessionChange();
    void refreshAfterHomeWindowRestore();
    webview::MessageBoxCenterWidget* window() const;

    // IMessageCenterView
    void setNavigationBarVisible(bool visible) override;
    void setBackEnabled(bool enabled) override;
    void markAllRead() override;
    void openExternalLink(const std::string& url) override;
    void openDeeplink(const std::string& link) override;
    void showFeedback(const client_core::message_center::FeedbackPageRequest& request) override;
    void openCustomerService() override;
    void closeWindow() override;

private:
    void createWindow(const client_core::message_center::MessageCenterWindowConfig& config);
    void placeWindow(const client_core::message_center::MessageCenterWindowPosition& position);

    std::unique_ptr<client_core::message_center::MessageCenterPresenter> presenter_;
    QPointer<QWidget> homeWindow_;
    QPointer<webview::MessageBoxCenterWidget> window_;
    WindowFactory factory_;
};

}  // namespace client_ui::home
