/*
 * Turns user actions and model events into changes of state_, from which refreshViewState derives
 * the control flags and render hands the result to the view. Selecting the system proxy runs a
 * detection, then a test, then a save; enabling a manual one runs a test, then a save. Each step
 * takes a new number from requestSeq_, and a detection or test answer whose number is no longer
 * the latest is dropped. A save comes back at once through settingsChanged, which replaces
 * state_.config and brings the form in line.
 */
#include "client_core/homepage/settings/network/network_settings_presenter.h"

#include <charconv>

#include "shared/reporting/reporting_runtime.h"

namespace client_core::settings {
namespace {

constexpr int32_t kNone = static_cast<int32_t>(NetworkProxySettingType::None);
constexpr int32_t kSystem = static_cast<int32_t>(NetworkProxySettingType::System);
constexpr int32_t kManual = static_cast<int32_t>(NetworkProxySettingType::Manual);
constexpr int32_t kNoticeAvailable = 0;
constexpr int32_t kNoticeSaved = 1;
constexpr int32_t kErrorUnavailable = 0;
constexpr int32_t kErrorNoSystemProxy = 1;

void reportSystemProxy(bool applied) {
    shared::reporting::reportFields("event_proxy_system", shared::reporting::ReportFields().add("state_bool", applied),
                                    false);
}

bool formIsTestable(const NetworkProxyForm& form) { return !form.host.empty() && parsePort(form.portText) != 0; }

}  // namespace

// from_chars takes neither spaces nor a plus sign, and it must consume the whole text: "80a" stops
// at the a and gives 0. The range is checked before the cast, which would turn 65537 into 1.
uint16_t parsePort(const std::string& text) {
    unsigned value = 0;
    const char* end = text.data() + text.size();
    const auto [last, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || last != end || value >= 65536) return 0;
    return static_cast<uint16_t>(value);
}

NetworkProxyConfig formToConfig(const NetworkProxyForm& form) {
    return NetworkProxyConfig{form.settingType, form.type,     form.host,  parsePort(form.portText),
                              form.username,    form.password, form.bypass};
}

// Port 0 becomes an empty field, and parsePort maps that back to 0, so a configuration survives
// the round trip.
NetworkProxyForm configToForm(const NetworkProxyConfig& config) {
    return NetworkProxyForm{config.settingType, config.type,
                            config.host,        config.port == 0 ? std::string() : std::to_string(config.port),
                            config.username,    config.password,
                            config.bypass};
}

NetworkSettingsPresenter::NetworkSettingsPresenter(std::unique_ptr<NetworkSettingsModel> model) {
    setModel(std::move(model));
}

NetworkSettingsPresenter::~NetworkSettingsPresenter() { unbindModel(); }

void NetworkSettingsPresenter::setModel(std::unique_ptr<NetworkSettingsModel> model) {
    unbindModel();
    model_ = std::move(model);
    if (!model_) return;
    using P = NetworkSettingsPresenter;
    model_->settingsChanged.connect(
        utils::makeSignalSlot<const NetworkSettingsChangedEvent>(this, &P::onNetworkSettingsChanged));
    model_->systemProxyDetected.connect(
        utils::makeSignalSlot<const NetworkSystemProxyDetectedEvent>(this, &P::onSystemProxyDetected));
    model_->proxyTestFinished.connect(
        utils::makeSignalSlot<const NetworkProxyTestFinishedEvent>(this, &P::onProxyTestFinished));
    // The signals announce only later changes, so the model's present configuration is copied
    // here. Nothing is drawn until something calls render.
    state_.config = model_->config();
    syncFormFromConfig();
}

void NetworkSettingsPresenter::unbindModel() {
    if (!model_) return;
    using P = NetworkSettingsPresenter;
    // Mirrors the connections of setModel one for one; the signals live in the model, so this has
    // to come before the reset.
    model_->settingsChanged.disconnect(
        utils::makeSignalSlot<const NetworkSettingsChangedEvent>(this, &P::onNetworkSettingsChanged));
    model_->systemProxyDetected.disconnect(
        utils::makeSignalSlot<const NetworkSystemProxyDetectedEvent>(this, &P::onSystemProxyDetected));
    model_->proxyTestFinished.disconnect(
        utils::makeSignalSlot<const NetworkProxyTestFinishedEvent>(this, &P::onProxyTestFinished));
    model_.reset();
}

void NetworkSettingsPresenter::loadSettings() {
    if (model_) {
        // The model answers with settingsChanged inside this call, and its handler renders;
        // without a model nothing would, hence the direct call.
        model_->loadSettings();
    } else {
        render();
    }
}

void NetworkSettingsPresenter::refreshViewState() {
    NetworkSettingsViewState& s = state_;
    const bool testAllowed = formIsTestable(s.form) && !s.testing && !s.busy;
    s.showManualForm = s.showManualDivider = s.form.settingType == kManual;
    // Shown only while the selected mode is the one in force, so looking at Manual with the system
    // proxy applied hides it.
    s.showEnabledBadge = s.config.settingType != kNone && s.config.settingType == s.form.settingType;
    s.testEnabled = testAllowed;
    s.showEnableButton = s.config.settingType != kManual;
    s.showDisableButton = s.config.settingType == kManual;
    if (!testAllowed) {
        s.enableEnabled = false;
    } else if (s.form.settingType != s.config.settingType) {
        s.enableEnabled = true;
    } else {
        // With the mode unchanged, only an edited manual proxy can be applied again: with port
        // 1080 in force, "1080" leaves the button off and "1081" turns it on.
        s.enableEnabled = s.form.settingType == kManual && !(formToConfig(s.form) == s.config);
    }
    if (s.busy) s.testEnabled = s.enableEnabled = false;
}

void NetworkSettingsPresenter::render() {
    if (view_) view_->renderState(state_);
}

void NetworkSettingsPresenter::clearRunning() { state_.applying = state_.busy = state_.testing = false; }

void NetworkSettingsPresenter::syncFormFromConfig() {
    if (state_.config.settingType == kSystem) {
        // The manual fields keep what the user typed.
        state_.form.settingType = kSystem;
    } else {
        state_.form = configToForm(state_.config);
    }
    clearRunning();
    refreshViewState();
}

// The new number makes an earlier detection or test stale before this one starts. The busy state
// is drawn first, since the answer comes in a later event.
void NetworkSettingsPresenter::startProxyTest(const NetworkProxyConfig& config, NetworkProxyTestPurpose purpose) {
    ++requestSeq_;
    const bool check = purpose == NetworkProxyTestPurpose::Check;
    state_.testing = check;
    state_.applying = !check;
    state_.busy = true;
    refreshViewState();
    render();
    if (model_) model_->testProxy(config, requestSeq_, purpose);
}

// With a model, state_.config, the form and the view are already updated when this returns,
// because settingsChanged arrives inside saveSettings. Without one only state_.config changes, and
// the caller has to sync and render.
void NetworkSettingsPresenter::saveConfig(const NetworkProxyConfig& config) {
    if (!model_) {
        state_.config = config;
        return;
    }
    ++requestSeq_;
    model_->saveSettings(config, requestSeq_);
}

void NetworkSettingsPresenter::onModeSelected(int32_t mode) {
    state_.form.settingType = mode;
    if (mode == kNone) {
        if (state_.config.settingType != kNone) {
            refreshViewState();
            render();
            // 1 asks for the selection to be put back on cancelling: the form already shows None
            // while the proxy is still in force.
            if (view_) view_->confirmDisable(1);
            return;
        }
        state_.applying = state_.busy = false;
    } else if (mode == kSystem) {
        ++requestSeq_;
        state_.applying = state_.busy = true;
        // A Check still running is made stale by the new number, so its answer will not clear
        // testing; that has to happen here.
        state_.testing = false;
        refreshViewState();
        render();
        if (model_) model_->detectSystemProxy(requestSeq_);
        return;
    }
    refreshViewState();
    render();
}

void NetworkSettingsPresenter::onFormEdited(const NetworkProxyForm& form) {
    state_.form = form;
    refreshViewState();
    render();
}

void NetworkSettingsPresenter::testForm(const NetworkProxyForm& form, NetworkProxyTestPurpose purpose) {
    state_.form = form;
    if (formIsTestable(form)) {
        startProxyTest(formToConfig(form), purpose);
        return;
    }
    refreshViewState();
    render();
}

void NetworkSettingsPresenter::onCheckRequested(const NetworkProxyForm& form) {
    testForm(form, NetworkProxyTestPurpose::Check);
}

void NetworkSettingsPresenter::onEnableRequested(const NetworkProxyForm& form) {
    testForm(form, NetworkProxyTestPurpose::EnableManual);
}

void NetworkSettingsPresenter::onDisableRequested() {
    if (view_) view_->confirmDisable(0);
}

void NetworkSettingsPresenter::onDisableConfirmed() {
    // Copied before saving, since the save rewrites the form. Only the mode changes: host, port
    // and credentials are saved along with None and stay in the fields.
    NetworkProxyConfig off = formToConfig(state_.form);
    off.settingType = kNone;
    saveConfig(off);
    state_.form = configToForm(off);
    clearRunning();
    refreshViewState();
    render();
    shared::reporting::reportFields("click_proxy_disable", false);
    if (view_) view_->showNotice(kNoticeSaved);
}

void NetworkSettingsPresenter::onDisableCancelled(int32_t restoreMode) {
    // 0 comes from the Disable button, which left the selection alone, so there is nothing to
    // undo.
    if (restoreMode == 0) return;
    state_.form.settingType = state_.config.settingType;
    refreshViewState();
    render();
}

void NetworkSettingsPresenter::onNetworkSettingsChanged(const NetworkSettingsChangedEvent& event) {
    state_.config = event.config;
    syncFormFromConfig();
    render();
}

void NetworkSettingsPresenter::onSystemProxyDetected(const NetworkSystemProxyDetectedEvent& event) {
    if (event.requestId != requestSeq_) return;
    if (!event.result.success) {
        onSystemProxyDetectFailed();
        return;
    }
    startProxyTest(event.result.config, NetworkProxyTestPurpose::VerifySystem);
}

void NetworkSettingsPresenter::onSystemProxyDetectFailed() {
    state_.applying = state_.busy = false;
    reportSystemProxy(false);
    // The selection moved to System before the detection; it returns to the mode in force, while
    // the manual fields keep their text.
    state_.form.settingType = state_.config.settingType;
    refreshViewState();
    render();
    if (view_) view_->showError(kErrorNoSystemProxy);
}

void NetworkSettingsPresenter::onProxyTestFinished(const NetworkProxyTestFinishedEvent& event) {
    if (event.requestId != requestSeq_) return;
    switch (event.purpose) {
        case NetworkProxyTestPurpose::Check:
            state_.busy = state_.testing = false;
            refreshViewState();
            render();
            if (view_) {
                if (event.result.success) {
                    view_->showNotice(kNoticeAvailable);
                } else {
                    view_->showError(kErrorUnavailable);
                }
            }
            break;
        case NetworkProxyTestPurpose::EnableManual:
        case NetworkProxyTestPurpose::VerifySystem:
            onApplyTestFinished(event.result, event.purpose);
            break;
    }
}

void NetworkSettingsPresenter::onApplyTestFinished(const NetworkProxyTestResult& result,
                                                   NetworkProxyTestPurpose purpose) {
    clearRunning();
    if (result.success) {
        saveConfig(result.config);
        // Repeats what the save did when there is a model; without one, this is what brings the
        // form in line with the new configuration.
        syncFormFromConfig();
        render();
        if (result.config.settingType == kManual) {
            shared::reporting::reportFields("event_proxy_manual", false);
        } else if (result.config.settingType == kSystem) {
            reportSystemProxy(true);
        }
        if (view_) view_->showNotice(kNoticeSaved);
        return;
    }
    refreshViewState();
    render();
    // A failed manual test leaves the form as typed, ready for correction. A failed system proxy
    // was never applied, so the selection goes back to the mode in force.
    if (purpose == NetworkProxyTestPurpose::VerifySystem) {
        reportSystemProxy(false);
        state_.form.settingType = state_.config.settingType;
        refreshViewState();
        render();
    }
    if (view_) view_->showError(kErrorUnavailable);
}

}  // namespace client_core::settings
