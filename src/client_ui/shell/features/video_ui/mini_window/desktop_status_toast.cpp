/*
 * Shows a spinning icon above one centred line of status text. The constructor lays out both
 * children and passes the first text through setStatusText, which keeps the full string and gives
 * the label a version cut to its width.
 */
#include "client_ui/shell/features/video_ui/mini_window/desktop_status_toast.h"

#include "client_ui/shell/features/video_ui/video_ui_resources.h"
#include "client_ui/uikit/buttons/spin_icon_widget.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "client_ui/uikit/theme/theme_font.h"

#include <QTextDocument>

namespace client_ui::video_ui {

DesktopStatusToast::DesktopStatusToast(const QString& text, QWidget* parent, bool toolWindow)
    : ui_kit::BackgroundFrame(parent, toolWindow) {
    registerVideoUiResources();
    setObjectName(QStringLiteral("DesktopStatusToast"));
    spinner_ = new ui_kit::SpinIconWidget(QSize(28, 28), this);
    spinner_->setImageName(QStringLiteral("common/message_box/loading_toast.svg"));
    // Centres the 28 pixel icon over the label, as 68 + 14 and 20 + 62 are both 82, and ends it at
    // 36 + 28 = 64, where the label starts.
    spinner_->move(68, 36);
    spinner_->setSpinning(true);
    label_ = new ui_kit::ThemedLabel(this);
    label_->setTextFormat(Qt::PlainText);
    label_->setAlignment(Qt::AlignCenter);
    QFont font = ui_kit::legacyDefaultFont();
    font.setPixelSize(14);
    label_->setFont(font);
    ui_kit::applyLabelTextStyle(label_, client::theme::kTextDeepPrimary, 14, 400);
    ui_kit::applyLabelBoxStyle(label_, client::theme::kFillTransparent, client::theme::kBorderTransparent, 0);
    label_->setGeometry(20, 64, 124, 24);
    // Must follow the font and geometry calls, because the text is cut using the label's font
    // metrics and width.
    setStatusText(text);
    setContentSize(124, 80);
}

void DesktopStatusToast::setStatusText(const QString& text) {
    // One line in 124 pixels: a longer text ends in an ellipsis.
    statusText_ = text;
    label_->setText(label_->fontMetrics().elidedText(text, Qt::ElideRight, label_->width()));
    // Only a shortened text gets a tooltip. Converting it escapes markup, since a tooltip would
    // otherwise render text that looks like HTML.
    label_->setToolTip(label_->text() == text ? QString() : Qt::convertFromPlainText(text));
}

QString DesktopStatusToast::statusText() const { return statusText_; }

void DesktopStatusToast::hideStatus() {
    spinner_->setSpinning(false);
    hide();
}

}  // namespace client_ui::video_ui
