/*
 * Centres a fixed-size block on a black cover and fills it in one of two arrangements, chosen once
 * in the constructor by whether a picture path was given. Both arrangements place their children
 * by absolute coordinates inside the block, and the outer stretches deal with resizing. The
 * helpers create the labels and the icon as children of the block, so Qt's parent ownership frees
 * them along with the card.
 */
#include "client_ui/shell/features/video_ui/mac_support/error_cover_card.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "client_ui/shell/features/video_ui/video_ui_resources.h"
#include "client_ui/uikit/buttons/svg_label.h"
#include "client_ui/uikit/labels/png_label.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "client_ui/uikit/utils/screen_utils.h"

namespace client_ui::video_ui {
namespace {

const QString kWarningIcon = QStringLiteral("multi_screen/mac_no_support_warning");

// Returns the label so that the caller can set its alignment, which differs between the two
// arrangements.
ui_kit::ThemedLabel* coverLabel(QWidget* parent, const QString& name, const QRect& geometry, int pixelSize,
                                const QString& text) {
    auto* label = new ui_kit::ThemedLabel(parent);
    label->setObjectName(name);
    label->setGeometry(geometry);
    ui_kit::applyLabelTextStyle(label, client::theme::kTextInversePrimary, pixelSize, 400);
    ui_kit::applyLabelBoxStyle(label, client::theme::kFillTransparent, client::theme::kBorderTransparent, 0);
    label->setText(text);
    return label;
}

ui_kit::SvgLabel* warningIcon(QWidget* block, const QRect& geometry) {
    auto* icon = new ui_kit::SvgLabel(block);
    icon->setObjectName(QStringLiteral("iconLabel"));
    icon->setGeometry(geometry);
    icon->setSvg(kWarningIcon, false, QMargins());
    return icon;
}

}  // namespace

// The picture is scaled here for the ratio found at construction; nothing in the card rescales it
// later.
ErrorCoverCard::ErrorCoverCard(QWidget* parent, const QString& title, const QString& content, const QString& picture)
    : QWidget(parent) {
    registerVideoUiResources();
    // The block stays in the middle whatever the cover's size.
    auto* vertical = new QVBoxLayout(this);
    vertical->setContentsMargins(11, 11, 11, 11);
    vertical->addStretch(1);
    auto* horizontal = new QHBoxLayout();
    horizontal->addStretch(1);
    auto* block = new QWidget(this);
    block->setObjectName(QStringLiteral("containerWidget"));
    block->setFixedSize(610, 240);
    horizontal->addWidget(block);
    horizontal->addStretch(1);
    vertical->addLayout(horizontal);
    vertical->addStretch(1);
    // This choice also decides whether pixmapLabel() returns a label, because only the picture
    // branch creates one.
    if (picture.isEmpty()) {
        buildCentred(block, title, content);
    } else {
        buildBesidePicture(block, title, content, picture);
    }
}

// The coordinates centre things by hand in the 610-wide block: the icon starts at (610 - 36) / 2 =
// 287, and the 600-wide texts leave 5 on either side. Wrapping is not turned on here, and the
// heights of 24 and 16 leave room for a single line at 18 and 12 pixels.
void ErrorCoverCard::buildCentred(QWidget* block, const QString& title, const QString& content) {
    warningIcon(block, QRect(287, 38, 36, 36));
    coverLabel(block, QStringLiteral("titleLabel"), QRect(5, 86, 600, 24), 18, title)->setAlignment(Qt::AlignCenter);
    coverLabel(block, QStringLiteral("contentLabel"), QRect(5, 120, 600, 16), 12, content)
        ->setAlignment(Qt::AlignCenter);
}

void ErrorCoverCard::buildBesidePicture(QWidget* block, const QString& title, const QString& content,
                                        const QString& picture) {
    // The English texts need two lines for the title and four for the
    // content: both wrap in the column left of the split line.
    warningIcon(block, QRect(0, 20, 36, 36));
    // Both labels are created inside the list, title first, and then given the same alignment and
    // wrapping.
    for (auto* label : {coverLabel(block, QStringLiteral("titleLabel"), QRect(0, 66, 330, 50), 18, title),
                        coverLabel(block, QStringLiteral("contentLabel"), QRect(0, 124, 330, 96), 12, content)}) {
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setWordWrap(true);
    }
    auto* split = new ui_kit::SvgLabel(block);
    split->setObjectName(QStringLiteral("splitLabel"));
    split->setGeometry(350, 0, 1, 240);
    split->setSvg(QStringLiteral("multi_screen/mac_no_support_spliter"), false, QMargins());
    pixmapLabel_ = new ui_kit::MediaLabel(block);
    pixmapLabel_->setObjectName(QStringLiteral("pixmapLabel"));
    // The columns add up to the block's width: text to 330, split line at 350, picture from 370 to
    // 610.
    pixmapLabel_->setGeometry(370, 7, 240, 225);
    const double ratio = ui_kit::devicePixelRatioOf(this, true);
    // Scales to device pixels and then tags the result with the ratio, so that it shows at 240x225
    // logical size without blur: ratio 2 gives 480x450 pixels. The aspect ratio is ignored, so a
    // picture of other proportions is stretched to fit.
    QPixmap scaled =
        QPixmap(picture).scaled(int(240 * ratio), int(225 * ratio), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(ratio);
    pixmapLabel_->setPixmap(scaled);
}

// Filling the full rect keeps the margins around the block black too.
void ErrorCoverCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), ui_kit::themeColor(client::theme::kFillBlackAlpha255));
}

}  // namespace client_ui::video_ui
