// The home frame presenter over the client core's real models, with the
// account's device list served by the local business backend.

#include "client_core/homepage/homeframe/presenter/home_frame_presenter.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client_core/connection/control_connection_model.h"
#include "client_core/connection/controller_wrapper.h"
#include "client_core/diagnostics/client_log_upload_model.h"
#include "client_core/homepage/all_device/model/all_device_model.h"
#include "client_core/homepage/homeframe/model/home_frame_model.h"
#include "client_core/homepage/my_device/model/my_device_model.h"
#include "client_core/homepage/remote_assist/model/remote_assist_model.h"
#include "client_core/homepage/signaling/signaling_status_model.h"
#include "client_core/login/model/login_model.h"
#include "client_core/main/client_core.h"
#include "client_core/main/ipc_stand_in_server.h"
#include "client_core/main/test_gui_thread.h"
#include "client_core/model/model_context.h"
#include "client_core/push/push_model.h"
#include "peer_process.h"
#include "shared/business/business_api/business_test_fixture.h"
#include "shared/business/business_api/network_proxy_manager.h"
#include "shared/business/business_api/zrb_business_entry.h"
#include "tests/support/business_exchange.h"
#include "tests/support/private_home.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"
#include "utils/log/log_test_util.h"

namespace client_core::homeframe {
namespace {

using client_core::testing::waitFor;
using namespace std::chrono_literals;
using navigation::HomeNavigationKind;
using navigation::HomeNavigationTrigger;

// Plays the home window. Most calls become short strings in calls, so a test can compare their
// exact order with one vector; calls with richer arguments are kept as copies in vectors of their
// own and leave no entry in calls. The presenter writes here on the GUI thread, and the test
// thread reads between its gui() calls, or inside one while something may still arrive.
struct RecordingView : IHomeFrameView {
    std::vector<std::string> calls;
    std::vector<navigation::HomeNavigationRequest> navigations;
    std::vector<HomeControlSessionLaunch> launches;
    std::vector<HomeFrameOccupiedDevicePrompt> occupiedPrompts;
    std::vector<HomeFrameFileTransferOpenRequest> fileTransfers;
    std::vector<remote_assist::RemoteAssistControlWindowRequestData> assistWindows;
    // What navigate returns to the presenter. The request is recorded before the answer, so a
    // refused navigation still shows up in navigations.
    bool navigateAnswer = true;
    // Devices whose file transfer window is already open.
    std::vector<std::string> openFileTransfers;
    // What the home window does with a launch (it opens the session window).
    std::function<void(const HomeControlSessionLaunch&)> onStart;

