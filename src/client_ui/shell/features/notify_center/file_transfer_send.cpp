#include "client_ui/shell/features/notify_center/file_transfer_send.h"

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/notify_center/notify_bottom_widget.h"
#include "client_ui/shell/features/notify_center/notify_message.h"
#include "client_ui/shell/features/notify_center/notify_title_widget.h"
#include "client_ui/uikit/buttons/svg_label.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "client_ui/uikit/theme/theme_font.h"

#include <QFont>
#include <QFontMetrics>
#include <QFrame>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

namespace client_ui::notify_center {
namespace {

using client::theme::ThemeColorToken;

const QString& transparentBackground() {
    static const QString sheet = QStringLiteral("background-color: @ThemeColor(kFillTransparent);");
    return sheet;
}

QString scrollBarRules() {
    return QStringLiteral(
        "QScrollBar:vertical{background-color:@ThemeColor(kFillTransparent);margin-right:2px;border:0px;width:4px;}"
        "QScrollBar::handle:vertical{background:@ThemeColor(kFillBlackAlpha64);border-radius:1px;min-height:8px;}"
        "QScrollBar::handle:vertical:hover,QScrollBar::handle:vertical:pressed{background:@ThemeColor("
        "kFillBlackAlpha115);}"
        "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:@ThemeColor(kFillTransparent);"
        "border:0px;}"
        "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:0px;background:@ThemeColor("
        "kFillTransparent);border:0px;}");
}

// The width of the first file row's prefix, so that later names line up
// under the first one; measured once per process.
int filesPrefixWidth() {
    static const int width = [] {
        QFont font(ui_kit::defaultFontFamily());
        font.setPixelSize(14);
        font.setWeight(QFont::Normal);
        return QFontMetrics(font).horizontalAdvance(FileTransferBase::captioned(ui_text::kFilesToSend, QString()));
    }();
    return width;
}

}  // namespace

FileTransferSend::FileTransferSend(const NotifyMessage& message, QWidget* parent)
    : FileTransferBase(message, parent),
      icon_(new ui_kit::SvgLabel(this)),
      caption_(new ui_kit::ThemedLabel(QStringLiteral("ZoRemote"), this)),
      scroll_(new QScrollArea(this)),
      title_(new NotifyTitleWidget(this)),
      bottom_(new NotifyBottomWidget(this)) {
    if (objectName().isEmpty()) setObjectName(QStringLiteral("FileTransferSendClass"));
    resize(364, 180);
    icon_->setObjectName(QStringLiteral("icoLabel"));
    icon_->setGeometry(16, 46, 48, 48);
    caption_->setObjectName(QStringLiteral("captionLabel"));
    caption_->setGeometry(80, 50, 270, 20);
    caption_->setTextColor(ThemeColorToken::kTextDeepPrimary);
    scroll_->setObjectName(QStringLiteral("scrollArea"));
    scroll_->setGeometry(80, 72, 270, 42);
    scroll_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidgetResizable(true);
    scroll_->setStyleSheet(QStringLiteral("QScrollBar#scrollArea{background:transparent;}\n") +
                           scrollBarRules().replace(QLatin1String("}Q"), QLatin1String("}\nQ")));
    title_->setObjectName(QStringLiteral("titleWidget"));
    title_->setGeometry(0, 0, 364, 44);
    bottom_->setObjectName(QStringLiteral("bottomWidget"));
    bottom_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    bottom_->setMinimumHeight(20);
    bottom_->setMaximumHeight(65);
    bottom_->setGeometry(0, 113, 364, 65);
    setWindowTitle(QStringLiteral("FileTransferSend"));

    scroll_->viewport()->setStyleSheet(transparentBackground());
    scroll_->verticalScrollBar()->setStyleSheet(scrollBarRules());
    ui_kit::applyThemeStyleSheet(scroll_->verticalScrollBar());
    bottom_->setup({ui_text::kOK2}, false, 59);

    list_ = new QWidget(this);
    list_->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
    list_->setStyleSheet(transparentBackground());
    list_layout_ = new QVBoxLayout(list_);
    list_layout_->setAlignment(Qt::AlignTop);
    list_layout_->setContentsMargins(0, 0, 8, 0);
    list_layout_->setSpacing(2);
    scroll_->setWidget(list_);

    addRow(captioned(ui_text::kReceivingDevice, device_name), 0);
    updateTransfer(message);
    connect(bottom_, &NotifyBottomWidget::sigOkBtnClicked, this, &FileTransferSend::closeWindow);
    connect(title_, &NotifyTitleWidget::sigCloseWindow, this, &FileTransferSend::closeWindow);
}

void FileTransferSend::updateTransfer(const NotifyMessage& message) {
    const int files = std::max(message.file_count, 1);
    const int succeeded =
        message.success_count >= 0 ? std::min(message.success_count, files) : (message.success ? 1 : 0);
    // A peer's summaries may add up past what an int holds: the counts stop
    // at its largest value rather than wrap round to negative numbers.
    total_count = static_cast<int>(std::min<qint64>(INT_MAX, qint64(total_count) + files));
    success_count = static_cast<int>(std::min<qint64>(total_count, qint64(success_count) + succeeded));
    const bool allSent = success_count == total_count;
    caption_->setText(allSent ? ui_text::kSent1FileS.arg(total_count)
                              : ui_text::kSent1FileSFailed2.arg(success_count).arg(total_count - success_count));
    const QString icon = allSent ? QStringLiteral("notify_center/file_transfer_send_success")
                                 : QStringLiteral("notify_center/file_transfer_send_part_success");
    if (icon != icon_name_) {
        icon_name_ = icon;
        icon_->changeSvg(icon, QMargins());
    }
    // A batch of thousands would relayout an ever longer list for each
    // result: past the limit the caption alone keeps count.
    if (file_rows_ >= kMaxFileRows) return;
    ++file_rows_;
    if (first_file_row_) {
        first_file_row_ = false;
        addRow(captioned(ui_text::kFilesToSend, message.text), 0);
    } else {
        addRow(message.text, filesPrefixWidth());
    }
    list_->adjustSize();
}

bool FileTransferSend::matchesTransfer(const NotifyMessage& message) {
    return message.subtype == subtype && message.device_name == device_name;
}

void FileTransferSend::addRow(const QString& text, int indent) {
    auto* row = new QFrame(this);
    row->setFixedSize(260, 20);
    row->setStyleSheet(QStringLiteral("background-color:@ThemeColor(kFillTransparent);"));
    row->setFrameShape(QFrame::NoFrame);
    auto* label = new ui_kit::ThemedLabel(row);
    ui_kit::applyLabelTextStyle(label, ThemeColorToken::kTextGray98, 14, 400);
    label->setGeometry(indent, 0, 260 - indent, 20);
    // File and device names come from the peer and the disk: never markup.
    label->setPlainText(elideText(text, 260 - indent));
    list_layout_->addWidget(row);
}

}  // namespace client_ui::notify_center
