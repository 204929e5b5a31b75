#include "client_ui/shell/features/all_device/user_help/user_help_guide.h"

#include <QCursor>
#include <QDesktopServices>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QSequentialAnimationGroup>
#include <QUrl>

#include <algorithm>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/all_device/guest_guide/guest_guide_page.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include <QHBoxLayout>
#include <QLabel>
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "client_ui/uikit/utils/image_render.h"
#include "client_ui/uikit/utils/text_metrics.h"

namespace client_ui::all_device {
namespace {

namespace uh = client_core::all_device::user_help;
const QRect kCard(64, 32, 640, 440);
// The design's tab; a title that needs more keeps this much room on each side
// (English).
constexpr int kDesignTabWidth = 260;
constexpr int kTabTitlePadding = 12;
constexpr const char* kVisibleItem = "visible_item_property";

QWidget* stepCard(const char* name, int y, const char* number, QWidget* parent) {
    auto* widget = new QWidget(parent);
    widget->setObjectName(QLatin1String(name));
    widget->setAttribute(Qt::WA_StyledBackground);
    widget->setGeometry(60, y, 336, 68);
    widget->setStyleSheet(QStringLiteral("QWidget#%1 { border-radius: 6px; background: qlineargradient(x1:0, y1:0, "
                                         "x2:1, y2:0, stop:0 %2, stop:1 %3); }")
                              .arg(QLatin1String(name), ui_kit::themeColorCss(client::theme::kBorderPaleBlue),
                                   ui_kit::themeColorCss(client::theme::kFillPaleBlueAlpha0)));
    auto* digit = new ui_kit::ThemedLabel(widget);
    digit->setObjectName(QStringLiteral("numberLabel_%1").arg(QLatin1String(number)));
    digit->setGeometry(16, 16, 30, 36);
    digit->setAlignment(Qt::AlignCenter);
    ui_kit::applyLabelTextStyle(digit, client::theme::kTextBrandAlpha204, 28, 700);
    digit->setText(QLatin1String(number));
    return widget;
}

ui_kit::ThemedLabel* stepText(QWidget* card, const char* name, const QRect& geometry, bool wrap) {
    auto* label = new ui_kit::ThemedLabel(card);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(geometry);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setWordWrap(wrap);
    label->setTextFormat(Qt::PlainText);
    ui_kit::applyLabelTextStyle(label, client::theme::kTextBlackAlpha230, 14, 400);
    return label;
}

// The code a phone scans to download the client.
QPixmap downloadCode(int side) {
    const QImage image = ui_kit::makeQrImage(QString::fromLatin1(uh::kProductHomepage), 4);
    return image.isNull() ? QPixmap() : QPixmap::fromImage(image.scaled(side, side, Qt::KeepAspectRatio));
}

QString hostOf(const QString& url) { return QUrl(url).host(); }

}  // namespace

MobileUserHelp::MobileUserHelp(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("MobileUserHelpClass"));
    resize(640, 250);
    auto* first = stepCard("textWidget_1", 38, "1", this);
    stepText(first, "textLabel_1", QRect(60, 10, 240, 48), true)->setText(ui_text::kScanTheQRCodeOnTheRight);
    auto* second = stepCard("textWidget_2", 118, "2", this);
    login_ = stepText(second, "textLabel_2", QRect(60, 10, 240, 48), true);
    auto* frame = new QWidget(this);
    frame->setObjectName(QStringLiteral("qrCodeWidget"));
    frame->setAttribute(Qt::WA_StyledBackground);
    frame->setGeometry(432, 38, 148, 148);
    frame->setStyleSheet(QStringLiteral("QWidget#qrCodeWidget { border: 1px solid %1; border-radius: 6px; }")
                             .arg(ui_kit::themeColorCss(client::theme::kBorderBlackAlpha24)));
    auto* code = new QLabel(frame);
    code->setObjectName(QStringLiteral("qrCodeLabl"));
    code->setGeometry(4, 4, 140, 140);
    code->setAlignment(Qt::AlignCenter);
    code->setPixmap(downloadCode(132));
    opacity_ = new QGraphicsOpacityEffect(this);
    opacity_->setOpacity(1.0);
    setGraphicsEffect(opacity_);
    setObjectName(QStringLiteral("MobileUserHelp"));
}

