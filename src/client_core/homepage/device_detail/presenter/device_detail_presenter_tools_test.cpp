// The device page's tools over the client core's real models and the local
// business backend: which tool runs, what it asks first, and saving the
// user's order of the tools.

#include <string>
#include <tuple>
#include <vector>

#include "client_core/connection/control_connection_model.h"
#include "client_core/homepage/device_detail/presenter/device_detail_test_fixture.h"
#include "client_core/homepage/device_detail/presenter/device_detail_tools.h"
#include "utils/log/log_test_util.h"

namespace client_core::device_detail {
namespace {

using client_core::testing::waitFor;
using testing::DeviceDetailTest;
using testing::ReportedEvents;
using T = DeviceDetailToolType;

TEST_F(DeviceDetailTest, ToolsRunOnlyWhenListedAndEnabled) {
    ReportedEvents reports;
    ASSERT_EQ(open("off"), 0);
    orvo_test::StderrCapture capture;
    onGui([](DeviceDetailPresenter& p) {
        p.runTool({"off", T::ViewMode});
        p.runTool({"pc", T::ViewMode});
    });
    const std::string log = capture.finish();
    EXPECT_NE(log.find("device_tool_action result=rejected tool=view_mode reason=disabled"), std::string::npos);
    EXPECT_NE(log.find("device_tool_action result=rejected tool=view_mode reason=context_unavailable "
                       "device_present=1 snapshot_available=1"),
              std::string::npos);
    EXPECT_TRUE(homeFrame_.controls.empty());

    ASSERT_EQ(open("pc"), 0);
    onGui([](DeviceDetailPresenter& p) {
        p.runTool({"pc", T::ViewMode});
        p.runTool({"pc", T::FileTransfer});
        p.runTool({"pc", T::WakeOnLan});
    });
    ASSERT_EQ(homeFrame_.controls.size(), 1u);
    EXPECT_EQ(homeFrame_.controls[0].deviceId, "pc");
    EXPECT_EQ(homeFrame_.controls[0].source, "view_mode");
    EXPECT_TRUE(homeFrame_.controls[0].viewModeEntry);
    EXPECT_FALSE(homeFrame_.controls[0].deviceUpgrade);
    ASSERT_EQ(homeFrame_.fileTransfers.size(), 1u);
    EXPECT_EQ(homeFrame_.fileTransfers[0].source, "home_page");
    EXPECT_EQ(homeFrame_.fileTransfers[0].deviceKind, homeframe::HomeFrameDeviceKind::MyDevice);
    EXPECT_EQ(reports.names(), std::vector<std::string>{"click_file_transfer_newUI"});
    EXPECT_TRUE(view_.calls.empty()) << "waking an online device is not offered";
}

TEST_F(DeviceDetailTest, RebootAndShutdownAskFirstAndReportTheResult) {
    ReportedEvents reports;
    ASSERT_EQ(open("busy"), 0);
    onGui([](DeviceDetailPresenter& p) {
        p.runTool({"busy", T::Reboot});
        p.runTool({"busy", T::Shutdown});
    });
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"confirm:3:", "confirm:5:"})) << "the device is occupied";

    ASSERT_EQ(open("pc"), 0);
    onGui([](DeviceDetailPresenter& p) { p.runTool({"pc", T::Reboot}); });
    EXPECT_EQ(takeCalls(), std::vector<std::string>{"confirm:2:"});
    onGui([&](DeviceDetailPresenter& p) {
        p.performConfirmedAction(view_.lastConfirm);
        p.performConfirmedAction({"busy", DeviceActionConfirmKind::Reboot});
    });
    ASSERT_TRUE(waitForCalls(2));
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"toast:4:Office:", "result:0:0::"}));
    EXPECT_EQ(requestsTo("POST", "/api/v1/device/pc/reboot"), 1u);
    EXPECT_EQ(requestsTo("POST", "/api/v1/device/busy/reboot"), 0u) << "another device's confirmation is ignored";
    EXPECT_EQ(reports.names(), std::vector<std::string>{"click_home_reboot"});
}

