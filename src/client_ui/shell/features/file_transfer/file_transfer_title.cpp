#include "client_ui/shell/features/file_transfer/file_transfer_title.h"

#include <QBoxLayout>
#include <QFont>
#include <QScreen>
#include <QWindow>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/labels/html_label.h"
#include "client_ui/uikit/theme/text_style.h"
#include "client_ui/uikit/utils/text_metrics.h"

namespace client_ui::file_transfer {
namespace {

const QString kMaxPrefix = QStringLiteral("common/message_box/message_box_max");
const QString kRestorePrefix = QStringLiteral("common/message_box/message_box_restore");

ui_kit::SvgPushButton* makeButton(QWidget* parent, const char* name, const QString& prefix) {
    auto* button = new ui_kit::SvgPushButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    button->setMinimumSize(46, 32);
    button->setIconPrefix(prefix, true);
    return button;
}

}  // namespace

FileTransferTitle::FileTransferTitle(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("FileTransferTitleClass"));
    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(16, 0, 0, 0);
    title_ = new ui_kit::HtmlLabel(this);
    title_->setObjectName(QStringLiteral("titleLabel"));
    title_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    title_->setMinimumSize(256, 32);
    const QString style = ui_kit::buildTextStyle(client::theme::kTextBlackAlpha230, 12, 28, 0, QString());
    title_->setText(QStringLiteral("<p style=\"%1\">%2</p>").arg(style, ui_text::kFileTransfer));
    min_ = makeButton(this, "minBtn", QStringLiteral("common/message_box/message_box_mini"));
    max_ = makeButton(this, "maxBtn", kMaxPrefix);
    close_ = makeButton(this, "closeBtn", QStringLiteral("common/message_box/message_box_close2"));
    layout->addWidget(title_);
    layout->addStretch(1);
    layout->addWidget(min_);
    layout->addWidget(max_);
    layout->addWidget(close_);
    connect(min_, &ui_kit::SvgPushButton::btnClicked, this, &FileTransferTitle::sendMinBtnClicked);
    connect(max_, &ui_kit::SvgPushButton::btnClicked, this, &FileTransferTitle::onMaxRetoreBtnClicked);
    connect(close_, &ui_kit::SvgPushButton::btnClicked, this, &FileTransferTitle::sendCloseBtnClicked);
}

void FileTransferTitle::setMaximized(bool maximized) {
    maximized_ = maximized;
    max_->changeIconPrefix(maximized ? kRestorePrefix : kMaxPrefix, true);
}

void FileTransferTitle::onMaxRetoreBtnClicked() {
    if (maximized_) {
        Q_EMIT sendRestoreBtnClicked();
    } else {
        Q_EMIT sendMaxBtnClicked();
    }
}

QString elideText(const QString& text, Qt::TextElideMode mode, int pixelSize, int width, bool* elided) {
    QFont font(QStringLiteral("Microsoft YaHei UI"));
    font.setPixelSize(pixelSize);
    return ui_kit::elideTextMeasured(text, width, font, mode, nullptr, elided);
}

void applyWindowPlacement(QWidget* widget, const WindowPlacement& placement) {
    if (QWindow* handle = widget->windowHandle()) handle->setScreen(placement.screen);
    widget->resize(placement.size);
    widget->move(placement.position);
}

bool isInsideScreen(QWidget* widget, QScreen* screen) {
    return screen != nullptr && screen->availableGeometry().contains(widget->geometry());
}

}  // namespace client_ui::file_transfer