void MobileUserHelp::setUserHelp(const UserHelpInfo& info) {
    login_->setText(ui_text::kLogInWithTheCurrentPhoneNumber.arg(QString::fromStdString(info.loginName)));
}

QString MobileUserHelp::loginLine() const { return login_->text(); }

PCUserHelp::PCUserHelp(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("PCUserHelpClass"));
    resize(640, 250);
    auto* first = stepCard("textWidget_1", 38, "1", this);
    intro_ = stepText(first, "textLabel_1", QRect(60, 14, 240, 20), true);
    intro_->setText(ui_text::kUseAnotherComputerToAccessTheOfficial);
    homepage_ = new ui_kit::TransparentTextButton(first);
    homepage_->setObjectName(QStringLiteral("homepageBtn"));
    homepage_->setGeometry(58, 34, 96, 20);
    homepage_->setButtonType(ui_kit::TransparentTextButton::kLinkButton);
    homepage_->setFlat(true);
    homepage_->setCursor(Qt::PointingHandCursor);
    homepage_->setFocusPolicy(Qt::NoFocus);
    homepage_->setContextMenuPolicy(Qt::NoContextMenu);
    homepage_->setText(hostOf(QString::fromLatin1(uh::kProductHomepage)));
    homepage_->setWhatsThis(QString::fromLatin1(uh::kProductHomepage));
    download_ = stepText(first, "textLabel_1_2", QRect(156, 34, 151, 20), false);
    download_->setText(ui_text::kDownloadAndInstallTheClient);
    auto* second = stepCard("textWidget_2", 118, "2", this);
    secondStep_ = second;
    login_ = stepText(second, "textLabel_2", QRect(60, 10, 240, 48), true);
    connect(homepage_, &QPushButton::clicked, this, &PCUserHelp::sigHomepageClicked);
    first->raise();
    second->raise();
    opacity_ = new QGraphicsOpacityEffect(this);
    opacity_->setOpacity(1.0);
    setGraphicsEffect(opacity_);
    setObjectName(QStringLiteral("PCUserHelp"));
}

void PCUserHelp::setUserHelp(const UserHelpInfo& info) {
    login_->setText(ui_text::kLogInWithTheCurrentPhoneNumber.arg(QString::fromStdString(info.loginName)));
    if (info.internationalEdition) {
        homepage_->setTextPixelSize(12);
        QFont font = homepage_->font();
        font.setPixelSize(12);
        font.setWeight(QFont::Normal);
        homepage_->setGeometry(60, homepage_->y(), ui_kit::textWidth(font, homepage_->text()) + 4, 20);
        download_->move(homepage_->x() + homepage_->width() + 4, download_->y());
    }
    fitLongTexts();
}

// The design's places hold the Chinese texts. Longer ones (the English
// edition's) flow: the link grows to its text, the introduction takes the
// lines it needs with the link below it, the download text goes below the
// link when it does not fit beside it, and the first step's card grows,
// the second moving down with it.
void PCUserHelp::fitLongTexts() {
    constexpr int kCardPadding = 8;
    constexpr int kDesignGap = 2;
    QWidget* card = homepage_->parentWidget();
    for (QWidget* widget : {static_cast<QWidget*>(intro_), static_cast<QWidget*>(homepage_),
                            static_cast<QWidget*>(download_)})
        widget->ensurePolished();
    homepage_->resize(std::max(homepage_->width(), homepage_->sizeHint().width()), homepage_->height());
    // A text on one line keeps the design's place: the font's line may be a
    // little taller than the design's label, yet the line shows whole.
    const int introHeight = intro_->heightForWidth(intro_->width());
    if (intro_->sizeHint().width() > intro_->width() && introHeight > intro_->height()) {
        intro_->setGeometry(intro_->x(), kCardPadding, intro_->width(), introHeight);
        homepage_->move(homepage_->x(), intro_->geometry().bottom() + 1);
    }
    const int downloadWidth = std::max(download_->width(), download_->sizeHint().width());
    QPoint at(std::max(download_->x(), homepage_->geometry().right() + 1 + kDesignGap), homepage_->y());
    if (at.x() + downloadWidth > card->width() - kCardPadding)
        at = QPoint(intro_->x(), homepage_->geometry().bottom() + 1);
    download_->setGeometry(QRect(at, QSize(downloadWidth, download_->height())));
    const int grow = download_->geometry().bottom() + 1 + kCardPadding - card->height();
    if (grow <= 0) return;
    card->resize(card->width(), card->height() + grow);
    secondStep_->move(secondStep_->x(), secondStep_->y() + grow);
}

