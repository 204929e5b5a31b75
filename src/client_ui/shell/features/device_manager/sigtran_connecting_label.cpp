#include "client_ui/shell/features/device_manager/sigtran_connecting_label.h"

#include <QLabel>
#include <QPainter>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/uikit/buttons/spin_icon_widget.h"
#include "client_ui/uikit/theme/theme_color.h"

namespace client_ui::device_manager {

using client::theme::ThemeColorToken;

SigtranConnectingLabel::SigtranConnectingLabel(const QSize& size, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("SigtranConnectingLabel"));
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(size);
    spinner_ = new ui_kit::SpinIconWidget(QSize(20, 20), this);
    spinner_->setObjectName(QStringLiteral("loadingIcon"));
    spinner_->move(12, 2);
    spinner_->setImageName(QStringLiteral("device/devicelist/offline_loading"));
    text_ = new QLabel(this);
    text_->setObjectName(QStringLiteral("textLabel"));
    text_->setTextFormat(Qt::PlainText);
    text_->setGeometry(36, 4, std::max(0, size.width() - 36), 16);
    QFont font = text_->font();
    font.setPixelSize(12);
    font.setWeight(QFont::Normal);
    text_->setFont(font);
    QPalette palette = text_->palette();
    palette.setColor(QPalette::WindowText, ui_kit::themeColor(ThemeColorToken::kTextInversePrimary));
    text_->setPalette(palette);
    text_->setText(ui_text::kConnecting);
    spinner_->setSpinning(true);
}

void SigtranConnectingLabel::showSpinning() {
    spinner_->setSpinning(true);
    show();
}

void SigtranConnectingLabel::hideSpinning() {
    spinner_->setSpinning(false);
    hide();
}

bool SigtranConnectingLabel::isSpinning() const { return spinner_->isRunning(); }

void SigtranConnectingLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(ui_kit::themeColor(ThemeColorToken::kBorderWhiteAlpha179));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
}

}  // namespace client_ui::device_manager
