/*
 * Opens a feedback window and moves it between three tabs as a web page loads, fails or answers.
 * showInstance creates the window and load starts the session together with a time-out; after
 * that, signals from the web view and messages from the page drive it. A message passes through
 * parseFeedbackMessage, is matched by its api name, and is answered by a script from
 * buildCallbackScript run in the same web view. The tab numbers 0 (loading), 1 (page) and 2
 * (retry) are shared by setupUi, load and the message handler, so they depend on the order in
 * which setupUi adds the tabs.
 */
#include "client_ui/shell/features/feedback/feedback_widget.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMovie>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/support/webview/linux/webview_widget_linux.h"
#include "client_ui/shell/support/webview/skeleton_webview/skeleton_webview.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/buttons/themed_push_button.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "client_ui/uikit/utils/json_files.h"
#include "client_ui/uikit/utils/resource_registration.h"

UI_KIT_DECLARE_RESOURCES(feedback);

namespace client_ui::feedback {
namespace {

using client::theme::ThemeColorToken;
constexpr int kWidth = 716;
constexpr int kHeight = 540;
// Taken from the window height for the content: 540 - 32 leaves 508 pixels for the loading picture
// and the web view.
constexpr int kTitleHeight = 32;
// Sent to registered windows when the signed-in account changes.
constexpr int kCloseWindowEvent = 9;
constexpr int kMaxCallbackPath = 256;
constexpr int kMaxArgumentBytes = 1048576;

// The QPointer turns null by itself when the window is destroyed, so closing by any route lets
// showInstance create a new one. It is returned by reference so that callers can also assign it.
QPointer<FeedbackWidget>& liveWindow() {
    static QPointer<FeedbackWidget> window;
    return window;
}

// The page's message: its api name and the arguments object, when the
// message is a well-formed feedback call.
bool parseFeedbackMessage(const QString& message, QString* api, QJsonObject* params) {
    QJsonObject root;
    if (!webview::parseJsonObject(message, root)) return false;
    if (root.value(QStringLiteral("domain")).toString() != QLatin1String("feedback")) return false;
    // The arguments are JSON inside a JSON string, so they are parsed a second time:
    // {"domain":"feedback","api":"get_token","params":"{\"on_success\":\"a.b\"}"} is accepted,
    // while params given as a plain object is refused.
    const QJsonValue name = root.value(QStringLiteral("api"));
    const QJsonValue arguments = root.value(QStringLiteral("params"));
    if (!name.isString() || !webview::isSafeJsIdentifier(name.toString()) || !arguments.isString()) return false;
    if (!webview::parseJsonObject(arguments.toString(), *params)) return false;
    *api = name.toString();
    return true;
}

// Centred over the window the user opened it from, else over the screen.
void showCentred(QWidget* window) {
    // If the feedback window is itself the active one, it cannot be its own anchor and the primary
    // screen is used.
    QWidget* anchor = QApplication::activeWindow();
    QRect area;
    if (anchor != nullptr && anchor != window && anchor->isVisible()) {
        area = anchor->frameGeometry();
    } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
        area = screen->availableGeometry();
    }
    // With neither an anchor nor a screen the rectangle stays invalid and the window is shown
    // where it is. For a 716 by 540 window over a 1000 by 800 frame at the origin, the centre
    // (499, 399) less (358, 270) gives (141, 129).
    if (area.isValid()) window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
    window->show();
}

}  // namespace

QString buildCallbackScript(const QString& callbackPath, const QJsonArray& arguments) {
    if (callbackPath.isEmpty() || callbackPath.size() > kMaxCallbackPath) return {};
    // Empty parts are kept so that a doubled, leading or trailing dot reaches the identifier
    // check: "a..b" is tested as "a", "" and "b", not as "a" and "b".
    for (const QString& part : callbackPath.split(QLatin1Char('.'), Qt::KeepEmptyParts))
        if (!webview::isSafeJsIdentifier(part)) return {};
    const QByteArray json = QJsonDocument(arguments).toJson(QJsonDocument::Compact);
    // The limit counts UTF-8 bytes before the separators are escaped. Each separator grows from 3
    // bytes to 6, so the final text can be up to about twice the limit.
    if (json.size() > kMaxArgumentBytes) return {};
    QString text = QString::fromUtf8(json);
    // In JSON these characters can occur only inside strings, so replacing them over the whole
    // text leaves the values the page receives unchanged.
    text.replace(QChar(0x2028), QStringLiteral("\\u2028"));
    text.replace(QChar(0x2029), QStringLiteral("\\u2029"));
    return callbackPath + QStringLiteral(".apply(null,") + text + QStringLiteral(");");
}

