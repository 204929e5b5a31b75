// The device page's operations over the client core's real models and the
// local business backend: refresh, rename, remove, restart and shutdown
// results, clean room, wake, the desktop and disconnecting.

#include <string>
#include <vector>

#include "client_core/config/config_store.h"
#include "client_core/homepage/device_detail/presenter/device_detail_test_fixture.h"
#include "utils/system/settings_store.h"
#include "utils/log/log_test_util.h"

namespace client_core::device_detail {
namespace {

using client_core::testing::waitFor;
using testing::DeviceDetailTest;
using testing::ReportedEvents;

class DeviceDetailBeforeListTest : public DeviceDetailTest {
protected:
    bool loadsDevicesAtStart() const override { return false; }
};

TEST_F(DeviceDetailBeforeListTest, RefreshWaitsForTheDeviceListAndOneQueryAtATime) {
    backend_->setFaults(R"({"/api/v1/device/list":{"kind":"delay","delay_ms":1500,"count":1}})");
    gui([&] {
        myDevice()->start("user-1");
        return 0;
    });
    // A pushed record makes the device known before the list arrives.
    push(R"({"type":"device_info_changed","data":{"device_id":"pc","alias":"Office","status":"CONNECTED",)"
         R"("platform":8,"controllable":true}})");
    ASSERT_EQ(open("pc"), 0);
    orvo_test::StderrCapture capture;
    onGui([](DeviceDetailPresenter& p) { p.performDeviceAction(kDeviceActionRefresh); });
    EXPECT_NE(capture.text().find("device_detail_refresh result=rejected reason=model_not_started"), std::string::npos);

    ASSERT_TRUE(waitFor([&] { return gui([&] { return myDevice()->hasDeviceList(); }); }));
    backend_->setFaults(R"({"/api/v1/device/pc":{"kind":"delay","delay_ms":500,"count":1}})");
    onGui([](DeviceDetailPresenter& p) {
        p.performDeviceAction(kDeviceActionRefresh);
        p.performDeviceAction(kDeviceActionRefresh);
    });
    const std::string log = capture.finish();
    EXPECT_NE(log.find("device_detail_refresh result=requested"), std::string::npos);
    EXPECT_NE(log.find("device_detail_refresh result=ignored reason=request_in_progress"), std::string::npos);
    ASSERT_TRUE(waitFor([&] { return gui([&] { return !myDevice()->deviceInfoRequestInFlight("pc"); }); }));
    EXPECT_EQ(requestsTo("GET", "/api/v1/device/pc"), 1u);
}

// The page's boot estimate is the wake time-out the device's stored boots
// give; a stored history that would make it negative shows none.
TEST_F(DeviceDetailBeforeListTest, TheBootEstimateFollowsTheStoredBoots) {
    gui([&] {
        core_->configStore()->setUserIdProvider([] { return std::string("user-1"); });
        auto* store = core_->configStore()->userSettingsFile();
        EXPECT_TRUE(store && store->isOpen());
        if (store) {
            store->setString("off", "remote_boot_timeout", "60");
            store->setString("cold", "remote_boot_timeout", "-20");
        }
        return 0;
    });
    loadDevices();
    ASSERT_EQ(open("off"), 0);
    ASSERT_FALSE(view_.states.empty());
    EXPECT_EQ(view_.states.back().estimatedBootSeconds, 65u);
    ASSERT_EQ(open("cold"), 0);
    EXPECT_EQ(view_.states.back().estimatedBootSeconds, 0u);
}

TEST_F(DeviceDetailTest, RenameSendsOnlyANewName) {
    ReportedEvents reports;
    ASSERT_EQ(open("pc"), 0);
    onGui([](DeviceDetailPresenter& p) {
        p.performDeviceAction(kDeviceActionRename);
        p.renameDevice("pc", L"Office");
        p.renameDevice("pc", L"");
        p.renameDevice("busy", L"Elsewhere");
    });
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"dialog:10:Office:40", "result:0:0:Office:", "result:0:0::"}));

    const struct {
        int code;
        const char* message;
        const wchar_t* name;
        const char* expected;
    } replies[] = {
        {0, "renamed", L"Study", "result:1:1::renamed"},
        {2141, "in use", L"Den", "result:3:0::in use"},
    };
    for (const auto& r : replies) {
        setRoutes({{"/api/v1/device/pc", 200, r.code, r.message}});
        onGui([&](DeviceDetailPresenter& p) { p.renameDevice("pc", r.name); });
        ASSERT_TRUE(waitForCalls(1)) << r.expected;
        EXPECT_EQ(takeCalls(), std::vector<std::string>{r.expected});
    }
    EXPECT_EQ(view_.states.back().name, L"Study");
    EXPECT_EQ(requestsTo("PUT", "/api/v1/device/pc"), 2u);
    EXPECT_EQ(reports.names(), std::vector<std::string>(2, "click_modifying_device_name_save"));
}