QString PCUserHelp::loginLine() const { return login_->text(); }

UserHelpTitleWidget::UserHelpTitleWidget(QWidget* parent) : QWidget(parent) {
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const QString titles[2] = {ui_text::kUseAnotherMobilePhoneToRemote, ui_text::kUseAnotherComputerToRemote};
    for (int i = 0; i < 2; ++i) {
        auto* label = new ui_kit::ThemedLabel(this);
        label->setAlignment(Qt::AlignCenter);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        ui_kit::applyLabelTextStyle(label, client::theme::kTextDeepPrimary, 16, 400);
        label->setText(titles[i]);
        label->ensurePolished();
        tabWidths_[i] = std::max(kDesignTabWidth, label->sizeHint().width() + 2 * kTabTitlePadding);
        label->setFixedWidth(tabWidths_[i]);
        layout->addWidget(label);
    }
    setFixedSize(tabWidths_[0] + tabWidths_[1], 40);
    check_ = ui_kit::renderSvgPixmapForWidget(QStringLiteral(":/device/alldevice/checked_item.svg"), QSize(8, 3), this);
    setCursor(Qt::PointingHandCursor);
}

void UserHelpTitleWidget::setPositionRatio(double ratio) {
    positionRatio_ = ratio;
    update();
}

bool UserHelpTitleWidget::isCursorOnOtherTab(const QPoint& local) const {
    const QRect other = index_ == 0 ? QRect(tabWidths_[0], 1, tabWidths_[1], 38) : QRect(0, 1, tabWidths_[0], 38);
    return other.contains(local);
}

bool UserHelpTitleWidget::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) mouseState_ = 2;
            break;
        case QEvent::MouseButtonRelease: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton || switching_ || !isCursorOnOtherTab(mouse->pos())) break;
            mouseState_ = 1;
            switching_ = true;
            auto* slide = new QPropertyAnimation(this, "positionRatio", this);
            slide->setDuration(200);
            slide->setEasingCurve(QEasingCurve::Linear);
            slide->setStartValue(index_ == 0 ? 0.0 : 1.0);
            slide->setEndValue(index_ == 0 ? 1.0 : 0.0);
            slide->start(QAbstractAnimation::DeleteWhenStopped);
            index_ = 1 - index_;
            Q_EMIT sigChangePage(index_);
            break;
        }
        case QEvent::Enter:
            mouseState_ = 1;
            break;
        case QEvent::Leave:
            mouseState_ = 0;
            break;
        default:
            break;
    }
    return QWidget::event(event);
}

void UserHelpTitleWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(ui_kit::themeColor(client::theme::kBorderGray216));
    painter.setBrush(ui_kit::themeColor(client::theme::kBorderGray237));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    // The highlight slides from the left tab to the right one, taking the
    // width of the tab it moves to (both 259 in the design).
    const double x = positionRatio_ * (tabWidths_[0] - 1) + 1;
    const double highlight = tabWidths_[0] - 1 + positionRatio_ * (tabWidths_[1] - tabWidths_[0]);
    painter.setPen(ui_kit::themeColor(client::theme::kBorderGray217));
    painter.setBrush(ui_kit::themeColor(client::theme::kBorderWhite));
    painter.drawRoundedRect(QRectF(x, 1, highlight, 38), 4, 4);
    if (!check_.isNull())
        painter.drawPixmap(QRect(static_cast<int>(x) + static_cast<int>(highlight + 1) / 2 - 4, 32, 8, 3), check_);
}

