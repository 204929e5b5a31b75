#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>

#include "client_core/config/config_store.h"
#include "client_core/homepage/homeframe/model/home_frame_model.h"
#include "client_core/homepage/settings/security/security_settings_model.h"
#include "client_core/homepage/settings/security/security_settings_presenter.h"
#include "client_core/main/client_core.h"
#include "client_core/main/ipc_stand_in_server.h"
#include "client_core/main/test_gui_thread.h"
#include "client_core/safe_lock/model/pin_manager.h"
#include "client_core/safe_lock/model/pin_record.h"
#include "client_core/safe_lock/model/safe_lock_model.h"
#include "shared/business/business_state/business_data_paths.h"
#include "shared/reporting/reporting_test_hooks.h"
#include "shared/reporting/tests/recorded_report_names.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

namespace client_core::settings {
namespace {

using client_core::testing::waitFor;

class FakeLogin : public ILoginIdentityModel {
public:
    LoginIdentityState loginIdentityState() const override { return state; }
    void change(LoginIdentityState next) {
        state = next;
        loginIdentityStateChanged.emit(this, next);
    }
    LoginIdentityState state = LoginIdentityState::kUnlogin;
};

// Records what the presenter asks of the view, as words.
class RecordingView : public ISecuritySettingsView {
public:
    void updateSecuritySettings(const SecuritySettingsData& data) override {
        shown.push_back(data);
        calls.push_back("update");
    }
    void showClientLockLoginRequired() override { calls.push_back("lock_login"); }
    void showModifyPinWindow(bool hasPin) override { calls.push_back("modify_pin:" + std::to_string(hasPin)); }
    void showSetPinForStartupAutoLock() override { calls.push_back("pin_for_startup"); }
    void showSetPinForHideAutoLock() override { calls.push_back("pin_for_hide"); }
    void showSameAccountControlLoginRequired(bool enable) override {
        calls.push_back("control_login:" + std::to_string(enable));
    }
    void showSameAccountControlFailed() override { calls.push_back("control_failed"); }
    void showRemoteAssistUnavailable() override { calls.push_back("assist_unavailable"); }
    void showCustomVerifyCodeDialog(int verifyType, bool modify) override {
        calls.push_back("custom_code:" + std::to_string(verifyType) + ":" + std::to_string(modify));
    }
    std::vector<std::string> calls;
    std::vector<SecuritySettingsData> shown;
};

class SecuritySettingsTest : public ::testing::Test {
protected:
    SecuritySettingsTest() {
        server_ = std::make_unique<client_core::testing::StandInServer>(discovery_.discovery());
        core_ = gui_.run([&] { return std::make_unique<ClientCore>(&gui_); });
        server_->start();
        gui_.run([&] {
            core_->ipcSvrProxy()->connect();
            return 0;
        });
        EXPECT_TRUE(waitFor([&] { return core_->ipcSvrProxy()->isConnected() && server_->connected(); }));
    }
    ~SecuritySettingsTest() override {
        gui_.run([&] {
            presenter_.reset();
            safeLock_.reset();
            homeFrame_.reset();
            core_.reset();
            return 0;
        });
        server_.reset();
    }
    void makePresenter(std::shared_ptr<safe_lock::SafeLockModel> safeLock = nullptr) {
        gui_.run([&] {
            homeFrame_ = std::make_shared<homeframe::HomeFrameModel>();
            presenter_ = std::make_unique<SecuritySettingsPresenter>(
                std::make_unique<SecuritySettingsModel>(&login_, std::move(safeLock), homeFrame_));
            presenter_->setView(&view_);
            return 0;
        });
    }
    template <typename F>
    void onGui(F&& f) {
        gui_.run([&] {
            f();
            return 0;
        });
    }
    // Runs a GUI-thread turn so that pushed notifications have been handled.
    void settle() { gui_.run([] { return 0; }); }