TEST_F(DeviceDetailTest, ADeviceInUseCannotBeRemoved) {
    // "busy" is controlled by "other", which controls one of the user's devices.
    for (const std::string id : {"busy", "other"}) {
        ASSERT_EQ(open(id), 0);
        onGui([&](DeviceDetailPresenter& p) {
            p.openDetailMenu();
            p.performDeviceAction(kDeviceActionRemove);
            p.removeDevice(id);
        });
        ASSERT_FALSE(view_.menus.empty());
        EXPECT_EQ(view_.menus.back().items, (std::vector<DeviceDetailMenuItem>{{kDeviceActionRefresh, true, true},
                                                                               {kDeviceActionRename, true, true},
                                                                               {kDeviceActionRemove, true, false}}))
            << id;
        EXPECT_TRUE(takeCalls().empty()) << id;
    }

    // The device that controls this machine right now.
    ASSERT_EQ(open("pc"), 0);
    gui([&] {
        context()->homeControlledSessionModel()->applySession(
            controlled_session::ControlledSessionInfo{"pc", "Office", 8, "", 1, 0});
        presenter_->openDetailMenu();
        presenter_->removeDevice("pc");
        context()->homeControlledSessionModel()->clearSession();
        presenter_->openDetailMenu();
        return 0;
    });
    ASSERT_EQ(view_.menus.size(), 4u);
    EXPECT_FALSE(view_.menus[2].items[2].enabled);
    EXPECT_TRUE(view_.menus[3].items[2].enabled);
    EXPECT_EQ(view_.menus[3].name, L"Office");
    EXPECT_EQ(requestsTo("POST", "/api/v1/device/pc/unbind"), 0u);

    orvo_test::StderrCapture capture;
    onGui([](DeviceDetailPresenter& p) {
        p.removeDevice("busy");  // not the page's device
        p.performDeviceAction(kDeviceActionRemove);
        p.removeDevice("pc");
    });
    ASSERT_TRUE(waitForCalls(3));
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"dialog:11:Office:0", "close_more_tools", "result:2:1::ok"}));
    EXPECT_EQ(requestsTo("POST", "/api/v1/device/pc/unbind"), 1u);
    EXPECT_EQ(requestsTo("POST", "/api/v1/device/busy/unbind"), 0u);
    EXPECT_NE(capture.finish().find("more_tools_close=requested source=request"), std::string::npos);
}

// A refreshed list without the page's device closes what the page opened,
// while the user's other devices are still listed.
TEST_F(DeviceDetailTest, ARefreshedListWithoutTheDeviceClosesThePagesTools) {
    ASSERT_EQ(open("pc"), 0);
    takeCalls();
    backend_->setRoutes(orvo_test::routesJson(
        {{"/api/v1/device/list", 200, 0, "ok",
          R"({"current_device":{"device_id":"me","alias":"This","status":"CONNECTED","platform":8},)"
          R"("my_binded_devices":[{"device_id":"off","alias":"Home","status":"OFFLINE","platform":8}]})"}}));
    gui([&] {
        myDevice()->refreshDeviceList();
        return 0;
    });
    ASSERT_TRUE(waitForCalls(1));
    EXPECT_EQ(takeCalls(), std::vector<std::string>{"close_more_tools"});
}