// Each confirmed question runs its own action and no other: a confirmed file
// transfer or port mapping neither restarts nor shuts the device down.
TEST_F(DeviceDetailTest, EachConfirmationRunsOnlyItsOwnAction) {
    using K = DeviceActionConfirmKind;
    ASSERT_EQ(open("pc"), 0);
    const struct {
        K kind;
        size_t fileTransfers;
        std::vector<std::string> calls;
    } cases[] = {
        {K::FileTransferOccupied, 1, {}},
        {K::FileTransferSecondScreen, 1, {}},
        {K::PortMappingOccupied, 0, {"port_mapping:home_menu:1"}},
        {K::PortMappingSecondScreen, 0, {"port_mapping:home_menu:1"}},
        {K::TerminalOccupied, 0, {"terminal:pc:8"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        ReportedEvents reports;
        homeFrame_.fileTransfers.clear();
        onGui([&](DeviceDetailPresenter& p) {
            DeviceActionConfirmRequest request;
            request.deviceId = "pc";
            request.kind = c.kind;
            request.source = "home_menu";
            p.performConfirmedAction(request);
        });
        EXPECT_EQ(takeCalls(), c.calls);
        EXPECT_EQ(homeFrame_.fileTransfers.size(), c.fileTransfers);
        EXPECT_TRUE(reports.names().empty());
    }
    EXPECT_EQ(requestsTo("POST", "/api/v1/device/pc/reboot"), 0u);
}

TEST_F(DeviceDetailTest, PortMappingAndTerminalAskWhileTheDeviceIsInUse) {
    ReportedEvents reports;
    ASSERT_EQ(open("off"), 0);
    onGui([](DeviceDetailPresenter& p) { p.performDeviceAction(kDeviceActionPortMapping); });
    EXPECT_EQ(takeCalls(), std::vector<std::string>{"toast:0:Home:"});

    ASSERT_EQ(open("busy"), 0);
    onGui([&](DeviceDetailPresenter& p) {
        p.runTool({"busy", T::PortMapping});
        p.performConfirmedAction(view_.lastConfirm);
        p.runTool({"busy", T::Terminal});
        p.performConfirmedAction(view_.lastConfirm);
    });
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"confirm:7:home_menu", "port_mapping:home_menu:1",
                                                     "confirm:8:home_menu", "terminal:busy:8"}));
    gui([&] {
        context()->findConnectionModel("busy", false)->addConnectFlags(kConnectFlagPortMapping);
        presenter_->runTool({"busy", T::PortMapping});
        return 0;
    });
    EXPECT_EQ(takeCalls(), std::vector<std::string>{"port_mapping:home_menu:0"})
        << "an open port-mapping channel needs no confirmation";

    ASSERT_EQ(open("pc"), 0);
    onGui([](DeviceDetailPresenter& p) { p.runTool({"pc", T::Terminal}); });
    EXPECT_EQ(takeCalls(), std::vector<std::string>{"terminal:pc:8"});
    EXPECT_EQ(reports.names(), (std::vector<std::string>{"click_port_forwarding", "click_port_forwarding",
                                                         "click_terminal", "click_port_forwarding", "click_terminal"}));
}

// The home frame asks the one take-over question (it opens the window only
// after it): the page asks nothing and does not force the take-over.
TEST_F(DeviceDetailTest, FileTransferOnAnOccupiedDeviceLeavesTheTakeOverQuestionToTheHomeFrame) {
    ASSERT_EQ(open("busy"), 0);
    onGui([](DeviceDetailPresenter& p) { p.runTool({"busy", T::FileTransfer}); });
    EXPECT_TRUE(takeCalls().empty()) << "used as a second screen";
    push(R"({"type":"device_info_changed","data":{"device_id":"busy","alias":"Lab","status":"CONNECTED",)"
         R"("platform":8,"controllable":true,"controlled_support":true,"version_name":"4.50.0",)"
         R"("participants_info":[{"device_id":"other","client_id":"other","alias":"Laptop"}]}})");
    ASSERT_FALSE(gui([&] { return view_.states.back().secondScreen; }));
    ASSERT_TRUE(gui([&] { return view_.states.back().occupied; }));
    onGui([](DeviceDetailPresenter& p) { p.runTool({"busy", T::FileTransfer}); });
    EXPECT_TRUE(takeCalls().empty()) << "controlled by another device";
    ASSERT_EQ(homeFrame_.fileTransfers.size(), 2u);
    for (const auto& request : homeFrame_.fileTransfers) {
        EXPECT_EQ(request.deviceId, "busy");
        EXPECT_EQ(request.source, "home_page");
        EXPECT_FALSE(request.forceCleanRoom) << "the home frame's question decides the take-over";
    }
}

