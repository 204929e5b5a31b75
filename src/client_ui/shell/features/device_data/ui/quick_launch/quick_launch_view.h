#pragma once

// The quick-launch panel of a device's page: "Quick Launch" with an
// "App Management" button, then either a grid of the device's applications
// (five per row) ending in an "Add" tile, or, with no application, a dashed
// area holding only the "Add" tile. Every click becomes one request.
//
// Threading: GUI thread only.

#include <QPointer>
#include <QWidget>

#include "client_core/homepage/device_detail/presenter/device_detail_view.h"
#include "client_ui/uikit/widgets/animation/animation_anchor_widget.h"

namespace ui_kit {
class IconTextButton;
class ThemedLabel;
}  // namespace ui_kit

namespace client_ui::device_data {

class QuickLaunchItem;

class QuickListScene : public QWidget {
    Q_OBJECT

public:
    static constexpr int kColumns = 5;
    static constexpr int kColumnStep = 129;
    static constexpr int kRowStep = 102;

    explicit QuickListScene(QWidget* parent);
    // Reuses tiles by key; tiles whose application left are dismissed.
    void setApps(const client_core::device_detail::DeviceDetailViewState& data);
    QuickLaunchItem* addTile() const { return addTile_; }

Q_SIGNALS:
    void sigAppItemClicked(QString dapp_id, QString app_key, QString launch_app_id, QString launch_app_path,
                           QString app_name, QString cpc_app_id);

private:
    QuickLaunchItem* makeTile();
    QuickLaunchItem* addTile_ = nullptr;
};

class QuickBlankScene : public QWidget {
    Q_OBJECT

public:
    explicit QuickBlankScene(QWidget* parent);
    void setAddEnabled(bool enabled);
    QuickLaunchItem* addTile() const { return addTile_; }

Q_SIGNALS:
    void sigAppItemClicked(QString dapp_id, QString app_key, QString launch_app_id, QString launch_app_path,
                           QString app_name, QString cpc_app_id);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QuickLaunchItem* addTile_ = nullptr;
};

class QuickLaunchView : public ui_kit::AnimationAnchorWidget {
    Q_OBJECT

public:
    QuickLaunchView(const client_core::device_detail::DeviceDetailViewState& data, QWidget* parent);
    void setDeviceData(const client_core::device_detail::DeviceDetailViewState& data);

    QuickListScene* listScene() const { return listScene_; }
    QuickBlankScene* blankScene() const { return blankScene_; }
    ui_kit::IconTextButton* managementButton() const { return manager_; }

Q_SIGNALS:
    void sigResizeHeight(int height_increment);
    void sigQuickLaunchRequested(client_core::device_detail::DeviceDetailQuickLaunchRequestData request);

public Q_SLOTS:
    void onAppItemClicked(QString dapp_id, QString app_key, QString launch_app_id, QString launch_app_path,
                          QString app_name, QString cpc_app_id);
    void slotAppManagerBtnClicked();

private:
    QString deviceId_;
    ui_kit::ThemedLabel* title_ = nullptr;
    ui_kit::IconTextButton* manager_ = nullptr;
    QPointer<QuickListScene> listScene_;
    QPointer<QuickBlankScene> blankScene_;
};

}  // namespace client_ui::device_data

Q_DECLARE_METATYPE(client_core::device_detail::DeviceDetailQuickLaunchRequestData)
