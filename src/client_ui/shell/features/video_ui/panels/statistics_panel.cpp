/*
 * Builds a popup of name and value rows once, then only rewrites the values as records arrive. The
 * column widths are measured before any row exists, because the panel's width, the labels and the
 * dividers all depend on them. updateStatistics formats a record into the labels kept from addRow
 * and picks the signal icon. Mode 1 leaves out the address, version and system rows and is painted
 * from a sliced image, with a plain rounded box when the image cannot be used.
 */
#include "client_ui/shell/features/video_ui/panels/statistics_panel.h"
#include "client_ui/shell/features/video_ui/video_ui_resources.h"

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/video_ui/panels/statistics_records.h"
#include "client_ui/shell/features/video_ui/panels/statistics_text.h"
#include "client_ui/uikit/buttons/svg_label.h"
#include "client_ui/uikit/labels/single_line_label.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "client_ui/uikit/theme/theme_font.h"
#include "client_ui/uikit/utils/screen_utils.h"
#include "platform/system_info.h"
#include "shared/business/business_state/business_data_paths.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QTextDocument>
#include <QVBoxLayout>

#include <memory>

namespace client_ui::video_ui {

using namespace client::theme;
using ui_kit::SingleLineOpticallyAlignedLabel;

namespace {

constexpr int kPanelWidth = 296;
constexpr int kSliceHeight = 16;
constexpr int kValueWidth = 164;
constexpr int kWidestValueColumn = 300;
// The panel's own margins and the rows' margins.
constexpr int kFrameWidth = 16 + 32;

QFont rowFont() {
    QFont font = ui_kit::legacyDefaultFont();
    font.setPixelSize(12);
    return font;
}

QWidget* separatorLine(QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setObjectName(QStringLiteral("segLine"));
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("#segLine{background-color:@ThemeColor(kFillBlackAlpha23);}"));
    return line;
}

// The width and height are fixed, so a later, longer value cannot move the layout. The height
// follows the font, plus 1 px. An empty text becomes one space, as in setValue.
SingleLineOpticallyAlignedLabel* rowLabel(QWidget* parent, const QString& text, ThemeColorToken color, int width) {
    auto* label = new SingleLineOpticallyAlignedLabel(parent);
    const QFont font = rowFont();
    label->setFont(font);
    label->setTextColor(color);
    label->setFontWeight(400);
    label->setFixedWidth(width);
    label->setFixedHeight(QFontMetrics(font).height() + 1);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setPlainText(text.isEmpty() ? QStringLiteral(" ") : text);
    return label;
}

// Accepts null, so updateStatistics need not ask which rows the mode has. The tooltip text is
// escaped because Qt tooltips detect rich text: an address holding markup would otherwise be
// rendered instead of shown. A value that fits clears the tooltip left by a longer one.
void setValue(SingleLineOpticallyAlignedLabel* label, const QString& text) {
    if (!label) return;
    // Addresses and the coding mode come from the session: shown as written.
    label->setPlainText(text.isEmpty() ? QStringLiteral(" ") : text);
    // A value past its column is cut; the whole text stays reachable.
    label->setToolTip(QFontMetrics(label->font()).horizontalAdvance(text) > label->width()
                          ? Qt::convertFromPlainText(text)
                          : QString());
}

// The name column holds the widest name: 90 px, or more where the names of
// the language in use need it (the fonts of Linux desktops run wider).
// Measured with a name label's own font, as its style gives it: the style's
// size wins over the font set on the label.
int nameColumnWidth() {
    std::unique_ptr<SingleLineOpticallyAlignedLabel> probe(rowLabel(nullptr, {}, kTextGray141, 90));
    // The style is applied only when a widget is polished, so the metrics must be read after this.
    // The probe has no parent and is deleted by its unique_ptr.
    probe->ensurePolished();
    const QFontMetrics metrics = probe->fontMetrics();
    int width = 90;
    for (const QString* name :
         {&ui_text::kFrameLatency, &ui_text::kFrameRate, &ui_text::kBandwidthUsage, &ui_text::kPacketLoss,
          &ui_text::kEncryption, &ui_text::kClientDeviceIP, &ui_text::kLocalDeviceIP, &ui_text::kClientVersion,
          &ui_text::kClientSystem, &ui_text::kCodec, &ui_text::kCodingMode, &ui_text::kCapture}) {
        // 16 px are added to each name: one of 70 px needs 86 and leaves the column at 90, one of
        // 100 px widens it to 116, and one of 150 px is held at 160 by the limit below.
        width = std::max(width, metrics.horizontalAdvance(*name) + 16);
    }
    return std::min(width, 160);
}

// The value column holds its fixed sentences and this machine's version and
// system whole: 164 px, or up to 300 where they need more. Measured with a
// value label's own font, as its style gives it.
int valueColumnWidth(int mode) {
    std::unique_ptr<SingleLineOpticallyAlignedLabel> probe(rowLabel(nullptr, {}, kTextDeepPrimary, kValueWidth));
    probe->ensurePolished();
    const QFontMetrics metrics = probe->fontMetrics();
    // Covers the encryption sentences for a relayed and a LAN connection and the four hardware and
    // software pairs, so those texts do not widen the column after the panel is built.
    QStringList texts{encryptionText("tcp", "relay"), encryptionText("tcp", "LAN")};
    for (const char* encoder : {"hardware", "software"}) {
        for (const char* decoder : {"hardware", "software"}) texts << codecText(encoder, decoder);
    }
    // Mode 1 has no version and system rows, so their texts must not widen its column.
    if (mode != 1) {
        texts << QString::fromStdString(shared::business_state::getAppVersion())
              << QString::fromStdString(platform::getOsVersionString());
    }
    int width = kValueWidth;
    // Each text gets 4 px to spare: 200 px gives a column of 204, and 320 px ends at the limit of
    // 300. Longer values are cut and get a tooltip from setValue.
    for (const QString& text : texts) width = std::max(width, metrics.horizontalAdvance(text) + 4);
    return std::min(width, kWidestValueColumn);
}

}  // namespace

