// The device detail presenter's page state over the client core's real
// models: what it renders, when, and how this machine's own session to the
// device shows.

#include "client_core/homepage/device_detail/presenter/device_detail_presenter.h"

#include <optional>
#include <regex>

#include "client_core/connection/control_connection_model.h"
#include "client_core/homepage/device_detail/presenter/device_detail_test_fixture.h"
#include "client_core/main/ipc_stand_in_server.h"
#include "client_core/main/ipc_svr_proxy.h"
#include "utils/log/log_test_util.h"

namespace client_core::device_detail {
namespace {

using client_core::testing::waitFor;
using testing::DeviceDetailTest;

size_t countOf(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

std::string pushedDevice(const std::string& id, const std::string& alias, const std::string& status) {
    return R"({"type":"device_info_changed","data":{"device_id":")" + id + R"(","alias":")" + alias +
           R"(","status":")" + status +
           R"(","platform":8,"controllable":true,"controlled_support":true,"version_name":"4.50.0"}})";
}

TEST_F(DeviceDetailTest, OpensKnownDevicesAndRendersOnlyWhatChanged) {
    EXPECT_EQ(open("ghost"), 1);
    EXPECT_EQ(open(""), 1);
    gui([&] {
        presenter_->renderToolState();
        return 0;
    });
    EXPECT_TRUE(view_.states.empty()) << "an unknown device renders nothing";

    orvo_test::StderrCapture capture;
    ASSERT_EQ(open("pc"), 0);
    ASSERT_EQ(view_.states.size(), 1u);
    const DeviceDetailViewState& first = view_.states[0];
    EXPECT_EQ(first.name, L"Office");
    EXPECT_EQ(first.status, DeviceDetailStatus::Online);
    EXPECT_TRUE(first.canOperate);
    EXPECT_FALSE(first.controllers.hasControllers);
    EXPECT_EQ(first.tools.size(), 7u);
    EXPECT_TRUE(first.showMore);
    EXPECT_FALSE(first.tools[4].enabled) << "wake-on-LAN waits for an offline device";

    gui([&] {
        presenter_->renderToolState();
        return 0;
    });
    push(pushedDevice("pc", "Office", "CONNECTED"));
    push(pushedDevice("busy", "Lab 2", "CONNECTED"));
    EXPECT_EQ(view_.states.size(), 1u) << "nothing visible changed";

    push(pushedDevice("pc", "Office 2", "CONNECTED"));
    ASSERT_EQ(view_.states.size(), 2u);
    EXPECT_EQ(view_.states[1].name, L"Office 2");
    push(pushedDevice("pc", "Office 2", "OFFLINE"));
    ASSERT_EQ(view_.states.size(), 3u);
    EXPECT_TRUE(view_.states[2].offline);
    EXPECT_TRUE(view_.states[2].tools[4].enabled);
    const std::string log = capture.finish();
    EXPECT_EQ(countOf(log, "device_tool_state result=rendered"), 2u)
        << "a new name keeps the tools; going offline changes them\n"
        << log;
    EXPECT_NE(log.find("device_tool_state result=rendered status=1 controllable=1 self_controlled=0 occupied=0 "
                       "tool_count=7 enabled_count=1 home_count=4 show_more=1"),
              std::string::npos);

    gui([&] {
        presenter_->detachView();
        return 0;
    });
    push(pushedDevice("pc", "Office 3", "CONNECTED"));
    EXPECT_EQ(view_.states.size(), 3u) << "a detached view hears nothing";
}

TEST_F(DeviceDetailTest, ControllersAndTheControlledMachine) {
    ASSERT_EQ(open("busy"), 0);
    ASSERT_EQ(view_.states.size(), 1u);
    const auto& busy = view_.states[0];
    EXPECT_TRUE(busy.occupied);
    EXPECT_TRUE(busy.secondScreen);
    EXPECT_EQ(busy.controllers.kind, 3);
    ASSERT_EQ(busy.controllers.entries.size(), 1u);
    EXPECT_EQ(busy.controllers.entries[0].deviceId, "other");
    EXPECT_EQ(busy.controllers.entries[0].name, L"Laptop");

    // This machine being controlled leaves only reboot and shutdown usable.
    gui([&] {
        context()->homeControlledSessionModel()->applySession(
            controlled_session::ControlledSessionInfo{"other", "Laptop", 8, "", 1, 0});
        return 0;
    });
    ASSERT_EQ(view_.states.size(), 2u);
    EXPECT_TRUE(view_.states[1].controlledByRemote);
    EXPECT_FALSE(view_.states[1].canOperate);
    EXPECT_TRUE(view_.states[1].onlineControllable);
    std::string enabled;
    for (const auto& tool : view_.states[1].tools) enabled += tool.enabled ? "1" : "0";
    EXPECT_EQ(enabled, "0000011");
}

