#pragma once

// The presenter of the favourite-devices page: shows the signed-in user's
// favourite remote-assistance partners from the saved-partner model, adds,
// edits and removes them, and connects to one by its assist id through the
// remote-assist model, running the password and waiting steps of that
// attempt in the view. The models come from the client core's model
// context; without them the presenter only talks to its view.
//
// Threading: GUI thread only; the models emit their events there.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client_core/homepage/remote_assist/favorite_device/favorite_device_view.h"

class ILoginIdentityModel;
enum class LoginIdentityState : int32_t;

namespace client_core::remote_assist {
class IRemoteAssistWindowHost;
class RemoteAssistModel;
class RemoteAssistSavedDeviceModel;
struct RemoteAssistControlRequestData;
struct RemoteAssistControlResultReadyEvent;
struct RemoteAssistSavedDeviceFavoriteChangedEvent;
struct RemoteAssistSavedDeviceListChangedEvent;
}  // namespace client_core::remote_assist

namespace client_core::favorite_device {

class FavoriteDevicePresenter {
public:
    FavoriteDevicePresenter();
    ~FavoriteDevicePresenter();
    FavoriteDevicePresenter(const FavoriteDevicePresenter&) = delete;
    FavoriteDevicePresenter& operator=(const FavoriteDevicePresenter&) = delete;

    void setView(IFavoriteDeviceView* view) { view_ = view; }
    void clearView() { view_ = nullptr; }
    void setWindowHost(remote_assist::IRemoteAssistWindowHost* host) { windowHost_ = host; }
    void clearWindowHost() { windowHost_ = nullptr; }

    void refreshFavoriteDevices();
    void onAddClicked();
    // Always true; the outcome arrives as a favourite change.
    bool onAddDeviceConfirm(const FavoriteDeviceItem& item);
    // Whether the device is in the shown list.
    bool onUpdateRequested(const FavoriteDeviceItem& item);
    bool onDeleteRequested(const std::string& assistId);
    void onConnectRequested(const std::string& assistId);
    void onRecvInputedText(const FavoritePasswordInput& input);
    void onCancelInputPassword();
    void onCancelRemoteControl(const std::string& assistId);
    void onErrorFrameClose();

    // Model events.
    void onSavedDeviceListChanged(const remote_assist::RemoteAssistSavedDeviceListChangedEvent& event);
    void onFavoriteChanged(const remote_assist::RemoteAssistSavedDeviceFavoriteChangedEvent& event);
    void onControlResultReady(const remote_assist::RemoteAssistControlResultReadyEvent& event);
    void onLoginIdentityState(const LoginIdentityState& state);

    const FavoriteDeviceViewState& viewState() const { return viewState_; }

private:
    void setSavedDeviceModel(std::shared_ptr<remote_assist::RemoteAssistSavedDeviceModel> model);
    void setRemoteAssistModel(std::shared_ptr<remote_assist::RemoteAssistModel> model);
    void setLoginModel(ILoginIdentityModel* model);
    void followIdentity();
    void renderFavorites(std::vector<FavoriteDeviceItem> items);
    const FavoriteDeviceItem* find(const std::string& assistId) const;
    void reportFavoriteCount() const;
    void sendControlRequest(remote_assist::RemoteAssistControlRequestData request);
    void handleControlResult(const remote_assist::RemoteAssistControlResultReadyEvent& event);
    void clearAttempt();
    void showError(const remote_assist::RemoteAssistControlResultReadyEvent& event);

    IFavoriteDeviceView* view_ = nullptr;
    std::shared_ptr<remote_assist::RemoteAssistModel> remoteAssistModel_;
    std::shared_ptr<remote_assist::RemoteAssistSavedDeviceModel> savedDeviceModel_;
    ILoginIdentityModel* loginModel_ = nullptr;
    remote_assist::IRemoteAssistWindowHost* windowHost_ = nullptr;
    LoginIdentityState identityState_;
    FavoriteDeviceViewState viewState_;
    std::string pendingAssistId_;
    bool passwordPromptOpen_ = false;
};

}  // namespace client_core::favorite_device
