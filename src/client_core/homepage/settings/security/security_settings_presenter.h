#pragma once

// Between the security settings tab and its model: turns the user's actions
// into model calls, asks for what must come first (sign in before the client
// lock or same-account control, a PIN before the automatic locks at start-up
// and on hide, a custom code before a method that needs one, a
// remote-assistance identity before the remote-assistance switch), reports
// the user's security choices to the analytics, and shows every published
// record on the view. A refused same-account-control change shows the
// state in force again.
//
// Threading: GUI thread only; the model publishes synchronously into it.

#include <cstdint>
#include <memory>
#include <string>

#include "client_core/homepage/settings/security/security_settings_model.h"

namespace client_core::settings {

class ISecuritySettingsView {
public:
    virtual ~ISecuritySettingsView() = default;
    virtual void updateSecuritySettings(const SecuritySettingsData& data) = 0;
    virtual void showClientLockLoginRequired() = 0;
    virtual void showModifyPinWindow(bool hasPin) = 0;
    virtual void showSetPinForStartupAutoLock() = 0;
    virtual void showSetPinForHideAutoLock() = 0;
    virtual void showSameAccountControlLoginRequired(bool enable) = 0;
    virtual void showSameAccountControlFailed() = 0;
    virtual void showRemoteAssistUnavailable() = 0;
    virtual void showCustomVerifyCodeDialog(int verifyType, bool modify) = 0;
};

class SecuritySettingsPresenter {
public:
    SecuritySettingsPresenter();
    explicit SecuritySettingsPresenter(std::unique_ptr<SecuritySettingsModel> model);
    ~SecuritySettingsPresenter();
    SecuritySettingsPresenter(const SecuritySettingsPresenter&) = delete;
    SecuritySettingsPresenter& operator=(const SecuritySettingsPresenter&) = delete;

    void setModel(std::unique_ptr<SecuritySettingsModel> model);
    void releaseModel();
    void setView(ISecuritySettingsView* view) { view_ = view; }
    void clearView() { view_ = nullptr; }
    bool isLogin() const { return cache_.isLogin; }
    const SecuritySettingsData& data() const { return cache_; }
    void updateView();

    void refresh();
    void requestRemoteAssistSettings();
    void requestControllable();
    void setLockToggle(bool expanded);
    void setClientLockEnabled(bool enable);
    void onClientLockLoginFinished();
    void setAutoLockOnRemoteAssist(bool enable);
    void setAutoLockOnStartup(bool enable);
    void setAutoLockOnHide(bool enable);
    void modifyPin();
    void onStartupAutoLockPinSet();
    void onHideAutoLockPinSet();
    void onPinWindowFinished();
    void setRemoteAssistEnabled(bool enable);
    void setClipboardInAssist(bool enable);
    void setSameAccountControl(bool enable);
    void onSameAccountControlLoginFinished(bool enable);
    void setVerifyType(int verifyType);
    void setCustomVerifyCode(int verifyType, std::string code);
    void setConnectType(int connectType);

private:
    void onSecuritySettingsChanged(const SecuritySettingsData& data);
    void onControllableResult(const SecurityControllableResult& result);

    std::unique_ptr<SecuritySettingsModel> model_;
    ISecuritySettingsView* view_ = nullptr;
    SecuritySettingsData cache_;
};

}  // namespace client_core::settings
