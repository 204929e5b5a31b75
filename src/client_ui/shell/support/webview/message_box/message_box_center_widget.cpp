#include "client_ui/shell/support/webview/message_box/message_box_center_widget.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QJsonArray>
#include <QLabel>
#include <QMouseEvent>
#include <QMovie>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/support/webview/skeleton_webview/skeleton_webview.h"
#include "client_ui/uikit/buttons/spin_icon_widget.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/buttons/themed_push_button.h"
#include "client_ui/uikit/labels/png_label.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "client_ui/uikit/utils/resource_registration.h"
#include "utils/log/log_line.h"

UI_KIT_DECLARE_RESOURCES(message_box);

namespace client_ui::webview {
namespace {

using client::theme::ThemeColorToken;
constexpr const char* kTag = "Client.WebView";
const QSize kWindowSize(680, 756);
const QRect kPageRect(0, 0, 680, 708);

QString themed(const char* styleSheet) { return ui_kit::resolveThemeColorTokens(QString::fromLatin1(styleSheet)); }

}  // namespace

SvgPushButtonWithText::SvgPushButtonWithText(const QString& text, QWidget* parent) : ui_kit::ImageTextButton(parent) {
    UI_KIT_REGISTER_RESOURCES(message_box);
    setText(text);
    setFixedSize(92, 36);
    setFlat(false);
    setCheckable(false);
    setCursor(Qt::ArrowCursor);
    setIconSize(QSize(20, 20));
    setContentMargins(QMargins(8, 8, 8, 8));
    setContentSpacing(4);
    setContentAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setFontSize(12);
    setNormalTextColor(ThemeColorToken::kTextBlackAlpha230);
    setHoverTextColor(ThemeColorToken::kTextBlackAlpha230);
    setPressedTextColor(ThemeColorToken::kTextBlackAlpha115);
    setCheckedTextColor(ThemeColorToken::kTextBlackAlpha115);
    setDisabledTextColor(ThemeColorToken::kTextBlackAlpha115);
    setBackgroundPainted(true);
    setBorderRadius(4);
    setNormalFillColor(ThemeColorToken::kFillTransparent);
    setDisabledFillColor(ThemeColorToken::kFillTransparent);
    setHoverFillColor(ThemeColorToken::kFillBlackAlpha10);
    setPressedFillColor(ThemeColorToken::kFillBlackAlpha5);
    connect(this, &QPushButton::clicked, this, &SvgPushButtonWithText::btnClicked);
}

MessageBoxTitleBar::MessageBoxTitleBar(QWidget* parent) : QWidget(parent) {
    UI_KIT_REGISTER_RESOURCES(message_box);
    setFixedSize(680, 49);
    backButton_ = new ui_kit::SvgPushButton(this);
    backButton_->setObjectName(QStringLiteral("webviewgobackBtn"));
    backButton_->setGeometry(6, 6, 40, 36);
    backButton_->setMinimumSize(40, 36);
    backButton_->setMaximumSize(48, 48);
    backButton_->setIconPrefix(QStringLiteral("common/message_box/web_goback"), false);

    titleLabel_ = new QLabel(QCoreApplication::translate("MessageBoxTitleBarClass", "消息中心"), this);
    titleLabel_->setObjectName(QStringLiteral("msgboxLabel"));
    titleLabel_->setGeometry(52, 8, 48, 32);
    QFont font = titleLabel_->font();
    font.setPixelSize(12);
    font.setWeight(QFont::Normal);
    titleLabel_->setFont(font);

    readButton_ = new SvgPushButtonWithText(ui_text::kReadAll, this);
    readButton_->move(534, 6);
    readButton_->setIconStateName(QStringLiteral("common/message_box/red_msg"));
    readButton_->hide();
    connect(readButton_, &SvgPushButtonWithText::btnClicked, this, &MessageBoxTitleBar::readBtnClicked);

    closeButton_ = new ui_kit::SvgPushButton(this);
    closeButton_->setObjectName(QStringLiteral("closeBtn"));
    closeButton_->setGeometry(632, 0, 48, 47);
    closeButton_->setFixedSize(48, 47);
    closeButton_->setAttribute(Qt::WA_TranslucentBackground);
    closeButton_->setStyleSheet(themed("background: @ThemeColor(kFillTransparent);"));
    closeButton_->setIconPrefix(QStringLiteral("message_center/msg_close"));
}

void MessageBoxTitleBar::setReadButtonVisible(bool visible) { readButton_->setVisible(visible); }

void MessageBoxTitleBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(Qt::NoPen);
    painter.fillRect(rect(), ui_kit::themeColor(ThemeColorToken::kBorderWhite));
    painter.setPen(ui_kit::themeColor(ThemeColorToken::kBorderBlackAlpha25));
    painter.drawLine(0, height() - 1, width(), height() - 1);
}