StatisticsPanel::StatisticsPanel(QWidget* parent, int mode)
    : QWidget(parent), nameWidth_(nameColumnWidth()), valueWidth_(valueColumnWidth(mode)), mode_(mode) {
    registerVideoUiResources();
    // As a Qt::Popup the panel closes by itself on a click outside it; closeEvent then reports
    // that through windowClosed.
    setWindowFlags(windowFlags() | Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    // 296 wide, or wider where the names and values need more than their
    // 90 and 164 px.
    setFixedWidth(std::max(kPanelWidth, kFrameWidth + nameWidth_ + 10 + valueWidth_));

    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(8, mode_ == 1 ? 4 : 0, 8, 12);
    layout_->setSpacing(0);
    layout_->setAlignment(Qt::AlignTop);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 12, 16, 12);
    header->setSpacing(8);
    header->setAlignment(Qt::Alignment(0x85));
    signalIcon_ = new ui_kit::SvgLabel(this);
    signalIcon_->setFixedSize(24, 24);
    // The order is part of the contract with updateStatistics: index 0 is strong, 1 is middle and
    // 2 is bad.
    signalIcon_->setSvgList({"control/signal_big_strong", "control/signal_big_mid", "control/signal_big_bad"});
    title_ = new SingleLineOpticallyAlignedLabel(this);
    title_->setTextColor(kTextDeepPrimary);
    title_->setFixedHeight(24);
    QFont titleFont = ui_kit::legacyDefaultFont();
    titleFont.setPixelSize(13);
    titleFont.setWeight(QFont::Bold);
    title_->setFont(titleFont);
    title_->setText(ui_text::kNetworkLatency1Ms.arg(QStringLiteral("0")));
    header->addWidget(signalIcon_, 0, Qt::AlignVCenter);
    header->addWidget(title_, 0, Qt::AlignVCenter);
    layout_->addLayout(header);
    layout_->addWidget(separatorLine(this));
    layout_->addSpacing(12);

    frameDelay_ = addRow(ui_text::kFrameLatency, QStringLiteral("0 ms"));
    frameRate_ = addRow(ui_text::kFrameRate, {});
    bandwidth_ = addRow(ui_text::kBandwidthUsage, {});
    loss_ = addRow(ui_text::kPacketLoss, QStringLiteral("0%"));
    addDivider();
    encryption_ = addRow(ui_text::kEncryption, {});
    if (mode_ != 1) {
        peerAddress_ = addRow(ui_text::kClientDeviceIP, {});
        localAddress_ = addRow(ui_text::kLocalDeviceIP, {});
        // The version and system values are written once, so their labels are not kept for
        // updates.
        addRow(ui_text::kClientVersion, QString::fromStdString(shared::business_state::getAppVersion()));
        addRow(ui_text::kClientSystem, QString::fromStdString(platform::getOsVersionString()));
    }
    addDivider();
    codec_ = addRow(ui_text::kCodec, {});
    codingMode_ = addRow(ui_text::kCodingMode, {});
    capture_ = addRow(ui_text::kCapture, {});
    adjustSize();
    // The slices depend on the panel's height, so they are cut after adjustSize has settled it.
    prepareBackground();
}

// Returns the value label for later updates. Both labels get object names made from the displayed
// name, which is how valueOf finds a row, so row names have to be unique within the panel.
SingleLineOpticallyAlignedLabel* StatisticsPanel::addRow(const QString& name, const QString& value) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(16, 0, 16, 6);
    row->setSpacing(10);
    row->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Each label sits in a box of its own with a stretch below it, which keeps both at the top of
    // the row.
    auto column = [&](QWidget* label) {
        auto* box = new QVBoxLayout;
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(0);
        box->setAlignment(Qt::AlignTop);
        box->addWidget(label);
        box->addStretch();
        row->addLayout(box);
    };
    auto* nameLabel = rowLabel(this, name, kTextGray141, nameWidth_);
    nameLabel->setObjectName(QStringLiteral("name:") + name);
    auto* valueLabel = rowLabel(this, value, kTextDeepPrimary, valueWidth_);
    valueLabel->setObjectName(QStringLiteral("value:") + name);
    column(nameLabel);
    column(valueLabel);
    layout_->addLayout(row);
    return valueLabel;
}

