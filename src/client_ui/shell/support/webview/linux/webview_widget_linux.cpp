/*
 * Drives one page through the session that its container provides. An accepted address is stored,
 * the session is started, and the page is opened when the session reports ready; a widget that is
 * already started closes its session first and starts again from the closed signal. The flags in
 * Private carry this sequence from one signal handler to the next. Receivers of the emitted
 * signals may delete the widget, so code that goes on after such a step checks a QPointer first.
 * Bridge answers may come from other threads and are queued to the GUI thread.
 */
#include "client_ui/shell/support/webview/linux/webview_widget_linux.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QHash>
#include <QMimeDatabase>
#include <QPointer>
#include <QThread>
#include <QUrl>
#include <QVBoxLayout>
#include <atomic>
#include <set>
#include <vector>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/support/webview/linux/linux_webview_container.h"
#include "client_ui/shell/support/webview/linux/linux_webview_session.h"
#include "client_ui/shell/support/webview/webview_url_policy.h"
#include "client_ui/uikit/widgets/windows/host_file_dialogs.h"
#include "utils/log/log_line.h"

namespace client_ui::webview {
namespace {

constexpr const char* kTag = "Client.WebView";
constexpr int kMaxHandleAnswerBytes = 65536;
// A filter with more patterns than this is dropped as a whole, not shortened, so that no accepted
// type is silently hidden.
constexpr int kMaxFilterPatterns = 128;

// Holds each widget from its constructor to its destructor. There is no lock, so it may be used on
// the GUI thread only.
std::set<WebViewWidget*>& liveWidgets() {
    static std::set<WebViewWidget*> widgets;
    return widgets;
}

// Stops a nested reinitializeAll, which a receiver of a signal sent during the restarts could
// otherwise cause.
bool gReinitializing = false;

// Scheme and fully decoded host of a URL, for log lines.
std::string schemeAndHost(const QString& url) {
    // Path and query are left out, so they do not reach the log.
    const QUrl parsed(url);
    return "scheme=" + parsed.scheme().toStdString() + " host=" + parsed.host(QUrl::FullyDecoded).toStdString();
}

QString originOf(const QUrl& url) {
    return url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
}

// The keys keep their trailing slash because fileChooserFilter looks them up by a prefix such as
// "image/".
const QHash<QString, QStringList>& mimePrefixPatterns() {
    static const QHash<QString, QStringList> table = {
        {QStringLiteral("image/"),
         {"*.png", "*.jpg", "*.jpeg", "*.bmp", "*.gif", "*.webp", "*.ico", "*.tif", "*.tiff"}},
        {QStringLiteral("video/"),
         {"*.mp4", "*.webm", "*.avi", "*.mkv", "*.mov", "*.wmv", "*.flv", "*.m4v", "*.mpg", "*.mpeg", "*.3gp", "*.ts"}},
        {QStringLiteral("audio/"), {"*.mp3", "*.wav", "*.aac", "*.flac", "*.ogg", "*.m4a", "*.wma"}},
    };
    return table;
}

// Whether the page that made a call is still the session's: a later host
// run counts its generations and callback ids from the start again.
bool askedInThisRun(const QPointer<LinuxWebViewSession>& session, std::uint64_t run) {
    return session && session->runNumber() == run;
}

// The answer to one bridge call of one page.
class LinuxCallbackHandle : public IWebViewCallback::Handle {
public:
    // The session must not be null here, since its run number is read at once. The number ties the
    // handle to the current host run.
    LinuxCallbackHandle(LinuxWebViewSession* session, std::uint64_t generation, QString callbackId)
        : session_(session), run_(session->runNumber()), generation_(generation), callbackId_(std::move(callbackId)) {}