// "mine" lists this machine as its controller; only a local session with a
// channel makes that true.
TEST_F(DeviceDetailTest, ThisMachineCountsAsConnectedOnlyWithALocalChannel) {
    orvo_test::StderrCapture capture;
    ASSERT_EQ(open("mine"), 0);
    ASSERT_EQ(view_.states.size(), 1u);
    EXPECT_EQ(view_.states[0].status, DeviceDetailStatus::Online);
    EXPECT_FALSE(view_.states[0].selfConnected);
    EXPECT_FALSE(view_.states[0].controllers.hasControllers) << "this machine is not listed";

    auto connection = gui([&] { return context()->findConnectionModel("mine", false); });
    ASSERT_TRUE(connection) << "opening the device makes its connection model";
    gui([&] {
        connection->addConnectFlags(kConnectFlagTerminal);
        return 0;
    });
    ASSERT_EQ(view_.states.size(), 2u) << "the flags signal re-renders";
    EXPECT_EQ(view_.states[1].status, DeviceDetailStatus::TerminalConnected);
    EXPECT_TRUE(view_.states[1].selfConnected);
    EXPECT_FALSE(view_.states[1].selfDesktopConnected);
    EXPECT_EQ(view_.states[1].controllers.kind, 2);
    gui([&] {
        connection->addConnectFlags(kConnectFlagDesktop);
        return 0;
    });
    EXPECT_EQ(view_.states.back().status, DeviceDetailStatus::DesktopConnected);
    EXPECT_TRUE(view_.states.back().selfDesktopConnected);
    gui([&] {
        connection->closeChannel(kConnectFlagDesktop | kConnectFlagTerminal);
        for (int i = 0; i < 40; ++i) presenter_->renderToolState();
        return 0;
    });
    EXPECT_EQ(view_.states.back().status, DeviceDetailStatus::Online);

    // The downgrade warning is counted: the 1st, 20th, 40th ... occurrence.
    const std::string log = capture.finish();
    const std::regex line(
        "device_detail_control_state result=downgraded reason=local_business_channel_missing "
        "self_participant_removed_count=1 remaining_participant_count=0 \\[n=(\\d+)\\]");
    std::vector<int> counts;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it) {
        counts.push_back(std::stoi((*it)[1]));
    }
    ASSERT_GE(counts.size(), 2u) << log;
    EXPECT_LE(counts.size(), 4u);
    for (int n : counts) EXPECT_TRUE(n == 1 || n % 20 == 0) << n;
}

TEST_F(DeviceDetailTest, TheConnectionIsWarmedUpOncePerSelectedDevice) {
    const std::string warmUp = "device_detail_prepare_link result=requested";
    orvo_test::StderrCapture capture;
    ASSERT_EQ(open("pc"), 0);
    push(pushedDevice("pc", "Office 2", "CONNECTED"));
    EXPECT_EQ(countOf(capture.text(), warmUp), 1u);
    gui([&] {
        EXPECT_EQ(presenter_->selectDevice("pc"), 0);
        presenter_->onViewShown();
        return 0;
    });
    EXPECT_EQ(countOf(capture.text(), warmUp), 2u) << "a new selection may warm up again";
    ASSERT_EQ(open("off"), 0);
    ASSERT_EQ(open("busy"), 0);
    EXPECT_EQ(countOf(capture.finish(), warmUp), 3u) << "offline devices are not warmed up";
}

// Pushes arrive from orvo_server's stand-in as IPC notification 10 on a
// real socket; a removal closes the more-tools window.
class DeviceDetailPushTest : public DeviceDetailTest {
protected:
    void beforeClientCore() override {
        DeviceDetailTest::beforeClientCore();
        discovery_.emplace(ipcDir_.path());
        server_ = std::make_unique<client_core::testing::StandInServer>(discovery_->discovery());
        server_->start();
    }
    void afterClientCore() override { server_.reset(); }
    void pushOverIpc(const std::string& text) {
        std::string escaped;
        for (char c : text) {
            if (c == '"') escaped += '\\';
            escaped += c;
        }
        server_->push(R"({"cmd":10,"data":")" + escaped + R"("})");
    }

    orvo_test::TempDir ipcDir_;
    std::optional<client_core::testing::TestIpcDiscovery> discovery_;
    std::unique_ptr<client_core::testing::StandInServer> server_;
};

TEST_F(DeviceDetailPushTest, ServerPushesChangeAndRemoveTheDevice) {
    gui([&] {
        context()->attachPushModel();
        core_->ipcSvrProxy()->connect();
        return 0;
    });
    ASSERT_TRUE(waitFor([&] { return core_->ipcSvrProxy()->isConnected() && server_->connected(); }));
    ASSERT_EQ(open("pc"), 0);

    pushOverIpc(pushedDevice("pc", "Office 2", "CONNECTED"));
    ASSERT_TRUE(waitFor([&] { return gui([&] { return view_.states.size() == 2; }); }));
    EXPECT_EQ(view_.states[1].name, L"Office 2");

    orvo_test::StderrCapture capture;
    pushOverIpc(R"({"type":"device_unbind","data":{"device_id":"pc"}})");
    ASSERT_TRUE(waitForCalls(1));
    EXPECT_EQ(takeCalls(), std::vector<std::string>{"close_more_tools"});
    EXPECT_NE(capture.text().find("device_detail_device_removed result=handled more_tools_close=requested source=push"),
              std::string::npos);
    gui([&] {
        presenter_->renderToolState();
        presenter_->detachView();
        return 0;
    });
    EXPECT_EQ(view_.states.size(), 2u) << "nothing renders without the device";

    ASSERT_EQ(open("busy"), 0);
    gui([&] {
        presenter_->detachView();
        return 0;
    });
    pushOverIpc(R"({"type":"device_unbind","data":{"device_id":"busy"}})");
    ASSERT_TRUE(waitFor([&] { return capture.text().find("view_unavailable source=push") != std::string::npos; }));
    EXPECT_NE(capture.finish().find("device_detail_device_removed result=handled more_tools_close=skipped "
                                    "reason=view_unavailable source=push"),
              std::string::npos);
    EXPECT_TRUE(view_.calls.empty());
}

}  // namespace
}  // namespace client_core::device_detail
