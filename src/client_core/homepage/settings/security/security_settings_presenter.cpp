#include "client_core/homepage/settings/security/security_settings_presenter.h"

#include "shared/reporting/reporting_runtime.h"

namespace client_core::settings {
namespace {

void report(const char* event) { shared::reporting::reportFields(event, false); }

const char* connectModeName(int connectType) {
    switch (connectType) {
        case 0:
            return "by_password";
        case 1:
            return "by_confirmation";
        case 2:
            return "password_confirmation";
        default:
            return "";
    }
}

}  // namespace

SecuritySettingsPresenter::SecuritySettingsPresenter()
    : SecuritySettingsPresenter(std::make_unique<SecuritySettingsModel>()) {}

SecuritySettingsPresenter::SecuritySettingsPresenter(std::unique_ptr<SecuritySettingsModel> model) {
    setModel(std::move(model));
}

SecuritySettingsPresenter::~SecuritySettingsPresenter() { releaseModel(); }

void SecuritySettingsPresenter::setModel(std::unique_ptr<SecuritySettingsModel> model) {
    releaseModel();
    model_ = std::move(model);
    if (!model_) return;
    using P = SecuritySettingsPresenter;
    model_->dataChanged.connect(utils::makeSignalSlot<const SecuritySettingsData>(this, &P::onSecuritySettingsChanged));
    model_->controllableResult.connect(
        utils::makeSignalSlot<const SecurityControllableResult>(this, &P::onControllableResult));
    cache_ = model_->data();
}

void SecuritySettingsPresenter::releaseModel() {
    if (!model_) return;
    using P = SecuritySettingsPresenter;
    model_->dataChanged.disconnect(
        utils::makeSignalSlot<const SecuritySettingsData>(this, &P::onSecuritySettingsChanged));
    model_->controllableResult.disconnect(
        utils::makeSignalSlot<const SecurityControllableResult>(this, &P::onControllableResult));
    model_.reset();
}

void SecuritySettingsPresenter::updateView() {
    if (view_) view_->updateSecuritySettings(cache_);
}

void SecuritySettingsPresenter::onSecuritySettingsChanged(const SecuritySettingsData& data) {
    cache_ = data;
    updateView();
}

void SecuritySettingsPresenter::onControllableResult(const SecurityControllableResult& result) {
    if (result.requestType != 2) return;
    if (result.success) {
        if (!result.controllable) report("event_notallow_controlled");
        return;
    }
    if (view_) view_->showSameAccountControlFailed();
    // The view's switch shows what the user asked for; show the state that
    // is still in force.
    updateView();
}

void SecuritySettingsPresenter::refresh() {
    if (!model_) return;
    model_->reload();
    model_->requestControllable();
}

void SecuritySettingsPresenter::requestRemoteAssistSettings() {
    if (model_) model_->requestRemoteAssistSettings();
}

void SecuritySettingsPresenter::requestControllable() {
    if (model_) model_->requestControllable();
}

void SecuritySettingsPresenter::setLockToggle(bool expanded) {
    if (model_) model_->setLockToggle(expanded);
}

void SecuritySettingsPresenter::setClientLockEnabled(bool enable) {
    if (!isLogin()) {
        if (enable && view_) view_->showClientLockLoginRequired();
        return;
    }
    if (!enable) report("click_close_lock");
    if (model_) model_->setClientLockEnabled(enable);
}

void SecuritySettingsPresenter::onClientLockLoginFinished() {
    if (!model_) return;
    model_->reload();
    model_->requestControllable();
    if (isLogin()) model_->setClientLockEnabled(true);
}

void SecuritySettingsPresenter::setAutoLockOnRemoteAssist(bool enable) {
    if (!isLogin()) return;
    if (enable) report("event_assistance_locked");
    if (model_) model_->setAutoLockOnRemoteAssist(enable);
}

void SecuritySettingsPresenter::setAutoLockOnStartup(bool enable) {
    if (!isLogin()) return;
    if (enable && !cache_.hasPin) {
        if (view_) view_->showSetPinForStartupAutoLock();
        return;
    }
    if (enable) report("event_start_locked");
    if (model_) model_->setAutoLockOnStartup(enable);
}

void SecuritySettingsPresenter::setAutoLockOnHide(bool enable) {
    if (!isLogin()) return;
    if (enable && !cache_.hasPin) {
        if (view_) view_->showSetPinForHideAutoLock();
        return;
    }
    if (enable) report("event_minimize_locked");
    if (model_) model_->setAutoLockOnHide(enable);
}

void SecuritySettingsPresenter::modifyPin() {
    if (isLogin() && view_) view_->showModifyPinWindow(cache_.hasPin);
}

void SecuritySettingsPresenter::onStartupAutoLockPinSet() {
    if (!model_) return;
    model_->reload();
    if (!cache_.hasPin) return;
    report("event_start_locked");
    model_->setAutoLockOnStartup(true);
}

void SecuritySettingsPresenter::onHideAutoLockPinSet() {
    if (!model_) return;
    model_->reload();
    if (!cache_.hasPin) return;
    report("event_minimize_locked");
    model_->setAutoLockOnHide(true);
}

void SecuritySettingsPresenter::onPinWindowFinished() {
    if (model_) model_->reload();
}

void SecuritySettingsPresenter::setRemoteAssistEnabled(bool enable) {
    if (cache_.remoteAssistUnavailable) {
        if (view_) view_->showRemoteAssistUnavailable();
        updateView();
        return;
    }
    if (model_) model_->setRemoteAssistEnabled(enable);
}

void SecuritySettingsPresenter::setClipboardInAssist(bool enable) {
    if (model_) model_->setClipboardInAssist(enable);
    shared::reporting::ReportFields fields;
    fields.add("state", enable ? 1 : 0);
    shared::reporting::reportFields("assistance_control_file_authority", std::move(fields), false);
}

void SecuritySettingsPresenter::setSameAccountControl(bool enable) {
    if (!isLogin()) {
        if (view_) view_->showSameAccountControlLoginRequired(enable);
        return;
    }
    if (model_) model_->setControllable(enable);
}

void SecuritySettingsPresenter::onSameAccountControlLoginFinished(bool enable) {
    if (model_) model_->setControllable(enable);
}

void SecuritySettingsPresenter::setVerifyType(int verifyType) {
    if (verifyType == cache_.remoteAssist.verifyType) return;
    if ((verifyType == 1 || verifyType == 2) && cache_.remoteAssist.customCode.empty()) {
        if (view_) view_->showCustomVerifyCodeDialog(verifyType, false);
        return;
    }
    if (model_) model_->setVerifyType(verifyType, cache_.remoteAssist.customCode);
    if (verifyType == 2) report("event_validation_temporary");
    if (verifyType == 1) report("event_validation_custom");
}

void SecuritySettingsPresenter::setCustomVerifyCode(int verifyType, std::string code) {
    if (model_) model_->setVerifyType(verifyType, std::move(code));
    report("event_code_change");
}

void SecuritySettingsPresenter::setConnectType(int connectType) {
    if (model_) model_->setConnectType(connectType);
    shared::reporting::ReportFields fields;
    fields.add("assistance_control_mode", connectModeName(connectType));
    shared::reporting::reportFields("assistance_control_mode_setting", std::move(fields), false);
}

}  // namespace client_core::settings
