#pragma once

// The widget that shows one web page inside a client window. It decides
// whether a page may be opened at all (https on the default port, or
// about:blank), starts the page's host and restarts it when asked, navigates
// once the host is ready, runs scripts, turns the page's bridge messages
// into one signal that carries a reply handle, answers the host's file
// chooser with a file dialog and re-announces the session's events.
//
// Threading: GUI thread; a reply handle may be answered from any thread and
// reaches the session on the GUI thread.

#include <QMetaType>
#include <QRect>
#include <QWidget>
#include <functional>
#include <memory>

#include "client_ui/shell/support/webview/web_view_callback.h"
#include "client_ui/uikit/utils/notify_center.h"

class QScreen;

Q_DECLARE_METATYPE(std::shared_ptr<client_ui::webview::IWebViewCallback::Handle>)

namespace client_ui::webview {

class LinuxWebViewContainer;
class LinuxWebViewSession;

class WebViewWidget : public QWidget, public IWebViewCallback, public ui_kit::IRegisterConsumer {
    Q_OBJECT
public:
    using ScriptCallback = std::function<void(const std::wstring&)>;

    explicit WebViewWidget(QWidget* parent = nullptr);
    ~WebViewWidget() override;

    // 0 when accepted (the page opens once the host is ready), -1 when the
    // page may not be opened or the host could not be started.
    int initialize(const QString& userAgent, const QString& url, bool withMenu);
    void loadUrl(const QString& url);
    void goBack();
    void reload();
    void evaluateJavaScript(const QString& script, ScriptCallback callback);
    void getHistoryLength();
    void closeSession();
    QString currentUrl() const { return currentUrl_; }
    void setFixedGeometry(bool enabled, const QRect& rect);
    void applyGeometry(const QRect& rect);
    void setGoBackStatusCallback(std::function<void(bool)> callback) { goBackCallback_ = std::move(callback); }
    // Restarts the host of every started page on its page (after the proxy
    // settings changed).
    static void reinitializeAll();

    void onWebMessage(const std::wstring& message, std::shared_ptr<IWebViewCallback::Handle> handle) override;
    // The page ignores the application's window events.
    void onRegisterEvent(int, int, QObject*) override {}

    // For checks.
    LinuxWebViewContainer* container() const;
    LinuxWebViewSession* session() const;
    bool isReady() const;
    bool isStarted() const;

Q_SIGNALS:
    void navigationCompleted();
    void viewSizeChanged(QRect rect);
    void jsCallCppFunctionWithCallBackParameter(QString msg, std::shared_ptr<IWebViewCallback::Handle> handle);
    void goBackStatusChange(bool);
    void onHistoryChange(int);
    void urlChanged(QString url);
    void navigationStarted();
    void navigationFinished(bool, int);
    void newWindowRequested(QString url);

public Q_SLOTS:
    void onHandleScreenChanged(QScreen* new_screen);
    void updateDpiSettings(double dpi);

    // Public so that pages can offer native events to their views.
    bool nativeEvent(const QByteArray& eventType, void* message, long* result) override;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Private;

    bool startSession();
    void navigateToPage();
    void onSessionReady();
    void onSessionNavigationFinished(bool success, const QString& url);
    void onSessionHistoryChanged(bool canGoBack);
    void onSessionScriptFinished(qulonglong id, const QString& value, const QString& error);
    void onSessionBridgeMessage(qulonglong generation, const QString& callback, const QString& message);
    void onSessionFileChooser(qulonglong generation, qulonglong request, bool multiple, const QStringList& mimeTypes);
    void onSessionHostError(const QString& code);
    void onSessionClosed();

    std::unique_ptr<Private> d_;
    std::function<void(bool)> goBackCallback_;
    QString currentUrl_;
};

// The file dialog's filter for a page's MIME types ("" for none: all files).
QString fileChooserFilter(const QStringList& mimeTypes);

}  // namespace client_ui::webview