TEST_F(DeviceDetailTest, RestartAndShutdownResultsReachThePage) {
    const std::string reboot = "/api/v1/device/pc/reboot";
    const std::string shutdown = "/api/v1/transport/pc/rpc/request";
    const struct {
        const char* name;
        DeviceActionConfirmKind action;
        std::string path;
        int code;
        bool networkFailure;
        std::vector<std::string> expected;
    } cases[] = {
        {"restart lost",
         DeviceActionConfirmKind::Reboot,
         reboot,
         0,
         true,
         {"toast:5:Office:", "result:3:0::Failed to parse JSON"}},
        {"restart refused",
         DeviceActionConfirmKind::Reboot,
         reboot,
         7,
         false,
         {"toast:5:Office:refused", "result:3:0::refused"}},
        {"shutdown accepted",
         DeviceActionConfirmKind::Shutdown,
         shutdown,
         0,
         false,
         {"toast:6:Office:", "result:0:0::"}},
        {"shutdown refused by the device",
         DeviceActionConfirmKind::ShutdownOccupied,
         shutdown,
         2141,
         false,
         {"result:4:0::refused"}},
        {"shutdown failed",
         DeviceActionConfirmKind::Shutdown,
         shutdown,
         7,
         false,
         {"toast:7:Office:refused", "result:0:0::"}},
    };
    ASSERT_EQ(open("pc"), 0);
    for (const auto& c : cases) {
        backend_->setFaults(c.networkFailure ? R"({")" + c.path + R"(":{"kind":"reset","count":-1}})" : "{}");
        setRoutes({{c.path, 200, c.code, c.code ? "refused" : "ok"}});
        onGui([&](DeviceDetailPresenter& p) { p.performConfirmedAction({"pc", c.action}); });
        ASSERT_TRUE(waitForCalls(c.expected.size())) << c.name;
        EXPECT_EQ(takeCalls(), c.expected) << c.name;
    }

    // Another device's restart ends unseen: the page shows only its own.
    struct Finished {
        int busy = 0;
        void on(const my_device::MyDeviceRequestFinishedEvent& e) { busy += e.deviceId == "busy"; }
    } finished;
    const auto slot = utils::makeSignalSlot<const my_device::MyDeviceRequestFinishedEvent>(&finished, &Finished::on);
    backend_->setFaults("{}");
    setRoutes({{"/api/v1/device/busy/reboot", 200, 7, "nope"}, {reboot, 200, 7, "refused"}});
    gui([&] {
        myDevice()->requestFinishedSignal.connect(slot);
        myDevice()->restartDevice("busy");
        return 0;
    });
    ASSERT_TRUE(waitFor([&] { return gui([&] { return finished.busy == 1; }); }));
    gui([&] {
        myDevice()->requestFinishedSignal.disconnect(slot);
        return 0;
    });
    EXPECT_TRUE(takeCalls().empty());
    onGui([&](DeviceDetailPresenter& p) { p.performConfirmedAction({"pc", DeviceActionConfirmKind::Reboot}); });
    ASSERT_TRUE(waitForCalls(2));
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"toast:5:Office:refused", "result:3:0::refused"}));
}

struct CleanRoomResults {
    int count = 0;
    void onFinished(const DeviceDetailCleanRoomFinishedEvent&) { ++count; }
};

