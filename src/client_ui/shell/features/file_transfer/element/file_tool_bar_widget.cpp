/*
 * Lays out the navigation buttons, a divider, the new-folder button and the path box in one row,
 * and relays their signals as its own. It does no navigation and keeps no path or history: the
 * owner listens to the relayed signals and calls the setters to bring buttons and path box up to
 * date. Side and presenter pass straight through to the path box.
 */
#include "client_ui/shell/features/file_transfer/element/file_tool_bar_widget.h"

#include <QBoxLayout>

#include "client_ui/shell/features/file_transfer/element/file_combo_box.h"
#include "client_ui/uikit/buttons/svg_push_button.h"

namespace client_ui::file_transfer {
namespace {

// The parent owns the button. The 36-pixel height matches the divider and the path box, so the row
// lines up.
ui_kit::SvgPushButton* makeButton(QWidget* parent, const char* name, const char* prefix) {
    auto* button = new ui_kit::SvgPushButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setFixedSize(36, 36);
    button->setIconPrefix(QLatin1String(prefix));
    return button;
}

}  // namespace

FileToolBarWidget::FileToolBarWidget(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(6);
    layout->setContentsMargins(2, 6, 14, 4);
    back_ = makeButton(this, "backBtn", "file_transfer/file_transfer_back");
    up_ = makeButton(this, "upBtn", "file_transfer/file_transfer_up");
    refresh_ = makeButton(this, "refreshBtn", "file_transfer/file_transfer_refresh");
    auto* split = new QWidget(this);
    split->setObjectName(QStringLiteral("splitWidget"));
    // The widget is one pixel wide, so its left border is the whole visible line. The object name
    // must stay equal to the id in the style sheet, or the rule no longer applies.
    split->setFixedSize(1, 36);
    split->setStyleSheet(QStringLiteral(
        "#splitWidget{border-left-width:1px;border-left-style:solid;border-left-color:rgb(233, 236, 241);}"));
    split->setAttribute(Qt::WA_StyledBackground);
    mkdir_ = makeButton(this, "mkdirBtn", "file_transfer/item/file_transfer_item_create");
    pathEdit_ = new FileComboBox(this);
    pathEdit_->setObjectName(QStringLiteral("pathEdit"));
    // With no minimum width and the only stretch in the row, the path box absorbs every change of
    // width, while the buttons keep their size.
    pathEdit_->setMinimumWidth(0);
    pathEdit_->setFixedHeight(36);
    pathEdit_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    layout->addWidget(back_);
    layout->addWidget(up_);
    layout->addWidget(refresh_);
    layout->addWidget(split);
    layout->addWidget(mkdir_);
    layout->addSpacing(28);
    layout->addWidget(pathEdit_, 1);
    // Signals are connected to signals, so the owner depends on the bar alone and the inner
    // widgets can be replaced without touching it.
    connect(pathEdit_, &FileComboBox::sendSelectPath, this, &FileToolBarWidget::sendSelectPath);
    connect(back_, &ui_kit::SvgPushButton::btnClicked, this, &FileToolBarWidget::sendRollbackBtnClicked);
    connect(up_, &ui_kit::SvgPushButton::btnClicked, this, &FileToolBarWidget::sendUpBtnClicked);
    connect(refresh_, &ui_kit::SvgPushButton::btnClicked, this, &FileToolBarWidget::sendRefreshBtnClicked);
    connect(mkdir_, &ui_kit::SvgPushButton::btnClicked, this, &FileToolBarWidget::sendCreateFolderBtnClicked);
    // Back starts disabled, and the bar does not enable it by itself: the owner must call
    // setBackEnabled when there is somewhere to return to.
    setBackEnabled(false);
}

void FileToolBarWidget::setBackEnabled(bool enabled) { back_->setIconEnabled(enabled); }
void FileToolBarWidget::setUpEnabled(bool enabled) { up_->setIconEnabled(enabled); }
void FileToolBarWidget::setCreateFolderEnabled(bool enabled) { mkdir_->setIconEnabled(enabled); }
void FileToolBarWidget::setSide(int side) { pathEdit_->setSide(side); }
// Only a weak pointer is handed on, so the bar does not keep the presenter alive.
void FileToolBarWidget::setPresenter(std::weak_ptr<::file_transfer::FileTransferPresenter> presenter) {
    pathEdit_->setPresenter(std::move(presenter));
}
void FileToolBarWidget::setPath(const QString& path) { pathEdit_->setPath(path); }
void FileToolBarWidget::markPathFailed() { pathEdit_->markPathFailed(); }

}  // namespace client_ui::file_transfer
