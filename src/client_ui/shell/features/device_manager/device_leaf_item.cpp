#include "client_ui/shell/features/device_manager/device_leaf_item.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextDocument>
#include <QVBoxLayout>

#include "client_ui/uikit/theme/theme_color.h"

namespace client_ui::device_manager {
namespace {

using client::theme::ThemeColorToken;

constexpr int kRowHeight = 44;
constexpr int kDeviceRowHeight = 52;
constexpr int kIconLeft = 20;
constexpr int kIconSize = 20;

QLabel* plainLabel(QWidget* parent, int pixelSize, ThemeColorToken colour) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, ui_kit::themeColor(colour));
    label->setPalette(palette);
    return label;
}

}  // namespace

DeviceLeafItem::DeviceLeafItem(Kind kind, const QString& id, QWidget* parent) : QWidget(parent), kind_(kind), id_(id) {
    setObjectName(QStringLiteral("DeviceLeafItem"));
    setAttribute(Qt::WA_Hover);
    setFixedHeight(kind == Kind::Device ? kDeviceRowHeight : kRowHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kIconLeft + kIconSize + 10, 4, 12, 4);
    layout->setSpacing(0);
    title_ = plainLabel(this, 14, ThemeColorToken::kTextPrimary);
    state_ = plainLabel(this, 12, ThemeColorToken::kTextBlackAlpha115);
    state_->hide();
    layout->addStretch(1);
    layout->addWidget(title_);
    layout->addWidget(state_);
    layout->addStretch(1);
}

void DeviceLeafItem::setTitle(const QString& title) {
    // Long names are elided so the row keeps its width; the tooltip holds
    // the whole name (plain text as well).
    const int width = 240 - (kIconLeft + kIconSize + 10) - 12;
    title_->setText(title_->fontMetrics().elidedText(title, Qt::ElideRight, width));
    title_->setProperty("fullText", title);
    setToolTip(Qt::convertFromPlainText(title));
}

QString DeviceLeafItem::title() const { return title_->property("fullText").toString(); }

void DeviceLeafItem::setStateText(const QString& text) {
    state_->setText(text);
    state_->setVisible(!text.isEmpty());
}

void DeviceLeafItem::setOnline(bool online) {
    if (online_ == online) return;
    online_ = online;
    update();
}

void DeviceLeafItem::setSelected(bool selected) {
    if (selected_ == selected) return;
    selected_ = selected;
    update();
}

void DeviceLeafItem::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF band = QRectF(rect()).adjusted(8, 2, -8, -2);
    if (selected_ || hovered_) {
        QPainterPath path;
        path.addRoundedRect(band, 6, 6);
        painter.fillPath(path, ui_kit::themeColor(selected_ ? ThemeColorToken::kFillBrandLight
                                                            : ThemeColorToken::kFillBlackAlpha5));
    }
    if (selected_) {
        painter.fillRect(QRectF(8, band.top() + 10, 3, band.height() - 20), ui_kit::themeColor(ThemeColorToken::kFillBrand));
    }
    // The item's glyph: a small screen for devices, a grid for all devices,
    // a ring for the assistance entries and a gear-like ring for settings.
    const QRectF icon(kIconLeft, (height() - kIconSize) / 2.0, kIconSize, kIconSize);
    const QColor ink = ui_kit::themeColor(online_ ? ThemeColorToken::kTextPrimary : ThemeColorToken::kTextBlackAlpha102);
    painter.setPen(QPen(ink, 1.5));
    painter.setBrush(Qt::NoBrush);
    switch (kind_) {
        case Kind::Device:
            painter.drawRoundedRect(icon.adjusted(1, 3, -1, -6), 2, 2);
            painter.drawLine(QPointF(icon.center().x() - 4, icon.bottom() - 2),
                             QPointF(icon.center().x() + 4, icon.bottom() - 2));
            if (online_) {
                painter.setPen(Qt::NoPen);
                painter.setBrush(ui_kit::themeColor(ThemeColorToken::kFillBrand));
                painter.drawEllipse(QPointF(icon.right() - 1, icon.top() + 3), 3, 3);
            }
            break;
        case Kind::AllDevices:
            for (int i = 0; i < 4; ++i) {
                painter.drawRoundedRect(QRectF(icon.left() + 2 + (i % 2) * 9, icon.top() + 2 + (i / 2) * 9, 7, 7), 1, 1);
            }
            break;
        case Kind::RemoteAssistStart:
        case Kind::RemoteAssistFavorite:
            painter.drawEllipse(icon.adjusted(2, 2, -2, -2));
            painter.drawEllipse(icon.adjusted(7, 7, -7, -7));
            break;
        case Kind::Settings:
            painter.drawEllipse(icon.adjusted(3, 3, -3, -3));
            painter.drawEllipse(icon.adjusted(8, 8, -8, -8));
            break;
    }
}

void DeviceLeafItem::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) Q_EMIT clicked();
}

void DeviceLeafItem::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) Q_EMIT doubleClicked();
}

void DeviceLeafItem::enterEvent(QEvent*) {
    hovered_ = true;
    update();
}

void DeviceLeafItem::leaveEvent(QEvent*) {
    hovered_ = false;
    update();
}

}  // namespace client_ui::device_manager