// The window base moves the window by its title bar.
void MessageBoxTitleBar::mousePressEvent(QMouseEvent* event) { event->ignore(); }
void MessageBoxTitleBar::mouseMoveEvent(QMouseEvent* event) { event->ignore(); }
void MessageBoxTitleBar::mouseReleaseEvent(QMouseEvent* event) { event->ignore(); }

MessageBoxCenterLoadingWidget::MessageBoxCenterLoadingWidget(QWidget* parent) : QWidget(parent) {
    UI_KIT_REGISTER_RESOURCES(message_box);
    setFixedSize(kPageRect.size());
    label_ = new ui_kit::MediaLabel(this);
    label_->setGeometry(kPageRect);
    movie_ = new QMovie(QStringLiteral(":/message_center/loading.webp"), QByteArray(), this);
    movie_->setScaledSize(kPageRect.size());
    label_->setMovie(movie_);
}

void MessageBoxCenterLoadingWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    movie_->start();
}

void MessageBoxCenterLoadingWidget::hideEvent(QHideEvent* event) {
    movie_->stop();
    QWidget::hideEvent(event);
}

MessageBoxCenterLoadFailedWidget::MessageBoxCenterLoadFailedWidget(QWidget* parent) : QWidget(parent) {
    UI_KIT_REGISTER_RESOURCES(message_box);
    icon_ = new ui_kit::SpinIconWidget(this);
    icon_->setGeometry(300, 240, 80, 80);
    icon_->setIconSize(QSize(80, 80));
    // By its full name: the kit's setImage takes PNG names only.
    icon_->setImageName(QStringLiteral(":/message_center/msg_refresh_label.svg"));
    button_ = new ui_kit::ThemedPushButton(this);
    button_->setGeometry(280, 330, 120, 28);
    button_->setText(ui_text::kRefresh2);
    QFont font = button_->font();
    font.setPixelSize(14);
    font.setWeight(QFont::Normal);
    button_->setFont(font);
    button_->setButtonStyleId(ui_kit::ThemedPushButton::ButtonStyleId::kMessageBoxRefresh);
    connect(button_, &QPushButton::clicked, this, &MessageBoxCenterLoadFailedWidget::retryClicked);
}

MessageBoxCenterWidget::MessageBoxCenterWidget(const QString& url, const QString& trustedHostPattern, QWidget* parent)
    : ui_kit::BasicMainWindow(parent), url_(url) {
    UI_KIT_REGISTER_RESOURCES(message_box);
    setupUi();
    setTitleBar(titleBar_);
    setWindowTitle(ui_text::kMessages);
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(kWindowSize);

    connect(titleBar_->closeButton(), &ui_kit::SvgPushButton::btnClicked, this,
            &MessageBoxCenterWidget::onCloseBtnClicked);
    connect(titleBar_->backButton(), &ui_kit::SvgPushButton::btnClicked, this,
            &MessageBoxCenterWidget::onWebviewgobackBtnClicked);
    connect(titleBar_, &MessageBoxTitleBar::readBtnClicked, this, &MessageBoxCenterWidget::readAllRequested);
    titleBar_->setReadButtonVisible(false);

    skeleton_ = new SkeletonWebWidget(trustedHostPattern, this);
    layout()->addWidget(skeleton_);
    connect(skeleton_, &SkeletonWebWidget::jsCallback, this, &MessageBoxCenterWidget::onJsCallCppWithCallBackParameter);
    connect(skeleton_, &SkeletonWebWidget::onHistoryChange, this, &MessageBoxCenterWidget::historyChanged);
    connect(skeleton_, &SkeletonWebWidget::urlChanged, this, &MessageBoxCenterWidget::webUrlChanged);
    ORVO_LOG_INFO(kTag) << "message center url configured";

    auto* errorPage = new MessageBoxCenterLoadFailedWidget(this);
    connect(errorPage, &MessageBoxCenterLoadFailedWidget::retryClicked, this,
            &MessageBoxCenterWidget::onRefreshBtnClicked);
    auto* loadingPage = new MessageBoxCenterLoadingWidget(this);
    loadResult_ = skeleton_->initWithWidgets(url_, loadingPage, errorPage);
    for (WebViewWidget* view : {skeleton_->skeletonView(), skeleton_->errorView(), skeleton_->contentView()})
        if (view) view->setFixedGeometry(true, kPageRect);
}

