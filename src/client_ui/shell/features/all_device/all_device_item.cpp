/*
 * Shows one device as a widget of its own and puts a group's records in order. The constructor
 * works out from the record whether the row is this machine and whether it can be opened, and the
 * second answer then governs the pointer shape, the hover fill, the arrow and the click. The row
 * opens nothing itself: it sends the device ID with a signal, one for the row and one for the info
 * button.
 */
#include "client_ui/shell/features/all_device/all_device_item.h"

#include <QCollator>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <algorithm>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/uikit/theme/theme_color.h"

namespace client_ui::all_device {
namespace {

using client::theme::ThemeColorToken;
using client_core::all_device::AllDeviceListItem;

// Built on first use and then shared, since a sort compares many pairs and setting up a collator
// for each would be slow. Numeric mode puts "PC 2" before "PC 10".
const QCollator& nameCollator() {
    static const QCollator collator = [] {
        QCollator c{QLocale(QLocale::Chinese)};
        c.setCaseSensitivity(Qt::CaseInsensitive);
        c.setNumericMode(true);
        return c;
    }();
    return collator;
}

}  // namespace

std::vector<AllDeviceListItem> sortedDevices(std::vector<AllDeviceListItem> records) {
    std::stable_sort(records.begin(), records.end(), [](const AllDeviceListItem& a, const AllDeviceListItem& b) {
        // When just one of the two is this machine, it comes first whatever its name. Names decide
        // only between records of the same kind, which keeps the order consistent for the sort.
        if (a.isCurrentDevice != b.isCurrentDevice) return a.isCurrentDevice;
        return nameCollator().compare(QString::fromStdWString(a.deviceName), QString::fromStdWString(b.deviceName)) < 0;
    });
    return records;
}

AllDeviceItem::AllDeviceItem(const AllDeviceListItem& record, QWidget* parent)
    : QWidget(parent),
      deviceId_(QString::fromStdString(record.deviceId)),
      local_(record.isCurrentDevice),
      clickable_(!record.isCurrentDevice && record.connectable) {
    setObjectName(QStringLiteral("AllDeviceItem"));
    setFixedSize(600, 56);
    setAttribute(Qt::WA_Hover);
    if (clickable_) setCursor(Qt::PointingHandCursor);
    name_ = new QLabel(this);
    name_->setObjectName(QStringLiteral("deviceNameLabel"));
    name_->setTextFormat(Qt::PlainText);
    name_->setGeometry(60, 12, 402, 32);
    // Lets presses on the name fall through to the row, so that a click on the text counts as a
    // click on the row.
    name_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The font has to be set before the name is shortened, because the cut is measured with the
    // label's own metrics.
    QFont font = name_->font();
    font.setPixelSize(14);
    name_->setFont(font);
    const QString name = QString::fromStdWString(record.deviceName);
    name_->setText(name_->fontMetrics().elidedText(name, Qt::ElideRight, name_->width()));
    // The label itself may hold a name cut with an ellipsis, so the whole one is kept beside it
    // for shownName().
    name_->setProperty("fullText", name);
    if (local_) {
        auto* tag = new QLabel(ui_text::kLocal, this);
        tag->setObjectName(QStringLiteral("localNoticeLabel"));
        tag->setGeometry(480, 20, 28, 16);
        tag->setAlignment(Qt::AlignCenter);
        tag->setAttribute(Qt::WA_TransparentForMouseEvents);
        tag->setStyleSheet(QStringLiteral("color:@ThemeColor(kTextBrand);font-size:11px;border-radius:4px;"
                                          "background:@ThemeColor(kFillPaleBlueAlpha128);"));
    }
    info_ = new QPushButton(QStringLiteral("\u22ef"), this);
    info_->setObjectName(QStringLiteral("infoBtn"));
    info_->setGeometry(514, 12, 32, 32);
    info_->setToolTip(ui_text::kComputerDetails);
    info_->setCursor(Qt::PointingHandCursor);
    connect(info_, &QPushButton::clicked, this, [this] { Q_EMIT infoClicked(deviceId_); });
}

QString AllDeviceItem::rowStyleSheet() {
    // One sheet on the list for every row: a sheet per row is parsed per row,
    // which made a long list slow to build.
    return QStringLiteral("QPushButton#infoBtn{border:none;border-radius:6px;font-size:16px;color:%1;"
                          "background:transparent;}QPushButton#infoBtn:hover{background:%2;}")
        .arg(ui_kit::themeColorCss(ThemeColorToken::kTextBlackAlpha153),
             ui_kit::themeColorCss(ThemeColorToken::kFillBlackAlpha8));
}

QString AllDeviceItem::shownName() const { return name_->property("fullText").toString(); }

void AllDeviceItem::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // Half a pixel in on each side, so that the one-pixel border falls on whole pixels and is not
    // cut off at the widget's edge.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.fillPath(path, ui_kit::themeColor(hovered_ && clickable_ ? ThemeColorToken::kFillBrandLight
                                                                       : ThemeColorToken::kFillSolidWhite));
    painter.setPen(ui_kit::themeColor(ThemeColorToken::kBorderBlackAlpha15));
    painter.drawPath(path);
    // Platform glyph and, for rows that open a page, the arrow.
    painter.setPen(QPen(ui_kit::themeColor(ThemeColorToken::kTextPrimary), 1.5));
    painter.drawRoundedRect(QRectF(20, 18, 24, 16), 2, 2);
    painter.drawLine(QPointF(27, 39), QPointF(37, 39));
    if (clickable_) {
        painter.setPen(QPen(ui_kit::themeColor(ThemeColorToken::kTextBlackAlpha115), 1.5));
        // Two strokes that meet in a tip at (576, 28), halfway down the row's height of 56.
        painter.drawLine(QPointF(571, 23), QPointF(576, 28));
        painter.drawLine(QPointF(576, 28), QPointF(571, 33));
    }
}

void AllDeviceItem::mouseReleaseEvent(QMouseEvent* event) {
    // Qt sends the release to the widget that took the press even when the pointer has left it, so
    // the position is checked: dragging off the row before letting go cancels the click.
    if (event->button() == Qt::LeftButton && clickable_ && rect().contains(event->pos())) Q_EMIT clicked(deviceId_);
}

// Noted for each row, including those that cannot be opened; paintEvent() leaves the latter unlit.
void AllDeviceItem::enterEvent(QEvent*) {
    hovered_ = true;
    update();
}

void AllDeviceItem::leaveEvent(QEvent*) {
    hovered_ = false;
    update();
}

}  // namespace client_ui::all_device