TEST_F(DeviceDetailTest, CleanRoomDesktopAndDisconnect) {
    ASSERT_EQ(open("pc"), 0);
    CleanRoomResults rooms;
    const auto slot =
        utils::makeSignalSlot<const DeviceDetailCleanRoomFinishedEvent>(&rooms, &CleanRoomResults::onFinished);
    gui([&] {
        myDevice()->cleanRoomFinishedSignal.connect(slot);
        myDevice()->cleanRoom({"pc", 1});
        return 0;
    });
    ASSERT_TRUE(waitFor([&] { return gui([&] { return rooms.count == 1; }); }));
    EXPECT_TRUE(view_.calls.empty()) << "the home frame's own clean room shows nothing";
    const struct {
        int code;
        const char* expected;
    } replies[] = {{0, "toast:2:Office:"}, {7, "toast:3:Office:"}};
    for (const auto& r : replies) {
        setRoutes({{"/api/v1/room/clear/by_device/pc", 200, r.code, "m"}});
        gui([&] {
            myDevice()->cleanRoom({"pc", 0});
            return 0;
        });
        ASSERT_TRUE(waitForCalls(1));
        EXPECT_EQ(takeCalls(), std::vector<std::string>{r.expected});
    }
    gui([&] {
        myDevice()->cleanRoomFinishedSignal.disconnect(slot);
        return 0;
    });

    onGui([](DeviceDetailPresenter& p) {
        p.openDesktop("pc", 0);
        p.openDesktop("busy", 1);
        p.disconnectController(1, "ignored");
        p.disconnectController(0, "laptop-1");
        p.disconnectController(2, "ignored");
    });
    ASSERT_EQ(open("off"), 0);
    onGui([](DeviceDetailPresenter& p) {
        p.openDesktop("off", 0);
        p.openDesktop("off", 1);
        p.openDesktop("off", 2);
        DeviceDetailQuickLaunchRequestData manage;
        manage.device_id = "off";
        manage.action = 1;
        p.launchQuickApp(manage);  // opens the desktop as a click on its picture does
    });
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"toast:0:Home:", "toast:0:Home:"}));
    ASSERT_EQ(homeFrame_.controls.size(), 2u) << "the existing window is asked for even offline";
    EXPECT_EQ(homeFrame_.controls[0].deviceId, "pc");
    EXPECT_EQ(homeFrame_.controls[1].deviceId, "off");
    for (const auto& control : homeFrame_.controls) {
        EXPECT_EQ(control.source, "desktop");
        EXPECT_FALSE(control.viewModeEntry || control.deviceUpgrade || control.force);
    }
    ASSERT_EQ(homeFrame_.disconnects.size(), 3u);
    EXPECT_TRUE(homeFrame_.disconnects[2].disconnectAll) << "any selection but the first disconnects everybody";
    EXPECT_EQ(homeFrame_.disconnects[2].controllerDeviceId, "");
    EXPECT_EQ(homeFrame_.disconnects[0].deviceId, "pc");
    EXPECT_TRUE(homeFrame_.disconnects[0].disconnectAll);
    EXPECT_EQ(homeFrame_.disconnects[0].controllerDeviceId, "") << "disconnect all names nobody";
    // One controller's own button: that controller travels with the request.
    EXPECT_FALSE(homeFrame_.disconnects[1].disconnectAll);
    EXPECT_EQ(homeFrame_.disconnects[1].controllerDeviceId, "laptop-1");
    for (const auto& request : homeFrame_.disconnects) {
        EXPECT_FALSE(request.preserveTerminalWindow) << "the page's disconnect closes the terminal window too";
    }
}

TEST_F(DeviceDetailTest, OnlyAnOfflineDeviceIsWoken) {
    ReportedEvents reports;
    const std::string wake = "/api/v1/device/off/wake_on_lan/req";
    ASSERT_EQ(open("pc"), 0);
    onGui([](DeviceDetailPresenter& p) { p.wakeDevice("pc"); });

    ASSERT_EQ(open("off"), 0);
    onGui([](DeviceDetailPresenter& p) { p.runTool({"off", DeviceDetailToolType::WakeOnLan}); });
    ASSERT_TRUE(waitForCalls(2));
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"wake_started:off", "wake_finished:off:1:0"}));
    gui([&] {
        presenter_->wakeDevice("off");
        myDevice()->onWakeWaitTimedOut("pc");
        myDevice()->onWakeWaitTimedOut("off");
        presenter_->reportWakeFailure(2121);
        presenter_->reportWakeFailure(7);
        return 0;
    });
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"wake_timeout:off", "wake_failure:0", "wake_failure:1"}))
        << "a device already booting is not woken again";
    EXPECT_EQ(requestsTo("POST", wake), 1u);
    EXPECT_EQ(requestsTo("POST", "/api/v1/device/pc/wake_on_lan/req"), 0u);
    onGui([](DeviceDetailPresenter& p) { p.performDeviceAction(kDeviceActionOfflineGuide); });
    EXPECT_TRUE(takeCalls().empty()) << "a device that can be woken needs no set-up guidance";

    // A device that cannot be woken gets the set-up guidance.
    ASSERT_EQ(open("cold"), 0);
    onGui([](DeviceDetailPresenter& p) {
        p.runTool({"cold", DeviceDetailToolType::WakeOnLan});
        p.performDeviceAction(kDeviceActionOfflineGuide);
        p.openOfflineGuide("cold");
    });
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"dialog:9:Attic:0", "dialog:9:Attic:0", "wol_guide"}));
    EXPECT_EQ(reports.names(),
              (std::vector<std::string>{"click_offline_boot", "click_offline_boot", "click_offline_guide"}));
}

