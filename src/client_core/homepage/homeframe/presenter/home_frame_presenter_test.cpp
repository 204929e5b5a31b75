// The home frame presenter over the client core's real models, with the
// account's device list served by the local business backend.

#include "client_core/homepage/homeframe/presenter/home_frame_presenter.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client_core/homepage/homeframe/model/home_frame_model.h"
#include "client_core/homepage/my_device/model/my_device_model.h"
#include "client_core/homepage/signaling/signaling_status_model.h"
#include "client_core/login/model/login_model.h"
#include "client_core/main/client_core.h"
#include "client_core/main/test_gui_thread.h"
#include "client_core/model/model_context.h"
#include "client_core/push/push_model.h"
#include "shared/business/business_api/business_test_fixture.h"
#include "shared/business/business_api/network_proxy_manager.h"
#include "shared/business/business_api/zrb_business_entry.h"
#include "tests/support/business_exchange.h"
#include "tests/support/temp_dir.h"
#include "utils/log/log_test_util.h"

namespace client_core::homeframe {
namespace {

using client_core::testing::waitFor;
using navigation::HomeNavigationKind;
using navigation::HomeNavigationTrigger;

struct RecordingView : IHomeFrameView {
    std::vector<std::string> calls;
    std::vector<navigation::HomeNavigationRequest> navigations;
    std::vector<HomeControlSessionLaunch> launches;
    std::vector<HomeFrameOccupiedDevicePrompt> occupiedPrompts;
    std::vector<HomeFrameFileTransferOpenRequest> fileTransfers;
    bool navigateAnswer = true;

