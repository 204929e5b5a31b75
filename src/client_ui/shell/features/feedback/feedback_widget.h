#pragma once

// The client's single feedback window: the backend's feedback page in a
// fixed-size frameless window, behind a loading page until the page reports
// that it has loaded, with a retry page after a failure or time-out. The
// page asks through its own bridge (domain "feedback") for the feedback
// token and the client's extra information; the answer is a call of the
// JavaScript callback the page names.
//
// Threading: GUI thread only.

#include <QJsonArray>
#include <QPointer>
#include <QTimer>
#include <memory>

#include "client_ui/shell/support/webview/web_view_callback.h"
#include "client_ui/uikit/widgets/windows/basic_main_window.h"
#include "client_ui/uikit/utils/notify_center.h"

class QTabWidget;
class QWidget;

namespace client_ui::webview {
class WebViewWidget;
}

namespace client_ui::feedback {

// The script that calls `callbackPath` with `arguments`, or an empty text
// when the path is not a dotted chain of safe identifiers (1 to 256
// characters) or the arguments are over 1 MiB. U+2028 and U+2029 are
// escaped: inside script text they would end the line.
QString buildCallbackScript(const QString& callbackPath, const QJsonArray& arguments);

class FeedbackWidget : public ui_kit::BasicMainWindow, public ui_kit::IRegisterConsumer {
    Q_OBJECT
public:
    static constexpr int kLoadingTimeoutMs = 30000;

    explicit FeedbackWidget(QWidget* parent = nullptr);
    ~FeedbackWidget() override;

    // Opens the one feedback window (or brings the open one forward).
    static void showInstance(const QString& url, const QString& token, const QString& clientExtraInfo);
    // The live window, if any.
    static FeedbackWidget* instance();

    bool load(const QString& url);
    // The close event (the signed-in account changed) closes and deletes it.
    void onRegisterEvent(int event, int value, QObject* sender) override;

    // For checks.
    QTabWidget* pages() const { return pages_; }
    webview::WebViewWidget* webView() const { return webView_; }
    QWidget* retryButton() const { return retryButton_; }
    QTimer* loadingTimer() { return &loadingTimer_; }
    QString url() const { return url_; }

public Q_SLOTS:
    void onJsCallCppWithCallBackParameter(QString msg, std::shared_ptr<webview::IWebViewCallback::Handle> handle);

protected:
    void onSizeRefreshed() override;

private:
    void setupUi();
    QWidget* createTitleBar();
    void callBack(const QString& path, const QJsonArray& arguments);

    QTabWidget* pages_ = nullptr;
    webview::WebViewWidget* webView_ = nullptr;
    QWidget* retryButton_ = nullptr;
    QTimer loadingTimer_;
    QString url_;
    QString token_;
    QString clientExtraInfo_;
    // Last, so that the window leaves the broadcast list before anything else goes.
    ui_kit::ConsumerRegistration registration_{this};
};

}  // namespace client_ui::feedback
