#include "client_ui/shell/features/home/home_page_title.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/home/home_message_boxes.h"
#include "client_ui/uikit/buttons/svg_label.h"
#include "client_ui/uikit/labels/brand_logo.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "client_ui/uikit/theme/theme_font.h"
#include "utils/log/log_line.h"

namespace client_ui::home {
namespace {

using client::theme::ThemeColorToken;
using client_core::title_bar::HomeTitleBarActionKind;

ui_kit::SvgPushButton* titleButton(QWidget* parent, const char* name, const QString& icon, const QRect& geometry,
                                   const QString& tip) {
    auto* button = new ui_kit::SvgPushButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(geometry);
    button->setIconPrefix(QStringLiteral("window/title_bar/") + icon);
    button->setToolTipText(tip);
    button->setAccessibleName(tip);
    return button;
}

}  // namespace

NumberLabel::NumberLabel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("NumberLabel"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(12, 12);
}

void NumberLabel::setCount(int count) {
    if (count < 1) {
        hide();
        return;
    }
    count_ = count;
    text_ = count > 99 ? QStringLiteral("99+") : QString::number(count);
    setFixedSize(count > 99 ? 23 : count > 9 ? 18 : 12, 12);
    show();
    update();
}

void NumberLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ui_kit::themeColor(ThemeColorToken::kTextBadgeRed));
    if (count_ <= 9) {
        painter.drawEllipse(QRectF(rect()));
    } else {
        painter.drawRoundedRect(QRectF(rect()), 6, 6);
    }
    QFont font = ui_kit::legacyDefaultFont();
    font.setPixelSize(10);
    font.setWeight(QFont::Normal);
    painter.setFont(font);
    painter.setPen(ui_kit::themeColor(ThemeColorToken::kTextInversePrimary));
    painter.drawText(rect(), Qt::AlignCenter, text_);
}

HomePageTitle::HomePageTitle(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("HomePageTitle"));
    logo_ = new ui_kit::BrandLogo(24, 13, this);
    logo_->setObjectName(QStringLiteral("logoLabel"));
    logo_->setGeometry(16, 0, logo_->naturalWidth(), 48);
    upgrade_ = titleButton(this, "upgradeBtn", QStringLiteral("upgrade"), {624, 0, 48, 48}, ui_text::kUpgrade);
    messageCenter_ =
        titleButton(this, "messageCenterBtn", QStringLiteral("message_center"), {672, 0, 48, 48}, ui_text::kMessages);
    account_ = titleButton(this, "headClickLabel", QStringLiteral("header"), {720, 0, 48, 48}, ui_text::kAccount);
    help_ = titleButton(this, "helpBtn", QStringLiteral("help"), {768, 0, 48, 48}, ui_text::kMore2);
    auto* split = new QWidget(this);
    split->setObjectName(QStringLiteral("splitLabel"));
    split->setGeometry(820, 14, 1, 20);
    split->setStyleSheet(QStringLiteral("background-color: @ThemeColor(kFillBlackAlpha23);"));
    minimize_ = titleButton(this, "minBtn", QStringLiteral("min"), {824, 0, 48, 48}, ui_text::kMinimize);
    close_ = titleButton(this, "closeBtn", QStringLiteral("close"), {872, 0, 48, 48}, ui_text::kClose);
    badge_ = new NumberLabel(this);
    badge_->move(697, 14);
    badge_->hide();
    upgrade_->setVisible(false);
    upgrade_->setFocusPolicy(Qt::NoFocus);

    connect(upgrade_, &ui_kit::SvgPushButton::btnClicked, this, &HomePageTitle::onUpgradeClicked);
    connect(account_, &ui_kit::SvgPushButton::btnClicked, this, &HomePageTitle::onAccountClicked);
    connect(help_, &ui_kit::SvgPushButton::btnClicked, this, &HomePageTitle::onHelpClicked, Qt::QueuedConnection);
    connect(messageCenter_, &ui_kit::SvgPushButton::btnClicked, this, &HomePageTitle::openMessageCenter);
    connect(minimize_, &ui_kit::SvgPushButton::btnClicked, this, [this] {
        Q_EMIT minimizeRequested();
        if (QWidget* top = window(); top && top != this) top->showMinimized();
    });
    connect(close_, &ui_kit::SvgPushButton::btnClicked, this, &HomePageTitle::closeRequested, Qt::QueuedConnection);
}

