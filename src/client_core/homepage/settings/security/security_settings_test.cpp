#include <gtest/gtest.h>
#include <stdlib.h>

#include "client_core/config/config_store.h"
#include "client_core/homepage/homeframe/model/home_frame_model.h"
#include "client_core/homepage/settings/security/security_settings_model.h"
#include "client_core/homepage/settings/security/security_settings_presenter.h"
#include "client_core/main/client_core.h"
#include "client_core/main/ipc_stand_in_server.h"
#include "client_core/main/test_gui_thread.h"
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
        ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
        discovery_ = client_core::testing::useTestIpcDiscovery(dir_.path());
        server_ = std::make_unique<client_core::testing::StandInServer>(discovery_);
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
            homeFrame_.reset();
            core_.reset();
            return 0;
        });
        server_.reset();
        ::unsetenv("XDG_DATA_HOME");
    }
    void makePresenter() {
        gui_.run([&] {
            homeFrame_ = std::make_shared<homeframe::HomeFrameModel>();
            presenter_ = std::make_unique<SecuritySettingsPresenter>(
                std::make_unique<SecuritySettingsModel>(&login_, nullptr, homeFrame_));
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
    shared::ipc::IpcDiscovery discovery_;
    client_core::testing::TestGuiThread gui_;
    std::unique_ptr<client_core::testing::StandInServer> server_;
    std::unique_ptr<ClientCore> core_;
    FakeLogin login_;
    RecordingView view_;
    std::shared_ptr<homeframe::HomeFrameModel> homeFrame_;
    std::unique_ptr<SecuritySettingsPresenter> presenter_;
};

struct Counter {
    int count = 0;
    void onSignal() { ++count; }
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
    });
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
        view_.calls.clear();
        presenter_->setVerifyType(1);
        EXPECT_EQ(view_.calls, std::vector<std::string>{"custom_code:1:0"}) << "a custom code comes first";
        presenter_->setCustomVerifyCode(1, "secret-1");
        presenter_->setConnectType(2);
    });
    EXPECT_TRUE(server_->waitForPayload(
        R"({"cmd":21,"code":"","connect_type":0,"customize_code":"secret-1","enable_remote_assist":true,)"
        R"("modify_type":16,"operation":2,"refresh_type":2,"remote_device_id":"","verify_type":1})"));
    EXPECT_TRUE(server_->waitForPayload(
        R"({"cmd":21,"code":"","connect_type":2,"customize_code":"secret-1","enable_remote_assist":true,)"
        R"("modify_type":32,"operation":2,"refresh_type":2,"remote_device_id":"","verify_type":1})"));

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

}  // namespace
}  // namespace client_core::settings
