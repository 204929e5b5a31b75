#include "client_ui/shell/features/device_manager/device_leaf_item.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPauseAnimation>
#include <QPropertyAnimation>
#include <QSequentialAnimationGroup>
#include <QTextDocument>
#include <QVBoxLayout>
#include <utility>

#include "client_ui/uikit/theme/theme_color.h"
#include "client_ui/uikit/widgets/animation/animation_anchor_widget.h"

namespace client_ui::device_manager {
namespace {

using client::theme::ThemeColorToken;

constexpr int kRowHeight = 44;
constexpr int kDeviceRowHeight = 52;
constexpr int kIconLeft = 20;
constexpr int kIconSize = 20;
// The gear: wound back, a pause, one turn.
constexpr double kGearWindBack = -30;
constexpr int kGearWindBackMs = 80;
constexpr int kGearPauseMs = 50;
constexpr int kGearTurnMs = 300;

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
    title_ = plainLabel(this, 14, ThemeColorToken::kTextBlackAlpha230);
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
    setMouseStatus(mouseStatus_);
}

void DeviceLeafItem::setRotation(double degrees) {
    rotation_ = degrees;
    update();
}

QColor DeviceLeafItem::inkColour() const {
    const bool device = kind_ == Kind::Device || kind_ == Kind::AllDevices;
    if (device && mouseStatus_ == ui_kit::kMousePressed) return ui_kit::themeColor(ThemeColorToken::kTextBlackAlpha115);
    return ui_kit::themeColor(online_ ? ThemeColorToken::kTextBlackAlpha230 : ThemeColorToken::kTextBlackAlpha154);
}

void DeviceLeafItem::setMouseStatus(int status) {
    mouseStatus_ = status;
    QPalette palette = title_->palette();
    palette.setColor(QPalette::WindowText, inkColour());
    title_->setPalette(palette);
    update();
}

void DeviceLeafItem::startGear() {
    if (!gear_) {
        // Built once from the resting angle; each click replays it.
        gear_ = new QSequentialAnimationGroup(this);
        auto* windBack = new QPropertyAnimation(this, "rotation", gear_);
        windBack->setStartValue(rotation_);
        windBack->setEndValue(rotation_ + kGearWindBack);
        windBack->setDuration(kGearWindBackMs);
        gear_->addAnimation(windBack);
        gear_->addPause(kGearPauseMs);
        auto* turn = new QPropertyAnimation(this, "rotation", gear_);
        turn->setStartValue(rotation_);
        turn->setEndValue(rotation_ + 360);
        turn->setDuration(kGearTurnMs);
        gear_->addAnimation(turn);
    }
    if (gear_->state() != QAbstractAnimation::Running) gear_->start();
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
    ThemeColorToken background = ThemeColorToken::kFillTransparent;
    if (mouseStatus_ == ui_kit::kMousePressed) {
        background = ThemeColorToken::kFillBlackAlpha5;
    } else if (mouseStatus_ == ui_kit::kMouseHover) {
        background = ThemeColorToken::kFillBlackAlpha13;
    } else if (selected_) {
        background = ThemeColorToken::kFillBrandLight;
    }
    if (background != ThemeColorToken::kFillTransparent) {
        QPainterPath path;
        path.addRoundedRect(band, 6, 6);
        painter.fillPath(path, ui_kit::themeColor(background));
    }
    if (selected_) {
        painter.fillRect(QRectF(8, band.top() + 10, 3, band.height() - 20),
                         ui_kit::themeColor(ThemeColorToken::kFillBrand));
    }
    paintGlyph(painter, inkColour());
}

void DeviceLeafItem::paintGlyph(QPainter& painter, const QColor& ink) {
    // A small screen for devices, a grid for all devices, a ring for the
    // assistance entries and a gear for settings.
    const QRectF icon(kIconLeft, (height() - kIconSize) / 2.0, kIconSize, kIconSize);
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
                painter.drawRoundedRect(QRectF(icon.left() + 2 + (i % 2) * 9, icon.top() + 2 + (i / 2) * 9, 7, 7), 1,
                                        1);
            }
            break;
        case Kind::RemoteAssistStart:
        case Kind::RemoteAssistFavorite:
            painter.drawEllipse(icon.adjusted(2, 2, -2, -2));
            painter.drawEllipse(icon.adjusted(7, 7, -7, -7));
            break;
        case Kind::Settings: {
            painter.save();
            painter.translate(icon.center());
            painter.rotate(rotation_);
            for (int tooth = 0; tooth < 8; ++tooth) {
                painter.drawLine(QPointF(0, -6), QPointF(0, -8.5));
                painter.rotate(45);
            }
            painter.drawEllipse(QPointF(0, 0), 6, 6);
            painter.drawEllipse(QPointF(0, 0), 2.5, 2.5);
            painter.restore();
            break;
        }
    }
}

void DeviceLeafItem::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    doubleClicked_ = false;
    setMouseStatus(ui_kit::kMousePressed);
}

void DeviceLeafItem::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || mouseStatus_ != ui_kit::kMousePressed) return;
    const bool over = rect().contains(event->pos());
    setMouseStatus(over ? ui_kit::kMouseHover : ui_kit::kMouseNormal);
    // The release that ends a double click is no second click.
    const bool afterDoubleClick = std::exchange(doubleClicked_, false);
    if (!over || afterDoubleClick) return;
    if (kind_ == Kind::Settings) startGear();
    Q_EMIT clicked();
}

void DeviceLeafItem::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // The second press of a double click presses the row as well.
    setMouseStatus(ui_kit::kMousePressed);
    doubleClicked_ = true;
    Q_EMIT doubleClicked();
}

void DeviceLeafItem::enterEvent(QEvent*) { setMouseStatus(ui_kit::kMouseHover); }

void DeviceLeafItem::leaveEvent(QEvent*) { setMouseStatus(ui_kit::kMouseNormal); }

}  // namespace client_ui::device_manager
