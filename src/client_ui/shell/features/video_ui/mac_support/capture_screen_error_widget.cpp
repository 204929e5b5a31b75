/*
 * Builds a fixed 610x240 block with an icon, two texts, a split line and a picture, and keeps it
 * centred on a background that the widget paints itself. Everything is created in the constructor:
 * first the geometry, then the object's final name, then the icons, texts and picture. After that
 * nothing changes except the size, which the outer layouts absorb.
 */
#include "client_ui/shell/features/video_ui/mac_support/capture_screen_error_widget.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QSpacerItem>
#include <QVBoxLayout>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/video_ui/video_ui_resources.h"
#include "client_ui/uikit/buttons/svg_label.h"
#include "client_ui/uikit/labels/png_label.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "client_ui/uikit/utils/screen_utils.h"
#include "utils/log/log_line.h"

namespace client_ui::video_ui {
namespace {

// Alignment and wrapping are left to the caller, since both labels here need top-left text that
// wraps. The parent owns the label.
ui_kit::ThemedLabel* coverLabel(QWidget* parent, const QString& name, const QRect& geometry, int pixelSize) {
    auto* label = new ui_kit::ThemedLabel(parent);
    label->setObjectName(name);
    label->setGeometry(geometry);
    ui_kit::applyLabelTextStyle(label, client::theme::kTextInversePrimary, pixelSize, 400);
    ui_kit::applyLabelBoxStyle(label, client::theme::kFillTransparent, client::theme::kBorderTransparent, 0);
    return label;
}

}  // namespace

CaptureScreenErrorWidget::CaptureScreenErrorWidget(QWidget* parent) : QWidget(parent) {
    registerVideoUiResources();
    setObjectName(QStringLiteral("CaptureScreenErrorWidgetClass"));
    resize(896, 495);
    setStyleSheet(ui_kit::resolveThemeColorTokens(
        QStringLiteral("QWidget#CaptureScreenErrorWidgetClass{background-color: @ThemeColor(kFillBlackAlpha255);}")));
    auto* vertical = new QVBoxLayout(this);
    vertical->setSpacing(6);
    vertical->setContentsMargins(11, 11, 11, 11);
    // Expanding spacers above, below, left and right take equal shares of the spare room, which
    // keeps the fixed-size container in the middle when the cover is resized.
    vertical->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    auto* horizontal = new QHBoxLayout();
    horizontal->setSpacing(6);
    horizontal->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    auto* container = new QWidget(this);
    container->setObjectName(QStringLiteral("containerWidget"));
    // The container has no layout, so its children are placed by absolute coordinates that only
    // fit this size: texts from 0 to 330, the split line at 350, the picture from 370 to 370 + 240
    // = 610. Change one of them and the others have to follow.
    container->setFixedSize(610, 240);
    horizontal->addWidget(container);
    horizontal->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    vertical->addLayout(horizontal);
    vertical->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));

    auto* icon = new ui_kit::SvgLabel(container);
    icon->setObjectName(QStringLiteral("iconLabel"));
    // The English texts need two lines for the title and four for the
    // content: both wrap in the column left of the split line.
    icon->setGeometry(0, 20, 36, 36);
    auto* title = coverLabel(container, QStringLiteral("titleLabel"), QRect(0, 66, 330, 50), 18);
    title->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    title->setWordWrap(true);
    auto* content = coverLabel(container, QStringLiteral("contentLabel"), QRect(0, 124, 330, 96), 12);
    content->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    content->setWordWrap(true);
    auto* split = new ui_kit::SvgLabel(container);
    split->setObjectName(QStringLiteral("splitLabel"));
    split->setGeometry(350, 0, 1, 240);
    pixmapLabel_ = new ui_kit::MediaLabel(container);
    pixmapLabel_->setObjectName(QStringLiteral("pixmapLabel"));
    pixmapLabel_->setGeometry(370, 7, 240, 225);

    // The form's style sheet names the form; under its own name the
    // widget paints its background itself.
    setObjectName(QStringLiteral("CaptureScreenErrorWidget"));
    icon->setSvg(QStringLiteral("multi_screen/mac_no_support_warning"), false, QMargins());
    split->setSvg(QStringLiteral("multi_screen/mac_no_support_spliter"), false, QMargins());
    title->setText(ui_text::kScreenSystemAudioRecordingIsNotActive);
    content->setText(ui_text::kPleaseEnableKerrowinInSystemSettingsPrivacy);
    const double ratio = ui_kit::devicePixelRatioOf(this, true);
    // The picture is scaled to device pixels rather than logical ones so that it stays sharp on
    // dense screens. With a ratio of 2 it becomes 480x450 pixels; with 1.25 it becomes 300x281,
    // the fraction being cut off.
    QPixmap picture = QPixmap(QStringLiteral(":/multi_screen/mac_no_support@4x.png"))
                          .scaled(int(240 * ratio), int(225 * ratio), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Without this the pixmap would count as ratio 1 and draw too large for the 240x225 label;
    // with it, 480x450 pixels at ratio 2 take up 240x225 again.
    picture.setDevicePixelRatio(ratio);
    pixmapLabel_->setPixmap(picture);
    ORVO_LOG_WARN("Client.Control") << "capture_screen result=unsupported platform=macos";
}

void CaptureScreenErrorWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QColor colour = ui_kit::themeColor(client::theme::kFillBlackAlpha255);
    painter.setPen(colour);
    painter.setBrush(colour);
    // A one-pixel pen makes drawRect cover one pixel more than the given width and height, hence
    // the minus one: at 896x495 the call passes 895x494 and still fills the whole widget.
    painter.drawRect(0, 0, width() - 1, height() - 1);
}

}  // namespace client_ui::video_ui
