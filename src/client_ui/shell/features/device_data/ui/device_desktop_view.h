#pragma once

// One device's page in the home window: the title line over a scrolling
// scene with the device's notices, controller information and desktop card.
// The page owns the device detail presenter and is its view: the presenter
// decides everything about the device, the page turns its calls into
// widgets, boxes, toasts and windows, and clicks into presenter calls that
// carry the page's device id. It also owns the device menu and the
// more-tools panel.
//
// Lifecycle: construct, setupUi, set "contentDeviceId", initialize; a page
// whose initialize failed is deleted at once. Destruction detaches the
// presenter before destroying it.
//
// Threading: GUI thread only.

#include <QPointer>
#include <QRect>
#include <memory>
#include <string>
#include <vector>

#include "client_core/homepage/device_detail/presenter/device_detail_presenter.h"
#include "client_ui/shell/features/all_device/content_base_view.h"

namespace ui_kit {
class CustomMenu;
class VerticalScrollArea;
}  // namespace ui_kit

namespace client_ui::more_tools {
class MoreToolsWindow;
}

namespace client_ui::device_data {

class DeviceDesktopScene;
class DeviceInfoTitle;

// The title's status for the presenter's device state.
int titleStatusFor(client_core::device_detail::DeviceDetailStatus status);

class DeviceDesktopView : public home::ContentBaseView, public client_core::device_detail::IDeviceDetailView {
    Q_OBJECT

public:
    explicit DeviceDesktopView(QWidget* parent);
    ~DeviceDesktopView() override;

    virtual bool initialize(const std::string& deviceId, int refreshRate);
    virtual void bindPresenter(std::string deviceId,
                               std::unique_ptr<client_core::device_detail::DeviceDetailPresenter> presenter);
    virtual void setupUi();

    const std::string& deviceId() const { return deviceId_; }
    DeviceInfoTitle* title() const { return title_; }
    DeviceDesktopScene* scene() const { return scene_; }
    ui_kit::VerticalScrollArea* scrollArea() const { return scrollArea_; }
    more_tools::MoreToolsWindow* moreToolsWindow() const;
    ui_kit::CustomMenu* detailMenu() const;
    client_core::device_detail::DeviceDetailPresenter* presenter() const { return presenter_.get(); }

    Q_INVOKABLE void refreshDevice(int int_param, QString str_param);
    Q_INVOKABLE void renameDevice(int int_param, QString str_param);
    Q_INVOKABLE void removeDevice(int int_param, QString str_param);

    // IDeviceDetailView
    void showDeviceState(const client_core::device_detail::DeviceDetailViewState& state) override;
    void resetToolOrderEditing() override;
    void finishToolOrderSave(int32_t errorKind) override;
    void closeMoreTools() override;
    void showUpgradePrompt(const client_core::device_detail::DeviceToolRequest& request) override;
    void showDeviceToast(const client_core::device_detail::DeviceDetailToast& toast) override;
    void showActionConfirm(const client_core::device_detail::DeviceActionConfirmRequest& request) override;
    void showDetailMenu(const client_core::device_detail::DeviceDetailMenuRequest& request) override;
    void showDeviceDialog(const client_core::device_detail::DeviceDialogRequest& request) override;
    void showDeviceOperationResult(const client_core::device_detail::DeviceOperationResult& result) override;
    void onWakeStarted(const std::string& deviceId) override;
    void onWakeFinished(const client_core::device_detail::DeviceDetailWakeDeviceFinishedEvent& event) override;
    void onWakeTimeout(const std::string& deviceId) override;
    void showWakeFailure(bool otherCode) override;
    void openPortMapping(const client_core::device_detail::PortMappingOpenRequest& request) override;
    void openTerminal(const client_core::device_detail::TerminalOpenRequest& request) override;
    void openWakeOnLanGuide() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void onMoreMenuRequested(const QRect& globalRect);
    void onDeviceToolRequested(client_core::device_detail::DeviceDetailToolType type);
    void onMoreToolsRequested();
    void closeMoreToolsWindow(const char* trigger);
    void onToolOrderSaveRequested(const client_core::device_detail::DeviceDetailToolOrder& order);
    void onWakeDeviceTimeout(bool timeout, int errorCode);
    void onControllerDisconnectRequested(const QString& controllerDeviceId, bool disconnectAll);

    DeviceInfoTitle* title_ = nullptr;
    ui_kit::VerticalScrollArea* scrollArea_ = nullptr;
    DeviceDesktopScene* scene_ = nullptr;
    bool showTopDivider_ = false;
    std::unique_ptr<client_core::device_detail::DeviceDetailPresenter> presenter_;
    std::string deviceId_;
    uint32_t platform_ = 0;
    QRect menuAnchor_;
    std::vector<client_core::device_detail::DeviceDetailToolItem> tools_;
    bool showMore_ = false;
    QPointer<ui_kit::CustomMenu> detailMenu_;
    QPointer<more_tools::MoreToolsWindow> moreToolsWindow_;
    QPointer<QWidget> moreToolsFrame_;
};

// The page for a device, or null when the presenter does not know it (the
// home window's scene host; `refreshRate` in hertz of the home screen).
home::ContentBaseView* createDeviceDesktopPage(const QString& deviceId, int refreshRate, QWidget* parent);

}  // namespace client_ui::device_data