MessageBoxCenterWidget::~MessageBoxCenterWidget() = default;

void MessageBoxCenterWidget::setupUi() {
    setObjectName(QStringLiteral("MessageBoxCenterWidgetClass"));
    resize(kWindowSize);
    setStyleSheet(themed("background-color: @ThemeColor(kFillGray249);"));
    auto* layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    titleBar_ = new MessageBoxTitleBar(this);
    titleBar_->setObjectName(QStringLiteral("titleBar"));
    titleBar_->setMinimumSize(0, 48);
    titleBar_->setMaximumSize(QWIDGETSIZE_MAX, 48);
    titleBar_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    titleBar_->setStyleSheet(themed("background-color: @ThemeColor(kFillSolidWhite);"));
    layout->addWidget(titleBar_);
}

void MessageBoxCenterWidget::setReadAllButtonVisible(bool visible) { titleBar_->setReadButtonVisible(visible); }

void MessageBoxCenterWidget::setGoBackEnabled(bool enabled) { titleBar_->backButton()->setIconEnabled(enabled); }

void MessageBoxCenterWidget::notifyAllMessagesRead() {
    skeleton_->runJavaScript(QStringLiteral("ReceivedClientEvent('markAllMessagesAsRead')"), {});
}

void MessageBoxCenterWidget::onCloseBtnClicked() { close(); }

void MessageBoxCenterWidget::onWebviewgobackBtnClicked() { skeleton_->goBack(); }

void MessageBoxCenterWidget::onReadBtnClicked() { Q_EMIT readAllRequested(); }

void MessageBoxCenterWidget::onJsCallCppWithCallBackParameter(QJsonObject root_obj,
                                                              std::shared_ptr<IWebViewCallback::Handle> handle) {
    const QString function = root_obj.value(QStringLiteral("functions")).toString();
    const QJsonValue data = root_obj.value(QStringLiteral("externdata"));
    const QJsonObject args = data.toObject();
    if (function == QLatin1String("syncClientStatus")) {
        if (handle) handle->success(args.value(QStringLiteral("status")).toString().toStdWString());
    } else if (function == QLatin1String("onHandleUri")) {
        Q_EMIT uriReceived(args.value(QStringLiteral("uri")).toString());
    } else if (function == QLatin1String("setNavConfig")) {
        if (!data.isObject() || !args.value(QStringLiteral("right_icon")).isArray()) return;
        const QJsonArray icons = args.value(QStringLiteral("right_icon")).toArray();
        Q_EMIT navigationConfigChanged(icons.contains(QStringLiteral("markAllMessagesAsRead")));
    }
}

void MessageBoxCenterWidget::onHistoryChange(int num) { Q_EMIT historyChanged(num); }

void MessageBoxCenterWidget::onUrlChanged(QString url) { Q_EMIT webUrlChanged(url); }

void MessageBoxCenterWidget::onRefreshBtnClicked() { skeleton_->reload(); }

void MessageBoxCenterWidget::onHandleScreenChanged(QScreen* new_screen) {
    if (new_screen != nullptr) nudgeSize();
}

void MessageBoxCenterWidget::forceUpdateSizeIfNeeded() { nudgeSize(); }

void MessageBoxCenterWidget::onSizeRefreshed() { nudgeSize(); }

// A one-pixel size change and back makes the window manager and the
// embedded page lay out again after a screen or scale change.
void MessageBoxCenterWidget::nudgeSize() {
    const QSize size = geometry().size();
    setFixedSize(size.width() + 1, size.height() + 1);
    QPointer<MessageBoxCenterWidget> self(this);
    QTimer::singleShot(0, this, [self, size] {
        if (self) self->setFixedSize(size);
    });
}

void MessageBoxCenterWidget::closeEvent(QCloseEvent* event) {
    Q_EMIT closing();
    QWidget::closeEvent(event);
}

void MessageBoxCenterWidget::showEvent(QShowEvent* event) {
    ui_kit::BasicMainWindow::showEvent(event);
    if (windowHandle() != nullptr) onHandleScreenChanged(windowHandle()->screen());
}

}  // namespace client_ui::webview
