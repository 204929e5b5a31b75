/*
 * Builds a confirmation panel of fixed size from one notify message and turns its buttons into
 * signals. The constructor does nearly all the work: it copies the paths, target name and folder
 * out of the message, places the child widgets at absolute positions and fills the three labels
 * once. Paths travel in two forms: a shortened, single-line form for the labels, and the untouched
 * list that goes out with sendClicked. Painting adds only the logo, since the other pictures
 * belong to child widgets.
 */
#include "client_ui/shell/features/drag_drop/drag_drop_confirm_dialog.h"

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/drag_drop/drag_drop_overlay.h"
#include "client_ui/shell/features/drag_drop/drag_targets.h"
#include "client_ui/shell/features/notify_center/file_transfer_base.h"
#include "client_ui/shell/features/notify_center/notify_message.h"
#include "client_ui/uikit/buttons/themed_push_button.h"
#include "client_ui/uikit/labels/png_label.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "utils/log/log_line.h"

#include <QFontMetrics>
#include <QIcon>
#include <QPainter>

namespace client_ui::drag_drop {
namespace {

using namespace client::theme;

constexpr const char* kTag = "Client.DragDrop";
// Must equal the width of the three text labels (268 in their rectangles): a larger value lets
// text run past the label, a smaller one cuts it early.
constexpr int kTextWidth = 268;

QFont dialogFont() {
    QFont font(QStringLiteral("Microsoft YaHei UI"));
    font.setPixelSize(14);
    font.setWeight(QFont::Normal);
    return font;
}

// The parent owns the label. The font is set here because setElided later measures with it; its 14
// pixels and normal weight match the 14 and 400 given to the text style.
ui_kit::ThemedLabel* makeLabel(QWidget* parent, const QRect& geometry, ThemeColorToken color) {
    auto* label = new ui_kit::ThemedLabel(parent);
    label->setGeometry(geometry);
    label->setFont(dialogFont());
    ui_kit::applyLabelTextStyle(label, color, 14, 400);
    // File, device and folder names come from outside: never markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

ui_kit::ThemedPushButton* makeButton(QWidget* parent, const QRect& geometry,
                                     ui_kit::ThemedPushButton::ButtonStyleId style) {
    auto* button = new ui_kit::ThemedPushButton(parent);
    button->setGeometry(geometry);
    button->setCursor(Qt::PointingHandCursor);
    button->setButtonStyleId(style);
    return button;
}

// Cutting in the middle keeps both ends of the text, so a long file name still shows its
// extension. Text that fits within the width is left whole.
void setElided(ui_kit::ThemedLabel* label, const QString& text) {
    label->setText(QFontMetrics(label->font()).elidedText(text, Qt::ElideMiddle, kTextWidth));
}

// A line break inside a name would break the label into lines: show it as
// a space (the path itself is sent unchanged).
QString singleLine(QString text) {
    // Each character is replaced on its own, so a "\r\n" pair becomes two spaces.
    text.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    return text;
}

}  // namespace

// The path list wins when it has entries; otherwise the id is split at line breaks and blank
// pieces are dropped, so "a\n\nb" gives the two paths a and b.
DragDropConfirmDialog::DragDropConfirmDialog(const notify_center::NotifyMessage& message, QWidget* parent)
    : NotifyContentBase(parent),
      file_paths_(!message.file_paths.isEmpty() ? message.file_paths
                                                : message.id.split(QLatin1Char('\n'), Qt::SkipEmptyParts)),
      target_name_(message.text),
      download_folder_(message.device_name),
      logo_(dragDropLogo()) {
    confirm_image_.load(QStringLiteral(":/drag/drag_confirm.png"));
    // A picture that fails to load is only logged: the null checks below skip it and the buttons
    // work without it.
    if (confirm_image_.isNull()) ORVO_LOG_WARN(kTag) << "drag_drop_resource_load result=failed resource=confirm_image";
    close_image_.load(QStringLiteral(":/drag/drag_close.png"));
    if (close_image_.isNull()) ORVO_LOG_WARN(kTag) << "drag_drop_resource_load result=failed resource=close_image";

    close_ = makeButton(this, QRect(326, 10, 24, 24), ui_kit::ThemedPushButton::ButtonStyleId::kDragDropClose);
    close_->setObjectName(QStringLiteral("dragDropCloseButton"));
    close_->setToolTip(QString());
    if (!close_image_.isNull()) {
        close_->setIcon(QIcon(close_image_));
        close_->setIconSize(QSize(24, 24));
    }
    image_ = new ui_kit::MediaLabel(this);
    image_->setGeometry(17, 47, 48, 48);
    image_->setStyleSheet(ui_kit::resolveThemeColorTokens(QStringLiteral("background:@ThemeColor(kFillTransparent);")));
    image_->setScaledContents(true);
    if (!confirm_image_.isNull()) image_->setPixmap(confirm_image_);
    title_ = makeLabel(this, QRect(80, 52, 268, 18), kTextBlackAlpha230);
    target_ = makeLabel(this, QRect(80, 71, 268, 18), kTextBlackAlpha154);
    folder_ = makeLabel(this, QRect(80, 90, 268, 18), kTextBlackAlpha154);
    send_ = makeButton(this, QRect(17, 129, 161, 29), ui_kit::ThemedPushButton::ButtonStyleId::kDragDropOutline);
    send_->setText(ui_text::kSend);
    cancel_ = makeButton(this, QRect(185, 129, 161, 29), ui_kit::ThemedPushButton::ButtonStyleId::kDragDropOutline);
    cancel_->setText(ui_text::kCancel);
    connect(close_, &QPushButton::clicked, this, &DragDropConfirmDialog::cancelClicked);
    connect(cancel_, &QPushButton::clicked, this, &DragDropConfirmDialog::cancelClicked);
    // Sends the stored paths, never the label text, which may be shortened or have its line breaks
    // replaced.
    connect(send_, &QPushButton::clicked, this, [this] { Q_EMIT sendClicked(file_paths_); });

    setElided(title_, titleText());
    setElided(target_, ui_text::kSendTo + QLatin1Char(' ') + singleLine(target_name_));
    // An empty folder name is shown as "Downloads"; download_folder_ itself stays empty.
    setElided(folder_, notify_center::FileTransferBase::captioned(
                           ui_text::kSaveLocation,
                           download_folder_.isEmpty() ? QStringLiteral("Downloads") : singleLine(download_folder_)));
    // No layout manages the children, so the size has to contain their rectangles: the cancel
    // button ends at 185 + 161 = 346 across and 129 + 29 = 158 down.
    setFixedSize(364, 173);
}

QString DragDropConfirmDialog::titleText() const {
    if (file_paths_.isEmpty()) return {};
    const QString first = singleLine(droppedItemName(file_paths_.first()));
    if (file_paths_.size() == 1) return first;
    // Both values go into one arg call, so a file name that itself contains "%2" is not taken for
    // a placeholder.
    return ui_text::kN1And2MoreItems.arg(first, QString::number(file_paths_.size()));
}

// Compares the type alone, so a message of this type matches even when its files or target differ
// from those shown.
bool DragDropConfirmDialog::matches(const notify_center::NotifyMessage& message) { return message.type == 11; }

void DragDropConfirmDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    if (!logo_.isNull()) painter.drawPixmap(QRect(12, 6, 94, 32), logo_);
}

}  // namespace client_ui::drag_drop
