#pragma once

// The content of one device's page, 680 pixels wide, from top to bottom:
// the offline notice (offline device) or the controller bar with its detail
// row and the not-allowed notice (online device); the desktop card. Rows
// slide when a notice or the detail row comes or goes. The scene forwards
// the requests of its children as its own signals and decides nothing about
// devices.
//
// Threading: GUI thread only.

#include <QPointer>

#include "client_core/homepage/device_detail/presenter/device_detail_view.h"
#include "client_ui/uikit/widgets/animation/content_scene.h"

namespace client_ui::device_data {

class ControllerInfoList;
class ControllerInfoTitle;
class DesktopWidget;
class MacNoSupportWidget;
class QuickLaunchView;

class DeviceDesktopScene : public ui_kit::ContentScene {
    Q_OBJECT

public:
    static constexpr int kWidth = 680;

    explicit DeviceDesktopScene(QWidget* parent = nullptr);

    void setDeviceData(const client_core::device_detail::DeviceDetailViewState& state);
    void showWakeLoading();
    void setWakeResult(bool commandSent, int errorCode);
    void showRemoteBootFailedNotice(const QString& deviceId);
    void showIdleUpdatingTimeoutNotice();
    void expandControllerInfo(bool expand);

    DesktopWidget* desktopWidget() const { return desktop_; }
    QWidget* offlineNotice() const { return offlineNotice_; }
    QWidget* notAllowedNotice() const;
    ControllerInfoTitle* controllerTitle() const;
    ControllerInfoList* controllerList() const;
    bool isControllerInfoExpanded() const { return expanded_; }
    QuickLaunchView* quickLaunchView() const { return quickLaunch_; }

Q_SIGNALS:
    void deviceToolRequested(client_core::device_detail::DeviceDetailToolType type);
    void moreToolsRequested();
    void sigOpenDesktopRequested();
    void sigShowExistingVideoRequested();
    void sigWakeDeviceRequested();
    void sigWakeDeviceTimeout(bool timeout, int error_code);
    void sigIdleUpgradingTimeout();
    void sigFeedbackRequested();
    void sigControllerInfoExpandRequested(bool expand);
    // A controller's own Disconnect carries its id with disconnect_all
    // false; "Disconnect All Sessions" an empty id with true.
    void sigControllerDisconnectRequested(QString controller_device_id, bool disconnect_all);
    void sigQuickLaunchRequested(client_core::device_detail::DeviceDetailQuickLaunchRequestData request);

public Q_SLOTS:
    void onOfflineNoticeClose();
    void onResizeHeight(int height_increment);

private:
    int layoutControllerInfo(int y);
    int layoutNotAllowedNotice(int y, bool hasControllers);
    void removeControllerWidgets();
    void dismissNotAllowedNotice();
    void slideOutOfflineNotice();
    ControllerInfoList* makeControllerList();
    QWidget* createControllerInfoList();

    QPointer<QWidget> offlineNotice_;
    QPointer<MacNoSupportWidget> notAllowed_;
    DesktopWidget* desktop_ = nullptr;
    QuickLaunchView* quickLaunch_ = nullptr;
    client_core::device_detail::DeviceDetailControllerSummary controllers_;
    uint32_t platform_ = 1;
    bool controllable_ = true;
    bool expanded_ = false;
};

}  // namespace client_ui::device_data