    // Written from signedIn, not from state, so "login:1" proves that the flag the window reads
    // was set.
    void setLoginState(const HomeFrameLoginStatus& s) override { calls.push_back(s.signedIn ? "login:1" : "login:0"); }
    bool navigate(const navigation::HomeNavigationRequest& r) override {
        navigations.push_back(r);
        return navigateAnswer;
    }
    void refreshNavigationPanel(int) override { calls.push_back("refresh_panel"); }
    void openFileTransferWindow(const HomeFrameFileTransferOpenRequest& r) override { fileTransfers.push_back(r); }
    // Answers from openFileTransfers, which a test fills by hand. openFileTransferWindow does not
    // add to it, so opening a window here does not make the next request find one already open.
    bool hasFileTransferWindow(const std::string& id) override {
        return std::find(openFileTransfers.begin(), openFileTransfers.end(), id) != openFileTransfers.end();
    }
    // The device name is dropped; the entry tells just which of the two refusals was shown.
    void showFileTransferUnavailable(bool unsupported, const std::wstring&) override {
        calls.push_back(unsupported ? "ft_unsupported" : "ft_offline");
    }
    // std::to_string turns the flag into 1 or 0, so a takeover of a second-screen session on
    // "busy" reads "ft_takeover:busy:1".
    void confirmFileTransferTakeover(const HomeFrameFileTransferTakeover& t) override {
        calls.push_back("ft_takeover:" + t.deviceId + ":" + std::to_string(t.secondScreen));
    }
    void closeAllFileTransferWindows() override { calls.push_back("close_ft"); }
    void refreshAssistFileTransferSetting() override { calls.push_back("assist_ft_setting"); }
    void openRemoteAssistControlWindow(const remote_assist::RemoteAssistControlWindowRequestData& r) override {
        assistWindows.push_back(r);
    }
    // Leaves no trace, so the exact comparisons of calls need not count device list events.
    void onDeviceListChanged(const my_device::MyDeviceDeviceListChangedEvent&) override {}
    void showSignalServerUnavailable() override { calls.push_back("signal_unavailable"); }
    void showForcedUpgradeRequired() override { calls.push_back("forced_upgrade"); }
    void confirmOccupiedDeviceControl(const HomeFrameOccupiedDevicePrompt& p) override { occupiedPrompts.push_back(p); }
    // The launch is stored before onStart runs, so it is on record even while the hook starts a
    // session from inside this call.
    void startControlSession(const HomeControlSessionLaunch& l) override {
        launches.push_back(l);
        if (onStart) onStart(l);
    }
    // Both flags follow the last colon without a separator: promptTerminal true and byUser false
    // for "pc" give "close_sessions:pc:10".
    void closeDeviceSessionWindows(const std::string& id, bool promptTerminal, bool byUser) override {
        calls.push_back("close_sessions:" + id + ":" + std::to_string(promptTerminal) + std::to_string(byUser));
    }
    // Name and version are left out of the entry, so "update:off:0" says only that "off" was
    // reported offline.
    void updateDevice(const std::string& id, const std::wstring&, const std::string&, bool online) override {
        calls.push_back("update:" + id + ":" + std::to_string(online));
    }
    void forceLogout() override { calls.push_back("force_logout"); }
    void showDeviceListQueryFailed(const my_device::MyDeviceQueryFinishedEvent&) override {
        calls.push_back("list_failed");
    }
    // The alias is narrowed one wchar_t at a time, which keeps ASCII names such as "Desk" intact;
    // a test that compares an alias here has to stay within ASCII.
    void showRenameResult(bool success, const std::string& id, const std::wstring& alias) override {
        calls.push_back("rename:" + id + ":" + std::to_string(success) + ":" + std::string(alias.begin(), alias.end()));
    }
    void onLoggedOut() override { calls.push_back("logged_out"); }
    // A server that went down with error 1302 reads "signal:0:1302", one that is up again
    // "signal:1:0".
    void setSignalServerState(bool connected, int32_t code) override {
        calls.push_back("signal:" + std::to_string(connected) + ":" + std::to_string(code));
    }
    void applyRemoteAssistSetting(const shared::misc::remote_assist::RemoteAssistSettingInfo&) override {}
    void onRemoteAssistRequestReceived(const std::string& id, const std::wstring&) override {
        calls.push_back("assist_request:" + id);
    }
    void onRemoteAssistRequestCancelled(const shared::misc::remote_assist::RemoteAssistRequest& r) override {
        calls.push_back("assist_cancelled:" + r.control_id);
    }
};

// Sets a presenter between the client core's real models and the recording view, with the
// backend's replies scripted. The core, its models and the presenter belong to the GUI thread of
// gui_, so tests reach them through gui(), while the waiting and most assertions stay on the test
// thread. SetUp activates the presenter but does not call onViewReady; a test that expects the
// device tab to be taken has to do that itself.
class HomeFramePresenterTest : public shared::business_api::testing::BackendTest {
protected:
    void SetUp() override {
        BackendTest::SetUp();
        // A skip in the base SetUp returns from that function alone, so it has to be asked for
        // here before anything uses the backend. TearDown then finds core_ null.
        if (IsSkipped()) return;
        // Both variables are set before the core exists, so whatever is looked up through them
        // from here on falls into this test's temporary directory and not into the user's own.
        environment_.set("XDG_DATA_HOME", (data_ / "data").string());
        environment_.set("XDG_CONFIG_HOME", (data_ / "config").string());
        shared::business_api::NetworkProxyManager::instance().getConfig(true);
        shared::business_api::ZrbBusinessEntry::instance().init(false, "system-id", 0, "4.50.0.7156", "",
                                                                (data_ / "cache").string());
        // The device list route is in place before there is a core that could ask for it.
        backend_->setRoutes(orvo_test::routesJson({deviceListReply()}));
        // run hands the lambda's result back to the test thread. The core is built on the GUI
        // thread, where its models are used from then on.
        core_ = gui_.run([&] { return std::make_unique<ClientCore>(&gui_); });
        // The order matters: createModels comes before the login model is fetched from the
        // context, and everything is attached before activate. The presenter keeps plain pointers
        // to the context, the login model and the view and owns none of them.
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
        // Null when SetUp returned early on a skip; then there is no presenter to take down
        // either.
        if (core_) {
            gui_.run([&] {
                // The presenter goes before the core because it holds plain pointers to the
                // context and login model that live in there. Both are destroyed on the GUI
                // thread, where they were used.
                presenter_->deactivate();
                presenter_->detachView();
                presenter_.reset();
                core_.reset();
                return 0;
            });
        }
        // Runs after the core is gone, so no model is left that could still send a business
        // request. The environment is put back after that.
        shared::business_api::ZrbBusinessEntry::instance().stop();
        environment_.restore();
        BackendTest::TearDown();
    }
    // Three devices besides this machine, "me". "pc" is online, free and controllable. "busy" is
    // online but has the participant "other" in second-screen mode, and carries no version_name,
    // which the version test relies on. "off" is offline and has no control flags. The list's own
    // order puts "busy" first; sorting names downwards puts "pc" ("Office") first.
    static orvo_test::ScriptedReply deviceListReply() {
        return {"/api/v1/device/list", 200, 0, "ok",
                R"({"current_device":{"device_id":"me","alias":"This","status":"CONNECTED","platform":8},)"
                R"("my_binded_devices":[)"
                R"({"device_id":"pc","alias":"Office","status":"CONNECTED","platform":8,"controllable":true,)"
                R"("controlled_support":true,"version_name":"4.50.0.7156"},)"
                R"({"device_id":"busy","alias":"Lab","status":"CONNECTED","platform":8,"controllable":true,)"
                R"("controlled_support":true,"participants_info":[{"device_id":"other","client_id":"other",)"
                R"("app_flag":{"control_mode":"second_screen"}}]},)"
                R"({"device_id":"off","alias":"Home","status":"OFFLINE","platform":8}]})"};
    }
    // A successful sign-in of a user on this machine ("me").
    static shared::misc::user_login::UserLoginInfo userRecord(const std::string& userId) {
        // The device id equals the current_device id of deviceListReply, so the account and the
        // device list agree on which machine this is.
        shared::misc::user_login::UserLoginInfo info;
        info.loginType = 2;
        info.loginResultCategory = 1;
        info.isLoginSuccess = true;
        info.isDeviceInited = true;
        info.token = "token-" + userId;
        info.userId = userId;
        info.deviceId = "me";
        return info;
    }
    // Runs f on the GUI thread and gives its result back by value, so nothing returned refers to
    // data there. Callers capture their locals by reference, which holds because the call does not
    // return before f has finished. Lambdas without a result return 0, and one with an early exit
    // must return the same type on each path.
    template <typename F>
    auto gui(F f) {
        return gui_.run(std::move(f));
    }
    // Loads the account's devices from the backend.
    void loadDevices() {
        // Starting the query and waiting for it are separate turns on purpose: the reply is
        // handled in a later GUI task, so a wait inside this lambda would hold up the very thread
        // it waits for.
        gui([&] {
            context_->myDeviceModel()->start("user-1");
            return 0;
        });
        // Each poll takes one short turn on the GUI thread and frees it again for the reply.
        // ASSERT_ macros need a function returning void, so this helper hands nothing back.
        ASSERT_TRUE(waitFor([&] { return gui([&] { return context_->myDeviceModel()->hasDeviceList(); }); }));
    }
    // Starts orvo_server's stand-in and connects the client's IPC to it.
    void connectTo(testing::StandInServer& server) {
        // The server has to be listening before the client connects.
        server.start();
        gui([&] {
            core_->ipcSvrProxy()->connect();
            return 0;
        });
        // Both ends are checked: the client may already count itself connected while the server
        // has not yet taken the connection, and a push sent then would have nowhere to go.
        ASSERT_TRUE(
            waitFor([&] { return gui([&] { return core_->ipcSvrProxy()->isConnected(); }) && server.connected(); }));
    }
    // Feeds a payload to the push model as if it had just arrived. The slots run on the publishing
    // thread, here the GUI thread, so what the view was told is in calls by the time this returns.
    void push(const std::string& text) {
        gui([&] {
            context_->pushModel()->onPushPayload(text);
            return 0;
        });
    }
    // deviceUpgrade is what sets this apart from control(): requestDeviceControl then ends in the
    // upgrade path, with its wait and its trigger. The source is repeated in the upgrade's log
    // lines, so two requests for one device can be told apart by it.
    static HomeFrameDeviceControlRequest upgrade(const std::string& id, const std::string& source = "device_detail") {
        HomeFrameDeviceControlRequest request;
        request.deviceId = id;
        request.source = source;
        request.deviceUpgrade = true;
        return request;
    }
    // Release triggers the backend received for the device.
    int triggersFor(const std::string& id) const {
        int count = 0;
        for (const auto& line : backend_->requestLog()) {
            count += line.find("/api/v1/release/trigger/" + id + "/update") != std::string::npos ? 1 : 0;
        }
        return count;
    }
    static orvo_test::ScriptedReply triggerReply(const std::string& id) {
        return {"/api/v1/release/trigger/" + id + "/update", 200, 0, "ok", "{}"};
    }
    bool pending(const std::string& id) {
        return gui([&] { return presenter_->hasPendingUpgrade(id); });
    }
    // The force flag is the request's own wish. A confirmed takeover forces the start through the
    // launch's forceStart and leaves this flag as it was.
    static HomeFrameDeviceControlRequest control(const std::string& id, bool force = false) {
        HomeFrameDeviceControlRequest request;
        request.deviceId = id;
        request.source = "desktop";
        request.force = force;
        return request;
    }

    orvo_test::TempDir data_;
    orvo_test::ScopedEnvironments environment_;
    // Members are destroyed in reverse order, so the GUI thread outlives the core and presenter
    // declared after it, and the view outlives the presenter that points to it.
    client_core::testing::TestGuiThread gui_;
    std::unique_ptr<ClientCore> core_;
    // Owned by core_, and not to be used once TearDown has reset that.
    model::ModelContext* context_ = nullptr;
    RecordingView view_;
    std::unique_ptr<HomeFramePresenter> presenter_;
};

TEST_F(HomeFramePresenterTest, DeviceTabWaitsForTheViewAndGoesToAllDevicesWhenSignedOut) {
    // Untaken means the dispatch found no taker, so the view was never asked. It differs from
    // NotNavigated below, where the view was asked and said no.
    EXPECT_EQ(gui([&] { return context_->homeFrameModel()->requestDeviceTab(HomeNavigationTrigger::ExternalRequest); }),
              kNavigationDispatchUntaken)
        << "before the view is ready";
    gui([&] {
        presenter_->onViewReady();
        return 0;
    });
    // onViewReady hands the window the state it missed, here signed out; the setup before it made
    // no view call.
    EXPECT_EQ(view_.calls, std::vector<std::string>{"login:0"});
    view_.navigateAnswer = false;
    EXPECT_EQ(gui([&] { return context_->homeFrameModel()->requestDeviceTab(HomeNavigationTrigger::User); }),
              kNavigationDispatchNotNavigated);
    // One entry, although the tab was requested twice: the request from before the view was ready
    // is dropped and not replayed once it is.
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
        // The presenter starts out signed out, so this call changes nothing and stays silent. The
        // following change to signed in gives two calls, the state first and the panel refresh
        // after it.
        presenter_->applyLoginState(HomeFrameLoginState::SignedOut);
        EXPECT_EQ(view_.calls.size(), 1u) << "an unchanged state makes no view call";
        presenter_->applyLoginState(HomeFrameLoginState::SignedIn);
        return 0;
    });
    EXPECT_EQ(view_.calls, (std::vector<std::string>{"login:0", "login:1", "refresh_panel"}));
}

