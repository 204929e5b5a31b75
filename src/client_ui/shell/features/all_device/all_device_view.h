#pragma once

// The "All Devices" page: the signed-in account's devices in groups
// (computers, phones and tablets, TVs), a card inviting the user to add
// devices, and the device details with rename and remove; for a guest an
// invitation to sign in. It owns the all-devices presenter and is its view:
// rows and buttons become presenter calls, the presenter's answers are shown
// here.
//
// Threading: GUI thread only.

#include <QPointer>
#include <map>
#include <memory>

#include "client_core/homepage/all_device/presenter/all_device_presenter.h"
#include "client_ui/shell/features/all_device/content_base_view.h"

class QLabel;
class QVBoxLayout;

namespace ui_kit {
class SpinIconWidget;
class SvgPushButton;
class VerticalScrollArea;
}  // namespace ui_kit

namespace client_ui::all_device {

class AddDeviceWidget;
class AllDeviceListView;
class GuestDefaultWidget;
class DeviceDetailView;
class UserHelpGuide;

// Frame type of the add-device guide among the home window's message windows.
constexpr int kUserGuideMessageWindow = 4;

class AllDeviceView : public home::ContentBaseView, public client_core::all_device::IAllDeviceView {
    Q_OBJECT

public:
    // Without a presenter the page binds one to the client core's models.
    explicit AllDeviceView(QWidget* parent,
                           std::unique_ptr<client_core::all_device::AllDevicePresenter> presenter = nullptr);
    ~AllDeviceView() override;

    AllDeviceListView* deviceList() const { return list_; }
    DeviceDetailView* detailDialog() const;
    UserHelpGuide* helpGuide() const;
    bool isGuestLayout() const;
    // The spinner shows from the user layout until the first list.
    bool isLoading() const;
    bool showsTopDivider() const { return showTopDivider_; }

    // IAllDeviceView
    void showUserLayout() override;
    void showGuestLayout() override;
    void showDeviceList(const client_core::all_device::AllDeviceListPage& page) override;
    void reportDeviceListShown(const client_core::all_device::AllDeviceListStats& stats) override;
    void reportAddDeviceGuideClicked(int32_t deviceCount) override;
    void reportAddDeviceGuideClosed(int32_t deviceCount) override;
    void showAddDeviceGuide() override;
    void closeAddDeviceGuide() override;
    void openDevicePage(const std::string& deviceId) override;
    void showDeviceDetail(const client_core::all_device::AllDeviceItemInfo& info) override;
    void showRenamePrompt(const client_core::all_device::AllDeviceItemInfo& info) override;
    void openSettingsPage(const client_core::all_device::AllDeviceItemAction& action) override;
    void showRemoveConfirm(const client_core::all_device::AllDeviceItemInfo& info) override;
    void closeRenamePrompt() override;
    void showDetailRenamePrompt(const client_core::all_device::AllDeviceItemInfo& info) override;
    void showDetailRemoveConfirm(const client_core::all_device::AllDeviceItemInfo& info) override;
    void closeDetailPrompt() override;
    void showDetailError() override;
    void showDetailErrorLater() override;
    void showDetailSystemInfo(const client_core::all_device::AllDeviceDetailInfo& info) override;
    void updateDetailDevice(const client_core::all_device::AllDeviceItemInfo& info) override;
    void showDetailRenamed(const client_core::all_device::AllDeviceItemInfo& info) override;
    void closeDeviceDetail() override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void clearList();
    void setLoading(bool loading);
    // The user closed the add-device card once (a global preference).
    bool addCardDismissed() const;
    void reloadLists();

    std::unique_ptr<client_core::all_device::AllDevicePresenter> presenter_;
    ui_kit::VerticalScrollArea* scrollArea_ = nullptr;
    QWidget* scene_ = nullptr;
    AllDeviceListView* list_ = nullptr;
    GuestDefaultWidget* guest_ = nullptr;
    AddDeviceWidget* addCard_ = nullptr;
    QWidget* loading_ = nullptr;
    ui_kit::SpinIconWidget* spinner_ = nullptr;
    bool showTopDivider_ = false;
    QPointer<DeviceDetailView> detail_;
    QPointer<UserHelpGuide> helpGuide_;
};

}  // namespace client_ui::all_device