    void setLoginState(const HomeFrameLoginStatus& s) override { calls.push_back(s.signedIn ? "login:1" : "login:0"); }
    bool navigate(const navigation::HomeNavigationRequest& r) override {
        navigations.push_back(r);
        return navigateAnswer;
    }
    void refreshNavigationPanel(int) override { calls.push_back("refresh_panel"); }
    void openFileTransferWindow(const HomeFrameFileTransferOpenRequest& r) override { fileTransfers.push_back(r); }
    bool hasFileTransferWindow(const std::string&) override { return false; }
    void showFileTransferUnavailable(bool unsupported, const std::wstring&) override {
        calls.push_back(unsupported ? "ft_unsupported" : "ft_offline");
    }
    void confirmFileTransferTakeover(const HomeFrameFileTransferTakeover&) override { calls.push_back("ft_takeover"); }
    void closeAllFileTransferWindows() override { calls.push_back("close_ft"); }
    void refreshAssistFileTransferSetting() override {}
    void openRemoteAssistControlWindow(const remote_assist::RemoteAssistControlWindowRequestData&) override {}
    void onDeviceListChanged(const my_device::MyDeviceDeviceListChangedEvent&) override {}
    void showSignalServerUnavailable() override { calls.push_back("signal_unavailable"); }
    void showForcedUpgradeRequired() override { calls.push_back("forced_upgrade"); }
    void confirmOccupiedDeviceControl(const HomeFrameOccupiedDevicePrompt& p) override { occupiedPrompts.push_back(p); }
    void startControlSession(const HomeControlSessionLaunch& l) override { launches.push_back(l); }
    void closeDeviceSessionWindows(const std::string& id, bool promptTerminal, bool byUser) override {
        calls.push_back("close_sessions:" + id + ":" + std::to_string(promptTerminal) + std::to_string(byUser));
    }
    void updateDevice(const std::string& id, const std::wstring&, const std::string&, bool online) override {
        calls.push_back("update:" + id + ":" + std::to_string(online));
    }
    void forceLogout() override { calls.push_back("force_logout"); }
    void showDeviceListQueryFailed(const my_device::MyDeviceQueryFinishedEvent&) override {
        calls.push_back("list_failed");
    }
    void showRenameResult(bool, const std::string&, const std::wstring&) override {}
    void onLoggedOut() override { calls.push_back("logged_out"); }
    void setSignalServerState(bool connected, int32_t code) override {
        calls.push_back("signal:" + std::to_string(connected) + ":" + std::to_string(code));
    }
    void applyRemoteAssistSetting(const shared::misc::remote_assist::RemoteAssistSettingInfo&) override {}
    void onRemoteAssistRequestReceived(const std::string& id, const std::wstring&) override {
        calls.push_back("assist_request:" + id);
    }
    void onRemoteAssistRequestCancelled(const shared::misc::remote_assist::RemoteAssistRequest&) override {}
};

class HomeFramePresenterTest : public shared::business_api::testing::BackendTest {
protected:
    void SetUp() override {
        BackendTest::SetUp();
        if (IsSkipped()) return;
        ::setenv("XDG_DATA_HOME", (data_ / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (data_ / "config").c_str(), 1);
        shared::business_api::NetworkProxyManager::instance().getConfig(true);
        shared::business_api::ZrbBusinessEntry::instance().init(false, "system-id", 0, "4.50.0.7156", "",
                                                                (data_ / "cache").string());
        backend_->setRoutes(orvo_test::routesJson(
            {{"/api/v1/device/list", 200, 0, "ok",
              R"({"current_device":{"device_id":"me","alias":"This","status":"CONNECTED","platform":8},)"
              R"("my_binded_devices":[)"
              R"({"device_id":"pc","alias":"Office","status":"CONNECTED","platform":8,"controllable":true,)"
              R"("controlled_support":true,"version_name":"4.50.0.7156"},)"
              R"({"device_id":"busy","alias":"Lab","status":"CONNECTED","platform":8,"controllable":true,)"
              R"("controlled_support":true,"participants_info":[{"device_id":"other","client_id":"other",)"
              R"("app_flag":{"control_mode":"second_screen"}}]},)"
              R"({"device_id":"off","alias":"Home","status":"OFFLINE","platform":8}]})"}}));
        core_ = gui_.run([&] { return std::make_unique<ClientCore>(&gui_); });
        gui_.run([&] {
            context_ = core_->modelContext();
            context_->createModels();
            presenter_ = std::make_unique<HomeFramePresenter>();
            presenter_->attachModelContext(context_);
            presenter_->attachLoginModel(context_->loginModel().get());
            presenter_->attachView(&view_);
            presenter_->activate();
            return 0;
        });
    }
    void TearDown() override {
        if (core_) {
            gui_.run([&] {
                presenter_->deactivate();
                presenter_->detachView();
                presenter_.reset();
                core_.reset();
                return 0;
            });
        }
        shared::business_api::ZrbBusinessEntry::instance().stop();
        ::unsetenv("XDG_DATA_HOME");
        ::unsetenv("XDG_CONFIG_HOME");
        BackendTest::TearDown();
    }
    template <typename F>
    auto gui(F f) {
        return gui_.run(std::move(f));
    }
    // Loads the account's devices from the backend.
    void loadDevices() {
        gui([&] {
            context_->myDeviceModel()->start("user-1");
            return 0;
        });
        ASSERT_TRUE(waitFor([&] { return gui([&] { return context_->myDeviceModel()->hasDeviceList(); }); }));
    }
    void push(const std::string& text) {
        gui([&] {
            context_->pushModel()->onPushPayload(text);
            return 0;
        });
    }
    static HomeFrameDeviceControlRequest control(const std::string& id, bool force = false) {
        HomeFrameDeviceControlRequest request;
        request.deviceId = id;
        request.source = "desktop";
        request.force = force;
        return request;
    }

    orvo_test::TempDir data_;
    client_core::testing::TestGuiThread gui_;
    std::unique_ptr<ClientCore> core_;
    model::ModelContext* context_ = nullptr;
    RecordingView view_;
    std::unique_ptr<HomeFramePresenter> presenter_;
};

TEST_F(HomeFramePresenterTest, DeviceTabWaitsForTheViewAndGoesToAllDevicesWhenSignedOut) {
    EXPECT_EQ(gui([&] { return context_->homeFrameModel()->requestDeviceTab(HomeNavigationTrigger::ExternalRequest); }),
              kNavigationDispatchUntaken)
        << "before the view is ready";
    gui([&] {
        presenter_->onViewReady();
        return 0;
    });
    EXPECT_EQ(view_.calls, std::vector<std::string>{"login:0"});
    view_.navigateAnswer = false;
    EXPECT_EQ(gui([&] { return context_->homeFrameModel()->requestDeviceTab(HomeNavigationTrigger::User); }),
              kNavigationDispatchNotNavigated);
    ASSERT_EQ(view_.navigations.size(), 1u);
    EXPECT_EQ(view_.navigations[0].kind, HomeNavigationKind::AllDevice);
    EXPECT_EQ(view_.navigations[0].itemId, "allDeviceId");

    navigation::RemoteAssistRouteArgs args{"123", "abc", false};
    view_.navigateAnswer = true;
    EXPECT_EQ(gui([&] {
                  return context_->homeFrameModel()->requestRemoteAssistTab(HomeNavigationTrigger::ExternalRequest,
                                                                            args);
              }),
              kNavigationDispatchNavigated);
    EXPECT_EQ(view_.navigations.back().kind, HomeNavigationKind::RemoteAssist);
    EXPECT_EQ(view_.navigations.back().remoteAssistArgs, args);

    gui([&] {
        presenter_->applyLoginState(HomeFrameLoginState::SignedOut);
        EXPECT_EQ(view_.calls.size(), 1u) << "an unchanged state makes no view call";
        presenter_->applyLoginState(HomeFrameLoginState::SignedIn);
        return 0;
    });
    EXPECT_EQ(view_.calls, (std::vector<std::string>{"login:0", "login:1", "refresh_panel"}));
}

TEST_F(HomeFramePresenterTest, SessionStartsCheckSignallingAndOccupancy) {
    loadDevices();
    orvo_test::StderrCapture log;
    gui([&] {
        auto model = context_->homeFrameModel();
        presenter_->startHomeControlSession(control("ghost"));
        model->requestDeviceControl(control("pc"));
        model->requestDeviceControl(control("busy"));
        model->requestDeviceControl(control("busy", true));
        presenter_->startDesktopControl("off");
        return 0;
    });
    EXPECT_NE(log.text().find("home_control_session_start result=failed reason=device_snapshot_unavailable"),
              std::string::npos);
    ASSERT_EQ(view_.launches.size(), 2u);
    EXPECT_EQ(view_.launches[0].request.deviceId, "pc");
    EXPECT_EQ(view_.launches[0].deviceName, L"Office");
    EXPECT_FALSE(view_.launches[0].forceStart);
    EXPECT_EQ(view_.launches[1].request.deviceId, "busy");
    EXPECT_TRUE(view_.launches[1].forceStart) << "a forced start skips the occupied prompt";
    ASSERT_EQ(view_.occupiedPrompts.size(), 1u);
    EXPECT_TRUE(view_.occupiedPrompts[0].secondScreen);

    gui([&] {
        context_->signalingStatusModel()->onSignalServerState(nullptr, SignalServerState{false, 5});
        presenter_->startDesktopControl("pc");
        return 0;
    });
    EXPECT_EQ(view_.calls.back(), "signal_unavailable");
    EXPECT_EQ(view_.launches.size(), 2u);
}

TEST_F(HomeFramePresenterTest, AReconnectThatCouldNotBeSentIsNotLeftUnderWay) {
    gui([&] {
        auto signaling = context_->signalingStatusModel();
        signaling->onSignalServerState(nullptr, SignalServerState{false, 5});
        // Without a signed-out login model the reconnect goes to orvo_server
        // (a signed-out client would sign in instead).
        presenter_->detachLoginModel();
        signaling->beginReconnect();
        EXPECT_TRUE(signaling->isReconnecting());
        presenter_->reconnectSignalServer();
        EXPECT_FALSE(signaling->isReconnecting()) << "orvo_server is not connected: the request was dropped";
        return 0;
    });
}

TEST_F(HomeFramePresenterTest, FileTransferDisconnectAndRemoval) {
    loadDevices();
    EXPECT_EQ(view_.calls, (std::vector<std::string>{"update:busy:1", "update:me:1", "update:off:0", "update:pc:1"}))
        << "loaded devices reach their session windows";
    view_.calls.clear();
    orvo_test::StderrCapture log;
    gui([&] {
        auto model = context_->homeFrameModel();
        model->openFileTransferWindow({HomeFrameDeviceKind::CloudDevice, "pc", "home_page", false});
        model->openFileTransferWindow({static_cast<HomeFrameDeviceKind>(7), "pc", "home_page", false});
        model->openFileTransferWindow({HomeFrameDeviceKind::MyDevice, "off", "home_page", false});
        model->openFileTransferWindow({HomeFrameDeviceKind::MyDevice, "off", "home_page", true});
        model->requestDeviceDisconnect({"pc", true, false});
        return 0;
    });
    const std::string text = log.finish();
    EXPECT_NE(text.find("file_transfer_open result=ignored reason=unsupported_device_kind device_kind=Unknown(7)"),
              std::string::npos);
    EXPECT_EQ(text.find("device_kind=CloudDevice\n"), std::string::npos);
    ASSERT_EQ(view_.fileTransfers.size(), 1u) << "a forced clean room opens even for an offline device";
    EXPECT_TRUE(view_.fileTransfers[0].forceCleanRoom);
    EXPECT_EQ(view_.calls, (std::vector<std::string>{"ft_offline", "close_sessions:pc:10"}));

    view_.calls.clear();
    push(R"({"type":"device_unbind","data":{"device_id":"pc"}})");
    push(R"({"type":"device_unbind","data":{"device_id":"me"}})");
    EXPECT_EQ(view_.calls, (std::vector<std::string>{"close_sessions:pc:10", "close_sessions:me:10", "force_logout"}))
        << "removing this machine signs the user out";
}

TEST_F(HomeFramePresenterTest, UpgradePushesNeedThisMachineAmongTheParticipants) {
    ASSERT_TRUE(gui([&] { return context_->loginModel()->deviceId().empty(); }));
    orvo_test::StderrCapture log;
    push(R"({"type":"terminal_upgrade","data":{"type":"other","server_id":""}})");
    push(R"({"type":"terminal_upgrade","data":{"type":"silent_upgrade"}})");
    push(R"({"type":"terminal_upgrade","data":{"type":"silent_upgrade","server_id":"",)"
         R"("participants_info":[{"client_id":""}]}})");
    const std::string text = log.finish();
    EXPECT_NE(text.find("terminal_upgrade result=ignored reason=participants_unavailable"), std::string::npos);
    EXPECT_EQ(text.find("reason=target_device_unavailable"), std::string::npos)
        << "an unknown own id matches no participant, not even an empty one";
}

}  // namespace
}  // namespace client_core::homeframe