    orvo_test::TempDir dir_;
    client_core::testing::TestIpcDiscovery discovery_{dir_.path()};
    orvo_test::ScopedEnvironment dataHome_{"XDG_DATA_HOME", (dir_ / "data").string()};
    client_core::testing::TestGuiThread gui_;
    std::unique_ptr<client_core::testing::StandInServer> server_;
    std::unique_ptr<ClientCore> core_;
    FakeLogin login_;
    RecordingView view_;
    std::shared_ptr<homeframe::HomeFrameModel> homeFrame_;
    std::unique_ptr<SecuritySettingsPresenter> presenter_;
    std::shared_ptr<safe_lock::SafeLockModel> safeLock_;
};

struct Counter {
    int count = 0;
    void onSignal() { ++count; }
};

// The mode names reported for the assistance connection modes chosen while
// this lives.
class ReportedConnectModes : public shared::reporting::testing::RecordedReportNames {
public:
    ReportedConnectModes()
        : RecordedReportNames([](const shared::reporting::testing::ReportCall& call, std::vector<std::string>& out) {
              if (call.name != "assistance_control_mode_setting") return;
              for (const auto& field : call.fields.entries()) {
                  if (field.name == "assistance_control_mode") out.push_back(std::get<std::string>(field.value));
              }
          }) {}
};

TEST_F(SecuritySettingsTest, RefusedSameAccountControlChangeShowsTheStateInForce) {
    login_.state = LoginIdentityState::kUser;
    makePresenter();
    ASSERT_TRUE(server_->waitForPayload(R"({"cmd":43})"));
    server_->push(R"({"cmd":42,"controllable":false,"code":0,"msg":"","request_type":1})");
    ASSERT_TRUE(waitFor([&] {
        return gui_.run([&] { return !presenter_->data().controllable; });
    }));
    onGui([&] {
        view_.calls.clear();
        presenter_->setSameAccountControl(true);  // the view's switch now shows on
    });
    ASSERT_TRUE(server_->waitForPayload(R"({"cmd":42,"controllable":true})"));
    server_->push(R"({"cmd":42,"controllable":true,"code":7,"msg":"busy","request_type":2})");
    ASSERT_TRUE(waitFor([&] {
        return gui_.run([&] { return !view_.calls.empty(); });
    }));
    onGui([&] {
        EXPECT_EQ(view_.calls, (std::vector<std::string>{"control_failed", "update"}));
        ASSERT_FALSE(view_.shown.empty());
        EXPECT_FALSE(view_.shown.back().controllable) << "the switch goes back to the state in force";
        presenter_->onPinWindowFinished();
        EXPECT_FALSE(presenter_->data().controllable) << "reading the locks again keeps the server's answer";

        // Signing out, and a new sign-in until the server answers again, show the switch on.
        login_.change(LoginIdentityState::kGuest);
        EXPECT_TRUE(presenter_->data().controllable);
        presenter_->setSameAccountControl(false);  // signed out: asks to sign in, changes nothing
        login_.change(LoginIdentityState::kUser);
        EXPECT_TRUE(presenter_->data().controllable);
        ASSERT_FALSE(view_.shown.empty());
        EXPECT_TRUE(view_.shown.back().controllable);
    });
}

// Same-account control switched off as the user asked is reported; a switch
// on, or an answer to the state query, is not.
TEST_F(SecuritySettingsTest, AnAcceptedSwitchOffOfSameAccountControlIsReported) {
    login_.state = LoginIdentityState::kUser;
    shared::reporting::testing::RecordedReportNames reported(
        [](const shared::reporting::testing::ReportCall& call, std::vector<std::string>& out) {
            if (call.name == "event_notallow_controlled") out.push_back(call.name);
        });
    makePresenter();
    ASSERT_TRUE(server_->waitForPayload(R"({"cmd":43})"));
    server_->push(R"({"cmd":42,"controllable":true,"code":0,"msg":"","request_type":2})");
    server_->push(R"({"cmd":42,"controllable":false,"code":0,"msg":"","request_type":1})");
    ASSERT_TRUE(waitFor([&] { return gui_.run([&] { return !presenter_->data().controllable; }); }));
    EXPECT_TRUE(reported.names().empty());
    server_->push(R"({"cmd":42,"controllable":false,"code":0,"msg":"","request_type":2})");
    ASSERT_TRUE(waitFor([&] { return !reported.names().empty(); }));
    EXPECT_EQ(reported.names(), std::vector<std::string>{"event_notallow_controlled"});
}

TEST_F(SecuritySettingsTest, SignedOutUsersAreAskedToSignInAndLocksStayOff) {
    makePresenter();
    onGui([&] {
        view_.calls.clear();
        presenter_->setClientLockEnabled(true);
        presenter_->setSameAccountControl(false);
        presenter_->setAutoLockOnStartup(true);
        presenter_->modifyPin();
        EXPECT_EQ(view_.calls, (std::vector<std::string>{"lock_login", "control_login:0"}));
        Counter homeTold;
        homeFrame_->assistFileTransferSettingChanged.connect(utils::makeSignalSlot<>(&homeTold, &Counter::onSignal));
        presenter_->setClipboardInAssist(false);
        homeFrame_->assistFileTransferSettingChanged.disconnect(utils::makeSignalSlot<>(&homeTold, &Counter::onSignal));
        EXPECT_EQ(homeTold.count, 1) << "the home window shows the switch too";
        EXPECT_FALSE(presenter_->data().clipboardInAssist);
        EXPECT_FALSE(core_->configStore()->userPreferences().clipboardInAssist());
    });
    EXPECT_TRUE(server_->waitForPayload(R"({"cmd":22,"enabled":false})"));
    for (const auto& payload : server_->received()) EXPECT_EQ(payload.find("\"cmd\":42"), std::string::npos);

    // Signing in re-reads the locks: start-up and hide locks never stay on
    // without a PIN.
    onGui([&] {
        auto preferences = core_->configStore()->userPreferences();
        preferences.setAutoLockOnStartup(true);
        preferences.setAutoLockOnHide(true);
        login_.change(LoginIdentityState::kUser);
        EXPECT_TRUE(presenter_->isLogin());
        EXPECT_FALSE(presenter_->data().autoLockOnStartup);
        EXPECT_FALSE(core_->configStore()->userPreferences().autoLockOnStartup());
        EXPECT_FALSE(core_->configStore()->userPreferences().autoLockOnHide());
        view_.calls.clear();
        presenter_->setAutoLockOnHide(true);
        EXPECT_EQ(view_.calls, std::vector<std::string>{"pin_for_hide"});
        view_.calls.clear();
        login_.change(LoginIdentityState::kUser);
        EXPECT_TRUE(view_.calls.empty()) << "a notice of the identity in force reloads nothing";
    });
}

TEST_F(SecuritySettingsTest, RemoteAssistanceFollowsTheServerAndItsRules) {
    makePresenter();
    onGui([&] {
        view_.calls.clear();
        presenter_->setRemoteAssistEnabled(true);
        EXPECT_EQ(view_.calls, (std::vector<std::string>{"assist_unavailable", "update"}));
    });
    server_->push(R"({"cmd":12,"enable_remote_assist":true,"remote_device_id":"ra-1","verify_type":5,)"
                  R"("connect_type":3,"customize_code":"","code":"x","refresh_type":2,"modify_type":1,"operation":1})");
    ASSERT_TRUE(waitFor([&] {
        return gui_.run([&] { return !presenter_->data().remoteAssistUnavailable; });
    }));
    server_->clear();
    onGui([&] {
        const auto& assist = presenter_->data().remoteAssist;
        EXPECT_EQ(assist.verifyType, 0) << "unknown methods read as 0";
        EXPECT_EQ(assist.connectType, 0);
        presenter_->setRemoteAssistEnabled(false);
        EXPECT_FALSE(presenter_->data().remoteAssist.enabled) << "available now: the switch goes through";
        presenter_->setRemoteAssistEnabled(true);
        EXPECT_TRUE(presenter_->data().remoteAssist.enabled);
    });
    EXPECT_TRUE(server_->waitForPayload(
        R"({"cmd":21,"code":"","connect_type":0,"customize_code":"","enable_remote_assist":true,)"
        R"("modify_type":1,"operation":2,"refresh_type":2,"remote_device_id":"","verify_type":0})"));
    onGui([&] {
        view_.calls.clear();
        presenter_->setVerifyType(1);
        EXPECT_EQ(view_.calls, std::vector<std::string>{"custom_code:1:0"}) << "a custom code comes first";
        presenter_->setCustomVerifyCode(1, "secret-1");
    });
    {
        ReportedConnectModes reported;
        onGui([&] {
            for (const int connectType : {0, 1, 2}) presenter_->setConnectType(connectType);
        });
        EXPECT_EQ(reported.names(),
                  (std::vector<std::string>{"by_password", "by_confirmation", "password_confirmation"}));
    }
    EXPECT_TRUE(server_->waitForPayload(
        R"({"cmd":21,"code":"","connect_type":0,"customize_code":"secret-1","enable_remote_assist":true,)"
        R"("modify_type":16,"operation":2,"refresh_type":2,"remote_device_id":"","verify_type":1})"));
    EXPECT_TRUE(server_->waitForPayload(
        R"({"cmd":21,"code":"","connect_type":2,"customize_code":"secret-1","enable_remote_assist":true,)"
        R"("modify_type":32,"operation":2,"refresh_type":2,"remote_device_id":"","verify_type":1})"));
    server_->push(R"({"cmd":12,"enable_remote_assist":false,"remote_device_id":"","verify_type":1,)"
                  R"("connect_type":2,"customize_code":"secret-1","code":"","refresh_type":2,"modify_type":1,"operation":1})");
    EXPECT_TRUE(waitFor([&] {
        return gui_.run([&] { return presenter_->data().remoteAssistUnavailable; });
    })) << "settings without a device id leave assistance unavailable";

    // A reconnection while signed out: one settings query, no control query.
    server_->stop();
    ASSERT_TRUE(waitFor([&] { return !core_->ipcSvrProxy()->isConnected(); }));
    server_->clear();
    server_->start();
    EXPECT_TRUE(server_->waitForPayload(
        R"({"cmd":21,"code":"","connect_type":0,"customize_code":"","enable_remote_assist":false,)"
        R"("modify_type":1,"operation":1,"refresh_type":2,"remote_device_id":"","verify_type":0})"));
    settle();
    for (const auto& payload : server_->received()) EXPECT_EQ(payload.find("\"cmd\":43"), std::string::npos);
}

// A signed-in user whose PIN store is loaded; the PIN window is not part of
// this program, so "setting a PIN" writes a well-formed record where the
// store keeps it.
class SignedInSecuritySettingsTest : public SecuritySettingsTest {
protected:
    void SetUp() override {
        onGui([&] {
            core_->configStore()->setUserIdProvider([] { return std::string("lock-user"); });
            safeLock_ = std::make_shared<safe_lock::SafeLockModel>();
            safeLock_->onLoginIdentityChanged("lock-user", true);
        });
        login_.state = LoginIdentityState::kUser;
        makePresenter(safeLock_);
    }
    void setPin() {
        const auto path = safe_lock::PinManager::pinFilePathFor(
            shared::business_state::getBusinessDataPaths().userDataDirectory, "lock-user");
        std::ofstream(path, std::ios::binary | std::ios::trunc) << safe_lock::PinRecord().serialize();
        ASSERT_TRUE(safeLock_->hasPin());
    }
    bool storedStartupLock() { return core_->configStore()->userPreferences().autoLockOnStartup(); }
    bool storedHideLock() { return core_->configStore()->userPreferences().autoLockOnHide(); }
};

TEST_F(SignedInSecuritySettingsTest, AutomaticLocksWaitForAPinAndAreStored) {
    onGui([&] {
        view_.calls.clear();
        presenter_->setAutoLockOnStartup(true);
        presenter_->setAutoLockOnHide(true);
        EXPECT_EQ(view_.calls, (std::vector<std::string>{"pin_for_startup", "pin_for_hide"}));
        // The PIN window closed without a PIN: the locks stay off.
        presenter_->onStartupAutoLockPinSet();
        presenter_->onHideAutoLockPinSet();
        EXPECT_FALSE(storedStartupLock());
        EXPECT_FALSE(storedHideLock());
        EXPECT_FALSE(presenter_->data().autoLockOnStartup);
        // Locks stored on without a PIN are turned off when read.
        auto preferences = core_->configStore()->userPreferences();
        preferences.setAutoLockOnStartup(true);
        preferences.setAutoLockOnHide(true);
        presenter_->onPinWindowFinished();
        EXPECT_FALSE(presenter_->data().autoLockOnStartup);
        EXPECT_FALSE(presenter_->data().autoLockOnHide);
        EXPECT_FALSE(storedStartupLock());
        EXPECT_FALSE(storedHideLock());
    });
    setPin();
    onGui([&] {
        presenter_->onStartupAutoLockPinSet();
        EXPECT_TRUE(presenter_->data().hasPin);
        EXPECT_TRUE(presenter_->data().autoLockOnStartup);
        EXPECT_TRUE(storedStartupLock());
        EXPECT_FALSE(storedHideLock()) << "only the lock that asked for the PIN turns on";
        presenter_->onHideAutoLockPinSet();
        EXPECT_TRUE(storedHideLock());
        ASSERT_FALSE(view_.shown.empty());
        EXPECT_TRUE(view_.shown.back().autoLockOnHide);

        view_.calls.clear();
        presenter_->setAutoLockOnStartup(false);
        EXPECT_FALSE(storedStartupLock());
        EXPECT_TRUE(storedHideLock());
        presenter_->setAutoLockOnHide(false);
        EXPECT_FALSE(storedHideLock());
        presenter_->setAutoLockOnStartup(true);
        EXPECT_TRUE(storedStartupLock()) << "with a PIN the switch turns on at once";
        presenter_->setAutoLockOnHide(true);
        EXPECT_TRUE(storedHideLock());
        EXPECT_EQ(std::count(view_.calls.begin(), view_.calls.end(), "pin_for_startup") +
                      std::count(view_.calls.begin(), view_.calls.end(), "pin_for_hide"),
                  0);
        EXPECT_TRUE(view_.shown.back().autoLockOnStartup);
        EXPECT_TRUE(view_.shown.back().autoLockOnHide);
    });
}

// Each switch of a signed-in user reaches its store, and each report names
// the change it is for; signed out, the switches change and report nothing.
TEST_F(SignedInSecuritySettingsTest, SwitchesReachTheirStoresAndReportTheirOwnChanges) {
    const std::vector<std::string> lockReports = {"click_close_lock", "event_assistance_locked", "event_start_locked",
                                                  "event_minimize_locked"};
    shared::reporting::testing::RecordedReportNames reported(
        [&](const shared::reporting::testing::ReportCall& call, std::vector<std::string>& out) {
            if (std::count(lockReports.begin(), lockReports.end(), call.name)) out.push_back(call.name);
        });
    setPin();
    onGui([&] {
        presenter_->onPinWindowFinished();
        EXPECT_TRUE(presenter_->data().hasPin) << "the PIN window's end reads the PIN again";
    });
    // What one switch reports, by itself.
    const auto reportOf = [&](std::function<void()> flip) {
        const size_t before = reported.names().size();
        onGui(flip);
        const auto names = reported.names();
        return std::vector<std::string>(names.begin() + static_cast<std::ptrdiff_t>(before), names.end());
    };
    using Names = std::vector<std::string>;
    EXPECT_EQ(reportOf([&] { presenter_->setClientLockEnabled(true); }), Names{});
    EXPECT_EQ(reportOf([&] { presenter_->setClientLockEnabled(false); }), Names{"click_close_lock"});
    EXPECT_EQ(reportOf([&] { presenter_->setAutoLockOnRemoteAssist(true); }), Names{"event_assistance_locked"});
    EXPECT_EQ(reportOf([&] { presenter_->setAutoLockOnRemoteAssist(false); }), Names{});
    EXPECT_EQ(reportOf([&] { presenter_->setAutoLockOnStartup(true); }), Names{"event_start_locked"});
    EXPECT_EQ(reportOf([&] { presenter_->setAutoLockOnStartup(false); }), Names{});
    EXPECT_EQ(reportOf([&] { presenter_->setAutoLockOnHide(true); }), Names{"event_minimize_locked"});
    EXPECT_EQ(reportOf([&] { presenter_->setAutoLockOnHide(false); }), Names{});
    onGui([&] {
        presenter_->setClientLockEnabled(true);
        EXPECT_TRUE(safeLock_->clientLockEnabled());
        presenter_->setClientLockEnabled(false);
        EXPECT_FALSE(safeLock_->clientLockEnabled());
        presenter_->setAutoLockOnRemoteAssist(true);
        EXPECT_TRUE(core_->configStore()->userPreferences().autoLockOnRemoteAssist());
        EXPECT_TRUE(presenter_->data().autoLockOnRemoteAssist);
        presenter_->setAutoLockOnRemoteAssist(false);
        EXPECT_FALSE(core_->configStore()->userPreferences().autoLockOnRemoteAssist());
        presenter_->setLockToggle(true);
        EXPECT_TRUE(presenter_->data().lockToggle);
        EXPECT_TRUE(core_->configStore()->settingCenterPreferences().lockToggle());
        presenter_->setLockToggle(false);
        EXPECT_FALSE(presenter_->data().lockToggle);
        EXPECT_FALSE(core_->configStore()->settingCenterPreferences().lockToggle());
    });
    // With a PIN, reading the locks again keeps the ones that need it.
    onGui([&] {
        auto preferences = core_->configStore()->userPreferences();
        preferences.setAutoLockOnStartup(true);
        preferences.setAutoLockOnHide(true);
        presenter_->onPinWindowFinished();
        EXPECT_TRUE(presenter_->data().autoLockOnStartup);
        EXPECT_TRUE(presenter_->data().autoLockOnHide);
        EXPECT_TRUE(storedStartupLock());
        EXPECT_TRUE(storedHideLock());
        preferences.setAutoLockOnStartup(false);
        preferences.setAutoLockOnHide(false);
    });

    server_->clear();
    onGui([&] { presenter_->requestRemoteAssistSettings(); });
    EXPECT_TRUE(server_->waitForPayload(
        R"({"cmd":21,"code":"","connect_type":0,"customize_code":"","enable_remote_assist":false,)"
        R"("modify_type":1,"operation":1,"refresh_type":2,"remote_device_id":"","verify_type":0})"));
    onGui([&] { presenter_->refresh(); });
    EXPECT_TRUE(server_->waitForPayload(R"({"cmd":43})"));

    const size_t signedInReports = reported.names().size();
    onGui([&] {
        login_.change(LoginIdentityState::kUnlogin);
        view_.calls.clear();
        presenter_->setClientLockEnabled(false);
        presenter_->setAutoLockOnRemoteAssist(true);
        EXPECT_TRUE(view_.calls.empty()) << "switching a lock off needs no sign-in";
        EXPECT_FALSE(core_->configStore()->userPreferences().autoLockOnRemoteAssist());
        // Stored locks are the signed-in user's: signed out they read as off.
        core_->configStore()->userPreferences().setAutoLockOnRemoteAssist(true);
        presenter_->onPinWindowFinished();
        EXPECT_FALSE(presenter_->data().autoLockOnRemoteAssist);
        EXPECT_FALSE(presenter_->data().hasPin);
    });
    EXPECT_EQ(reported.names().size(), signedInReports) << "nothing more reported while signed out";
}

TEST_F(SignedInSecuritySettingsTest, SigningInFromThePromptsFinishesWhatTheUserAsked) {
    ASSERT_TRUE(server_->waitForPayload(R"({"cmd":43})"));
    onGui([&] {
        safeLock_->setClientLockEnabled(false);
        EXPECT_FALSE(presenter_->data().clientLockEnabled);
        presenter_->onClientLockLoginFinished();
        EXPECT_TRUE(safeLock_->clientLockEnabled()) << "the lock the user switched on before signing in";
        EXPECT_TRUE(presenter_->data().clientLockEnabled);
        presenter_->onSameAccountControlLoginFinished(false);
    });
    EXPECT_TRUE(server_->waitForPayload(R"({"cmd":42,"controllable":false})"));
    server_->clear();
    onGui([&] { presenter_->requestControllable(); });
    EXPECT_TRUE(server_->waitForPayload(R"({"cmd":43})"));
}

}  // namespace
}  // namespace client_core::settings