TEST_F(DeviceDetailTest, AToolTooNewForTheDeviceOffersItsUpgrade) {
    ASSERT_EQ(open("old"), 0);
    onGui([](DeviceDetailPresenter& p) {
        p.runTool({"old", T::Terminal});
        p.confirmDeviceUpgrade({"old", T::ViewMode});
        p.confirmDeviceUpgrade({"pc", T::Terminal});
        p.confirmDeviceUpgrade({"old", T::Terminal});
    });
    EXPECT_EQ(takeCalls(), std::vector<std::string>{"upgrade:old:3"});
    ASSERT_EQ(homeFrame_.controls.size(), 1u) << "view mode has no upgrade; another device's is refused";
    EXPECT_EQ(homeFrame_.controls[0].source, "terminal_upgrade");
    EXPECT_TRUE(homeFrame_.controls[0].deviceUpgrade);
    EXPECT_FALSE(homeFrame_.controls[0].viewModeEntry);

    // A version that cannot be upgraded remotely only gets a notice.
    push(R"({"type":"device_info_changed","data":{"device_id":"old","alias":"Old","status":"CONNECTED",)"
         R"("platform":8,"controllable":true,"controlled_support":true,"version_name":"3.0.0"}})");
    onGui([](DeviceDetailPresenter& p) {
        p.runTool({"old", T::Terminal});
        p.confirmDeviceUpgrade({"old", T::Terminal});
    });
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"toast:1:Old:", "toast:1:Old:"}));
    EXPECT_EQ(homeFrame_.controls.size(), 1u);
}

// Each tool the old device's version lacks offers the upgrade for that tool.
TEST_F(DeviceDetailTest, EachToolTooNewForTheDeviceNamesItselfInTheUpgradeOffer) {
    // Every tool's feature arrives in 4.40, after the old device's 4.30.
    testing::installDeviceFeatures("4.40.0", "4.40.0");
    ASSERT_EQ(open("old"), 0);
    push(R"({"type":"device_info_changed","data":{"device_id":"old","alias":"Old","status":"CONNECTED",)"
         R"("platform":8,"controllable":true,"controlled_support":true,"version_name":"4.30.0"}})");
    takeCalls();
    for (T tool : {T::FileTransfer, T::PortMapping, T::Terminal, T::Reboot, T::Shutdown}) {
        onGui([tool](DeviceDetailPresenter& p) { p.runTool({"old", tool}); });
        EXPECT_EQ(takeCalls(), std::vector<std::string>{"upgrade:old:" + std::to_string(static_cast<int>(tool))})
            << static_cast<int>(tool);
    }
}

TEST_F(DeviceDetailTest, OnlyAnOrderOfThePublishedToolsIsSaved) {
    const std::string route = "/api/v1/device/pc/preferences/tools";
    setRoutes({{route, 200, 0, "ok",
                R"({"sequence":["device_shutdown","device_reboot","wake_on_lan","port_mapping",)"
                R"("remote_connection_cli","view_mode","file_transfer"]})"}});
    ASSERT_EQ(open("pc"), 0);
    const DeviceDetailToolOrder reversed = {T::Shutdown, T::Reboot,   T::WakeOnLan,   T::PortMapping,
                                            T::Terminal, T::ViewMode, T::FileTransfer};
    orvo_test::StderrCapture capture;
    onGui([&](DeviceDetailPresenter& p) {
        p.saveToolOrder("busy", reversed);
        p.saveToolOrder(
            "pc", {T::Shutdown, T::Shutdown, T::WakeOnLan, T::PortMapping, T::Terminal, T::ViewMode, T::FileTransfer});
        p.saveToolOrder("pc", {T::Shutdown, T::Reboot, T::WakeOnLan, T::PortMapping, T::Terminal, T::ViewMode});
        p.saveToolOrder(
            "pc", {T::Shutdown, T::Reboot, T::WakeOnLan, T::PortMapping, T::Terminal, T::ViewMode, static_cast<T>(7)});
    });
    EXPECT_EQ(takeCalls(), std::vector<std::string>(4, "reset_editing"));
    const std::string refusals = capture.finish();
    EXPECT_NE(refusals.find("device_tool_order_save result=rejected reason=context_changed requested_count=7"),
              std::string::npos);
    EXPECT_NE(refusals.find("reason=tool_set_changed requested_count=7 expected_count=7 unique_count=6"),
              std::string::npos);
    EXPECT_EQ(requestsTo("PUT", route) + requestsTo("POST", route), 0u);

    const size_t rendered = view_.states.size();
    onGui([&](DeviceDetailPresenter& p) { p.saveToolOrder("pc", reversed); });
    ASSERT_TRUE(waitForCalls(1));
    EXPECT_EQ(takeCalls(), std::vector<std::string>{"reset_editing"}) << "the stored order changed";
    ASSERT_EQ(view_.states.size(), rendered + 1);
    EXPECT_EQ(view_.states.back().tools[0].type, T::Shutdown);
    EXPECT_TRUE(view_.states.back().tools[3].onHome);
    EXPECT_EQ(view_.states.back().tools[3].type, T::PortMapping);
    EXPECT_EQ(gui([&] { return presenter_->toolOrder(); }), reversed);

    // A failed save keeps the draft: 1 for the network, 2 for the rest.
    const struct {
        const char* faults;
        int code;
        const char* expected;
    } failures[] = {
        {R"({"/api/v1/device/pc/preferences/tools":{"kind":"reset","count":-1}})", 0, "save_done:1"},
        {"{}", 7, "save_done:2"},
    };
    for (const auto& f : failures) {
        backend_->setFaults(f.faults);
        setRoutes({{route, 200, f.code, "no"}});
        onGui([&](DeviceDetailPresenter& p) { p.saveToolOrder("pc", reversed); });
        ASSERT_TRUE(waitForCalls(1)) << f.expected;
        EXPECT_EQ(takeCalls(), std::vector<std::string>{f.expected});
    }

    // A second save while the first is under way is refused at once; the
    // first still answers for itself.
    backend_->setFaults(R"({"/api/v1/device/pc/preferences/tools":{"kind":"reset","count":-1}})");
    onGui([&](DeviceDetailPresenter& p) {
        p.saveToolOrder("pc", reversed);
        p.saveToolOrder("pc", reversed);
    });
    ASSERT_TRUE(waitForCalls(2));
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"save_done:2", "save_done:1"}));
}