    int success(const std::wstring& result) override { return answer(true, result); }
    int failure(const std::wstring& error) override { return answer(false, error); }

private:
    // Returns 0 when the answer was sent or queued and -1 when it was dropped.
    int answer(bool success, const std::wstring& text) {
        // The atomic exchange lets one caller through even when two threads answer together. It
        // comes before the other checks, so an answer refused for its size uses up the handle too.
        if (answered_.exchange(true)) return -1;
        QCoreApplication* application = QCoreApplication::instance();
        if (application == nullptr) return -1;
        const QString payload = QString::fromStdWString(text);
        // The limit counts UTF-8 bytes, not characters: 40000 characters of two bytes each make
        // 80000 bytes and are refused, while exactly 65536 bytes pass.
        if (payload.toUtf8().size() > kMaxHandleAnswerBytes) return -1;
        if (QThread::currentThread() == application->thread()) {
            return askedInThisRun(session_, run_) &&
                           session_->sendBridgeReply(generation_, callbackId_, success, payload)
                       ? 0
                       : -1;
        }
        // The queued call works on copies and not on this, because the handle may be released
        // before the GUI thread gets to it.
        QPointer<LinuxWebViewSession> session = session_;
        const std::uint64_t run = run_;
        const std::uint64_t generation = generation_;
        const QString callbackId = callbackId_;
        // The application is the context object, so the lambda runs on its thread. The run is
        // checked there, since the host may have restarted meanwhile; 0 therefore means queued,
        // not delivered.
        const bool queued = QMetaObject::invokeMethod(
            application,
            [session, run, generation, callbackId, success, payload] {
                if (askedInThisRun(session, run)) session->sendBridgeReply(generation, callbackId, success, payload);
            },
            Qt::QueuedConnection);
        return queued ? 0 : -1;
    }

