#pragma once

// Drives the "All Devices" page: the signed-in user's devices in three
// sections (desktop, mobile, TV) with who controls whom, the guest layout
// otherwise, the device detail dialog with its rename and remove, and the
// page's usage reports (through the view).
//
// Threading: GUI thread only; the models publish there and the view is
// called synchronously.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class ILoginIdentityModel;
enum class LoginIdentityState : int32_t;

namespace client_core::all_device {

class AllDeviceModel;
struct AllDeviceListLoadedEvent;
struct AllDeviceDetailInfoLoadedEvent;
struct AllDeviceRenameDeviceResult;
struct AllDeviceRemoveDeviceResult;
struct AllDeviceInfo;

enum class AllDeviceGroup : int32_t { kDesktop = 0, kMobile = 1, kTv = 2 };

struct AllDeviceListItem {
    std::string deviceId;
    std::wstring deviceName;
    int32_t platform = 0;
    bool isCurrentDevice = false;
    bool connectable = false;
    std::string controllerDeviceId;  // the device controlling this one
    std::string controlledDeviceId;  // a device of the same section this one controls

    bool operator==(const AllDeviceListItem&) const = default;
};

struct AllDeviceListSection {
    AllDeviceGroup group = AllDeviceGroup::kDesktop;
    std::vector<AllDeviceListItem> items;
};

struct AllDeviceListPage {
    bool rebuild = false;
    int32_t totalCount = 0;
    std::vector<AllDeviceListSection> sections;  // desktop, mobile, TV
};

struct AllDeviceListStats {
    int32_t totalCount = 0;
    int32_t windowsDesktopCount = 0;
    int32_t androidMobileCount = 0;
    int32_t iosMobileCount = 0;
    int32_t macDesktopCount = 0;
    int32_t tvCount = 0;

    bool operator==(const AllDeviceListStats&) const = default;
};

enum class AllDeviceItemActionType : int32_t { kShowDetail = 0, kRename = 1, kOpenSettings = 2, kRemove = 3 };

struct AllDeviceItemAction {
    AllDeviceItemActionType action = AllDeviceItemActionType::kShowDetail;
    std::string deviceId;
    std::wstring deviceName;
    bool removeAble = false;
};

struct AllDeviceItemInfo {
    std::string deviceId;
    std::wstring deviceName;
    bool removeAble = false;
};

struct AllDeviceDetailInfo {
    std::string deviceId;
    std::wstring deviceName;
    std::vector<std::pair<std::wstring, std::wstring>> items;
};

class IAllDeviceView {
public:
    virtual ~IAllDeviceView() = default;
    virtual void showUserLayout() = 0;
    virtual void showGuestLayout() = 0;
    virtual void showDeviceList(const AllDeviceListPage& page) = 0;
    virtual void reportDeviceListShown(const AllDeviceListStats& stats) = 0;
    virtual void reportAddDeviceGuideClicked(int32_t deviceCount) = 0;
    virtual void reportAddDeviceGuideClosed(int32_t deviceCount) = 0;
    virtual void showAddDeviceGuide() = 0;
    virtual void closeAddDeviceGuide() = 0;
    virtual void openDevicePage(const std::string& deviceId) = 0;
    virtual void showDeviceDetail(const AllDeviceItemInfo& info) = 0;
    virtual void showRenamePrompt(const AllDeviceItemInfo& info) = 0;
    virtual void openSettingsPage(const AllDeviceItemAction& action) = 0;
    virtual void showRemoveConfirm(const AllDeviceItemInfo& info) = 0;
    virtual void closeRenamePrompt() = 0;
    virtual void showDetailRenamePrompt(const AllDeviceItemInfo& info) = 0;
    virtual void showDetailRemoveConfirm(const AllDeviceItemInfo& info) = 0;
    virtual void closeDetailPrompt() = 0;
    virtual void showDetailError() = 0;
    virtual void showDetailErrorLater() = 0;
    virtual void showDetailSystemInfo(const AllDeviceDetailInfo& info) = 0;
    virtual void updateDetailDevice(const AllDeviceItemInfo& info) = 0;
    virtual void showDetailRenamed(const AllDeviceItemInfo& info) = 0;
    virtual void closeDeviceDetail() = 0;
};

// One section of the page from the model's devices, in the model's order.
AllDeviceListSection buildAllDeviceSection(AllDeviceGroup group, const std::vector<AllDeviceInfo>& devices,
                                           const std::string& currentDeviceId);

class AllDevicePresenter {
public:
    // Binds the client core's all-device and login models.
    AllDevicePresenter();
    AllDevicePresenter(std::shared_ptr<AllDeviceModel> model, ILoginIdentityModel* loginModel);
    ~AllDevicePresenter();
    AllDevicePresenter(const AllDevicePresenter&) = delete;
    AllDevicePresenter& operator=(const AllDevicePresenter&) = delete;

    void attachView(IAllDeviceView* view);
    void detachView() { view_ = nullptr; }
    void unbindModel();
    void unbindLoginIdentity();

    void onViewReady();
    void onViewStateResetRequested();
    void onDeviceItemActivated(const std::string& deviceId);
    void onItemActionRequested(const AllDeviceItemAction& action);
    void onDetailDeviceInfoChanged(const AllDeviceItemInfo& info);
    void onRenameConfirmed(const std::wstring& newName);
    void onRemoveConfirmed();
    void onAddDeviceGuideClicked();
    void onAddDeviceGuideClosed();
    void onDetailDeviceShown(const std::string& deviceId);
    void onDetailRenameRequested();
    void onDetailRemoveRequested();
    void onDetailRenameConfirmed(const std::wstring& newName);
    void onDetailRemoveConfirmed();
    void onDetailDialogClosed();

    void onAllDeviceListLoaded(const void* sender, const AllDeviceListLoadedEvent& event);
    void onAllDeviceDetailInfoLoaded(const void* sender, const AllDeviceDetailInfoLoadedEvent& event);
    void onAllDeviceRenameDeviceResult(const void* sender, const AllDeviceRenameDeviceResult& result);
    void onAllDeviceRemoveDeviceResult(const void* sender, const AllDeviceRemoveDeviceResult& result);
    void onLoginIdentityStateChanged(const void* sender, const LoginIdentityState& state);

private:
    enum class DetailOperation : int32_t { kNone = 0, kRenaming = 1, kRemoving = 2 };

    void bindModel(std::shared_ptr<AllDeviceModel> model);
    void bindLoginIdentity(ILoginIdentityModel* loginModel);
    void applyLayout();
    bool signedIn() const;

    IAllDeviceView* view_ = nullptr;
    std::shared_ptr<AllDeviceModel> model_;
    ILoginIdentityModel* loginIdentityModel_ = nullptr;
    LoginIdentityState loginState_;
    bool listShown_ = false;
    bool viewModeApplied_ = false;
    bool viewModeSignedIn_ = false;
    int32_t deviceCount_ = 0;
    std::string pendingDeviceId_;
    std::wstring pendingDeviceName_;
    std::string detailDeviceId_;
    std::wstring detailDeviceName_;
    bool detailRemoveAble_ = false;
    bool detailOpen_ = false;
    DetailOperation detailOperation_ = DetailOperation::kNone;
};

}  // namespace client_core::all_device