FeedbackWidget::FeedbackWidget(QWidget* parent) : ui_kit::BasicMainWindow(parent) {
    UI_KIT_REGISTER_RESOURCES(feedback);
    setupUi();
}

FeedbackWidget::~FeedbackWidget() = default;

FeedbackWidget* FeedbackWidget::instance() { return liveWindow(); }

void FeedbackWidget::showInstance(const QString& url, const QString& token, const QString& clientExtraInfo) {
    // While a window is alive the three arguments are not used; it is just centred again and
    // brought forward.
    if (!liveWindow()) {
        auto* window = new FeedbackWidget();
        liveWindow() = window;
        // Set before the load, so that the values are in place when the page asks for them.
        window->token_ = token;
        window->clientExtraInfo_ = clientExtraInfo;
        if (!window->load(url)) {
            // Cleared before close because deletion is deferred: until it happens the pointer
            // would still name the failed window.
            liveWindow() = nullptr;
            window->close();
            return;
        }
    }
    FeedbackWidget* window = liveWindow();
    showCentred(window);
    window->activateWindow();
    window->raise();
}

void FeedbackWidget::setupUi() {
    pages_ = new QTabWidget(this);
    pages_->tabBar()->hide();
    pages_->setTabsClosable(true);
    pages_->setStyleSheet(QStringLiteral("QTabWidget::pane { border: 0; }QTabBar { height: 0px; }"));
    pages_->setContentsMargins(0, 0, 0, 0);

    auto* loading = new QLabel(this);
    auto* movie = new QMovie(QStringLiteral(":/common/feedback/loading.webp"), QByteArray(), loading);
    movie->setScaledSize(QSize(kWidth, kHeight - kTitleHeight));
    loading->setMovie(movie);
    loading->setStyleSheet(
        QStringLiteral("background-color: %1;").arg(ui_kit::themeColorCss(ThemeColorToken::kFillWindowPanel)));
    pages_->addTab(loading, QString());
    // Runs the animation just while the loading tab is showing.
    connect(pages_, &QTabWidget::currentChanged, movie, [movie](int index) {
        if (index == 0)
            movie->start();
        else
            movie->stop();
    });
    // The first addTab made tab 0 current before the connection above existed, so the movie needs
    // this explicit start.
    movie->start();

    webView_ = new webview::WebViewWidget(this);
    webView_->setFixedGeometry(true, QRect(0, 0, kWidth, kHeight - kTitleHeight));
    connect(webView_, &webview::WebViewWidget::jsCallCppFunctionWithCallBackParameter, this,
            &FeedbackWidget::onJsCallCppWithCallBackParameter);
    pages_->addTab(webView_, QStringLiteral("content"));

    auto* retry = new QWidget(this);
    auto* retryLayout = new QVBoxLayout(retry);
    auto* button = new ui_kit::ThemedPushButton(retry);
    button->setFixedSize(120, 28);
    button->setText(ui_text::kRefresh2);
    retryButton_ = button;
    retryLayout->addStretch();
    retryLayout->addWidget(button, 0, Qt::AlignHCenter);
    retryLayout->addStretch();
    pages_->addTab(retry, QString());

    loadingTimer_.setSingleShot(true);
    loadingTimer_.setInterval(kLoadingTimeoutMs);
    // A time-out also ends the session, whereas a failed navigation leaves it until the next load
    // closes it.
    connect(&loadingTimer_, &QTimer::timeout, this, [this] {
        pages_->setCurrentIndex(2);
        webView_->closeSession();
    });
    connect(button, &QPushButton::clicked, this, [this] { load(url_); });
    // Also covers navigations after the first: the loading tab returns, and starting a running
    // timer gives the new navigation the full 30 seconds.
    connect(webView_, &webview::WebViewWidget::navigationStarted, this, [this] {
        pages_->setCurrentIndex(0);
        loadingTimer_.start();
    });
    connect(webView_, &webview::WebViewWidget::navigationFinished, this, [this](bool success, int) {
        // Success alone neither stops the timer nor shows the page; both wait for the page's own
        // page_load_success message.
        if (success) return;
        loadingTimer_.stop();
        pages_->setCurrentIndex(2);
    });

    setWindowTitle(ui_text::kFeedback);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(createTitleBar());
    layout->addWidget(pages_);
    setFixedSize(kWidth, kHeight);
    setAttribute(Qt::WA_DeleteOnClose);
    setStyleSheet(ui_kit::resolveThemeColorTokens(QStringLiteral("background-color: @ThemeColor(kFillWindowPanel);")));
}