UserHelpGuide::UserHelpGuide(std::string loginName) : ui_kit::MessageContentWidget(nullptr) {
    setFixedSize(768, 568);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    auto* title = new ui_kit::ThemedLabel(this);
    title->setGeometry(64, 92, 640, 30);
    title->setAlignment(Qt::AlignCenter);
    ui_kit::applyLabelTextStyle(title, client::theme::kTextBlackAlpha230, 24, 700);
    title->setText(ui_text::kAddYourDevice);
    tabs_ = new UserHelpTitleWidget(this);
    tabs_->move(kCard.left() + (kCard.width() - tabs_->width()) / 2, 156);
    mobile_ = new MobileUserHelp(this);
    mobile_->setGeometry(64, 206, 640, 250);
    pc_ = new PCUserHelp(this);
    pc_->setGeometry(64, 206, 640, 250);
    pc_->hide();
    auto* close = new ui_kit::SvgPushButton(this);
    close->setObjectName(QStringLiteral("closeBtn"));
    close->setGeometry(666, 38, 32, 32);
    close->setIconPrefix(QStringLiteral("device/devicelist/add_dev_close"), true);
    connect(pc_, &PCUserHelp::sigHomepageClicked, this, &UserHelpGuide::onHomepageClicked);
    connect(tabs_, &UserHelpTitleWidget::sigChangePage, this, &UserHelpGuide::onSwitchPage);
    connect(close, &ui_kit::SvgPushButton::btnClicked, this, &UserHelpGuide::sigCloseWindow);
    presenter_ = std::make_unique<uh::UserHelpGuidePresenter>(this, std::move(loginName));
    presenter_->start();
}

QRect UserHelpGuide::dragArea() const { return QRect(64, 32, 640, 32); }

QPoint UserHelpGuide::centeredPositionIn(int width, int height) const {
    return QPoint((width - 640) / 2 - 64, (height - 440) / 2 - 32);
}

void UserHelpGuide::showLoginHint(const UserHelpInfo& info) {
    mobile_->setUserHelp(info);
    pc_->setUserHelp(info);
}

void UserHelpGuide::openHomepage(const std::string& url) {
    QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
}

void UserHelpGuide::onSwitchPage(int index) {
    targetIndex_ = index;
    QWidget* leaving = index == 1 ? static_cast<QWidget*>(mobile_) : pc_;
    QWidget* entering = index == 1 ? static_cast<QWidget*>(pc_) : mobile_;
    auto* group = new QSequentialAnimationGroup(this);
    connect(group, &QSequentialAnimationGroup::currentAnimationChanged, this, &UserHelpGuide::onAnimationChanged);
    connect(group, &QAbstractAnimation::finished, this, &UserHelpGuide::onAnimationFinished);
    auto* fadeOut = new QPropertyAnimation(leaving->graphicsEffect(), "opacity", group);
    fadeOut->setDuration(300);
    fadeOut->setStartValue(1.0);
    fadeOut->setEndValue(0.0);
    auto* fadeIn = new QPropertyAnimation(entering->graphicsEffect(), "opacity", group);
    fadeIn->setDuration(100);
    fadeIn->setStartValue(0.0);
    fadeIn->setEndValue(1.0);
    fadeIn->setProperty(kVisibleItem, 1);
    group->addAnimation(fadeOut);
    group->addAnimation(fadeIn);
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

void UserHelpGuide::onAnimationChanged(QAbstractAnimation* current) {
    auto* animation = qobject_cast<QPropertyAnimation*>(current);
    if (!animation || animation->property(kVisibleItem).toInt() != 1) return;
    QWidget* leaving = targetIndex_ == 1 ? static_cast<QWidget*>(mobile_) : pc_;
    QWidget* entering = targetIndex_ == 1 ? static_cast<QWidget*>(pc_) : mobile_;
    leaving->hide();
    entering->show();
    if (presenter_) presenter_->onGuidePageShown(targetIndex_ != 0 ? uh::UserHelpGuidePresenter::kComputerPage
                                                                   : uh::UserHelpGuidePresenter::kMobilePage);
    static_cast<QGraphicsOpacityEffect*>(leaving->graphicsEffect())->setOpacity(0.0);
}

void UserHelpGuide::onAnimationFinished() { tabs_->finishSwitch(); }

void UserHelpGuide::onHomepageClicked() {
    if (presenter_) presenter_->onHomepageClicked();
}

void UserHelpGuide::moveEvent(QMoveEvent* event) {
    Q_EMIT sigWindowMoved();
    ui_kit::MessageContentWidget::moveEvent(event);
}

void UserHelpGuide::paintEvent(QPaintEvent*) { paintGuideCard(this, kCard); }

}  // namespace client_ui::all_device
