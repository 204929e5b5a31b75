#include "client_ui/shell/support/webview/skeleton_webview/skeleton_webview.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTabBar>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>
#include <limits>

#include "client_core/config/config_store.h"
#include "client_core/main/client_core.h"
#include "client_ui/uikit/utils/json_files.h"
#include "shared/business/business_api/business_json_utils.h"
#include "shared/business/business_api/service_util.h"
#include "shared/business/business_api/zrb_business_entry.h"
#include "shared/business/business_api/zrb_http_request.h"
#include "shared/business/business_api/zrb_login.h"
#include "shared/reporting/reporting_runtime.h"
#include "utils/log/log_line.h"

namespace client_ui::webview {
namespace {

constexpr const char* kTag = "Client.WebView";
constexpr const char* kUserAgent = "remote-Window";
constexpr const char* kTicketPath = "/api/v1/user/ticket/for/wvlogin";
// The web application domain whose sub-domains are trusted by default.
constexpr const char* kTrustedWebAppDomain = "orvo.app";
constexpr int kMaxMessageLength = 1048576;
constexpr int kMaxFunctionName = 128;

const char* const kHeaderKeys[] = {
    "X-Param-PLAT", "X-Param-VN",        "X-Param-VC",        "X-Param-PKGN", "X-Param-CHN",
    "X-Param-LANG", "X-Param-CNT",       "X-Param-REL",       "X-Param-OPR",  "X-Param-System-ID",
    "X-Param-ENT",  "X-Param-client-id", "X-Param-device-id",
};

bool isAsciiLetter(QChar c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A number's value as an int; 0 for one that is not whole or out of range.
int wholeInt(const QJsonValue& value) {
    const double number = value.toDouble();
    if (std::trunc(number) != number || number < std::numeric_limits<int>::min() ||
        number > std::numeric_limits<int>::max())
        return 0;
    return static_cast<int>(number);
}

QString pageDefault(const char* relative) { return QCoreApplication::applicationDirPath() + QLatin1String(relative); }

}  // namespace

bool parseJsonObject(const QString& text, QJsonObject& out) {
    if (text.isEmpty() || text.size() > kMaxMessageLength) return false;
    const QByteArray utf8 = text.toUtf8();
    if (utf8.size() > kMaxMessageLength) return false;
    return ui_kit::parseJsonObject(utf8, &out, nullptr);
}

bool isSafeJsIdentifier(const QString& name) {
    if (name.isEmpty() || name.size() > kMaxFunctionName) return false;
    if (name == QLatin1String("__proto__") || name == QLatin1String("prototype") ||
        name == QLatin1String("constructor"))
        return false;
    for (int i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        const bool allowed = isAsciiLetter(c) || c == '_' || c == '$' || (i > 0 && c >= '0' && c <= '9');
        if (!allowed) return false;
    }
    return true;
}

bool parseBridgeMessage(const QString& message, QJsonObject& out) {
    out = QJsonObject();
    QJsonObject parsed;
    if (!parseJsonObject(message, parsed)) return false;
    const QJsonValue function = parsed.value(QStringLiteral("functions"));
    if (!function.isString() || !isSafeJsIdentifier(function.toString())) return false;
    const QJsonValue extern_ = parsed.value(QStringLiteral("externdata"));
    if (!extern_.isUndefined() && !extern_.isObject()) return false;
    out = parsed;
    return true;
}

QString defaultTrustedHostPattern() {
    return QStringLiteral("^([A-Za-z0-9-]+\\.)+") +
           QRegularExpression::escape(QString::fromLatin1(kTrustedWebAppDomain)) + QStringLiteral("$");
}

bool hostMatchesTrustedPattern(const QString& host, const QString& pattern) {
    if (pattern.isEmpty() || host.isEmpty()) return false;
    // The whole host must match: a host that merely contains a trusted name
    // ("orvo.app.evil.test") is not trusted, whatever the pattern's anchors.
    const QRegularExpression expression(QRegularExpression::anchoredPattern(pattern));
    return expression.isValid() && expression.match(host).hasMatch();
}

SkeletonWebWidget::SkeletonWebWidget(const QString& trustedHostPattern, QWidget* parent)
    : QWidget(parent),
      trustedHostPattern_(trustedHostPattern.isEmpty() ? defaultTrustedHostPattern() : trustedHostPattern) {
    setupPages();
}

SkeletonWebWidget::~SkeletonWebWidget() = default;

void SkeletonWebWidget::setupPages() {
    pages_ = new QTabWidget(this);
    pages_->tabBar()->hide();
    pages_->setTabsClosable(true);
    pages_->setStyleSheet(QStringLiteral("QTabWidget::pane { border: 0; }QTabBar { height: 0px; }"));
    pages_->setContentsMargins(0, 0, 0, 0);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(pages_);
}

int SkeletonWebWidget::currentPage() const { return pages_->currentIndex(); }

void SkeletonWebWidget::setCurrentPage(int index) {
    if (index >= 0 && index < pages_->count()) pages_->setCurrentIndex(index);
}

void SkeletonWebWidget::createContentView() {
    contentView_ = new WebViewWidget(this);
    loadingTimer_.setSingleShot(true);
    loadingTimer_.setInterval(kLoadingTimeoutMs);
    WebViewWidget* view = contentView_;
    connect(view, &WebViewWidget::jsCallCppFunctionWithCallBackParameter, this,
            &SkeletonWebWidget::onJsCallCppWithCallBackParameter);
    connect(view, &WebViewWidget::navigationStarted, this, [this] {
        if (skeletonSwitch_) {
            setCurrentPage(0);
            loadingTimer_.start();
        } else {
            loadingTimer_.stop();
        }
        Q_EMIT navigationStarted();
    });
    connect(view, &WebViewWidget::navigationFinished, this, &SkeletonWebWidget::onNavigationFinished);
    connect(view, &WebViewWidget::navigationCompleted, this, &SkeletonWebWidget::navigationCompleted);
    connect(view, &WebViewWidget::viewSizeChanged, this, &SkeletonWebWidget::viewSizeChanged);
    connect(view, &WebViewWidget::goBackStatusChange, this, &SkeletonWebWidget::goBackStatusChange);
    connect(view, &WebViewWidget::onHistoryChange, this, &SkeletonWebWidget::onHistoryChange);
    connect(view, &WebViewWidget::urlChanged, this, &SkeletonWebWidget::urlChanged);
    connect(view, &WebViewWidget::newWindowRequested, this, &SkeletonWebWidget::newWindowRequested);
    connect(&loadingTimer_, &QTimer::timeout, this, [this] {
        setCurrentPage(2);
        if (contentView_) contentView_->closeSession();
    });
}

void SkeletonWebWidget::addPages(QWidget* skeleton, QWidget* error) {
    pages_->addTab(skeleton, QStringLiteral("skeleton"));
    pages_->addTab(contentView_, QStringLiteral("content"));
    pages_->addTab(error, QStringLiteral("error"));
}

int SkeletonWebWidget::initWithWidgets(const QString& contentUrl, QWidget* skeletonPage, QWidget* errorPage) {
    if (initialised_) return 0;
    if (!contentView_) createContentView();
    if (pages_->count() == 0) addPages(skeletonPage, errorPage);
    return loadContentUrl(contentUrl);
}

int SkeletonWebWidget::initWithHtmlPages(const QString& contentUrl, const QString& skeletonUrl,
                                         const QString& errorUrl) {
    if (initialised_) return 0;
    if (!contentView_) createContentView();
    if (pages_->count() == 0) {
        skeletonView_ = new WebViewWidget(this);
        errorView_ = new WebViewWidget(this);
        connect(errorView_, &WebViewWidget::jsCallCppFunctionWithCallBackParameter, this,
                &SkeletonWebWidget::onJsCallCppWithCallBackParameter);
        addPages(skeletonView_, errorView_);
        skeletonView_->initialize(
            QString::fromLatin1(kUserAgent),
            skeletonUrl.isEmpty() ? pageDefault("/html/skeleton/skeletondefault.html") : skeletonUrl, false);
        errorView_->initialize(QString::fromLatin1(kUserAgent),
                               errorUrl.isEmpty() ? pageDefault("/html/error/error.html") : errorUrl, false);
    }
    return loadContentUrl(contentUrl);
}

int SkeletonWebWidget::initWithSkeletonUrl(const QString& contentUrl, const QString& skeletonUrl, QWidget* errorPage) {
    if (initialised_) return 0;
    if (!contentView_) createContentView();
    if (pages_->count() == 0) {
        skeletonView_ = new WebViewWidget(this);
        addPages(skeletonView_, errorPage);
    }
    const int result = loadContentUrl(contentUrl);
    if (result != 0) return result;
    skeletonView_->initialize(QString::fromLatin1(kUserAgent),
                              skeletonUrl.isEmpty() ? pageDefault("/html/skeleton/skeletondefault.html") : skeletonUrl,
                              false);
    return 0;
}

int SkeletonWebWidget::loadContentUrl(const QString& url) {
    contentUrl_ = url;
    skeletonSwitch_ = true;
    setCurrentPage(0);
    loadingTimer_.start(kLoadingTimeoutMs);
    contentView_->closeSession();
    const int result = contentView_->initialize(QString::fromLatin1(kUserAgent), url, false);
    initialised_ = result == 0;
    if (result != 0) {
        loadingTimer_.stop();
        setCurrentPage(2);
    }
    return result;
}

int SkeletonWebWidget::reload() { return contentView_ ? loadContentUrl(contentUrl_) : 0; }

void SkeletonWebWidget::setContentUrl(bool showSkeleton, const QString& url) {
    contentUrl_ = url;
    setSkeletonEnabled(showSkeleton);
    contentView_->loadUrl(url);
}

void SkeletonWebWidget::setSkeletonEnabled(bool enabled) {
    skeletonSwitch_ = enabled;
    if (enabled) {
        setCurrentPage(0);
        loadingTimer_.start(kLoadingTimeoutMs);
    } else {
        loadingTimer_.stop();
    }
}

void SkeletonWebWidget::goBack() { contentView_->goBack(); }

void SkeletonWebWidget::runJavaScript(const QString& script, const WebViewWidget::ScriptCallback& callback) {
    for (WebViewWidget* view : {skeletonView_.data(), errorView_.data(), contentView_.data()})
        if (view) view->evaluateJavaScript(script, callback);
}

void SkeletonWebWidget::lowerViews() {
    for (WebViewWidget* view : {skeletonView_.data(), errorView_.data(), contentView_.data()})
        if (view) view->lower();
}

void SkeletonWebWidget::reloadTrustedDomainFromCache() {
    auto* core = client_core::ClientCore::instance();
    const std::string fallback = defaultTrustedHostPattern().toStdString();
    const std::string pattern =
        core && core->configStore() ? core->configStore()->globalPreferences().trustedWebAppDomain(fallback) : fallback;
    trustedHostPattern_ = QString::fromStdString(pattern);
    ORVO_LOG_INFO(kTag) << "trusted_web_app_domain_config loaded source=cache";
}

bool SkeletonWebWidget::nativeEvent(const QByteArray& eventType, void* message, long* result) {
    bool accepted = false;
    for (WebViewWidget* view : {skeletonView_.data(), errorView_.data(), contentView_.data()})
        if (view && view->nativeEvent(eventType, message, result)) accepted = true;
    return accepted || QWidget::nativeEvent(eventType, message, result);
}

void SkeletonWebWidget::onNavigationFinished(bool success, int error_code) {
    if (!success) {
        loadingTimer_.stop();
        setCurrentPage(2);
    }
    Q_EMIT navigationFinished(success, error_code);
}

bool SkeletonWebWidget::isTrustedOrigin() const {
    if (!contentView_ || contentView_->currentUrl().isEmpty()) return false;
    const QUrl url(contentView_->currentUrl(), QUrl::TolerantMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https")) return false;
    return hostMatchesTrustedPattern(url.host(QUrl::FullyDecoded), trustedHostPattern_);
}

void SkeletonWebWidget::onJsCallCppWithCallBackParameter(QString msg,
                                                         std::shared_ptr<IWebViewCallback::Handle> handle) {
    if (msg.isEmpty() || !handle) return;
    QJsonObject message;
    if (!parseBridgeMessage(msg, message)) return;
    const QString function = message.value(QStringLiteral("functions")).toString();
    if ((function == QLatin1String("getTicket") || function == QLatin1String("getHeaderParams")) &&
        !isTrustedOrigin()) {
        ORVO_LOG_WARN(kTag) << "webview_bridge_call result=blocked reason=origin_rejected";
        handle->failure(L"unauthorized");
        return;
    }
    if (function == QLatin1String("getTicket")) {
        onGetTicket(handle);
    } else if (function == QLatin1String("getHeaderParams")) {
        onGetHeaderParams(handle);
    } else if (function == QLatin1String("sendRenderFinishEvent")) {
        onRenderFinished();
    } else if (function == QLatin1String("reloadSkeletonContentUrl")) {
        if (contentView_) loadContentUrl(contentUrl_);
    } else if (function == QLatin1String("trackLog")) {
        onTrackLog(message);
    } else {
        Q_EMIT jsCallback(message, handle);
    }
}

void SkeletonWebWidget::handleWebCallbackSucces(QString json_string, std::shared_ptr<IWebViewCallback::Handle> handle) {
    if (handle) handle->success(json_string.toStdWString());
}

void SkeletonWebWidget::handleWebCallbackFailure(QString json_string,
                                                 std::shared_ptr<IWebViewCallback::Handle> handle) {
    if (handle) handle->failure(json_string.toStdWString());
}

void SkeletonWebWidget::onGetTicket(const std::shared_ptr<IWebViewCallback::Handle>& handle) {
    QPointer<SkeletonWebWidget> self(this);
    (void)QtConcurrent::run([self, handle] {
        if (!self) return;
        shared::business_api::ZrbBusinessEntry::instance().getMethodRequest(
            kTicketPath,
            [self, handle](const shared::business_api::CommonResponse& response) {
                QJsonObject reply;
                if (!ui_kit::parseJsonObject(QByteArray::fromStdString(response.msg), &reply, nullptr)) return;
                const QJsonValue code = reply.value(QStringLiteral("code"));
                const QJsonValue msg = reply.value(QStringLiteral("msg"));
                if (!code.isDouble() || !msg.isString()) return;
                const int number = wholeInt(code);
                if (number != 0 && self) {
                    const QJsonObject failure{{QStringLiteral("code"), number}, {QStringLiteral("msg"), msg}};
                    QMetaObject::invokeMethod(self, "handleWebCallbackFailure", Qt::QueuedConnection,
                                              Q_ARG(QString, QString::fromUtf8(QJsonDocument(failure).toJson())),
                                              Q_ARG(std::shared_ptr<IWebViewCallback::Handle>, handle));
                    // A refusal is the whole answer, whatever else the reply holds.
                    return;
                }
                const QJsonValue ticket =
                    reply.value(QStringLiteral("data")).toObject().value(QStringLiteral("ticket"));
                if (reply.value(QStringLiteral("data")).isObject() && ticket.isString() && self) {
                    const QJsonObject success{{QStringLiteral("ticket"), ticket}};
                    QMetaObject::invokeMethod(
                        self, "handleWebCallbackSucces", Qt::QueuedConnection,
                        Q_ARG(QString, QString::fromUtf8(QJsonDocument(success).toJson(QJsonDocument::Compact))),
                        Q_ARG(std::shared_ptr<IWebViewCallback::Handle>, handle));
                }
            },
            false);
    });
}

void SkeletonWebWidget::onGetHeaderParams(const std::shared_ptr<IWebViewCallback::Handle>& handle) {
    shared::business_api::ZrbHttpRequest request;
    shared::business_api::appendIdentityHeaders(request);
    shared::business_api::appendLoginHeaders(request);
    const std::map<std::string, std::string> headers = request.signedHeaders();
    const auto valueOf = [&headers](const QString& key) {
        const auto found = headers.find(key.toLower().toStdString());
        return found == headers.end() ? QString() : QString::fromStdString(found->second);
    };
    QJsonObject values;
    for (const char* key : kHeaderKeys) values.insert(QString::fromLatin1(key), valueOf(QString::fromLatin1(key)));
    // Only a signed-in user's id; no token or authorization header ever
    // reaches the page.
    const auto login = shared::business_api::ZrbBusinessEntry::instance().login().snapshot();
    if (!login.userToken.empty() && !login.userId.empty())
        values.insert(QStringLiteral("X-Param-user-id"), valueOf(QStringLiteral("X-Param-user-id")));
    const QJsonObject answer{{QStringLiteral("code"), 0}, {QStringLiteral("headers"), values}};
    QMetaObject::invokeMethod(this, "handleWebCallbackSucces", Qt::QueuedConnection,
                              Q_ARG(QString, QString::fromUtf8(QJsonDocument(answer).toJson())),
                              Q_ARG(std::shared_ptr<IWebViewCallback::Handle>, handle));
}

void SkeletonWebWidget::onRenderFinished() {
    loadingTimer_.stop();
    ORVO_LOG_INFO(kTag) << "webview_skeleton result=render_finished";
    setCurrentPage(1);
}

void SkeletonWebWidget::onTrackLog(const QJsonObject& message) {
    if (!message.contains(QStringLiteral("externdata"))) return;
    const QJsonObject data = message.value(QStringLiteral("externdata")).toObject();
    if (!data.contains(QStringLiteral("event"))) {
        ORVO_LOG_WARN(kTag) << "tracklog event missing";
        return;
    }
    const std::string event = data.value(QStringLiteral("event")).toString().toStdString();
    shared::reporting::ReportFields fields;
    const QJsonObject payloads = data.value(QStringLiteral("payloads")).toObject();
    for (auto it = payloads.begin(); it != payloads.end(); ++it) {
        const std::string name = it.key().toStdString();
        if (it.value().isDouble())
            fields.add(name, wholeInt(it.value()));
        else if (it.value().isBool())
            fields.add(name, it.value().toBool());
        else
            fields.add(name, it.value().toString().toStdString());
    }
    shared::reporting::reportFields(event, std::move(fields), false);
}

}  // namespace client_ui::webview
