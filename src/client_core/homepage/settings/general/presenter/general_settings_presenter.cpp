/*
 * Connects the settings view with GeneralSettingsModel: user actions become model calls and usage
 * reports, and each published change comes back as a settings copy that is pushed to the view. The
 * view may be absent, so it is checked before use. Remote boot takes a longer path: the request
 * goes out first, and the switch is stored only after a successful reply, with one request running
 * at a time. Sign-in state and the remote boot signal come from other models through the bindings,
 * either of which may be missing.
 */
#include "client_core/homepage/settings/general/presenter/general_settings_presenter.h"

#include <utility>

#include "client_core/homepage/homeframe/model/home_frame_model.h"
#include "client_core/login/model/login_model.h"
#include "client_core/main/client_core.h"
#include "client_core/model/model_context.h"
#include "shared/reporting/reporting_runtime.h"

namespace client_core::settings {
namespace {

using shared::reporting::ReportFields;

void reportSwitch(const char* event, bool on) {
    shared::reporting::reportFields(event, ReportFields().add("type_string", on ? "open" : "close"), false);
}

void reportSettingPage(const char* event) {
    shared::reporting::reportFields(event, ReportFields().add("page_name", "setting"), false);
}

}  // namespace

GeneralSettingsPresenter::Bindings GeneralSettingsPresenter::defaultBindings() {
    Bindings bindings;
    ClientCore* core = ClientCore::instance();
    model::ModelContext* models = core ? core->modelContext() : nullptr;
    // Empty bindings are valid: the constructor and destructor skip whatever is not set.
    if (!models) return bindings;
    bindings.loginModel = models->loginModel();
    if (std::shared_ptr<homeframe::HomeFrameModel> homeFrame = models->homeFrameModel()) {
        // The pointer leads into homeFrame, so it is taken before homeFrame is moved away in the
        // next step. The owner is handed over along with it because the signal lives only as long
        // as that model.
        bindings.remoteBootSwitchChanged = &homeFrame->controlledBootSwitchChanged;
        bindings.remoteBootSwitchOwner = std::move(homeFrame);
    }
    return bindings;
}

GeneralSettingsPresenter::GeneralSettingsPresenter(Bindings bindings)
    : model_(std::make_unique<GeneralSettingsModel>()), bindings_(std::move(bindings)) {
    using P = GeneralSettingsPresenter;
    model_->settingsChanged.connect(
        utils::makeSignalSlot<const GeneralSettingsChangedEvent>(this, &P::onGeneralSettingsChanged));
    model_->remoteBootSupportFinished.connect(
        utils::makeSignalSlot<const GeneralRemoteBootSupportFinishedEvent>(this, &P::onRemoteBootSupportFinished));
    model_->authInfoFinished.connect(
        utils::makeSignalSlot<const GeneralAuthInfoFinishedEvent>(this, &P::onAuthInfoFinished));
    // Nothing is loaded yet, so these are the defaults until reload() makes the model publish.
    settings_ = model_->settings();
    if (bindings_.loginModel) {
        // The signal tells only of later changes, so the current state has to be fetched once
        // here.
        loginState_ = bindings_.loginModel->loginIdentityState();
        bindings_.loginModel->loginIdentityStateChanged.connect(
            utils::makeSignalSlot<const LoginIdentityState>(this, &P::onLoginIdentityStateChanged));
    }
    if (bindings_.remoteBootSwitchChanged) {
        bindings_.remoteBootSwitchChanged->connect(
            utils::makeSignalSlot<const bool>(this, &P::onRemoteBootSwitchChanged));
    }
}

// Undoes the connections under the same conditions as the constructor. The login and home frame
// models can outlive the presenter, and their signals would otherwise call into a destroyed
// object.
GeneralSettingsPresenter::~GeneralSettingsPresenter() {
    using P = GeneralSettingsPresenter;
    if (bindings_.remoteBootSwitchChanged) {
        bindings_.remoteBootSwitchChanged->disconnect(
            utils::makeSignalSlot<const bool>(this, &P::onRemoteBootSwitchChanged));
    }
    if (bindings_.loginModel) {
        bindings_.loginModel->loginIdentityStateChanged.disconnect(
            utils::makeSignalSlot<const LoginIdentityState>(this, &P::onLoginIdentityStateChanged));
    }
    model_->settingsChanged.disconnect(
        utils::makeSignalSlot<const GeneralSettingsChangedEvent>(this, &P::onGeneralSettingsChanged));
    model_->remoteBootSupportFinished.disconnect(
        utils::makeSignalSlot<const GeneralRemoteBootSupportFinishedEvent>(this, &P::onRemoteBootSupportFinished));
    model_->authInfoFinished.disconnect(
        utils::makeSignalSlot<const GeneralAuthInfoFinishedEvent>(this, &P::onAuthInfoFinished));
}

// Shows the last published copy. Also called when a request was refused or is still open, so that
// a switch the user has already moved returns to the stored value.
void GeneralSettingsPresenter::refreshView() {
    if (view_) view_->updateGeneralSettings(settings_);
}

void GeneralSettingsPresenter::onViewReady() {
    shared::reporting::reportPageView("setting", false);
    GeneralSettingsModel::requestRemoteAssistRefresh();
    GeneralSettingsModel::checkNetworkCard();
}

// The settings reach the view during load(), without waiting for the authentication reply. This
// query does not count as started by the user, so on its own it opens no dialog.
void GeneralSettingsPresenter::reload() {
    model_->load();
    model_->queryAuthInfo();
}

void GeneralSettingsPresenter::refreshAuthInfo() { model_->queryAuthInfo(); }

void GeneralSettingsPresenter::onAutoStartSwitched(bool on) {
    model_->setAutoStart(on);
    reportSwitch("click_setting_auto_start", on);
    // Remote boot depends on autostart and is switched off with it. The model is asked again
    // because the change can fail: if autostart is still on, remote boot stays as it is.
    if (!on && !model_->settings().autoStart) switchRemoteBoot(false, {});
}

void GeneralSettingsPresenter::onPreventSleepSwitched(bool on) {
    model_->setPreventSleep(on);
    if (view_) view_->notifyPreventSleep(on);
    reportSwitch("click_setting_hibernation", on);
}

void GeneralSettingsPresenter::onAutoUpdateSwitched(bool on) {
    model_->setAutoUpdate(on);
    shared::reporting::reportFields("auto_upgrade_type", ReportFields().add("state", on), false);
}

void GeneralSettingsPresenter::onCloseOptionChanged(int32_t option) {
    model_->setCloseOption(option);
    // Only 0 is reported as minimize; every other value is reported as exit.
    shared::reporting::reportFields("click_setting_window_close",
                                    ReportFields().add("type_string", option == 0 ? "minimize" : "exit"), false);
}

void GeneralSettingsPresenter::onFileReceivePathEdited(const std::string& path) { model_->setFileReceivePath(path); }

void GeneralSettingsPresenter::onDragDropOverlaySwitched(bool on) { model_->setDragDropOverlay(on); }

void GeneralSettingsPresenter::onSmartClipboardSwitched(bool on) {
    model_->setSmartClipboard(on);
    shared::reporting::reportFields("clipboard_detection_switch",
                                    ReportFields().add("source", "setting").add("state", on), false);
}

// Checks in this order: a running request, the autostart requirement, then the signed-out case.
// Only what passes all three leads to a request, whose outcome arrives in
// onRemoteBootSupportFinished().
void GeneralSettingsPresenter::switchRemoteBoot(bool enable, std::string source) {
    // A second change in either direction is ignored while one is open, because there is room for
    // only one source and one reply. The refresh moves the switch back.
    if (remoteBootRequestPending_) {
        refreshView();
        return;
    }
    if (enable && !model_->settings().autoStart) {
        model_->setAutoStart(true);
        // setAutoStart() returns nothing, so a refused change shows only in the value still being
        // off.
        if (!model_->settings().autoStart) {
            if (view_) view_->notifyRemoteBootSetFailed();
            return;
        }
    }
    // When signed out, switching off is applied locally without a business request.
    if (!enable && !isUserSignedIn()) {
        applyRemoteBoot(false, source);
        return;
    }
    // The flag and the source are set before the request, since the reply handler relies on both.
    remoteBootRequestPending_ = true;
    pendingRemoteBootSource_ = std::move(source);
    model_->setRemoteBootSupport(enable);
    // The stored value has not changed yet, so the view keeps showing the old state until the
    // reply.
    refreshView();
}

void GeneralSettingsPresenter::onRemoteBootSupportFinished(const GeneralRemoteBootSupportFinishedEvent& event) {
    remoteBootRequestPending_ = false;
    if (event.success) {
        // The source is passed by reference and must not be cleared until this call has returned.
        applyRemoteBoot(event.enable, pendingRemoteBootSource_);
    } else if (view_) {
        view_->notifyRemoteBootSetFailed();
    }
    pendingRemoteBootSource_.clear();
    // After a failure nothing was published, so this is what puts the switch back.
    refreshView();
}

// Stores and publishes in any case but reports only a real change. Enabling is reported only with
// a source: "confirm" gives true and "confirm", while an empty source gives no report. Disabling
// is reported with an empty source.
void GeneralSettingsPresenter::applyRemoteBoot(bool enable, const std::string& source) {
    if (!model_->setRemoteBoot(enable)) return;
    if (enable && source.empty()) return;
    shared::reporting::reportFields(
        "controlled_boot_open",
        ReportFields().add("type_bool", enable).add("zrb_source", enable ? source : std::string()), false);
}

// Both the board and the network card must support waking. If only the card fails, the view is
// told true; if the board fails, it is told false, whatever the card can do.
bool GeneralSettingsPresenter::checkRemoteBootSupport() {
    const RemoteBootSupport support = GeneralSettingsModel::remoteBootSupport(bindings_.dmiRoot);
    if (support.motherboardWol && support.networkCardWol) return true;
    if (support.motherboardWol) {
        shared::reporting::reportPageView("nic_notsupport", false);
        GeneralSettingsModel::checkNetworkCard();
        if (view_) view_->showRemoteBootUnsupported(true);
        return false;
    }
    // The vendor and name are filled in only when the board flag is off, which is the one case
    // that gets here.
    shared::reporting::reportPageView(
        "bios_notsupport",
        ReportFields().add("content1_string", support.boardVendor).add("content2_string", support.boardName), false);
    if (view_) view_->showRemoteBootUnsupported(false);
    return false;
}

void GeneralSettingsPresenter::onRemoteBootSettingsClicked() {
    if (isUserSignedIn()) {
        openRemoteBootSettings();
    } else if (view_) {
        view_->showRemoteBootSettingsLoginRequired();
    }
}

void GeneralSettingsPresenter::openRemoteBootSettings() {
    // The click is reported only when the check passes; a failed check has already reported its
    // own page and informed the view.
    if (!checkRemoteBootSupport()) return;
    reportSettingPage("click_setting_boot");
    if (view_) view_->showRemoteBootSetupGuide();
}

void GeneralSettingsPresenter::onRemoteBootAssistClicked() {
    if (isUserSignedIn()) {
        openRemoteBootAssist();
    } else if (view_) {
        view_->showRemoteBootStartAssistLoginRequired();
    }
}

void GeneralSettingsPresenter::openRemoteBootAssist() {
    if (!checkRemoteBootSupport()) return;
    reportSettingPage("click_setting_boot_start_assist");
    if (view_) view_->openRemoteBootSetup();
}

void GeneralSettingsPresenter::onRemoteBootStartConfiguration() {
    reportSettingPage("click_setting_boot_start_configuration");
    if (view_) view_->openRemoteBootSetup();
}

// Finishing the setup does not switch remote boot on by itself; it starts the same request as any
// other source, which can still fail.
void GeneralSettingsPresenter::onRemoteBootSetupCompleted() {
    reportSettingPage("click_setting_boot_sure_completed");
    switchRemoteBoot(true, "confirm");
}

void GeneralSettingsPresenter::onRemoteBootSuccess(std::string source) { switchRemoteBoot(true, std::move(source)); }

void GeneralSettingsPresenter::queryAuthInfoForUser() {
    // Set before the query so that the reply can be told apart from one caused by reload() or
    // refreshAuthInfo().
    authQueryUserInitiated_ = true;
    model_->queryAuthInfo();
}

void GeneralSettingsPresenter::onRealnameAuthClicked() {
    if (isUserSignedIn()) {
        queryAuthInfoForUser();
    } else if (view_) {
        view_->showAuthLoginRequired();
    }
}

void GeneralSettingsPresenter::onRealnameAuthSignedIn() { queryAuthInfoForUser(); }

void GeneralSettingsPresenter::onAuthInfoFinished(const GeneralAuthInfoFinishedEvent& event) {
    if (view_) {
        view_->setRealnameAuthState(event.verified);
        // The dialog opens only if the user asked, the query succeeded and the name is not
        // verified. After a background query the view gets just the new state.
        if (authQueryUserInitiated_ && event.success && !event.verified) view_->showRealNameAuth();
    }
    // Reset on each reply, with or without a view, so that a later background query does not open
    // the dialog.
    authQueryUserInitiated_ = false;
}

void GeneralSettingsPresenter::onGeneralSettingsChanged(const GeneralSettingsChangedEvent& event) {
    settings_ = event.settings;
    refreshView();
}

void GeneralSettingsPresenter::onLoginIdentityStateChanged(const LoginIdentityState& state) { loginState_ = state; }

// The signalled value is not used: load() reads the switch from the store and publishes, which
// also updates the view.
void GeneralSettingsPresenter::onRemoteBootSwitchChanged(const bool&) { model_->load(); }

}  // namespace client_core::settings