QWidget* FeedbackWidget::createTitleBar() {
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("feedbackTitleBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setFixedSize(kWidth, kTitleHeight);
    bar->setStyleSheet(ui_kit::resolveThemeColorTokens(
        QStringLiteral("background-color: @ThemeColor(kFillGray240); border-bottom: 1px solid "
                       "@ThemeColor(kBorderBlackAlpha24);")));
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* title = new ui_kit::ThemedLabel(ui_text::kFeedback, bar);
    title->setTextColor(ThemeColorToken::kTextBlackAlpha230);
    title->setTextPixelSize(12);
    title->setFontWeight(400);
    title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // A style sheet without a selector also applies to child widgets, so the label has to cancel
    // the bar's bottom border and background.
    title->setStyleSheet(QStringLiteral("border: none; background: transparent;"));
    title->setContentsMargins(20, 0, 0, 0);
    layout->addWidget(title);
    layout->addStretch();
    auto* close = new ui_kit::SvgPushButton(bar);
    close->setObjectName(QStringLiteral("feedbackCloseBtn"));
    close->setFixedSize(48, 32);
    close->setIconPrefix(QStringLiteral("common/feedback/feedback_close"));
    connect(close, &ui_kit::SvgPushButton::btnClicked, this, &QWidget::close);
    layout->addWidget(close);
    setTitleBar(bar);
    registerTitleBarWidgets(title);
    return bar;
}

bool FeedbackWidget::load(const QString& url) {
    // On retry the argument is url_ itself, and the self-assignment leaves it unchanged.
    url_ = url;
    pages_->setCurrentIndex(0);
    loadingTimer_.start();
    webView_->closeSession();
    // Non-zero means the session did not start. A true result from load says that loading has
    // begun, not that the page is ready.
    if (webView_->initialize(QStringLiteral("remote-Window"), url, false) != 0) {
        loadingTimer_.stop();
        pages_->setCurrentIndex(2);
        return false;
    }
    return true;
}

void FeedbackWidget::onRegisterEvent(int event, int, QObject*) {
    if (event != kCloseWindowEvent) return;
    close();
    // Covers a close event that is ignored, where WA_DeleteOnClose would not delete the window.
    // Two deferred requests still delete it once.
    deleteLater();
}

void FeedbackWidget::onJsCallCppWithCallBackParameter(QString msg, std::shared_ptr<webview::IWebViewCallback::Handle>) {
    QString api;
    QJsonObject params;
    if (!parseFeedbackMessage(msg, &api, &params)) return;
    // A missing or non-string on_success becomes an empty path, for which buildCallbackScript
    // returns no script, so nothing is run.
    const QString callback = params.value(QStringLiteral("on_success")).toString();
    if (api == QLatin1String("event_call_back")) {
        if (params.value(QStringLiteral("event")).toString() == QLatin1String("page_load_success")) {
            loadingTimer_.stop();
            pages_->setCurrentIndex(1);
        }
    } else if (api == QLatin1String("get_token")) {
        // With on_success "app.done" and token "t" the page runs app.done.apply(null,["t"]);
        if (params.contains(QStringLiteral("on_success"))) callBack(callback, QJsonArray{token_});
    } else if (api == QLatin1String("get_client_extra_info")) {
        if (!params.contains(QStringLiteral("on_success"))) return;
        QJsonObject info;
        // The stored text is parsed so that the page receives an object rather than a string; if
        // it does not parse, no answer is sent.
        if (ui_kit::parseJsonObject(clientExtraInfo_.toUtf8(), &info, nullptr)) callBack(callback, QJsonArray{info});
    } else if (api == QLatin1String("get_fp_urls")) {
        // An empty array still calls the callback, with no arguments.
        if (params.contains(QStringLiteral("on_success"))) callBack(callback, QJsonArray{});
    }
}

void FeedbackWidget::callBack(const QString& path, const QJsonArray& arguments) {
    const QString script = buildCallbackScript(path, arguments);
    if (!script.isEmpty()) webView_->evaluateJavaScript(script, {});
}

// A one-pixel size change and back makes the page lay out again after a
// screen or scale change.
void FeedbackWidget::onSizeRefreshed() {
    // Read before the change, since width() and height() differ afterwards. The restore runs from
    // the event loop, so a 716 by 540 window stands at 717 by 541 in between.
    const QSize size(width(), height());
    setFixedSize(size.width() + 1, size.height() + 1);
    QPointer<FeedbackWidget> self(this);
    QTimer::singleShot(0, this, [self, size] {
        if (self) self->setFixedSize(size);
    });
}

}  // namespace client_ui::feedback
