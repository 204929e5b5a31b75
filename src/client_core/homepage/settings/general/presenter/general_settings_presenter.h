#pragma once

// Between the "General" settings tab and its model: turns the switches into
// model calls and usage reports, keeps a copy of the settings for the view,
// runs the remote-boot flow (sign-in, wake-on-LAN support, the guide box and
// the setup wizard, and the business request that switches remote boot) and
// drives the identity-verification button. A remote-boot change waits for
// the one in flight; remote boot needs autostart, so switching autostart
// off switches remote boot off too.
//
// Threading: GUI thread only; the model publishes synchronously and posts
// its request results there.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "client_core/homepage/settings/general/model/general_settings_model.h"
#include "client_core/login/model/login_types.h"

namespace client_core::settings {

class IGeneralSettingsView {
public:
    virtual ~IGeneralSettingsView() = default;
    virtual void updateGeneralSettings(const GeneralSettingsData& settings) = 0;
    virtual void notifyPreventSleep(bool prevent) = 0;
    // true: the network card lacks wake-on-LAN; false: the motherboard does.
    virtual void showRemoteBootUnsupported(bool networkCardUnsupported) = 0;
    // Confirm calls onRemoteBootStartConfiguration, done onRemoteBootSetupCompleted.
    virtual void showRemoteBootSetupGuide() = 0;
    // The wizard's success comes back through onRemoteBootSuccess.
    virtual void openRemoteBootSetup() = 0;
    virtual void notifyRemoteBootSetFailed() = 0;
    virtual void setRealnameAuthState(bool verified) = 0;
    virtual void showRealNameAuth() = 0;
    // Each sign-in request is followed, once signed in, by
    // onRealnameAuthSignedIn, openRemoteBootSettings or openRemoteBootAssist.
    virtual void showAuthLoginRequired() = 0;
    virtual void showRemoteBootSettingsLoginRequired() = 0;
    virtual void showRemoteBootStartAssistLoginRequired() = 0;
};

class GeneralSettingsPresenter {
public:
    struct Bindings {
        // The signed-in identity; the model context's login model by default.
        std::shared_ptr<ILoginIdentityModel> loginModel;
        // The home frame's remote-boot switch (a change made through the
        // server); the model context's home frame model by default. Null:
        // not followed.
        utils::Signal<const bool>* remoteBootSwitchChanged = nullptr;
        // Holds board_vendor and board_name.
        std::filesystem::path dmiRoot = "/sys/class/dmi/id";
        // Keeps the owner of remoteBootSwitchChanged alive while the
        // presenter follows it (may stay empty when the caller does).
        std::shared_ptr<const void> remoteBootSwitchOwner;
    };
    static Bindings defaultBindings();

    explicit GeneralSettingsPresenter(Bindings bindings = defaultBindings());
    ~GeneralSettingsPresenter();
    GeneralSettingsPresenter(const GeneralSettingsPresenter&) = delete;
    GeneralSettingsPresenter& operator=(const GeneralSettingsPresenter&) = delete;

    void attachView(IGeneralSettingsView* view) { view_ = view; }
    void detachView() { view_ = nullptr; }
    const GeneralSettingsData& settings() const { return settings_; }
    bool isUserSignedIn() const { return loginState_ == LoginIdentityState::kUser; }

    void onViewReady();
    void reload();
    void refreshAuthInfo();
    void onAutoStartSwitched(bool on);
    void onPreventSleepSwitched(bool on);
    void onAutoUpdateSwitched(bool on);
    void onCloseOptionChanged(int32_t option);
    void onFileReceivePathEdited(const std::string& path);
    void onDragDropOverlaySwitched(bool on);
    void onSmartClipboardSwitched(bool on);
    void onRemoteBootSettingsClicked();
    void openRemoteBootSettings();
    void onRemoteBootAssistClicked();
    void openRemoteBootAssist();
    void onRemoteBootStartConfiguration();
    void onRemoteBootSetupCompleted();
    void switchRemoteBoot(bool enable, std::string source);
    void onRemoteBootSuccess(std::string source);
    void onRealnameAuthClicked();
    void onRealnameAuthSignedIn();

private:
    void onGeneralSettingsChanged(const GeneralSettingsChangedEvent& event);
    void onRemoteBootSupportFinished(const GeneralRemoteBootSupportFinishedEvent& event);
    void onAuthInfoFinished(const GeneralAuthInfoFinishedEvent& event);
    void onLoginIdentityStateChanged(const LoginIdentityState& state);
    void onRemoteBootSwitchChanged(const bool& on);
    void applyRemoteBoot(bool enable, const std::string& source);
    bool checkRemoteBootSupport();
    void queryAuthInfoForUser();
    void refreshView();

    IGeneralSettingsView* view_ = nullptr;
    std::unique_ptr<GeneralSettingsModel> model_;
    Bindings bindings_;
    LoginIdentityState loginState_ = LoginIdentityState::kUnlogin;
    GeneralSettingsData settings_;
    bool authQueryUserInitiated_ = false;
    bool remoteBootRequestPending_ = false;
    std::string pendingRemoteBootSource_;
};

}  // namespace client_core::settings
