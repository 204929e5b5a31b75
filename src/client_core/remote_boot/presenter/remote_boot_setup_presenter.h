#pragma once

// Drives the Wake-on-LAN setup wizard: checks this machine's settings when
// the wizard opens, turns each check or enabling answer into the check list,
// offers the one-click enabling and the help for each setting, and once all
// three settings are on moves to the result page with the guide's QR code.
// A check that cannot reach orvo_server comes back as unsupported, with the
// re-test button enabled.
//
// Threading: GUI thread only; the model posts its answers there.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client_core/remote_boot/model/remote_boot_setup_model.h"

namespace client_core::my_device {
class MyDeviceModel;
}

namespace client_core::remote_boot {

struct RemoteBootCheckItem {
    int32_t row = 0;  // 0 title, 1 wake from off, 2 magic packet, 3 adapter may wake
    int32_t tutorialIndex = 0;
    // 1 enabling, 2 all on, 3 N off after a check, 4 N off after enabling,
    // 5..7 the texts of rows 1..3.
    int32_t textKind = 0;
    bool loading = false;
    bool passed = false;
    bool actionVisible = false;

    bool operator==(const RemoteBootCheckItem&) const = default;
};

struct RemoteBootCheckResult {
    int32_t type = 0;  // 1 a check, 2 an enabling
    bool notSupported = false;
    int32_t unconfiguredCount = 0;
    bool retestVisible = false;
    bool retestEnabled = false;
    bool nextEnabled = false;
    std::vector<RemoteBootCheckItem> items;

    bool operator==(const RemoteBootCheckResult&) const = default;
};

class IRemoteBootSetupView {
public:
    virtual ~IRemoteBootSetupView() = default;
    virtual void showChecking(bool pageLoadingVisible) = 0;
    virtual void showCheckResult(const RemoteBootCheckResult& result) = 0;
    virtual void showTutorial(int32_t tutorialIndex) = 0;
    virtual void showCheckPage() = 0;
    virtual void showResultPage(const std::string& displayName) = 0;
    virtual void showQrCodeLoading() = 0;
    virtual void showQrCode(const std::string& link) = 0;
    // 0 loading failed, 1 expired.
    virtual void showQrCodeUnavailable(int32_t reason) = 0;
    virtual void setBackButtonVisible(bool visible) = 0;
    virtual void closeWizard() = 0;
    virtual void finishWizard() = 0;
};

class RemoteBootSetupPresenter {
public:
    RemoteBootSetupPresenter(std::unique_ptr<RemoteBootSetupModel> model,
                             std::shared_ptr<my_device::MyDeviceModel> myDeviceModel,
                             std::function<std::string()> displayNameProvider);
    ~RemoteBootSetupPresenter();
    RemoteBootSetupPresenter(const RemoteBootSetupPresenter&) = delete;
    RemoteBootSetupPresenter& operator=(const RemoteBootSetupPresenter&) = delete;

    void setView(IRemoteBootSetupView* view) { view_ = view; }
    void clearView() { view_ = nullptr; }

    void start();
    void retest();
    void autoEnable();
    void referTutorial(int32_t tutorialIndex);
    void userGuideShowFinished();
    void userGuideCloseFinished();
    void systemSettingsRequested();
    void nextStep();
    void requestQrCode();
    void qrCodeExpired();
    void finishWolSetting();
    // (closing needs a confirmation, remote boot is already on)
    std::pair<bool, bool> quitConfirmationState() const;
    void exitAssist();

private:
    void onWolCheckFinished(const RemoteBootWolCheckFinishedEvent& event);
    void onWolEnableFinished(const RemoteBootWolEnableFinishedEvent& event);
    void onQrCodeLinkFinished(const RemoteBootQrCodeLinkFinishedEvent& event);
    void applyWolResult(int32_t type, const RemoteBootWolSettingSnapshot& answer);
    void resetAndCheck();
    std::string localDeviceName() const;

    IRemoteBootSetupView* view_ = nullptr;
    std::unique_ptr<RemoteBootSetupModel> model_;
    std::shared_ptr<my_device::MyDeviceModel> myDeviceModel_;
    std::function<std::string()> displayNameProvider_;
    int32_t stage_ = 0;  // 0 check page, 1 setting help shown, 2 result page
    RemoteBootWolSettingSnapshot snapshot_;
    int32_t tutorialIndex_ = 0;
    bool allConfigured_ = false;
    bool notSupported_ = false;
};

// The check list for an answer; `type` 1 after a check, 2 after enabling.
RemoteBootCheckResult makeCheckResult(int32_t type, const RemoteBootWolSettingSnapshot& answer);

}  // namespace client_core::remote_boot
