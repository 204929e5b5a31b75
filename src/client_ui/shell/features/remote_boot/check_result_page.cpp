#include "client_ui/shell/features/remote_boot/check_result_page.h"

#include <QPainter>
#include <QPropertyAnimation>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/remote_boot/remote_boot_resources.h"
#include "client_ui/uikit/buttons/spin_icon_widget.h"
#include "client_ui/uikit/buttons/svg_label.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/labels/html_label.h"
#include "client_ui/uikit/labels/png_label.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/theme/text_style.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "client_ui/uikit/utils/image_render.h"

namespace client_ui::remote_boot {
namespace {

using namespace client::theme;

constexpr int kTextWidth = 320;

QString paragraph(const QString& style, const QString& text) {
    return QStringLiteral("<p style='%1'>%2</p>").arg(style, text);
}

}  // namespace

CheckResultPage::CheckResultPage(QWidget* parent) : QWidget(parent) {
    ensureRemoteBootResources();
    if (objectName().isEmpty()) setObjectName(QStringLiteral("CheckResultPageClass"));
    setFixedSize(640, 392);
    title_ = new ui_kit::ThemedLabel(this);
    title_->setObjectName(QStringLiteral("titleLabel"));
    title_->setGeometry(40, 72, kTextWidth, 30);
    title_->setFixedWidth(kTextWidth);
    title_->setTextPixelSize(24);
    title_->setFontWeight(700);
    title_->setWordWrap(true);
    title_->setTextFormat(Qt::RichText);
    content_ = new ui_kit::HtmlLabel(this);
    content_->setObjectName(QStringLiteral("contentLabel"));
    content_->setGeometry(40, 118, kTextWidth, 22);
    content_->setFixedWidth(kTextWidth);
    content_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    content_->setWordWrap(true);
    content_->setTextFormat(Qt::RichText);
    qrFrame_ = new QWidget(this);
    qrFrame_->setObjectName(QStringLiteral("qrCodeWidget"));
    qrFrame_->setGeometry(400, 72, 200, 200);
    qrFrame_->setAttribute(Qt::WA_StyledBackground);
    qrFrame_->setStyleSheet(ui_kit::resolveThemeColorTokens(
        QStringLiteral("#qrCodeWidget{border:1px solid @ThemeColor(kBorderBlackAlpha24);border-radius:6px;}")));
    qrCode_ = new ui_kit::MediaLabel(qrFrame_);
    qrCode_->setObjectName(QStringLiteral("qrCodeLabl"));
    qrCode_->setGeometry(4, 4, 192, 192);
    qrCode_->setStyleSheet(ui_kit::resolveThemeColorTokens(QStringLiteral("background:@ThemeColor(kFillSolidWhite);")));
    loading_ = new ui_kit::SpinIconWidget(qrFrame_);
    loading_->setObjectName(QStringLiteral("loadingIcon"));
    loading_->setGeometry(88, 88, 24, 24);
    loading_->setIconSize(QSize(24, 24));
    // An SVG picture: setImage would look for a PNG of that name.
    loading_->setImageName(QStringLiteral("remote_boot/qrcode_loading"));
    loading_->setSpinning(true);
    errorIcon_ = new ui_kit::SvgLabel(qrFrame_);
    errorIcon_->setObjectName(QStringLiteral("errorIcon"));
    errorIcon_->setGeometry(84, 50, 32, 32);
    errorIcon_->setSvg(QStringLiteral("remote_boot/check_failed"));
    errorLabel_ = new ui_kit::ThemedLabel(qrFrame_);
    errorLabel_->setObjectName(QStringLiteral("errorLabel"));
    errorLabel_->setGeometry(0, 86, 200, 20);
    errorLabel_->setTextColor(kTextBlackAlpha154);
    errorLabel_->setAlignment(Qt::AlignCenter);
    errorLabel_->setText(ui_text::kFailedToLoadQRCode);
    retry_ = new ui_kit::TransparentTextButton(qrFrame_);
    retry_->setObjectName(QStringLiteral("errorRetryBtn"));
    retry_->setGeometry(50, 120, 100, 20);
    retry_->setButtonType(ui_kit::TransparentTextButton::kLinkButton);
    retry_->setTextPixelSize(12);
    retry_->setCursor(Qt::PointingHandCursor);
    retry_->setFocusPolicy(Qt::NoFocus);
    retry_->setContextMenuPolicy(Qt::NoContextMenu);
    retry_->setFlat(true);
    retry_->setText(ui_text::kClickToRetry);
    loading_->raise();
    errorIcon_->hide();
    errorLabel_->hide();
    retry_->hide();
    expiry_.setSingleShot(true);
    connect(&expiry_, &QTimer::timeout, this, [this] { Q_EMIT sigQrCodeExpired(); });
    connect(retry_, &QPushButton::clicked, this, [this] { Q_EMIT sigRetryRequested(); });
}

void CheckResultPage::setContent(const QString& account) {
    QString instructions = ui_text::kScanTheQRCodeWithTheSame;
    // The account is outside text inside rich text: shown, never read as markup.
    if (instructions.contains(QLatin1String("%1"))) instructions = instructions.arg(account.toHtmlEscaped());
    const int oldTitleHeight = title_->height();
    title_->setText(paragraph(ui_kit::buildTextStyle(kTextBlackAlpha230, 24, 33, 700, QStringLiteral("width:100%")),
                              ui_text::kCompleteVerification));
    title_->adjustSize();
    content_->move(content_->x(), content_->y() + title_->height() - oldTitleHeight);
    content_->setText(
        paragraph(ui_kit::buildTextStyle(kTextBlackAlpha230, 14, 22, 0, QStringLiteral("width:100%")), instructions));
    content_->adjustSize();
}

void CheckResultPage::slideIn() {
    move(0, 100);
    show();
    auto* animation = new QPropertyAnimation(this, "pos", this);
    animation->setDuration(180);
    animation->setStartValue(QPoint(0, 100));
    animation->setEndValue(QPoint(0, 0));
    animation->setEasingCurve(QEasingCurve::Linear);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void CheckResultPage::showQrCodeLoading() {
    expiry_.stop();
    errorIcon_->hide();
    errorLabel_->hide();
    retry_->hide();
    qrCode_->hide();
    loading_->show();
    loading_->setSpinning(true);
}

void CheckResultPage::showQrCode(const QString& link) {
    QImage image = ui_kit::makeQrImage(link, 4);
    if (image.isNull()) {
        // A link too long for any code: offer a retry instead of a blank square.
        showQrCodeError(false);
        return;
    }
    loading_->setSpinning(false);
    loading_->hide();
    errorIcon_->hide();
    errorLabel_->hide();
    retry_->hide();
    qrCode_->show();
    const qreal ratio = devicePixelRatioF();
    const int logoSide = static_cast<int>(60 * ratio);
    const QImage logo = QImage(QStringLiteral(":/settings/qrcode_logo.png"))
                            .scaled(logoSide, logoSide, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const int side = static_cast<int>(qrCode_->width() * ratio);
    image = image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (!logo.isNull()) {
        QPainter painter(&image);
        painter.drawImage((image.width() - logo.width()) / 2, (image.height() - logo.height()) / 2, logo);
    }
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(ratio);
    qrCode_->setPixmap(pixmap);
    // One expiry for the code on screen: a newer code restarts it, so an
    // older code's time can no longer mark the newer one as expired.
    expiry_.start(qrLifetimeMs_);
}

void CheckResultPage::showQrCodeError(bool expired) {
    expiry_.stop();
    errorLabel_->setText(expired ? ui_text::kTheQRCodeIsDead : ui_text::kFailedToLoadQRCode);
    loading_->setSpinning(false);
    loading_->hide();
    errorIcon_->show();
    errorLabel_->show();
    retry_->show();
    qrCode_->hide();
}

}  // namespace client_ui::remote_boot
