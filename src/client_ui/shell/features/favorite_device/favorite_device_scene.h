#pragma once

// The favourite devices as a list (one row per device, 60 px apart) or an
// empty state. The scene owns the one edit form: the form names its device
// by id, so a list rebuilt while it is open (which deletes the rows) still
// delivers its confirmation, and the next operation result closes it.
//
// Threading: GUI thread only.

#include <QPointer>
#include <QVector>

#include "client_core/homepage/remote_assist/favorite_device/favorite_device_view.h"
#include "client_ui/uikit/widgets/animation/content_scene.h"

namespace ui_kit {
class SvgLabel;
class ThemedLabel;
}  // namespace ui_kit

namespace client_ui::favorite_device {

class AddFavoriteDeviceWidget;
class FavoriteDeviceItem;

class FavoriteDeviceScene : public ui_kit::ContentScene {
    Q_OBJECT

public:
    explicit FavoriteDeviceScene(QWidget* parent = nullptr);

    void setFavoriteDevices(const client_core::favorite_device::FavoriteDeviceViewState& state);
    void setItemConnecting(const QString& assistId, bool connecting);
    void openEditForm(const QString& assistId, const QString& code, const QString& name);

    const QVector<FavoriteDeviceItem*>& items() const { return items_; }
    FavoriteDeviceItem* item(const QString& assistId) const;
    AddFavoriteDeviceWidget* editForm() const;
    bool isEmptyStateShown() const;

Q_SIGNALS:
    void sigConnectRequested(QString assist_id);
    void sigUpdateRequested(QString assist_id, QString code, QString name);
    void sigDeleteRequested(QString assist_id);
    void sigItemEditOperationFinished(bool ok, bool device_not_found);

private:
    void onItemEditOperationFinished(bool ok, bool deviceNotFound);

    QVector<FavoriteDeviceItem*> items_;
    QPointer<AddFavoriteDeviceWidget> editForm_;
    ui_kit::SvgLabel* emptyPicture_ = nullptr;
    ui_kit::ThemedLabel* emptyText_ = nullptr;
};

}  // namespace client_ui::favorite_device