// Signed in, the device tab follows the account's device list: no answer
// while the list is unknown, the first listed device once it is loaded, and
// all devices when it lists none or its query failed.
TEST_F(HomeFramePresenterTest, SignedInTheDeviceTabFollowsTheDeviceListQuery) {
    using my_device::MyDeviceQueryState;
    auto deviceTab = [&] {
        return gui([&] { return context_->homeFrameModel()->requestDeviceTab(HomeNavigationTrigger::User); });
    };
    // Polls from the test thread, with one GUI turn per look, so the reply's own task can run in
    // between.
    auto queryReaches = [&](MyDeviceQueryState state) {
        return waitFor([&] { return gui([&] { return context_->myDeviceModel()->queryState(); }) == state; });
    };
    // Where the last navigation went: a device's id, or a list's item id.
    auto lastTarget = [&] {
        // back() on an empty vector is undefined, so the tests assert the number of navigations
        // before they call this.
        const auto& last = view_.navigations.back();
        return last.kind == HomeNavigationKind::DeviceDetail ? "device:" + last.deviceId : last.itemId;
    };
    // The sign-in starts the list's query, whose reply comes in a later task.
    const uint32_t whileQuerying = gui([&] {
        presenter_->onViewReady();
        context_->loginModel()->onUserLoginInfo(userRecord("user-1"));
        EXPECT_EQ(context_->myDeviceModel()->queryState(), MyDeviceQueryState::Querying);
        return context_->homeFrameModel()->requestDeviceTab(HomeNavigationTrigger::User);
    });
    EXPECT_EQ(whileQuerying, kNavigationDispatchUntaken) << "while the list is being queried";
    EXPECT_TRUE(view_.navigations.empty());

    ASSERT_TRUE(queryReaches(MyDeviceQueryState::Loaded));
    EXPECT_EQ(deviceTab(), kNavigationDispatchNavigated);
    ASSERT_EQ(view_.navigations.size(), 1u);
    EXPECT_EQ(lastTarget(), "device:busy") << "the first listed device";

    // The new routes replace the old ones, so the refresh below meets a 500. The devices loaded
    // earlier must then no longer decide where the tab leads.
    backend_->setRoutes(orvo_test::routesJson({{"/api/v1/device/list", 500, 0, "down"}}));
    gui([&] {
        context_->myDeviceModel()->refreshDeviceList();
        return 0;
    });
    ASSERT_TRUE(queryReaches(MyDeviceQueryState::Failed));
    EXPECT_EQ(deviceTab(), kNavigationDispatchNavigated);
    ASSERT_EQ(view_.navigations.size(), 2u);
    EXPECT_EQ(lastTarget(), "allDeviceId") << "a failed query ignores the devices listed before";

    backend_->setRoutes(orvo_test::routesJson(
        {{"/api/v1/device/list", 200, 0, "ok",
          R"({"current_device":{"device_id":"me","alias":"This","status":"CONNECTED","platform":8},)"
          R"("my_binded_devices":[]})"}}));
    gui([&] {
        context_->myDeviceModel()->refreshDeviceList();
        return 0;
    });
    // The state before this refresh was Failed, so reading Loaded here means the empty list has
    // arrived, not that the first one is still showing.
    ASSERT_TRUE(queryReaches(MyDeviceQueryState::Loaded));
    EXPECT_EQ(deviceTab(), kNavigationDispatchNavigated);
    ASSERT_EQ(view_.navigations.size(), 3u);
    EXPECT_EQ(lastTarget(), "allDeviceId") << "a loaded list without other devices";

    // After a reset the list is unknown again, as it was before the first query, and the request
    // stays untaken: the navigations remain at three.
    gui([&] {
        context_->myDeviceModel()->reset();
        return 0;
    });
    EXPECT_EQ(deviceTab(), kNavigationDispatchUntaken) << "a list reset before its next query";
    EXPECT_EQ(view_.navigations.size(), 3u);
}

TEST_F(HomeFramePresenterTest, SessionStartsCheckSignallingAndOccupancy) {
    loadDevices();
    // The presenter reports refused starts in its log, so the capture has to be running before the
    // requests are made.
    orvo_test::StderrCapture log;
    // Five requests give two launches and one prompt. "ghost" is not in the list and fails for
    // want of a snapshot, "pc" starts, "busy" asks first, "busy" with force starts without asking,
    // and "off" gives neither a launch nor a prompt.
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
    // Fatal on purpose: the checks after it index into launches.
    ASSERT_EQ(view_.launches.size(), 2u);
    EXPECT_EQ(view_.launches[0].request.deviceId, "pc");
    EXPECT_EQ(view_.launches[0].deviceName, L"Office");
    EXPECT_FALSE(view_.launches[0].forceStart);
    EXPECT_EQ(view_.launches[1].request.deviceId, "busy");
    EXPECT_TRUE(view_.launches[1].forceStart) << "a forced start skips the occupied prompt";
    ASSERT_EQ(view_.occupiedPrompts.size(), 1u);
    // Derived from the device list: the participant on "busy" has control_mode "second_screen".
    EXPECT_TRUE(view_.occupiedPrompts[0].secondScreen);
    // The user takes the device over: this client's connection leaves the
    // room first, and the start is forced whatever the request said.
    gui([&] {
        presenter_->confirmOccupiedDeviceControl(view_.occupiedPrompts[0]);
        return 0;
    });
    ASSERT_EQ(view_.launches.size(), 3u);
    EXPECT_TRUE(view_.launches[2].forceStart);
    // The request travels on unchanged; it is forceStart in the launch that carries the takeover.
    EXPECT_FALSE(view_.launches[2].request.force);
    EXPECT_NE(log.text().find("signal_room_exit stage=start"), std::string::npos);

    gui([&] {
        // "pc" launched a moment ago, so the signalling state is the one thing that differs now.
        // The start ends at the notice, and the launches stay at three.
        context_->signalingStatusModel()->onSignalServerState(nullptr, SignalServerState{false, 5});
        presenter_->startDesktopControl("pc");
        return 0;
    });
    EXPECT_EQ(view_.calls.back(), "signal_unavailable");
    EXPECT_EQ(view_.launches.size(), 3u);
}

// A desktop picked in the list starts a session only when it can be
// controlled; other platforms do not ask.
TEST_F(HomeFramePresenterTest, ADesktopStartsFromTheListOnlyWhenItCanBeControlled) {
    // Builds one entry of the device list. The version is "4." followed by the platform number, so
    // platform 4 gets "4.4" and the launch can be checked to carry the version of its own device.
    const auto device = [](const std::string& id, int platform, bool controllable, bool support) {
        return R"({"device_id":")" + id + R"(","alias":")" + id + R"(","status":"CONNECTED","platform":)" +
               std::to_string(platform) + R"(,"controllable":)" + (controllable ? "true" : "false") +
               R"(,"controlled_support":)" + (support ? "true" : "false") + R"(,"version_name":"4.)" +
               std::to_string(platform) + R"("})";
    };
    backend_->setRoutes(orvo_test::routesJson(
        {{"/api/v1/device/list", 200, 0, "ok",
          R"({"current_device":{"device_id":"me","alias":"This","status":"CONNECTED","platform":8},)"
          R"("my_binded_devices":[)" +
              device("lin", 8, true, false) + "," + device("win", 1, false, true) + "," +
              device("mac", 4, true, false) + "," + device("mac-ok", 4, true, true) + "," +
              device("win-ok", 1, true, true) + "," + device("phone", 2, false, false) + "]}"}}));
    loadDevices();
    gui([&] {
        // "lin" and "mac" lack controlled_support, "win" lacks controllable, and each of them is
        // turned down for that one missing flag. "mac-ok" and "win-ok" have both. "phone", on
        // platform 2, has neither and still starts. The empty id matches no device and starts
        // nothing.
        for (const char* id : {"lin", "win", "mac", "mac-ok", "win-ok", "phone", ""})
            presenter_->startDesktopControl(id);
        return 0;
    });
    std::vector<std::string> started;
    for (const auto& launch : view_.launches) started.push_back(launch.request.deviceId);
    // Launches keep the order of the requests, so this also shows that a refused device does not
    // stop those after it.
    EXPECT_EQ(started, (std::vector<std::string>{"mac-ok", "win-ok", "phone"}));
    ASSERT_EQ(view_.launches.size(), 3u);
    EXPECT_EQ(view_.launches[0].platform, 4u);
    EXPECT_EQ(view_.launches[0].clientVersion, "4.4");
    EXPECT_EQ(view_.launches[0].request.source, "desktop");
}