// The order saved is that of the tools the page shows: without the port
// mapping's feature, the six others.
TEST_F(DeviceDetailTest, AnOrderWithoutAnUnpublishedToolIsSaved) {
    testing::installDeviceFeatures("1.0.0", "4.39.0", "port_mapping");
    const std::string route = "/api/v1/device/pc/preferences/tools";
    setRoutes({{route, 200, 0, "ok", R"({"sequence":[]})"}});
    ASSERT_EQ(open("pc"), 0);
    onGui([&](DeviceDetailPresenter& p) {
        p.saveToolOrder("pc", {T::Shutdown, T::Reboot, T::WakeOnLan, T::PortMapping, T::Terminal, T::ViewMode,
                               T::FileTransfer});
    });
    EXPECT_EQ(takeCalls(), std::vector<std::string>{"reset_editing"}) << "the port mapping is not shown";
    const DeviceDetailToolOrder shown = {T::Shutdown, T::Reboot, T::WakeOnLan, T::Terminal, T::ViewMode, T::FileTransfer};
    onGui([&](DeviceDetailPresenter& p) { p.saveToolOrder("pc", shown); });
    ASSERT_TRUE(waitFor([&] { return requestsTo("PUT", route) + requestsTo("POST", route) == 1; }));
    for (const auto& request : orvo_test::recordedRequests(*backend_)) {
        if (request.method == "GET" || request.path.substr(0, request.path.find('?')) != route) continue;
        EXPECT_NE(request.body.find(R"(["device_shutdown","device_reboot","wake_on_lan","remote_connection_cli",)"
                                    R"("view_mode","file_transfer"])"),
                  std::string::npos)
            << request.body;
    }
}

// A page that chooses a device before the device model is bound keeps the
// default order and reads the stored one once the model arrives.
TEST_F(DeviceDetailTest, ADeviceChosenBeforeTheModelKeepsTheDefaultOrderUntilItIsBound) {
    setRoutes({{"/api/v1/device/pc/preferences/tools", 200, 0, "ok",
                R"({"sequence":["device_shutdown","device_reboot","wake_on_lan","port_mapping",)"
                R"("remote_connection_cli","view_mode","file_transfer"]})"}});
    ASSERT_EQ(open("pc"), 0);
    const DeviceDetailToolOrder reversed = {T::Shutdown, T::Reboot,   T::WakeOnLan,   T::PortMapping,
                                            T::Terminal, T::ViewMode, T::FileTransfer};
    onGui([&](DeviceDetailPresenter& p) { p.saveToolOrder("pc", reversed); });
    ASSERT_TRUE(waitFor([&] { return gui([&] { return presenter_->toolOrder() == reversed; }); }));
    const auto early = gui([&] {
        auto presenter = std::make_unique<DeviceDetailPresenter>();
        const int32_t selected = presenter->selectDevice("pc");
        const DeviceDetailToolOrder unbound = presenter->toolOrder();
        presenter->bindMyDeviceModel(myDevice());
        const DeviceDetailToolOrder bound = presenter->toolOrder();
        presenter->unbindMyDeviceModel();
        return std::make_tuple(selected, unbound, bound);
    });
    EXPECT_EQ(std::get<0>(early), 1);
    EXPECT_EQ(std::get<1>(early), defaultToolOrder());
    EXPECT_EQ(std::get<2>(early), reversed);
}

}  // namespace
}  // namespace client_core::device_detail
