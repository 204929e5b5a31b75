#pragma once

// A web page of the business backend inside a client window, covered by a
// skeleton page until the page itself reports that it has rendered; a
// failed navigation or 30 s without that report switch to an error page.
// The widget answers the page's own bridge calls (login ticket, request
// headers, render finished, reload, analytics) and hands any other call to
// its owner through jsCallback. Tickets and headers go only to pages whose
// host matches the trusted host pattern as a whole.
//
// Threading: GUI thread. The ticket request runs on the global thread pool
// and answers through queued calls guarded by a QPointer.

#include <QJsonObject>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

#include "client_ui/shell/support/webview/linux/webview_widget_linux.h"

class QTabWidget;

namespace client_ui::webview {

// Bridge message checks shared by the pages.
bool parseJsonObject(const QString& text, QJsonObject& out);
bool isSafeJsIdentifier(const QString& name);
bool parseBridgeMessage(const QString& message, QJsonObject& out);

// The built-in trusted host pattern: hosts strictly under the trusted web
// application domain.
QString defaultTrustedHostPattern();
// Whether `host` as a whole matches `pattern` (an empty or broken pattern
// matches nothing).
bool hostMatchesTrustedPattern(const QString& host, const QString& pattern);

class SkeletonWebWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLoadingTimeoutMs = 30000;

    explicit SkeletonWebWidget(const QString& trustedHostPattern, QWidget* parent = nullptr);
    ~SkeletonWebWidget() override;

    int initWithWidgets(const QString& contentUrl, QWidget* skeletonPage, QWidget* errorPage);
    int initWithHtmlPages(const QString& contentUrl, const QString& skeletonUrl, const QString& errorUrl);
    int initWithSkeletonUrl(const QString& contentUrl, const QString& skeletonUrl, QWidget* errorPage);

    int loadContentUrl(const QString& url);
    int reload();
    void setContentUrl(bool showSkeleton, const QString& url);
    void setSkeletonEnabled(bool enabled);
    void setCurrentPage(int index);
    void goBack();
    void runJavaScript(const QString& script, const WebViewWidget::ScriptCallback& callback);
    void lowerViews();
    void reloadTrustedDomainFromCache();

    // For the owner and checks.
    WebViewWidget* contentView() const { return contentView_; }
    WebViewWidget* skeletonView() const { return skeletonView_; }
    WebViewWidget* errorView() const { return errorView_; }
    int currentPage() const;
    QString trustedHostPattern() const { return trustedHostPattern_; }
    QTimer* loadingTimer() { return &loadingTimer_; }

Q_SIGNALS:
    void jsCallback(QJsonObject root_obj, std::shared_ptr<IWebViewCallback::Handle> handle);
    void navigationCompleted();
    void viewSizeChanged(QRect rect);
    void goBackStatusChange(bool);
    void onHistoryChange(int);
    void urlChanged(QString url);
    void navigationStarted();
    void navigationFinished(bool, int);
    void newWindowRequested(QString url);

public Q_SLOTS:
    void onJsCallCppWithCallBackParameter(QString msg, std::shared_ptr<IWebViewCallback::Handle> handle);
    void handleWebCallbackSucces(QString json_string, std::shared_ptr<IWebViewCallback::Handle> handle);
    void handleWebCallbackFailure(QString json_string, std::shared_ptr<IWebViewCallback::Handle> handle);
    void onNavigationFinished(bool success, int error_code);

protected:
    bool nativeEvent(const QByteArray& eventType, void* message, long* result) override;

private:
    void setupPages();
    void createContentView();
    void addPages(QWidget* skeleton, QWidget* error);
    bool isTrustedOrigin() const;
    void onGetTicket(const std::shared_ptr<IWebViewCallback::Handle>& handle);
    void onGetHeaderParams(const std::shared_ptr<IWebViewCallback::Handle>& handle);
    void onRenderFinished();
    void onTrackLog(const QJsonObject& message);

    QTabWidget* pages_ = nullptr;
    QPointer<WebViewWidget> contentView_;
    QPointer<WebViewWidget> skeletonView_;
    QPointer<WebViewWidget> errorView_;
    QString trustedHostPattern_;
    QString contentUrl_;
    bool skeletonSwitch_ = true;
    bool initialised_ = false;
    QTimer loadingTimer_;
};

}  // namespace client_ui::webview