HomePageTitle::~HomePageTitle() {
    if (presenter_) presenter_->detachView();
}

void HomePageTitle::setPresenter(std::unique_ptr<client_core::title_bar::HomeTitleBarPresenter> presenter) {
    if (!presenter || presenter_) return;
    presenter_ = std::move(presenter);
    presenter_->attachView(this);
    presenter_->refreshUpgradeButton();
}

QWidget* HomePageTitle::logoWidget() const { return logo_; }

void HomePageTitle::setUnreadMessageCount(int count) { badge_->setCount(count); }

void HomePageTitle::setUpgradeButton(client_core::title_bar::HomeUpgradeButtonState state) {
    upgrade_->setVisible(state.visible);
    upgrade_->setToolTipText(state.visible
                                 ? ui_text::kUpgrade + QLatin1Char(' ') + QString::fromStdString(state.version)
                                 : ui_text::kUpgrade);
}

void HomePageTitle::onUpgradeReady(const QString& version) {
    if (presenter_) presenter_->onUpgradeReady(version.toStdString());
}

void HomePageTitle::onManualUpdateFound(const QString& version) {
    if (presenter_) presenter_->onManualUpdateFound(version.toStdString());
}

void HomePageTitle::hideUpgradeButton() {
    if (presenter_) presenter_->onUpgradeHidden();
}

void HomePageTitle::onUpgradeClicked() {
    if (!presenter_) return;
    const auto action = presenter_->onUpgradeButtonClicked();
    if (action.kind == HomeTitleBarActionKind::ManualUpdate) {
        Q_EMIT sendManualUpdateClicked(QString::fromStdString(action.version));
    } else if (action.kind == HomeTitleBarActionKind::InstallUpgrade) {
        Q_EMIT sendUpgradeAppClicked(QString::fromStdString(action.clickSource),
                                     QString::fromStdString(action.version));
    }
}

void HomePageTitle::openMessageCenter() {
    if (!presenter_) return;
    const bool signInFirst = presenter_->messageCenterRequiresLogin();
    ORVO_LOG_INFO("Client.Home") << "message center entry requested, action=" << (signInFirst ? 1 : 0);
    if (!signInFirst) {
        Q_EMIT messageCenterOpenRequested();
        return;
    }
    UserLoginMessageOptions options;
    options.title = ui_text::kSignInToViewNotifications;
    options.content = ui_text::kStayUpdatedOnNewFeaturesAndOffers;
    options.confirmText = ui_text::kLogIn;
    options.onConfirm = [self = QPointer<HomePageTitle>(this)] {
        if (self) self->openMessageCenter();
    };
    showUserLoginMessageBox(options);
}

void HomePageTitle::onAccountClicked() {
    if (presenter_ && presenter_->onAccountClicked().kind == HomeTitleBarActionKind::ShowAccount) {
        Q_EMIT sendUserInfoClicked(globalRectOf(account_));
    }
}

void HomePageTitle::onHelpClicked() {
    if (presenter_ && presenter_->onHelpClicked().kind == HomeTitleBarActionKind::ShowHelpMenu) {
        Q_EMIT helpMenuRequested(globalRectOf(help_));
    }
}

QRect HomePageTitle::globalRectOf(QWidget* widget) const {
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

void HomePageTitle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), ui_kit::themeColor(ThemeColorToken::kBorderGray240));
}

}  // namespace client_ui::home