    QPointer<LinuxWebViewSession> session_;
    const std::uint64_t run_;
    const std::uint64_t generation_;
    const QString callbackId_;
    std::atomic<bool> answered_{false};
};

}  // namespace

// started lasts from a successful start until the closed signal. ready begins with the session's
// ready signal and ends earlier, as soon as a close, a restart or a host error is under way.
struct WebViewWidget::Private {
    WebViewWidget* widget = nullptr;
    LinuxWebViewContainer* container = nullptr;
    QHash<std::uint64_t, ScriptCallback> pendingScripts;
    bool started = false;
    bool ready = false;
    // Set by initialize on a started widget and used up by onSessionClosed. closeSession clears
    // it, so an explicit close wins over a waiting restart.
    bool restartPending = false;
    // The page to open at the next ready signal; currentUrl_ instead follows where the page has
    // navigated.
    QString pageUrl;
    QString userAgent;
    bool fixedGeometry = false;
    QRect fixedRect;
};

WebViewWidget::WebViewWidget(QWidget* parent) : QWidget(parent), d_(std::make_unique<Private>()) {
    setObjectName(QStringLiteral("QWebViewWidget"));
    // The signal's signature spells the type without its outer namespaces, so queued connections
    // look it up under this shorter name. The registration below covers the full one.
    qRegisterMetaType<std::shared_ptr<IWebViewCallback::Handle>>("std::shared_ptr<IWebViewCallback::Handle>");
    qRegisterMetaType<std::shared_ptr<IWebViewCallback::Handle>>();
    d_->widget = this;
    d_->container = new LinuxWebViewContainer(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(d_->container);
    setFocusProxy(d_->container);
    liveWidgets().insert(this);

    LinuxWebViewSession* s = d_->container->session();
    connect(s, &LinuxWebViewSession::ready, this, &WebViewWidget::onSessionReady);
    connect(s, &LinuxWebViewSession::navigationStarted, this, [this](qulonglong) { Q_EMIT navigationStarted(); });
    connect(s, &LinuxWebViewSession::navigationFinished, this, &WebViewWidget::onSessionNavigationFinished);
    connect(s, &LinuxWebViewSession::historyChanged, this, &WebViewWidget::onSessionHistoryChanged);
    connect(s, &LinuxWebViewSession::scriptFinished, this, &WebViewWidget::onSessionScriptFinished);
    connect(s, &LinuxWebViewSession::bridgeMessage, this, &WebViewWidget::onSessionBridgeMessage);
    connect(s, &LinuxWebViewSession::fileChooserRequested, this, &WebViewWidget::onSessionFileChooser);
    connect(s, &LinuxWebViewSession::hostError, this, &WebViewWidget::onSessionHostError);
    connect(s, &LinuxWebViewSession::closed, this, &WebViewWidget::onSessionClosed);
}

WebViewWidget::~WebViewWidget() {
    liveWidgets().erase(this);
    // Disconnecting comes before closing: signals sent during the close would otherwise run
    // handlers on a widget being destroyed.
    d_->container->session()->disconnect(this);
    closeSession();
}

LinuxWebViewContainer* WebViewWidget::container() const { return d_->container; }
LinuxWebViewSession* WebViewWidget::session() const { return d_->container->session(); }
bool WebViewWidget::isReady() const { return d_->ready; }
bool WebViewWidget::isStarted() const { return d_->started; }

int WebViewWidget::initialize(const QString& userAgent, const QString& url, bool withMenu) {
    // StrictMode leaves a malformed address invalid instead of repairing it, so the check judges
    // what was really passed.
    const QUrl parsed(url, QUrl::StrictMode);
    const QString origin = originOf(parsed);
    const char* reason = nullptr;
    if (withMenu) {
        reason = "unsupported_menu";
    } else if (url != QLatin1String("about:blank") &&
               !(isAllowedOrigin(origin) && isAllowedUrl(url, QStringList{origin}))) {
        reason = "invalid_origin";
    }
    // A refused call returns before any member changes, so a page that is already open carries on.
    if (reason != nullptr) {
        ORVO_LOG_WARN(kTag) << "webview_initialize result=rejected reason=" << reason << " " << schemeAndHost(url);
        return -1;
    }
    d_->userAgent = userAgent;
    d_->pageUrl = url;
    currentUrl_ = url;
    if (d_->started) {
        d_->ready = false;
        // Set before close(), so that the flag is in place even if closed is emitted during that
        // call. The 0 returned here means only that the restart is under way; a later failure
        // arrives as navigationFinished(false, -1).
        d_->restartPending = true;
        session()->close();
        return 0;
    }
    return startSession() ? 0 : -1;
}

bool WebViewWidget::startSession() {
    QStringList origins;
    if (d_->pageUrl != QLatin1String("about:blank")) origins << originOf(QUrl(d_->pageUrl, QUrl::TolerantMode));
    // start() can emit hostError, and a receiver may delete this widget. The result is then not
    // stored, because d_ is gone.
    QPointer<WebViewWidget> self(this);
    const bool started = session()->start(origins, d_->userAgent);
    if (!self) return false;
    d_->started = started;
    return started;
}

void WebViewWidget::navigateToPage() {
    ORVO_LOG_INFO(kTag) << "webview_navigation result=requested " << schemeAndHost(d_->pageUrl);
    QPointer<WebViewWidget> self(this);
    // A result of 0 counts as a request that was not sent. No session signal is awaited for it, so
    // the failure is emitted here.
    if (session()->navigate(d_->pageUrl) == 0 && self) {
        ORVO_LOG_WARN(kTag) << "webview_navigation result=rejected reason=dispatch_failed "
                            << schemeAndHost(d_->pageUrl);
        Q_EMIT navigationFinished(false, -1);
    }
}

void WebViewWidget::loadUrl(const QString& url) {
    // Before the session is ready the address is only stored, and onSessionReady opens it. Of
    // several early calls the last one wins.
    d_->pageUrl = url;
    if (d_->ready) navigateToPage();
}

void WebViewWidget::goBack() {
    if (d_->ready) session()->goBack();
}

void WebViewWidget::reload() {
    if (d_->ready) session()->reload();
}

void WebViewWidget::evaluateJavaScript(const QString& script, ScriptCallback callback) {
    if (!d_->ready) return;
    QPointer<WebViewWidget> self(this);
    const std::uint64_t id = session()->evaluate(script);
    // An id of 0 is not recorded, so the callback of such a script is dropped without being
    // called.
    if (self && id != 0 && callback) d_->pendingScripts.insert(id, std::move(callback));
}

void WebViewWidget::getHistoryLength() {
    QPointer<WebViewWidget> self(this);
    evaluateJavaScript(QStringLiteral("history.length"), [self](const std::wstring& result) {
        bool ok = false;
        // A result of "3" emits 3, while text that is not a number, or a negative one, emits
        // nothing.
        const int length = QString::fromStdWString(result).toInt(&ok, 10);
        if (ok && length >= 0 && self) Q_EMIT self->onHistoryChange(length);
    });
}

void WebViewWidget::closeSession() {
    d_->ready = false;
    d_->restartPending = false;
    // Callbacks still waiting are dropped uncalled. started stays set until the session reports
    // closed.
    d_->pendingScripts.clear();
    session()->close();
}

void WebViewWidget::setFixedGeometry(bool enabled, const QRect& rect) {
    d_->fixedGeometry = enabled;
    d_->fixedRect = rect;
}

void WebViewWidget::applyGeometry(const QRect& rect) {
    d_->container->setGeometry(d_->fixedGeometry ? d_->fixedRect : rect);
}

void WebViewWidget::reinitializeAll() {
    if (gReinitializing) return;
    gReinitializing = true;
    // The loop walks a copy made of QPointers, because a restart may run code that creates or
    // deletes widgets. That would invalidate iterators into the set, and deleted widgets read as
    // null here.
    std::vector<QPointer<WebViewWidget>> snapshot(liveWidgets().begin(), liveWidgets().end());
    for (const QPointer<WebViewWidget>& widget : snapshot) {
        if (widget && widget->d_->started) widget->initialize(widget->d_->userAgent, widget->d_->pageUrl, false);
    }
    gReinitializing = false;
}

void WebViewWidget::onWebMessage(const std::wstring& message, std::shared_ptr<IWebViewCallback::Handle> handle) {
    Q_EMIT jsCallCppFunctionWithCallBackParameter(QString::fromStdWString(message), std::move(handle));
}

void WebViewWidget::onHandleScreenChanged(QScreen* new_screen) {
    if (new_screen != nullptr) updateGeometry();
}

void WebViewWidget::updateDpiSettings(double) { updateGeometry(); }

bool WebViewWidget::event(QEvent* event) { return QWidget::event(event); }

bool WebViewWidget::nativeEvent(const QByteArray& eventType, void* message, long* result) {
    return QWidget::nativeEvent(eventType, message, result);
}

void WebViewWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Q_EMIT viewSizeChanged(rect());
}

void WebViewWidget::onSessionReady() {
    d_->ready = true;
    navigateToPage();
}

void WebViewWidget::onSessionNavigationFinished(bool success, const QString& url) {
    if (success)
        ORVO_LOG_INFO(kTag) << "webview_navigation result=success " << schemeAndHost(url);
    else
        ORVO_LOG_ERROR(kTag) << "webview_navigation result=failed reason=load_failed " << schemeAndHost(url);
    // Guards the steps after each signal below. Success sends navigationFinished(true, 0) and then
    // navigationCompleted; failure sends only navigationFinished(false, -1).
    QPointer<WebViewWidget> self(this);
    if (!url.isEmpty()) {
        currentUrl_ = url;
        Q_EMIT urlChanged(url);
        if (!self) return;
    }
    Q_EMIT navigationFinished(success, success ? 0 : -1);
    if (success && self) Q_EMIT navigationCompleted();
}

void WebViewWidget::onSessionHistoryChanged(bool canGoBack) {
    QPointer<WebViewWidget> self(this);
    Q_EMIT goBackStatusChange(canGoBack);
    // The widget is checked again after the signal and after the callback, since either may delete
    // it.
    if (self && goBackCallback_) goBackCallback_(canGoBack);
    if (self) getHistoryLength();
}

void WebViewWidget::onSessionScriptFinished(qulonglong id, const QString& value, const QString& error) {
    // take() moves the callback out of the table before it runs, so the callback may close the
    // session or delete the widget. An unknown id yields an empty function, and a script error
    // drops the callback uncalled.
    const ScriptCallback callback = d_->pendingScripts.take(id);
    if (callback && error.isEmpty()) callback(value.toStdWString());
}

void WebViewWidget::onSessionBridgeMessage(qulonglong generation, const QString& callback, const QString& message) {
    std::shared_ptr<IWebViewCallback::Handle> handle;
    // A callback id of "0" leaves the handle null, so receivers must test it before answering.
    if (callback != QLatin1String("0")) handle = std::make_shared<LinuxCallbackHandle>(session(), generation, callback);
    Q_EMIT jsCallCppFunctionWithCallBackParameter(message, handle);
}

void WebViewWidget::onSessionHostError(const QString&) {
    // started is left alone here; onSessionClosed clears it.
    d_->ready = false;
    Q_EMIT navigationFinished(false, -1);
}

void WebViewWidget::onSessionClosed() {
    d_->started = false;
    d_->ready = false;
    d_->pendingScripts.clear();
    if (!d_->restartPending) return;
    // Cleared before the new start, so a closed signal from that start is not taken for another
    // restart request.
    d_->restartPending = false;
    QPointer<WebViewWidget> self(this);
    if (!startSession() && self) Q_EMIT navigationFinished(false, -1);
}

QString fileChooserFilter(const QStringList& mimeTypes) {
    std::set<QString> patterns;
    const QMimeDatabase database;
    for (const QString& entry : mimeTypes) {
        // One entry that accepts everything ends the search, whatever patterns were collected
        // before it.
        if (entry.isEmpty() || entry == QLatin1String("*/*")) return {};
        if (entry.endsWith(QLatin1String("/*"))) {
            const QString prefix = entry.left(entry.size() - 1);
            const auto known = mimePrefixPatterns().constFind(prefix);
            if (known != mimePrefixPatterns().constEnd()) {
                patterns.insert(known->begin(), known->end());
            } else {
                for (const QMimeType& type : database.allMimeTypes())
                    if (type.name().startsWith(prefix)) {
                        const QStringList globs = type.globPatterns();
                        patterns.insert(globs.begin(), globs.end());
                    }
            }
            continue;
        }
        const QMimeType type = database.mimeTypeForName(entry);
        if (type.isValid()) {
            const QStringList globs = type.globPatterns();
            patterns.insert(globs.begin(), globs.end());
        }
    }
    // Unknown types add no pattern, so a list made only of them ends here with no filter. 128
    // patterns are still accepted, 129 are not.
    if (patterns.empty() || patterns.size() > kMaxFilterPatterns) return {};
    QStringList joined(patterns.begin(), patterns.end());
    return QStringLiteral("%1 (%2)").arg(ui_text::kSelectFile, joined.join(QLatin1Char(' ')));
}

void WebViewWidget::onSessionFileChooser(qulonglong generation, qulonglong request, bool multiple,
                                         const QStringList& mimeTypes) {
    const QString filter = fileChooserFilter(mimeTypes);
    QPointer<LinuxWebViewSession> s(session());
    // The host drops the request when its page moves on or the run ends:
    // the dialog then closes as if cancelled instead of waiting for nothing.
    QObject whileOpen;
    const auto closeChooser = [this] {
        for (QFileDialog* chooser : findChildren<QFileDialog*>(QString(), Qt::FindDirectChildrenOnly))
            chooser->reject();
    };
    connect(s, &LinuxWebViewSession::aboutToClose, &whileOpen, closeChooser);
    connect(s, &LinuxWebViewSession::navigationStarted, &whileOpen, [closeChooser, generation](qulonglong current) {
        // A navigation with the request's own generation leaves the dialog open; only another page
        // closes it.
        if (current != generation) closeChooser();
    });
    const QStringList files = ui_kit::chooseFilesToOpen(this, ui_text::kSelectFile, filter, multiple);
    // The session may have been destroyed while the dialog was open, and the widget with it, so
    // only locals and s are used from here on.
    if (!s) return;
    // An empty choice, or a selection the session answers with 0, is turned into a cancel, so the
    // page's request is not left open.
    if (files.isEmpty() || s->selectFiles(generation, request, files) == 0) s->cancelFileChooser(generation, request);
}

}  // namespace client_ui::webview
