#include "client_ui/shell/features/file_transfer/element/side_main_windows.h"

#include <algorithm>

#include <QBoxLayout>
#include <QFontMetrics>
#include <QStyle>
#include <QTextDocument>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/file_transfer/element/file_list_content_widget.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/labels/themed_label.h"

namespace client_ui::file_transfer {
namespace {

constexpr int kMaxTitleWidth = 222;

QVBoxLayout* centredColumn(QWidget* widget, int spacerWidth, int spacerHeight, bool fixedSpacers) {
    auto* column = new QVBoxLayout();
    column->setSpacing(0);
    const auto policy = fixedSpacers ? QSizePolicy::Fixed : QSizePolicy::Expanding;
    column->addSpacerItem(new QSpacerItem(spacerWidth, spacerHeight, QSizePolicy::Minimum, policy));
    column->addWidget(widget);
    column->addSpacerItem(new QSpacerItem(spacerWidth, spacerHeight, QSizePolicy::Minimum, policy));
    return column;
}

}  // namespace

SideTitleWidget::SideTitleWidget(int side, QWidget* parent) : QWidget(parent) {
    setObjectName(side == 0 ? QStringLiteral("LocalTitleWidgetClass") : QStringLiteral("RemoteTitleWidgetClass"));
    setMinimumWidth(445);
    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);

    title_ = new ui_kit::ThemedLabel(this);
    title_->setObjectName(QStringLiteral("titleLabel"));
    title_->setMaximumWidth(100);
    title_->setTextPixelSize(24);
    title_->setFontWeight(700);
    // A device name is the peer's text: shown as it stands, never as markup.
    title_->setTextFormat(Qt::PlainText);
    tag_ = new ui_kit::ThemedLabel(side == 0 ? ui_text::kLocal2 : ui_text::kRemote, this);
    tag_->setObjectName(QStringLiteral("tagLabel"));
    tag_->setTextColor(client::theme::kTextBlackAlpha154);
    tag_->setTextPixelSize(12);
    tag_->setBackgroundColor(side == 0 ? client::theme::kFillBlackAlpha23 : client::theme::kFillGreenAlpha77);
    tag_->setBorderRadius(4);
    tag_->setAlignment(Qt::AlignCenter);
    // 36 wide holds the two Chinese characters; the English "Remote" needs more.
    tag_->ensurePolished();
    tag_->setFixedSize(std::max(36, tag_->fontMetrics().horizontalAdvance(tag_->text()) + 10), 20);
    selected_ = new ui_kit::ThemedLabel(this);
    selected_->setObjectName(QStringLiteral("selectedLabel"));
    selected_->setFixedSize(100, 20);
    selected_->setTextColor(client::theme::kTextBlackAlpha154);
    selected_->setTextPixelSize(12);
    selected_->setAlignment(Qt::AlignCenter);
    send_ = new ui_kit::SvgPushButton(this);
    send_->setObjectName(QStringLiteral("sendBtn"));
    send_->setFixedSize(66, 28);
    send_->setIconPrefix(side == 0 ? QStringLiteral("file_transfer/send_local")
                                   : QStringLiteral("file_transfer/send_remote"));

    auto* tagColumn = centredColumn(tag_, 36, 6, true);
    auto* selectedColumn = centredColumn(selected_, 92, 6, false);
    auto* sendColumn = centredColumn(send_, 66, 4, false);
    const auto gap = [] { return new QSpacerItem(13, 20, QSizePolicy::Fixed, QSizePolicy::Minimum); };
    if (side == 0) {
        layout->addWidget(title_, 1);
        layout->addSpacerItem(gap());
        layout->addLayout(tagColumn);
        layout->addStretch(1);
        layout->addLayout(selectedColumn);
        layout->addSpacerItem(gap());
        layout->addLayout(sendColumn);
    } else {
        layout->addLayout(sendColumn);
        layout->addSpacerItem(gap());
        layout->addLayout(selectedColumn);
        layout->addStretch(1);
        layout->addLayout(tagColumn);
        layout->addSpacerItem(gap());
        layout->addWidget(title_, 1);
        title_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    connect(send_, &ui_kit::SvgPushButton::btnClicked, this, &SideTitleWidget::sendBtnClicked);
    setSelectedCount(0);
}

void SideTitleWidget::setTitle(const QString& name) {
    title_->ensurePolished();
    const QFontMetrics metrics(title_->font());
    int width = metrics.horizontalAdvance(name);
    QString shown = name;
    if (width > kMaxTitleWidth) {
        shown = metrics.elidedText(name, Qt::ElideMiddle, kMaxTitleWidth);
        width = kMaxTitleWidth;
    }
    title_->setMaximumWidth(width);
    title_->setText(shown);
    title_->setToolTip(Qt::convertFromPlainText(name));
    adjustSize();
}

void SideTitleWidget::setSelectedCount(int count) {
    const QString countText = count > 999 ? QStringLiteral("999+") : QString::number(count);
    selected_->setText(ui_text::kSelected1FileS.arg(countText));
    selected_->setVisible(count != 0);
    send_->setIconEnabled(count != 0);
}

SideMainWindow::SideMainWindow(int side, QWidget* parent) : QWidget(parent), side_(side) {
    setObjectName(side == 0 ? QStringLiteral("LocalMainWindowClass") : QStringLiteral("RemoteMainWindowClass"));
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(14);
    layout->setContentsMargins(0, 0, 0, 1);
    title_ = side == 0 ? static_cast<SideTitleWidget*>(new LocalTitleWidget(this)) : new RemoteTitleWidget(this);
    title_->setObjectName(QStringLiteral("titleWidget"));
    title_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    title_->setMinimumHeight(32);
    title_->setMaximumHeight(32);
    content_ = new FileListContentWidget(this);
    layout->addWidget(title_);
    layout->addWidget(content_, 1);
    connect(title_, &SideTitleWidget::sendBtnClicked, this, &SideMainWindow::onSendBtnClicked);
    content_->setSide(static_cast<::file_transfer::FileTransferSide>(side));
    content_->setStyleSheet(QStringLiteral(
        "#contentWidget{border-width:1px;border-style:solid;border-color:rgb(217, 217, 217);border-radius:4px;"
        "background-color: rgba(255, 255, 255, 153);}"));
    connect(content_, &FileListContentWidget::sendSelectFileCount, this, &SideMainWindow::onSelectFileCount);
}

void SideMainWindow::onSendBtnClicked() { Q_EMIT sendBtnClicked(side_); }
void SideMainWindow::onSelectFileCount(int checked_count) { title_->setSelectedCount(checked_count); }
void SideMainWindow::setPresenter(std::weak_ptr<::file_transfer::FileTransferPresenter> presenter) {
    content_->setPresenter(std::move(presenter));
}
void SideMainWindow::checkedItems(QVector<FileListItem>& out) const { content_->checkedItems(out); }
QString SideMainWindow::currentPath() const { return content_->currentPath(); }
QStringList SideMainWindow::itemNames() const { return content_->itemNames(); }
void SideMainWindow::clearChecks() { content_->clearChecks(); }
void SideMainWindow::onTransferFinished(const QString& folder) { content_->refreshIfShowing(folder); }
void SideMainWindow::setTitle(const QString& name) { title_->setTitle(name); }

}  // namespace client_ui::file_transfer
