#pragma once

// One 36-pixel row of the side panel: a device (online dot, platform icon,
// name, the badge of a device in a session), the all-devices entry, a
// remote-assistance entry or the settings row. Names are shown as plain
// text, never as markup.
//
// The panel's row does the clicking: a left click released over the row asks
// the panel's LeafAnimationManager to slide the selection strip from the
// selected row to this one, and the row reports sigAnimationEnd once it is
// selected; a double click reports sigDbClicked. The name is dark, grey
// while the device is offline and lighter grey while a device row is
// pressed. The remote-assistance entries show their picture; the settings
// row's gear winds back, pauses and turns once on each click.
//
// Threading: GUI thread only.

#include <QString>

#include "client_ui/shell/features/device_manager/panel_leaf_item.h"

class QLabel;

namespace ui_kit {
class SvgLabel;
}

namespace client_ui::device_manager {

class AppSettingRotateIconWidget;

class DeviceLeafItem : public PanelLeafItem {
    Q_OBJECT

public:
    enum class Kind { Device, AllDevices, RemoteAssistStart, RemoteAssistFavorite, Settings };
    // Device states as the device list reports them.
    static constexpr int kStatusOffline = 3;
    static constexpr int kStatusIdle = 1;

    DeviceLeafItem(Kind kind, const QString& id, QWidget* parent = nullptr);

    Kind kind() const { return kind_; }
    const QString& itemId() const { return id_; }
    void setTitle(const QString& title);
    QString title() const;
    // A device's state (0 to 6; 3 offline; 0, 2, 4, 5 and 6 in a session),
    // whether its session uses a second screen, and its platform.
    void setDevice(int status, bool secondScreen, int platform);
    int status() const { return status_; }
    // Selected or not, with the strip standing still.
    void setSelectedLook(bool selected);
    // The settings row's gear (null on other rows).
    AppSettingRotateIconWidget* gearIcon() const { return gear_; }

protected:
    bool onItemClicked() override;

private:
    void onStatusChanged(int mouseStatus);
    void showSessionBadge(bool secondScreen);
    void applyInk();

    Kind kind_;
    QString id_;
    QLabel* title_ = nullptr;
    ui_kit::SvgLabel* onlineDot_ = nullptr;
    ui_kit::SvgLabel* platformIcon_ = nullptr;
    ui_kit::SvgLabel* sessionBadge_ = nullptr;
    int status_ = kStatusIdle;
    int mouseStatus_ = 0;  // ui_kit::WindowMouseStatus
    AppSettingRotateIconWidget* gear_ = nullptr;
};

}  // namespace client_ui::device_manager