void StatisticsPanel::addDivider() {
    layout_->addSpacing(4);
    auto* centred = new QHBoxLayout;
    centred->setAlignment(Qt::AlignHCenter);
    QWidget* line = separatorLine(this);
    // Reads width(), so the constructor must fix the panel's width before it adds a divider.
    // Centred, the line ends 16 px from each edge: 368 px on a panel 400 px wide.
    line->setFixedWidth(width() - 32);
    centred->addWidget(line);
    layout_->addLayout(centred);
    layout_->addSpacing(10);
}

// The name is the text on display, in the language in use. A row the mode leaves out, such as the
// addresses in mode 1, gives null.
SingleLineOpticallyAlignedLabel* StatisticsPanel::valueOf(const QString& name) const {
    return findChild<SingleLineOpticallyAlignedLabel*>(QStringLiteral("value:") + name);
}

QString StatisticsPanel::titleText() const { return title_->text(); }

void StatisticsPanel::updateStatistics(const StatisticsPanelData& data) {
    title_->setText(ui_text::kNetworkLatency1Ms.arg(wholeDelayText(data.networkDelay)));
    setValue(frameRate_, QString::number(data.frameRate) + QStringLiteral(" fps"));
    setValue(frameDelay_, preciseDelayText(data.frameDelay) + QStringLiteral(" ms"));
    setValue(bandwidth_, bitRateText(data.bitRate));
    setValue(loss_, lossPercentText(data.lossRate) + QLatin1Char('%'));
    setValue(encryption_, encryptionText(data.protocol, data.connectionType));
    setValue(peerAddress_, QString::fromStdString(data.peerAddress));
    setValue(localAddress_, QString::fromStdString(data.localAddress));
    setValue(codec_, codecText(data.encoderKind, data.decoderKind));
    setValue(codingMode_, QString::fromStdString(data.codingMode));
    setValue(capture_, captureText(data.captureMethod));
    // Any level other than 1 or 2 falls back to 0, the strong icon, so the index stays within the
    // three images.
    signalIndex_ = data.signalLevel == 2 ? 2 : (data.signalLevel == 1 ? 1 : 0);
    signalIcon_->showSvgAt(signalIndex_);
}

// The panel is told to close, not deleted, so its owner can show it again; the signal lets a
// listener such as the title bar follow.
void StatisticsPanel::closeEvent(QCloseEvent* event) {
    Q_EMIT windowClosed();
    event->accept();
}

void StatisticsPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    prepareBackground();
}

// Cuts the background into a top and a bottom slice of 16 px and one middle row stretched to fill
// the rest, so the corners keep their shape at any height. The middle is height() - 32, and 0 on a
// panel lower than that.
void StatisticsPanel::prepareBackground() {
    const int scale = ui_kit::assetScaleFactor(this, true);
    const QPixmap image(scale == 2 ? QStringLiteral(":/cloud_device/my_device_control_running_state_bg@2x.png")
                                   : QStringLiteral(":/cloud_device/my_device_control_running_state_bg.png"));
    middleHeight_ = std::max(0, height() - 2 * kSliceHeight);
    // The image must hold both slices and at least one row between them: 33 pixels at scale 1 and
    // 65 at scale 2. Otherwise the slices are left null, which paintEvent takes as the sign to
    // draw the plain box.
    if (image.isNull() || image.height() < 2 * kSliceHeight * scale + 1) {
        top_ = middle_ = bottom_ = QPixmap();
        return;
    }
    const int slice = kSliceHeight * scale;
    top_ = image.copy(0, 0, image.width(), slice);
    bottom_ = image.copy(0, image.height() - slice, image.width(), slice);
    // Scaled in device pixels: at scale 2 a panel 300 high has a middle of 268 and a strip of 536.
    // The minimum of 1 is there because scaling to height 0 would give a null pixmap.
    middle_ =
        image.copy(0, image.height() / 2, image.width(), 1).scaled(image.width(), std::max(1, scale * middleHeight_));
    for (QPixmap* pixmap : {&top_, &middle_, &bottom_}) pixmap->setDevicePixelRatio(scale);
}

void StatisticsPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    // Testing top_ is enough, since prepareBackground sets or clears the three slices together.
    if (mode_ == 1 && !top_.isNull()) {
        painter.drawPixmap(QRect(0, 0, width(), kSliceHeight), top_);
        painter.drawPixmap(QRect(0, kSliceHeight, width(), height() - 2 * kSliceHeight), middle_);
        painter.drawPixmap(QRect(0, height() - kSliceHeight, width(), kSliceHeight), bottom_);
        return;
    }
    painter.setPen(ui_kit::themeColor(kBorderBlackAlpha24));
    painter.setBrush(ui_kit::themeColor(kFillSolidWhite));
    // The half-pixel inset puts the 1 px border on pixel centres, so it stays sharp and is not cut
    // off at the widget's edge.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

}  // namespace client_ui::video_ui