// The context's remote-assistance model reaches the home frame: a partner
// that accepts the code gets its session window from the home window.
TEST_F(HomeFramePresenterTest, AConnectedRemoteAssistanceOpensItsWindowThroughTheHomeFrame) {
    // Two replies in a row: the first allows control by code, the second joins the room. The
    // control_id "c-1" of the second is read back from the window request below, which ties that
    // window to this join.
    backend_->setRoutes(orvo_test::routesJson(
        {{"/api/v2/room/share/control_mode", 200, 0, "ok", R"({"can_remote_control":true,"control_mode":"by_code"})"},
         {"/api/v2/room/join/share/by_code", 200, 0, "ok",
          R"({"token":"room-tok","signaling_list":["ws://127.0.0.1:1"],"control_id":"c-1"})"}}));
    // True says no more than that the request was accepted. The window follows after both replies,
    // hence the wait below.
    EXPECT_TRUE(gui([&] {
        remote_assist::RemoteAssistControlRequestData request;
        request.source = static_cast<int32_t>(remote_assist::RemoteAssistControlSource::RemoteAssistPage);
        request.remoteAssistId = "123456789";
        request.verifyCode = "4321";
        return context_->remoteAssistModel()->requestControl(request);
    }));
    ASSERT_TRUE(waitFor([&] { return gui([&] { return view_.assistWindows.size(); }) == 1; }));
    gui([&] {
        EXPECT_EQ(view_.assistWindows[0].remoteAssistId, "123456789");
        EXPECT_EQ(view_.assistWindows[0].verifyCode, "4321");
        EXPECT_EQ(view_.assistWindows[0].options.control_id, "c-1");
        return 0;
    });
}

TEST_F(HomeFramePresenterTest, TheHomeWindowsNameOrderSortsTheSidePanelsDevices) {
    // Reads the order from the side panel's cached list, where the first device is enough to tell
    // the two orders apart. A list not built yet gives an empty id.
    auto firstListed = [&] {
        return gui([&] {
            const auto& data = context_->homeDeviceListModel()->cachedData();
            return data ? device_list::firstDeviceId(*data) : std::string();
        });
    };
    gui([&] {
        // Greater-than sorts names downwards: "Office", "Lab", "Home". It is set before the
        // devices are loaded, so the first list is already built with it.
        presenter_->setDeviceListComparator([](const std::wstring& a, const std::wstring& b) { return a > b; });
        return 0;
    });
    loadDevices();
    EXPECT_EQ(firstListed(), "pc") << "\"Office\" before \"Lab\"";
    gui([&] {
        // An empty function means no order of the window's own. The refresh comes before the next
        // look at the cached list, which was built under the earlier order.
        presenter_->setDeviceListComparator({});
        context_->homeDeviceListModel()->refresh();
        return 0;
    });
    EXPECT_EQ(firstListed(), "busy") << "the list's own order again";
}

TEST_F(HomeFramePresenterTest, AReconnectThatCouldNotBeSentIsNotLeftUnderWay) {
    gui([&] {
        auto signaling = context_->signalingStatusModel();
        signaling->onSignalServerState(nullptr, SignalServerState{false, 5});
        // Without a signed-out login model the reconnect goes to orvo_server
        // (a signed-out client would sign in instead).
        presenter_->detachLoginModel();
        // The reconnect is marked as under way before it is sent, as the side panel would see it.
        // This test never connects the IPC, so sending fails, and the presenter has to take the
        // mark back or the panel would go on showing a reconnect that nobody answers. It all
        // happens in one GUI task, so no other event can clear the mark.
        signaling->beginReconnect();
        EXPECT_TRUE(signaling->isReconnecting());
        presenter_->reconnectSignalServer();
        EXPECT_FALSE(signaling->isReconnecting()) << "orvo_server is not connected: the request was dropped";
        return 0;
    });
}

TEST_F(HomeFramePresenterTest, FileTransferDisconnectAndRemoval) {
    loadDevices();
    // One update per listed device, this machine included, in the order of the ids; "off" is the
    // one reported offline.
    EXPECT_EQ(view_.calls, (std::vector<std::string>{"update:busy:1", "update:me:1", "update:off:0", "update:pc:1"}))
        << "loaded devices reach their session windows";
    // Cleared so that the next exact comparison holds nothing but what the requests below cause.
    view_.calls.clear();
    orvo_test::StderrCapture log;
    // The cloud device is passed over without the log line, kind 7 with it. "off" without a clean
    // room ends in "ft_offline", and with one it opens. The disconnect of "pc" closes its session
    // windows with the terminal prompt and not as the user's doing, which reads "10".
    gui([&] {
        auto model = context_->homeFrameModel();
        model->openFileTransferWindow({HomeFrameDeviceKind::CloudDevice, "pc", "home_page", false});
        model->openFileTransferWindow({static_cast<HomeFrameDeviceKind>(7), "pc", "home_page", false});
        model->openFileTransferWindow({HomeFrameDeviceKind::MyDevice, "off", "home_page", false});
        model->openFileTransferWindow({HomeFrameDeviceKind::MyDevice, "off", "home_page", true});
        model->requestDeviceDisconnect({"pc", true, false});
        return 0;
    });
    // Ends this capture before the one around the takeover starts.
    const std::string text = log.finish();
    EXPECT_NE(text.find("file_transfer_open result=ignored reason=unsupported_device_kind device_kind=Unknown(7)"),
              std::string::npos);
    EXPECT_EQ(text.find("device_kind=CloudDevice\n"), std::string::npos);
    ASSERT_EQ(view_.fileTransfers.size(), 1u) << "a forced clean room opens even for an offline device";
    EXPECT_TRUE(view_.fileTransfers[0].forceCleanRoom);
    EXPECT_EQ(view_.calls, (std::vector<std::string>{"ft_offline", "close_sessions:pc:10"}));

    orvo_test::StderrCapture takeover;
    gui([&] {
        // The takeover itself has no clean-room field, and its last value is the second-screen
        // flag. The presenter sets forceCleanRoom on the request it makes from it, because the
        // room was just taken from somebody else.
        presenter_->confirmFileTransferTakeover({HomeFrameDeviceKind::MyDevice, "busy", "home_page", false});
        return 0;
    });
    ASSERT_EQ(view_.fileTransfers.size(), 2u) << "a confirmed takeover opens the window at once";
    EXPECT_TRUE(view_.fileTransfers[1].forceCleanRoom);
    EXPECT_NE(takeover.finish().find("signal_room_exit stage=start"), std::string::npos);

    view_.calls.clear();
    // Removing any device closes its session windows. For "me" the forced logout comes on top and
    // after that, so the windows are already told to close when the sign-out starts.
    push(R"({"type":"device_unbind","data":{"device_id":"pc"}})");
    push(R"({"type":"device_unbind","data":{"device_id":"me"}})");
    EXPECT_EQ(view_.calls, (std::vector<std::string>{"close_sessions:pc:10", "close_sessions:me:10", "force_logout"}))
        << "removing this machine signs the user out";
}

// Opening file transfer to an online device: an old peer is refused, a free
// one opens at once, one controlled by another user asks first unless its
// window is already open.
TEST_F(HomeFramePresenterTest, FileTransferToAnOnlineDeviceOpensOrAsksBeforeTakingItOver) {
    // The devices differ in what decides the outcome: "old" reports version 1.0.0, "pc" is current
    // and free, "busy" is current but has another participant.
    backend_->setRoutes(orvo_test::routesJson(
        {{"/api/v1/device/list", 200, 0, "ok",
          R"({"current_device":{"device_id":"me","alias":"This","status":"CONNECTED","platform":8},)"
          R"("my_binded_devices":[)"
          R"({"device_id":"pc","alias":"Office","status":"CONNECTED","platform":8,"version_name":"4.50.0.7156"},)"
          R"({"device_id":"old","alias":"Attic","status":"CONNECTED","platform":8,"version_name":"1.0.0"},)"
          R"({"device_id":"busy","alias":"Lab","status":"CONNECTED","platform":8,"version_name":"4.50.0.7156",)"
          R"("participants_info":[{"device_id":"other","client_id":"other",)"
          R"("app_flag":{"control_mode":"second_screen"}}]}]})"}}));
    loadDevices();
    view_.calls.clear();
    auto open = [&](const std::string& id) {
        gui([&] {
            context_->homeFrameModel()->openFileTransferWindow({HomeFrameDeviceKind::MyDevice, id, "home_page", false});
            return 0;
        });
    };
    // The refusal is the unsupported one and not the offline one, since "old" is connected; its
    // version is what rules it out.
    open("old");
    EXPECT_EQ(view_.calls, (std::vector<std::string>{"ft_unsupported"}));
    EXPECT_TRUE(view_.fileTransfers.empty());

    open("pc");
    ASSERT_EQ(view_.fileTransfers.size(), 1u) << "a device nobody controls opens at once";
    EXPECT_EQ(view_.fileTransfers[0].deviceId, "pc");
    EXPECT_FALSE(view_.fileTransfers[0].forceCleanRoom);

    // The view is asked and no window opens yet. The 1 at the end of the entry comes from the
    // participant's second-screen mode.
    open("busy");
    EXPECT_EQ(view_.fileTransfers.size(), 1u) << "another user's session is not taken over unasked";
    EXPECT_EQ(view_.calls, (std::vector<std::string>{"ft_unsupported", "ft_takeover:busy:1"}));

    // The same request again, with just the view's answer to hasFileTransferWindow changed. The
    // calls stay at two, so there was no second question.
    view_.openFileTransfers = {"busy"};
    open("busy");
    ASSERT_EQ(view_.fileTransfers.size(), 2u) << "its window already open, it comes forward without asking";
    EXPECT_EQ(view_.fileTransfers[1].deviceId, "busy");
    EXPECT_EQ(view_.calls.size(), 2u);
}

// Keeps the upload requests instead of carrying them out, so the test can read the device and
// trigger the presenter filled in.
struct RecordingLogUpload : diagnostics::IClientLogUploadModel {
    std::vector<diagnostics::ClientLogUploadRequest> requests;
    void requestUpload(diagnostics::ClientLogUploadRequest request) override { requests.push_back(std::move(request)); }
};

// What the home page asks of the presenter: a listed device's version, the
// number of devices it controls, and the feedback log upload for this machine.
TEST_F(HomeFramePresenterTest, TheHomePageReadsDeviceVersionsAndUploadsFeedbackLogsForThisMachine) {
    loadDevices();
    gui([&] {
        // Gives the login model its device id, "me", the one expected in the upload request
        // further down.
        context_->loginModel()->onUserLoginInfo(userRecord("user-1"));
        return 0;
    });
    EXPECT_EQ(gui([&] { return presenter_->deviceVersion("pc"); }), "4.50.0.7156");
    EXPECT_EQ(gui([&] { return presenter_->deviceVersion("busy"); }), "") << "listed without a version";
    EXPECT_EQ(gui([&] { return presenter_->deviceVersion("nowhere"); }), "") << "neither listed nor connected";
    EXPECT_EQ(gui([&] { return presenter_->deviceVersion(""); }), "");
    // Gives both devices a connection record with a version. "unlisted" is in no list, so 4.49.0
    // from its connection is used. "busy" is listed without a version, and that empty entry wins
    // over 4.48.0: the fallback is for devices missing from the list, not for empty versions.
    gui([&] {
        context_->ensureControlConnectionModel("unlisted", 8, "4.49.0");
        context_->ensureControlConnectionModel("busy", 8, "4.48.0");
        return 0;
    });
    EXPECT_EQ(gui([&] { return presenter_->deviceVersion("unlisted"); }), "4.49.0") << "the connection's record";
    EXPECT_EQ(gui([&] { return presenter_->deviceVersion("busy"); }), "") << "the list's record comes first";
    // Two connection models exist by now, yet neither has started a session, and the count is
    // about sessions.
    EXPECT_EQ(gui([&] { return presenter_->activeControlSessionCount(); }), 0) << "no session open";

    auto uploads = std::make_shared<RecordingLogUpload>();
    gui([&] {
        // With no upload model set the request is dropped and not kept for later, so the one set
        // next sees just "collect-7".
        presenter_->requestLogUpload("ignored-without-a-model");
        presenter_->setLogUploadModel(uploads);
        presenter_->requestLogUpload("collect-7");
        return 0;
    });
    ASSERT_EQ(uploads->requests.size(), 1u);
    EXPECT_EQ(uploads->requests[0].collect_id, "collect-7");
    EXPECT_EQ(uploads->requests[0].device_id, "me");
    EXPECT_EQ(uploads->requests[0].trigger, diagnostics::ClientLogUploadTrigger::Feedback);
}

// The service's word on the signalling server reaches the home window: down
// with its error code, then up again; a reconnect while signed out goes to
// the service as a sign-in.
TEST_F(HomeFramePresenterTest, TheSignallingServersStateFromTheServiceReachesTheHomeWindow) {
    // The server uses the discovery, which points into the directory, so they are declared in this
    // order and destroyed in reverse. All three are gone before TearDown releases the core.
    orvo_test::TempDir ipcDir;
    const testing::TestIpcDiscovery discovery(ipcDir.path());
    testing::StandInServer server(discovery.discovery());
    connectTo(server);
    // Messages cross a socket and arrive at a time of their own, so the entry is looked for
    // anywhere in calls until it turns up. The search runs on the GUI thread because that is where
    // calls may be growing.
    auto shown = [&](const std::string& word) {
        return waitFor([&] {
            return gui([&] { return std::find(view_.calls.begin(), view_.calls.end(), word) != view_.calls.end(); });
        });
    };
    server.push(R"({"cmd":6,"state":0,"errorCode":1302})");
    EXPECT_TRUE(shown("signal:0:1302"));
    server.push(R"({"cmd":6,"state":1,"errorCode":0})");
    EXPECT_TRUE(shown("signal:1:0"));

    // Signed out, the side panel's reconnect asks the service to sign in again.
    gui([&] {
        // No user is signed in and the login model is attached, so the presenter takes the sign-in
        // way. The proof is the payload that reaches the server.
        presenter_->reconnectSignalServer();
        return 0;
    });
    EXPECT_TRUE(server.waitForPayload(R"({"cmd":5})"));
}

TEST_F(HomeFramePresenterTest, UpgradePushesNeedThisMachineAmongTheParticipants) {
    // The third push below depends on this: only while the own id is empty could it equal an empty
    // client_id.
    ASSERT_TRUE(gui([&] { return context_->loginModel()->deviceId().empty(); }));
    orvo_test::StderrCapture log;
    // Three pushes, none of which may reach the target check: the first is of another type, the
    // second has no participants, and the third has one with an empty id. Their server_id is empty
    // or absent, so any push let through would log target_device_unavailable, and the absence of
    // that line is the proof.
    push(R"({"type":"terminal_upgrade","data":{"type":"other","server_id":""}})");
    push(R"({"type":"terminal_upgrade","data":{"type":"silent_upgrade"}})");
    push(R"({"type":"terminal_upgrade","data":{"type":"silent_upgrade","server_id":"",)"
         R"("participants_info":[{"client_id":""}]}})");
    const std::string text = log.finish();
    EXPECT_NE(text.find("terminal_upgrade result=ignored reason=participants_unavailable"), std::string::npos);
    EXPECT_EQ(text.find("reason=target_device_unavailable"), std::string::npos)
        << "an unknown own id matches no participant, not even an empty one";

    gui([&] {
        context_->loginModel()->onUserLoginInfo(userRecord("user-1"));
        return 0;
    });
    // A capture of its own for each case, so a line logged for one push cannot satisfy the check
    // on another.
    orvo_test::StderrCapture signedIn;
    push(R"({"type":"terminal_upgrade","data":{"type":"silent_upgrade","server_id":"",)"
         R"("participants_info":[{"client_id":"other"}]}})");
    EXPECT_EQ(signedIn.finish().find("reason=target_device_unavailable"), std::string::npos)
        << "a push for other participants only";
    orvo_test::StderrCapture involved;
    // "me" stands second, so the whole participant list has to be searched. The push passes that
    // check and is then refused for its empty server_id.
    push(R"({"type":"terminal_upgrade","data":{"type":"silent_upgrade","server_id":"",)"
         R"("participants_info":[{"client_id":"other"},{"client_id":"me"}]}})");
    EXPECT_NE(involved.finish().find("terminal_upgrade result=ignored reason=target_device_unavailable"),
              std::string::npos)
        << "this machine among the participants, a push without its target is refused";
}

// A silent upgrade of a device this machine controls goes to that device's
// live connection with its step; a push naming another device reaches none.
TEST_F(HomeFramePresenterTest, ASilentUpgradeOfAControlledDeviceReachesItsConnectionWithItsStep) {
    // The trigger route is there because the test gets its connection model through an upgrade
    // request.
    backend_->setRoutes(orvo_test::routesJson({deviceListReply(), triggerReply("pc")}));
    loadDevices();
    // A plain slot object for the connection's step signal; the order of steps is the order of
    // arrival.
    struct StepRecorder {
        void onStep(const void*, const int& step) { steps.push_back(step); }
        std::vector<int> steps;
    } recorder;
    std::shared_ptr<ControlConnectionModel> connection;
    gui([&] {
        context_->loginModel()->onUserLoginInfo(userRecord("user-1"));
        // The upgrade makes the connection model for "pc". The shared pointer kept here holds it
        // through the disconnect at the end of the test.
        context_->homeFrameModel()->requestDeviceControl(upgrade("pc"));
        connection = context_->findConnectionModel("pc", false);
        if (connection) connection->upgradeStepSignal.connect(
                utils::makeSignalSlot<const int>(&recorder, &StepRecorder::onStep));
        return 0;
    });
    ASSERT_TRUE(connection && connection->isLive());
    const std::string participants = R"("participants_info":[{"client_id":"me"}])";
    // Steps 4 and 3 differ so that a misdirected push would show. There is no connection for
    // "busy", so its 4 must vanish and not end up at "pc"; the recorder sees 3 alone.
    push(R"({"type":"terminal_upgrade","data":{"type":"silent_upgrade","server_id":"busy","result":4,)" + participants +
         "}}");
    push(R"({"type":"terminal_upgrade","data":{"type":"silent_upgrade","server_id":"pc","result":3,)" + participants +
         "}}");
    EXPECT_EQ(gui([&] { return recorder.steps; }), std::vector<int>{3});
    gui([&] {
        // The recorder is a local and the connection may live on in the context, so the slot is
        // removed before the recorder goes out of scope. It is found by the same object and method
        // it was connected with.
        connection->upgradeStepSignal.disconnect(utils::makeSignalSlot<const int>(&recorder, &StepRecorder::onStep));
        return 0;
    });
}

}  // namespace
}  // namespace client_core::homeframe

namespace client_core::homeframe {
namespace {

// Counts occurrences, moving on by one character after each hit, so overlapping ones count too:
// "aa" is found twice in "aaa". The log phrases searched for here do not overlap themselves.
size_t count(const std::string& text, const std::string& word) {
    size_t found = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++found;
    return found;
}

// An upgrade wait follows its own device's current session only, and each
// way of ending it says why; a cancelled wait sends nothing later. Sign-out
// comes from orvo_server's stand-in over the client's IPC socket.
TEST_F(HomeFramePresenterTest, AnUpgradeWaitKeepsToItsSessionAndEndsWithItsCancellation) {
    backend_->setRoutes(orvo_test::routesJson({deviceListReply(), triggerReply("pc")}));
    orvo_test::TempDir ipcDir;
    const testing::TestIpcDiscovery discovery(ipcDir.path());
    testing::StandInServer server(discovery.discovery());
    connectTo(server);
    loadDevices();
    orvo_test::StderrCapture log;
    std::shared_ptr<ControlConnectionModel> connection;
    // The requests in turn: "ghost" has no snapshot, the empty source is rejected, "pc" starts a
    // wait, and the "title_bar" request replaces it. The notices then miss on one point each:
    // another device id, a handle that is not the connection's, and no sender. The last request
    // has a source but an empty device id, hence source_available=1 in its line.
    gui([&] {
        auto model = context_->homeFrameModel();
        model->requestDeviceControl(upgrade("ghost"));
        model->requestDeviceControl(upgrade("pc", ""));
        model->requestDeviceControl(upgrade("pc"));
        model->requestDeviceControl(upgrade("pc", "title_bar"));
        connection = context_->findConnectionModel("pc", false);
        // Leaves the check to the fatal assertion after the block, since the lines below would
        // dereference a null pointer.
        if (!connection) return 0;
        connection->connectedSignal.emit(connection.get(), NotifyConnected{0, "other"});
        connection->connectedSignal.emit(connection.get(), NotifyConnected{42, "pc"});  // an earlier session
        connection->connectedSignal.emit(nullptr, NotifyConnected{connection->sessionHandle(), "pc"});
        presenter_->confirmDeviceUpgrade(upgrade(""));
        return 0;
    });
    ASSERT_TRUE(connection) << "the upgrade made the device's connection model";
    // The notices are re-posted to the GUI thread before they touch the presenter's state. This
    // look takes a later turn there, so it sees what they did.
    EXPECT_TRUE(pending("pc")) << "the notices of other devices and sessions leave the wait";
    // Emitted on the session and not on the connection: the connection passes it on with itself as
    // the sender, which is the form the presenter accepts. The same null sender, emitted straight
    // on the connection, was turned away above.
    gui([&] {
        connection->session()->connectedSignal.emit(
            nullptr, NotifyConnected{connection->sessionHandle(), connection->deviceId()});
        return 0;
    });
    // The trigger is a request over the network, so it is awaited at the backend. The wait itself
    // is over by then, as it ends when the trigger goes out.
    ASSERT_TRUE(waitFor([&] { return triggersFor("pc") == 1; }));
    EXPECT_FALSE(pending("pc"));
    std::string text = log.text();
    // The trigger names title_bar, the source of the replacing request; the replaced one from
    // device_detail shows up in its cancellation and is never sent.
    for (const char* line :
         {"device_upgrade_confirm result=rejected source=device_detail reason=device_snapshot_unavailable",
          "device_upgrade_confirm result=rejected reason=context_unavailable view_available=1 "
          "context_available=1 source_available=0",
          "device_upgrade_wait result=cancelled source=device_detail reason=request_replaced",
          "device_upgrade_connection result=ignored reason=device_mismatch sender_available=1",
          "device_upgrade_connection result=ignored reason=device_mismatch sender_available=0",
          "device_upgrade_confirm result=rejected reason=context_unavailable view_available=1 "
          "context_available=1 source_available=1",
          "device_upgrade_connection result=ignored reason=session_mismatch",
          "device_upgrade_trigger result=sent source=title_bar stage=video_connected"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }
    EXPECT_EQ(count(text, "device_upgrade_trigger result=sent"), 1u);

    // One way for a wait to end: the device that waits, the reason expected in the log, the step
    // that ends it, and the step that makes the presenter usable again. An empty restore is
    // skipped.
    struct Ending {
        std::string deviceId;
        const char* reason;
        std::function<void()> end;
        std::function<void()> restore;
    };
    // Every wait ends with its view, not only the first.
    gui([&] {
        presenter_->confirmDeviceUpgrade(upgrade("pc"));
        presenter_->confirmDeviceUpgrade(upgrade("off"));
        EXPECT_TRUE(presenter_->hasPendingUpgrade("pc") && presenter_->hasPendingUpgrade("off"));
        presenter_->detachView();
        EXPECT_FALSE(presenter_->hasPendingUpgrade("pc") || presenter_->hasPendingUpgrade("off"));
        presenter_->attachView(&view_);
        return 0;
    });
    // The steps run on the GUI thread inside the loop's lambda. After the model or the context was
    // detached, attaching the context again brings back the model's connections too.
    const std::vector<Ending> endings = {
        {"pc", "connection_model_removing", [&] { context_->removeControlConnectionModel("pc", "test"); }, {}},
        {"pc", "view_detached", [&] { presenter_->detachView(); }, [&] { presenter_->attachView(&view_); }},
        {"pc", "model_detached", [&] { presenter_->detachModel(); }, [&] { presenter_->attachModelContext(context_); }},
        {"pc", "context_detached", [&] { presenter_->detachModelContext(); },
         [&] { presenter_->attachModelContext(context_); }},
        // The context drops the unbound device's connection model before the presenter hears of the removal.
        {"off",
         "connection_model_removing",
         [&] { context_->pushModel()->onPushPayload(R"({"type":"device_unbind","data":{"device_id":"off"}})"); },
         {}},
    };
    // Asks the connection's signal whether the presenter is still subscribed. A wait that is gone
    // from the map but left its slot behind would still get notices.
    const auto follows = [&](const std::shared_ptr<ControlConnectionModel>& followed) {
        return followed->connectedSignal.isConnected(utils::makeSignalSlot<const NotifyConnected>(
            presenter_.get(), &HomeFramePresenter::onDeviceUpgradeConnectionSucceeded));
    };
    for (const auto& ending : endings) {
        gui([&] {
            presenter_->confirmDeviceUpgrade(upgrade(ending.deviceId));
            EXPECT_TRUE(presenter_->hasPendingUpgrade(ending.deviceId)) << ending.reason;
            // Holding the model here keeps it alive when the ending removes it from the context,
            // so its signal can still be asked afterwards.
            const auto followed = context_->findConnectionModel(ending.deviceId, false);
            EXPECT_TRUE(followed && follows(followed)) << ending.reason;
            ending.end();
            EXPECT_FALSE(presenter_->hasPendingUpgrade(ending.deviceId)) << ending.reason;
            if (followed) {
                EXPECT_FALSE(follows(followed)) << "an ended wait stops following: " << ending.reason;
            }
            // Runs after the checks, so they see the state the ending left, and before the next
            // round, which needs an attached presenter.
            if (ending.restore) ending.restore();
            return 0;
        });
        EXPECT_NE(log.text().find(std::string("device_upgrade_wait result=cancelled source=device_detail reason=") +
                                  ending.reason),
                  std::string::npos)
            << ending.reason;
    }
    // One for the removal of "pc", one for the unbinding of "off". The second wait ended with its
    // connection, so the device removal that follows finds nothing left to cancel and logs no
    // reason of its own.
    EXPECT_EQ(count(log.text(), "reason=connection_model_removing"), 2u);
    EXPECT_EQ(log.text().find("reason=device_removed"), std::string::npos);
    gui([&] {
        presenter_->confirmDeviceUpgrade(upgrade("pc"));
        return 0;
    });
    EXPECT_TRUE(pending("pc"));
    // The sign-out comes from the service over the socket, so the end of the wait is polled for
    // and not expected at once.
    server.push(R"({"cmd":4})");
    ASSERT_TRUE(waitFor([&] { return !pending("pc"); }));
    EXPECT_NE(log.text().find("device_upgrade_wait result=cancelled source=device_detail reason=logout"),
              std::string::npos);

    // The connected notice of a connection whose wait ended sends nothing.
    gui([&] {
        // Signing out may have dropped the connection model, so a missing one is accepted; then
        // there is no notice to ignore either.
        if (auto current = context_->findConnectionModel("pc", false)) {
            current->session()->connectedSignal.emit(nullptr, NotifyConnected{current->sessionHandle(), "pc"});
        }
        return 0;
    });
    gui([] { return 0; });  // the notice's posted task, had there been one, has run
    // A notice that reaches the presenter after its wait ended is not looked into.
    const size_t mismatches = count(log.text(), "reason=session_mismatch");
    gui([&] {
        if (auto current = context_->findConnectionModel("pc", false)) {
            // Called directly with a handle one too high. During a wait this would log
            // session_mismatch, as handle 42 did above; with no wait the count must stay where it
            // was.
            presenter_->onDeviceUpgradeConnectionSucceeded(current.get(),
                                                           NotifyConnected{current->sessionHandle() + 1, "pc"});
        }
        return 0;
    });
    // One more turn on the GUI thread, because the slot re-posts its work there; the log is read
    // only after that has run.
    gui([] { return 0; });
    const std::string finished = log.finish();
    EXPECT_EQ(count(finished, "device_upgrade_trigger result=sent"), 1u);
    EXPECT_EQ(count(finished, "reason=session_mismatch"), mismatches);
    EXPECT_EQ(finished.find("device_upgrade_trigger result=failed"), std::string::npos);
    // The backend's own count, next to the log's: of all the waits started for "pc", just the
    // first completed one reached it.
    EXPECT_EQ(triggersFor("pc"), 1);
}

// Listens to the model directly, past the presenter, so it keeps hearing the model after the
// presenter has let go of it.
struct FrameEvents {
    std::vector<int32_t> windowActions;
    std::vector<bool> bootSwitches;
    void onWindowAction(const void*, const HomeFrameWindowAction& a) { windowActions.push_back(a.action); }
    void onBootSwitch(const void*, const bool& on) { bootSwitches.push_back(on); }
};

// The model's smaller requests reach the home window while the presenter is
// attached, and stop once the context is gone; window actions go to the model
// only while there is one.
TEST_F(HomeFramePresenterTest, TheModelsRequestsReachTheWindowOnlyWhileAttached) {
    FrameEvents events;
    orvo_test::StderrCapture log;
    gui([&] {
        auto model = context_->homeFrameModel();
        model->windowActionRequested.connect(
            utils::makeSignalSlot<const HomeFrameWindowAction>(&events, &FrameEvents::onWindowAction));
        presenter_->forwardWindowAction(HomeFrameWindowAction::kCloseToTray);
        model->assistFileTransferSettingChanged.emit(model.get());
        model->remoteAssistRequestCancelled.emit(model.get(), {"c-9", L"Partner", false});
        context_->allDeviceModel()->renameFinished.emit(nullptr, {false, "pc", L"Desk"});
        // Both navigations reach the view and are recorded; the presenter returns the view's
        // answer, first false, then true.
        view_.navigateAnswer = false;
        EXPECT_FALSE(presenter_->navigate(navigation::makeHomeNavigationRequest(
            {HomeNavigationKind::Settings, {}, {}, 0}, HomeNavigationTrigger::User)));
        view_.navigateAnswer = true;
        EXPECT_TRUE(presenter_->navigate(navigation::makeHomeNavigationRequest(
            {HomeNavigationKind::AllDevice, {}, "allDeviceId", 1}, HomeNavigationTrigger::User)));

        // Null detaches the context. The model object lives on and still emits, but the presenter
        // no longer listens, so "c-10" never shows in calls, and kMinimize is logged as action=0
        // instead of being forwarded.
        presenter_->attachModelContext(nullptr);
        presenter_->forwardWindowAction(HomeFrameWindowAction::kMinimize);
        model->assistFileTransferSettingChanged.emit(model.get());
        model->remoteAssistRequestCancelled.emit(model.get(), {"c-10", L"Partner", false});
        presenter_->attachModelContext(context_);
        presenter_->detachView();
        // False without a view, and nothing is recorded: of three navigate calls two are in
        // navigations.
        EXPECT_FALSE(presenter_->navigate(navigation::makeHomeNavigationRequest(
            {HomeNavigationKind::AllDevice, {}, "allDeviceId", 1}, HomeNavigationTrigger::User)));
        presenter_->attachView(&view_);
        return 0;
    });
    EXPECT_EQ(events.windowActions, std::vector<int32_t>{HomeFrameWindowAction::kCloseToTray});
    EXPECT_EQ(view_.calls, (std::vector<std::string>{"assist_ft_setting", "assist_cancelled:c-9", "rename:pc:0:Desk"}));
    EXPECT_EQ(view_.navigations.size(), 2u);
    EXPECT_NE(log.finish().find("home_frame_window_action result=ignored reason=model_unavailable action=0"),
              std::string::npos);
}

// Before the device list is loaded this machine is known by the signed-in
// account's device id: its pushes set the controlled boot switch.
TEST_F(HomeFramePresenterTest, PushesForThisMachineSetTheBootSwitchBeforeTheListLoads) {
    FrameEvents events;
    gui([&] {
        context_->homeFrameModel()->controlledBootSwitchChanged.connect(
            utils::makeSignalSlot<const bool>(&events, &FrameEvents::onBootSwitch));
        // The sign-in supplies the id "me" and also starts the list query; the reset right after
        // it, in the same GUI task, drops that list again.
        context_->loginModel()->onUserLoginInfo(userRecord("user-1"));
        context_->myDeviceModel()->reset();
        return 0;
    });
    // Makes sure the device list does not know this machine, so that the pushes below can be
    // matched by the account's id alone.
    ASSERT_TRUE(gui([&] { return context_->myDeviceModel()->localDeviceId().empty(); }));
    push(R"({"type":"device_info_changed","data":{"device_id":"other","support_wol":true}})");
    EXPECT_TRUE(events.bootSwitches.empty()) << "another device";
    push(R"({"type":"device_info_changed","data":{"device_id":"me","support_wol":true}})");
    // The switch takes the value of support_wol, so the two pushes in a row give true and then
    // false.
    push(R"({"type":"device_info_changed","data":{"device_id":"me","support_wol":false}})");
    EXPECT_EQ(events.bootSwitches, (std::vector<bool>{true, false}));
}

// The controlled test peer is built in the connection folder.
std::string controlledPeerProgram() {
    // The link /proc/self/exe, a Linux path, leads to the running test. Three steps up and one
    // into the connection folder find the peer: /b/x/y/test gives /b and then
    // /b/connection/orvo_controlled_test_peer. Moving either program to another depth of the build
    // tree breaks this.
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path().parent_path() / "connection" /
            "orvo_controlled_test_peer")
        .string();
}

// Device upgrades with a real session: the relay of the engine stand-in and
// a controlled test peer that answers the protocol handshake.
class HomeFrameUpgradeSessionTest : public HomeFramePresenterTest {
protected:
    // The session notes the downloads folder of HOME.
    orvo_test::PrivateHome home_;
    // A member and not a local, so the relay is there through SetUp and the test and ends after
    // TearDown has released the core that talked to it.
    zodizazuvov::testing::RelayChild relay_;
};

TEST_F(HomeFrameUpgradeSessionTest, AnUpgradeTriggersTheReleaseOnceTheSessionItOpensIsConnected) {
    // The token "room-pc" is also passed to the peer, and both get the relay's address, so the
    // client and the peer meet in the same room.
    const std::string room = R"({"token":"room-pc","signaling_list":[")" + relay_.address() +
                             R"("],"ws_connect_timeout_ms":3000,"streamer_retry_delta_ms":100})";
    backend_->setRoutes(orvo_test::routesJson(
        {deviceListReply(), {"/api/v1/room/join/by_device/pc", 200, 0, "ok", room}, triggerReply("pc")}));
    zodizazuvov::testing::ChildLines peer({controlledPeerProgram(), "room-pc", relay_.address(), "answer"});
    // The peer must have reported its room before the upgrade opens the session, or the client
    // could arrive with nobody there to answer the handshake.
    ASSERT_TRUE(peer.expect("room ", 10s).has_value());
    ASSERT_EQ(core_->streamerController()->init(L"", L"test"), 0);
    loadDevices();
    // The home window opens the session window, which starts the session.
    view_.onStart = [&](const HomeControlSessionLaunch& launch) {
        // The upgrade has already made the connection model when the launch reaches the window, so
        // it is looked up here and not created. The session starts inside the presenter's call to
        // startControlSession.
        auto connection = context_->findConnectionModel(launch.request.deviceId, false);
        ControlConnectionStartRequest start;
        start.source_id = "home";
        if (connection) connection->startControlSession(start);
    };
    orvo_test::StderrCapture log;
    gui([&] {
        context_->homeFrameModel()->requestDeviceControl(upgrade("pc"));
        return 0;
    });
    // No wait is needed, since the request, the presenter and the view all run in the one GUI task
    // above. The start is not forced because nobody else controls "pc".
    ASSERT_EQ(view_.launches.size(), 1u);
    EXPECT_FALSE(view_.launches[0].forceStart);
    EXPECT_TRUE(pending("pc")) << "the session has only begun";
    const auto connection = gui([&] { return context_->findConnectionModel("pc", false); });
    ASSERT_TRUE(connection);
    ASSERT_TRUE(waitFor([&] { return gui([&] { return connection->isPbConnected(); }); }, 10s));
    // A session that speaks the protocol takes a new upgrade at once, as the second request below
    // shows, but a wait that has already begun still ends with the connected notice.
    EXPECT_TRUE(pending("pc")) << "the protocol channel alone is not the connected notice";
    EXPECT_EQ(triggersFor("pc"), 0);

    // The engine reports the session's first video track: the connection is connected.
    gui([&] {
        // Emitted by hand with the session's own handle, which is how the connection knows the
        // track for its own. The connected notice that follows lets the trigger go.
        core_->streamerController()->videoTrackSignal.emit(nullptr, ConnectionVideo{connection->sessionHandle(), 0});
        return 0;
    });
    ASSERT_TRUE(waitFor([&] { return triggersFor("pc") == 1; }, 10s));
    EXPECT_FALSE(pending("pc"));

    // On a running session the next upgrade goes out at once, without a second session start.
    gui([&] {
        context_->homeFrameModel()->requestDeviceControl(upgrade("pc", "title_bar"));
        // Checked in the same GUI task as the request: with a running session no wait is entered
        // at all. The trigger then logs stage=existing_session, and the launches stay at one.
        EXPECT_FALSE(presenter_->hasPendingUpgrade("pc"));
        return 0;
    });
    ASSERT_TRUE(waitFor([&] { return triggersFor("pc") == 2; }, 10s));
    EXPECT_EQ(view_.launches.size(), 1u);
    const std::string text = log.finish();
    EXPECT_NE(text.find("device_upgrade_orchestration result=started source=device_detail"), std::string::npos);
    EXPECT_NE(text.find("device_upgrade_wait result=started source=device_detail"), std::string::npos);
    EXPECT_NE(text.find("device_upgrade_trigger result=sent source=device_detail stage=video_connected"),
              std::string::npos);
    EXPECT_NE(text.find("device_upgrade_trigger result=sent source=title_bar stage=existing_session"),
              std::string::npos);
    int bodies = 0;
    // Reads the bodies the backend received, since the log tells of the sending but not of the
    // content. Other recorded requests, such as the device list, are skipped by their path.
    for (const auto& request : orvo_test::recordedRequests(*backend_)) {
        if (request.path.find("/api/v1/release/trigger/pc/update") == std::string::npos) continue;
        ++bodies;
        // The quotes are escaped in the pattern because this part of the body is JSON text held
        // inside a JSON string, while "scene" is an ordinary field of the outer object.
        EXPECT_NE(request.body.find(R"(\"updateType\":1)"), std::string::npos) << request.body;
        EXPECT_NE(request.body.find(R"("scene":"function")"), std::string::npos) << request.body;
    }
    EXPECT_EQ(bodies, 2) << "both triggers are immediate, for the scene \"function\"";
}

}  // namespace
}  // namespace client_core::homeframe
