#pragma once

// Drives the proxy section of the settings page. Keeps the configuration in
// force (as the model last announced it) apart from the form being edited,
// derives the controls' state from both, and saves a proxy only after it
// passed a test: a manual proxy after the test Enable starts, the system
// proxy after its detection and a test of what was found. Turning a proxy
// off is always confirmed first. Detections, tests and saves share one
// request counter; an answer to anything but the latest request is ignored.
//
// Threading: GUI thread only. The model's settingsChanged arrives inside
// the presenter's own calls; detection and test results arrive later.

#include <cstdint>
#include <memory>
#include <string>

#include "client_core/homepage/settings/network/network_settings_model.h"

namespace client_core::settings {

struct NetworkProxyForm {
    int32_t settingType = 0;
    int32_t type = 0;
    std::string host;
    std::string portText;
    std::string username;
    std::string password;
    std::string bypass;

    bool operator==(const NetworkProxyForm&) const = default;
};

struct NetworkSettingsViewState {
    NetworkProxyConfig config;
    NetworkProxyForm form;
    bool showManualForm = false;
    bool showManualDivider = false;
    bool showEnabledBadge = false;
    bool applying = false;  // a detection, or a test that precedes saving
    bool busy = false;      // a detection or any test
    bool testing = false;   // a test of the Test button
    bool testEnabled = false;
    bool showEnableButton = true;
    bool enableEnabled = false;
    bool showDisableButton = false;
};

// Notice kinds: 0 the proxy is available, 1 saved. Error kinds: 0 the proxy
// is not available, 1 no system proxy was found.
class INetworkSettingsView {
public:
    virtual ~INetworkSettingsView() = default;
    virtual void renderState(const NetworkSettingsViewState& state) = 0;
    virtual void showNotice(int32_t kind) = 0;
    virtual void showError(int32_t kind) = 0;
    // Confirm calls onDisableConfirmed, cancel onDisableCancelled(restoreMode).
    virtual void confirmDisable(int32_t restoreMode) = 0;
};

// 0 (no valid port) unless the whole text is a decimal number below 65536.
uint16_t parsePort(const std::string& text);
NetworkProxyConfig formToConfig(const NetworkProxyForm& form);
NetworkProxyForm configToForm(const NetworkProxyConfig& config);

class NetworkSettingsPresenter {
public:
    explicit NetworkSettingsPresenter(std::unique_ptr<NetworkSettingsModel> model);
    ~NetworkSettingsPresenter();
    NetworkSettingsPresenter(const NetworkSettingsPresenter&) = delete;
    NetworkSettingsPresenter& operator=(const NetworkSettingsPresenter&) = delete;

    void setModel(std::unique_ptr<NetworkSettingsModel> model);
    void unbindModel();
    void setView(INetworkSettingsView* view) { view_ = view; }
    void clearView() { view_ = nullptr; }
    void loadSettings();
    const NetworkSettingsViewState& state() const { return state_; }

    void onModeSelected(int32_t mode);
    void onFormEdited(const NetworkProxyForm& form);
    void onCheckRequested(const NetworkProxyForm& form);
    void onEnableRequested(const NetworkProxyForm& form);
    void onDisableRequested();
    void onDisableConfirmed();
    void onDisableCancelled(int32_t restoreMode);

private:
    void onNetworkSettingsChanged(const NetworkSettingsChangedEvent& event);
    void onSystemProxyDetected(const NetworkSystemProxyDetectedEvent& event);
    void onProxyTestFinished(const NetworkProxyTestFinishedEvent& event);
    void onSystemProxyDetectFailed();
    void onApplyTestFinished(const NetworkProxyTestResult& result, NetworkProxyTestPurpose purpose);
    void testForm(const NetworkProxyForm& form, NetworkProxyTestPurpose purpose);
    void startProxyTest(const NetworkProxyConfig& config, NetworkProxyTestPurpose purpose);
    void saveConfig(const NetworkProxyConfig& config);
    void syncFormFromConfig();
    void refreshViewState();
    void render();
    void clearRunning();

    INetworkSettingsView* view_ = nullptr;
    std::unique_ptr<NetworkSettingsModel> model_;
    NetworkSettingsViewState state_;
    int32_t requestSeq_ = 0;
};

}  // namespace client_core::settings
