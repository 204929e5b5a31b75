/*
 * Shows the favourites as rows or as an empty picture, and passes the rows' requests on to its
 * owner. Each new state replaces all rows. An edit request opens the form here, its confirmation
 * leaves as sigUpdateRequested, and the outcome comes back through sigItemEditOperationFinished,
 * which closes the form.
 */
#include "client_ui/shell/features/favorite_device/favorite_device_scene.h"

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/all_device/home_message_window.h"
#include "client_ui/shell/features/favorite_device/add_favorite_device_widget.h"
#include "client_ui/shell/features/favorite_device/favorite_device_item.h"
#include "client_ui/uikit/buttons/svg_label.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/utils/resource_registration.h"
#include "utils/log/log_line.h"

UI_KIT_DECLARE_RESOURCES(favorite_device);

namespace client_ui::favorite_device {
namespace {

constexpr const char* kTag = "Client.Favorite";

}  // namespace

FavoriteDeviceScene::FavoriteDeviceScene(QWidget* parent) : ui_kit::ContentScene(parent) {
    UI_KIT_REGISTER_RESOURCES(favorite_device);
    setObjectName(QStringLiteral("FavoriteDeviceScene"));
    // This signal serves as an input: the owner emits it on the scene to report an outcome, and
    // the connection to itself leads to the private handler.
    connect(this, &FavoriteDeviceScene::sigItemEditOperationFinished, this,
            &FavoriteDeviceScene::onItemEditOperationFinished);
}

// Nothing is carried over from the old rows: a new row starts without a spinner, even if its
// device was connecting.
void FavoriteDeviceScene::setFavoriteDevices(const client_core::favorite_device::FavoriteDeviceViewState& state) {
    for (FavoriteDeviceItem* item : items_) {
        // close() takes the row off the screen at once, while deleteLater() postpones its
        // destruction, because this call can come from within a row's own signal or open menu.
        item->close();
        item->deleteLater();
    }
    items_.clear();
    int y = 0;
    for (const auto& device : state.items) {
        auto* item = new FavoriteDeviceItem(QString::fromStdString(device.assistId), QString::fromStdString(device.code),
                                            QString::fromStdWString(device.name), this);
        connect(item, &FavoriteDeviceItem::sigConnectRequested, this, &FavoriteDeviceScene::sigConnectRequested);
        connect(item, &FavoriteDeviceItem::sigEditRequested, this, &FavoriteDeviceScene::openEditForm);
        connect(item, &FavoriteDeviceItem::sigDeleteRequested, this, &FavoriteDeviceScene::sigDeleteRequested);
        items_.append(item);
        item->move(40, y);
        item->show();
        // Rows are 56 px high with a gap of 4, giving y 0, 60, 120 and so on.
        y += item->height() + 4;
    }
    if (state.empty) {
        ORVO_LOG_INFO(kTag) << "no favorite device";
        // Picture and text are created together on the first empty state and then reused, so
        // checking the picture covers both pointers.
        if (!emptyPicture_) {
            emptyPicture_ = new ui_kit::SvgLabel(this);
            emptyPicture_->setObjectName(QStringLiteral("emptyFavoritesPicture"));
            emptyPicture_->setGeometry(270, 162, 140, 100);
            emptyPicture_->setSvg(QStringLiteral("device/devicelist/empty_favorites"));
            emptyText_ = new ui_kit::ThemedLabel(this);
            emptyText_->setObjectName(QStringLiteral("emptyFavoritesLabel"));
            emptyText_->setGeometry(220, 264, 240, 24);
            emptyText_->setAlignment(Qt::AlignCenter);
            ui_kit::applyLabelTextStyle(emptyText_, client::theme::kTextBlackAlpha230, 16, 400);
            emptyText_->setText(ui_text::kNoCollectionsForNow);
        }
        emptyPicture_->show();
        emptyText_->show();
    } else if (emptyPicture_) {
        emptyPicture_->hide();
        emptyText_->hide();
    }
    // The height is taken from the state, not from the y reached above.
    setFixedSize(680, state.contentHeight);
}

// Linear search; with duplicate ids the first row wins, and an unknown id gives nullptr.
FavoriteDeviceItem* FavoriteDeviceScene::item(const QString& assistId) const {
    for (FavoriteDeviceItem* item : items_) {
        if (item->assistId() == assistId) return item;
    }
    return nullptr;
}

// An id without a row is ignored, which covers a device removed while its connection attempt was
// running.
void FavoriteDeviceScene::setItemConnecting(const QString& assistId, bool connecting) {
    if (FavoriteDeviceItem* found = item(assistId)) found->setConnecting(connecting);
}

AddFavoriteDeviceWidget* FavoriteDeviceScene::editForm() const { return editForm_; }

bool FavoriteDeviceScene::isEmptyStateShown() const { return emptyPicture_ && !emptyPicture_->isHidden(); }

// editForm_ follows the latest form opened. The form carries the id itself, so nothing here
// depends on the row that asked.
void FavoriteDeviceScene::openEditForm(const QString& assistId, const QString& code, const QString& name) {
    auto* form = new AddFavoriteDeviceWidget(assistId, code, name, this);
    editForm_ = form;
    connect(form, &AddFavoriteDeviceWidget::sigConfirmClicked, this,
            [this](const QString& id, const QString& newCode, const QString& newName) {
                ORVO_LOG_INFO(kTag) << "favorite_device_update requested";
                Q_EMIT sigUpdateRequested(id, newCode, newName);
            });
    connect(form, &AddFavoriteDeviceWidget::sigCloseWindow, this, [this, form] {
        // The comparison keeps an older form that closes late from clearing the pointer to a newer
        // one.
        if (editForm_ == form) editForm_ = nullptr;
    });
    form->showInMainWindow(80, all_device::kMessageTypeForm);
}

// Results also arrive for operations that did not start in this form, hence the early return.
// Success and failure both close it; the error box follows after a failure.
void FavoriteDeviceScene::onItemEditOperationFinished(bool ok, bool deviceNotFound) {
    AddFavoriteDeviceWidget* form = editForm_;
    if (!form) return;
    // Cleared before the signal, so whatever runs during the close already sees no open form.
    editForm_ = nullptr;
    Q_EMIT form->sigCloseWindow();
    if (ok) return;
    if (deviceNotFound) {
        all_device::showErrorBoxWithText(ui_text::kAddFailed, ui_text::kDeviceIDIsIncorrectOrDoesNot,
                                          all_device::kMessageTypeForm);
    } else {
        all_device::showErrorBox();
    }
}

}  // namespace client_ui::favorite_device