// A page whose device was never found has no id: requests that name no
// device are not its own.
TEST_F(DeviceDetailTest, APageWithoutADeviceIgnoresRequestsWithoutAnId) {
    ReportedEvents reports;
    EXPECT_EQ(open("ghost"), 1);
    onGui([](DeviceDetailPresenter& p) {
        p.openOfflineGuide("");
        p.openDesktop("", 0);
        DeviceDetailQuickLaunchRequestData tile;
        tile.action = 1;
        p.launchQuickApp(tile);
    });
    EXPECT_TRUE(takeCalls().empty());
    EXPECT_TRUE(reports.names().empty());
    EXPECT_TRUE(gui([&] { return homeFrame_.controls.empty(); }));
}

TEST(DeviceDetailWithoutCoreTest, NoDeviceIsFoundWithoutAClientCore) {
    DeviceDetailPresenter presenter;
    EXPECT_EQ(presenter.openDevice("pc", 60), 1);
    EXPECT_EQ(presenter.selectDevice("pc"), 1);
    presenter.renderToolState();
}

// The device's applications reach the page once listed; a tile starts its
// application through the backend, the other entries open the desktop.
TEST_F(DeviceDetailTest, QuickLaunchListsTheApplicationsAndStartsOne) {
    const std::string apps = R"({"device_app_list":[{"dapp_id":"a1","app_id":"k1","name":"Editor",)"
                             R"("target_path":"C:/e.exe","icon_url":"https://icons.test/e.png"}]})";
    setRoutes({{"/api/v1/app/list/of/device", 200, 0, "ok", apps},
               {"/api/v1/app/a1/of/device/pc/action", 200, 0, "ok", "{}"}});
    ASSERT_EQ(open("pc"), 0);
    ASSERT_TRUE(waitFor([&] { return gui([&] { return view_.states.back().showQuickLaunch; }); }));
    const DeviceDetailViewState shown = gui([&] { return view_.states.back(); });
    ASSERT_EQ(shown.quickLaunchApps.size(), 1u);
    EXPECT_EQ(shown.quickLaunchApps[0].dapp_id, "a1");
    EXPECT_EQ(shown.quickLaunchApps[0].launch_app_path, "C:/e.exe");
    EXPECT_TRUE(shown.quickLaunchApps[0].available);
    EXPECT_TRUE(shown.quickLaunchAvailable);
    EXPECT_TRUE(shown.quickLaunchActive);

    DeviceDetailQuickLaunchRequestData launch;
    launch.device_id = "pc";
    launch.dapp_id = "a1";
    onGui([&](DeviceDetailPresenter& p) { p.launchQuickApp(launch); });
    ASSERT_TRUE(waitForCalls(1));
    EXPECT_EQ(takeCalls(), std::vector<std::string>{"toast:8:Office:"});
    EXPECT_EQ(requestsTo("POST", "/api/v1/app/a1/of/device/pc/action"), 1u);

    setRoutes({{"/api/v1/app/a1/of/device/pc/action", 200, 7, "no such app", "{}"}});
    onGui([&](DeviceDetailPresenter& p) { p.launchQuickApp(launch); });
    ASSERT_TRUE(waitForCalls(1));
    EXPECT_EQ(takeCalls(), std::vector<std::string>{"toast:9:Office:no such app"});

    for (const int32_t action : {1, 2}) {
        auto manage = launch;
        manage.action = action;
        manage.dapp_id.clear();
        const size_t controls = gui([&] { return homeFrame_.controls.size(); });
        onGui([&](DeviceDetailPresenter& p) { p.launchQuickApp(manage); });
        EXPECT_EQ(gui([&] { return homeFrame_.controls.size(); }), controls + 1)
            << "action " << action << ": apps are added and managed on the desktop";
    }
    auto other = launch;
    other.device_id = "busy";
    onGui([&](DeviceDetailPresenter& p) { p.launchQuickApp(other); });
    EXPECT_EQ(requestsTo("POST", "/api/v1/app/a1/of/device/busy/action"), 0u) << "another page's device";

    // An offline device lists its applications but starts none.
    setRoutes({{"/api/v1/app/list/of/device", 200, 0, "ok", apps}});
    ASSERT_EQ(open("off"), 0);
    ASSERT_TRUE(waitFor([&] { return gui([&] { return view_.states.back().showQuickLaunch; }); }));
    const DeviceDetailViewState offline = gui([&] { return view_.states.back(); });
    EXPECT_FALSE(offline.quickLaunchAvailable);
    EXPECT_FALSE(offline.quickLaunchActive);
}

}  // namespace
}  // namespace client_core::device_detail
