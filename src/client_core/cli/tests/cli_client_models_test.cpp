// The real orvo-cli against the client's own models: a client core with its
// model context, orvo_server's IPC stand-in on a real socket and the
// business backend stand-in. The remote-assistance answers read and drive
// the context's remote-assist model.

#include <gtest/gtest.h>

#include <future>
#include <optional>

#include <nlohmann/json.hpp>

#include "client_core/cli/cli_command_dispatch.h"
#include "client_core/cli/cli_presenter.h"
#include "client_core/cli/cli_test_fakes.h"
#include "client_core/cli/tests/cli_test_endpoint.h"
#include "client_core/connection/control_connection_model.h"
#include "client_core/homepage/controlled_session/model/home_controlled_session_model.h"
#include "client_core/homepage/homeframe/model/home_frame_model.h"
#include "client_core/homepage/my_device/model/my_device_model.h"
#include "client_core/homepage/signaling/signaling_status_model.h"
#include "client_core/homepage/remote_assist/model/client_core_backend_test.h"
#include "client_core/login/model/login_model.h"
#include "client_core/main/ipc_stand_in_server.h"
#include "client_core/main/ipc_svr_proxy.h"
#include "client_core/model/model_context.h"
#include "platform/system_info.h"
#include "tests/support/business_exchange.h"
#include "tests/support/child_process.h"
#include "tests/support/dbus_daemon.h"
#include "tests/support/signed_in_user.h"
#include "tests/support/wait_for.h"

namespace client_core::cli {
namespace {

std::string settingsPush(bool enabled, int operation, const std::string& customCode = "", int verifyType = 0,
                         int connectType = 0) {
    return std::string(R"({"cmd":12,"enable_remote_assist":)") + (enabled ? "true" : "false") +
           R"(,"code":"k3y9","remote_device_id":"555666777","refresh_type":5,"verify_type":)" +
           std::to_string(verifyType) + R"(,"connect_type":)" + std::to_string(connectType) +
           R"(,"modify_type":0,"operation":)" + std::to_string(operation) + R"(,"customize_code":")" + customCode +
           R"("})";
}

class CliClientModelsTest : public remote_assist::testing::ClientCoreBackendTest {
protected:
    void beforeClientCore() override {
        discovery_.emplace(ipcDir_.path());
        server_ = std::make_unique<client_core::testing::StandInServer>(discovery_->discovery());
    }
    void SetUp() override {
        ClientCoreBackendTest::SetUp();
        if (IsSkipped()) return;
        cli_ = client_core::testing::findCliProgram();
        ASSERT_FALSE(cli_.empty()) << "orvo-cli is not built";
        server_->start();
        gui_.run([&] {
            model::ModelContext& context = *core_->modelContext();
            context.createModels();
            presenter_ = std::make_unique<CliPresenter>(view_, context.loginModel().get());
            core_->ipcSvrProxy()->connect();
            return 0;
        });
        ASSERT_TRUE(orvo_test::waitFor([&] { return core_->ipcSvrProxy()->isConnected() && server_->connected(); }));
        endpoint_ = client_core::testing::makeCliPresenterEndpoint(
            gui_, [this] { return presenter_.get(); }, view_);
        ASSERT_TRUE(endpoint_->ok());
    }
    void releaseModels() override {
        endpoint_.reset();
        presenter_.reset();
    }
    void afterClientCore() override { server_.reset(); }

    std::future<orvo_test::ProcessResult> start(const std::vector<std::string>& arguments) {
        return std::async(std::launch::async,
                          [this, arguments] { return client_core::testing::runCli(cli_, *endpoint_, arguments); });
    }
    static nlohmann::json data(const orvo_test::ProcessResult& result) {
        return client_core::testing::cliAnswerData(result);
    }
    // Waits for a remote-assist request (IPC command 21) carrying `field`.
    bool waitForAssistRequest(const std::string& field) {
        return orvo_test::waitFor([&] {
            for (const auto& payload : server_->received()) {
                if (payload.find(R"("cmd":21)") != std::string::npos && payload.find(field) != std::string::npos) {
                    return true;
                }
            }
            return false;
        });
    }

    // Signs in the user of this machine ("me").
    void signIn() {
        gui_.run([&] {
            shared::misc::user_login::UserLoginInfo user = orvo_test::signedInUser("u1");
            user.deviceId = "me";
            core_->modelContext()->loginModel()->onUserLoginInfo(user);
            return 0;
        });
    }

    orvo_test::TempDir ipcDir_;
    std::optional<client_core::testing::TestIpcDiscovery> discovery_;
    std::unique_ptr<client_core::testing::StandInServer> server_;
    std::filesystem::path cli_;
    client_core::testing::CliEndpointView view_;
    std::unique_ptr<CliPresenter> presenter_;
    std::unique_ptr<client_core::testing::CliTestEndpoint> endpoint_;
};

TEST_F(CliClientModelsTest, RemoteAssistAnswersComeFromTheClientsModels) {
    // The first ask has no settings yet: the query goes to orvo_server and
    // its push answers.
    auto id = start({"assist", "id", "--json"});
    ASSERT_TRUE(waitForAssistRequest(R"("operation":1)"));
    server_->push(settingsPush(true, 1));
    const auto idResult = id.get();
    ASSERT_EQ(idResult.exitCode, 0) << idResult.out << idResult.err;
    EXPECT_EQ(data(idResult)["assistId"], "555666777");

    // A change travels as command 21 and is done when the push shows it.
    server_->clear();
    auto allow = start({"assist", "allow", "off", "--json"});
    ASSERT_TRUE(waitForAssistRequest(R"("enable_remote_assist":false,"modify_type")"));
    server_->push(settingsPush(false, 2));
    const auto allowResult = allow.get();
    ASSERT_EQ(allowResult.exitCode, 0) << allowResult.out << allowResult.err;
    EXPECT_EQ(data(allowResult)["enabled"], false);
    EXPECT_EQ(data(allowResult)["changed"], true);

    // A custom code is done when the push carries it with a code check on.
    server_->clear();
    auto custom = start({"assist", "set-code", "c0de7788", "--json"});
    ASSERT_TRUE(waitForAssistRequest(R"("c0de7788")"));
    server_->push(settingsPush(false, 2, "c0de7788", 1, 0));
    const auto customResult = custom.get();
    ASSERT_EQ(customResult.exitCode, 0) << customResult.out << customResult.err;
    EXPECT_EQ(data(customResult)["changed"], true);

    // A start by a signed-in user is the model's attempt, listed while the
    // backend decides the partner's control mode.
    backend_->setFaults(R"({"/api/v2/room/share/control_mode":{"kind":"delay","delay_ms":1500,"count":-1}})");
    gui_.run([&] {
        core_->modelContext()->loginModel()->onUserLoginInfo(orvo_test::signedInUser("u1"));
        return 0;
    });
    const auto started = start({"assist", "start", "123456789", "c0de42", "--json"}).get();
    ASSERT_EQ(started.exitCode, 0) << started.out << started.err;
    EXPECT_EQ(data(started)["changed"], true);
    const auto status = start({"assist", "status", "--json"}).get();
    ASSERT_EQ(status.exitCode, 0) << status.out << status.err;
    ASSERT_EQ(data(status)["items"].size(), 1u) << status.out;
    EXPECT_EQ(data(status)["items"][0]["assistId"], "123456789");
    EXPECT_EQ(data(status)["items"][0]["state"], "connecting");

    const auto one = start({"assist", "status", "123456789", "--json"}).get();
    ASSERT_EQ(one.exitCode, 0) << one.out << one.err;
    ASSERT_EQ(data(one)["items"].size(), 1u) << one.out;
    EXPECT_EQ(data(one)["items"][0]["assistId"], "123456789");
    EXPECT_EQ(data(one)["items"][0]["state"], "connecting");
    const auto unknown = start({"assist", "status", "987654321", "--json"}).get();
    ASSERT_EQ(unknown.exitCode, 0) << unknown.out << unknown.err;
    EXPECT_EQ(data(unknown)["total"], 0) << unknown.out;
}

// The user answers come from the login model's user-info query.
TEST_F(CliClientModelsTest, UserAnswersComeFromTheAccountsInfo) {
    // Served before the sign-in: the sign-in asks for the user's info itself,
    // and a command may take that answer.
    backend_->setRoutes(R"({"/api/v1/user/info": {"data": {"nickname": "Lee Ann Park", "user_id": "u1",)"
                        R"( "coin_balance": 42, "is_verified_realname": "0"}}})");
    signIn();
    const auto info = start({"user", "info", "--json"}).get();
    ASSERT_EQ(info.exitCode, 0) << info.out << info.err;
    EXPECT_EQ(data(info)["userId"], "u1") << info.out;
    EXPECT_EQ(data(info)["nickname"], "Lee Ann Park") << info.out;
    EXPECT_EQ(data(info)["username"], "Ann") << info.out;
    const auto wallet = start({"user", "wallet", "--json"}).get();
    ASSERT_EQ(wallet.exitCode, 0) << wallet.out << wallet.err;
    EXPECT_EQ(data(wallet)["coinBalance"], 42) << wallet.out;

    backend_->setRoutes(R"({"/api/v1/user/info": {"code": 1006, "msg": "no permission"}})");
    const auto refused = start({"user", "info", "--json"}).get();
    EXPECT_EQ(refused.exitCode, 105) << refused.out << refused.err;
    EXPECT_NE((refused.out + refused.err).find("Failed to get user info"), std::string::npos) << refused.out;
}

// The device answers read the account's device list the backend served,
// open the control connection the home frame then drives, and report that
// connection's state as the model keeps it.
class CliClientDevicesTest : public CliClientModelsTest {
protected:
    static std::string deviceList(const std::string& myParticipants) {
        return orvo_test::routesJson(
            {{"/api/v1/device/list", 200, 0, "ok",
              R"({"current_device":{"device_id":"me","alias":"This","status":"CONNECTED","platform":8,)"
              R"("participants_info":[)" + myParticipants + R"(]},"my_binded_devices":[)"
              R"({"device_id":"win","alias":"Office PC","status":"CONNECTED","platform":1},)"
              R"({"device_id":"mac","alias":"Mac","status":"CONNECTED","platform":4,"controlled_support":true},)"
              R"({"device_id":"lnx","alias":"Lab box","status":"OFFLINE","platform":8}]})"}});
    }
    void SetUp() override {
        CliClientModelsTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        backend_->setRoutes(deviceList(""));
        gui_.run([&] {
            answers_ = std::make_unique<CliPresenter>(recorded_, core_->modelContext()->loginModel().get());
            auto frame = core_->modelContext()->homeFrameModel();
            frame->deviceControlRequested.connect(utils::makeSignalSlot<const homeframe::HomeFrameDeviceControlRequest>(
                this, &CliClientDevicesTest::onControl));
            frame->deviceDisconnectRequested.connect(
                utils::makeSignalSlot<const homeframe::HomeFrameDeviceDisconnectRequest>(
                    this, &CliClientDevicesTest::onDisconnect));
            return 0;
        });
    }
    void releaseModels() override {
        if (auto frame = core_->modelContext()->homeFrameModel()) {
            frame->deviceControlRequested.disconnect(
                utils::makeSignalSlot<const homeframe::HomeFrameDeviceControlRequest>(this,
                                                                                      &CliClientDevicesTest::onControl));
            frame->deviceDisconnectRequested.disconnect(
                utils::makeSignalSlot<const homeframe::HomeFrameDeviceDisconnectRequest>(
                    this, &CliClientDevicesTest::onDisconnect));
        }
        answers_.reset();
        CliClientModelsTest::releaseModels();
    }
    void onControl(const homeframe::HomeFrameDeviceControlRequest& r) { frameRequests_.push_back("control " + r.deviceId + " " + r.source); }
    void onDisconnect(const homeframe::HomeFrameDeviceDisconnectRequest& r) {
        frameRequests_.push_back("disconnect " + r.deviceId + " " + std::to_string(r.disconnectAll) + std::to_string(r.preserveTerminalWindow));
    }
    // The answer to a "cmd:" line, as the connection reads it.
    std::string ask(const std::string& line) {
        return gui_.run([&] {
            dispatchCliCommand(answers_.get(), recorded_, ++requestId_, line);
            return recorded_.last();
        });
    }
    // The "data" of an answer.
    nlohmann::json askData(const std::string& line) {
        const std::string answer = ask(line);
        const auto parsed = nlohmann::json::parse(answer.substr(std::string("resp:").size()), nullptr, false);
        EXPECT_TRUE(parsed.is_object() && parsed.contains("data")) << answer;
        return parsed.is_object() && parsed.contains("data") ? parsed["data"] : nlohmann::json();
    }
    std::shared_ptr<ControlConnectionModel> connectionModel(const std::string& id) {
        return gui_.run([&] { return core_->modelContext()->findConnectionModel(id, false); });
    }
    bool listLoaded() {
        return orvo_test::waitFor([&] {
            return gui_.run([&] {
                return core_->modelContext()->myDeviceModel()->queryState() == my_device::MyDeviceQueryState::Loaded;
            });
        });
    }

    testing::RecordingCliView recorded_;
    std::unique_ptr<CliPresenter> answers_;
    uint64_t requestId_ = 1000;
    std::vector<std::string> frameRequests_;
};

TEST_F(CliClientDevicesTest, DeviceListsComeFromTheAccountsDevices) {
    const std::string signedOut = R"(resp:{"error":{"code":101,"message":"User not logged in"}})";
    EXPECT_EQ(ask("cmd:device_list"), signedOut);
    EXPECT_EQ(ask("cmd:list_devices"), R"(resp:{"devices":[]})") << "no list before the first query";

    signIn();
    ASSERT_TRUE(listLoaded());
    EXPECT_EQ(ask("cmd:device_list"),  // in the model's order, by name
              R"(resp:{"data":{"items":[)"
              R"({"deviceId":"lnx","deviceName":"Lab box","platform":"Linux","isOnline":false,"lastSeen":null},)"
              R"({"deviceId":"mac","deviceName":"Mac","platform":"macOS","isOnline":true,"lastSeen":null},)"
              R"({"deviceId":"win","deviceName":"Office PC","platform":"Windows","isOnline":true,"lastSeen":null}],)"
              R"("total":3}})");
    EXPECT_EQ(ask("cmd:device_info:lnx"),
              R"(resp:{"data":{"deviceId":"lnx","deviceName":"Lab box","platform":"Linux","isOnline":false,)"
              R"("lastSeen":null}})");
    EXPECT_EQ(ask("cmd:device_info:me"), R"(resp:{"error":{"code":106,"message":"Device not found"}})");
    // The terminal's list: online devices first, each group by name.
    EXPECT_EQ(ask("cmd:list_devices"),
              R"(resp:{"devices":[{"name":"Mac","device_id":"mac","online":true,"platform":4},)"
              R"({"name":"Office PC","device_id":"win","online":true,"platform":1},)"
              R"({"name":"Lab box","device_id":"lnx","online":false,"platform":8}]})");
}

TEST_F(CliClientDevicesTest, ConnectStatusAndDisconnectDriveTheDevicesConnection) {
    signIn();
    ASSERT_TRUE(listLoaded());
    EXPECT_EQ(askData("cmd:device_status"), nlohmann::json::parse(
                                                R"({"hasActiveConnections":false,"connections":[],"total":0})"));
    EXPECT_EQ(askData("cmd:device_disconnect:win")["count"], 0) << "no connection yet";
    EXPECT_FALSE(connectionModel("win")) << "neither asks for a connection";

    EXPECT_EQ(ask("cmd:device_connect:win"),
              R"(resp:{"data":{"operation":"device.connect","target":{"id":"win","name":"Office PC"}}})");
    EXPECT_EQ(gui_.run([&] { return frameRequests_; }), std::vector<std::string>{"control win cmd"});
    const auto win = connectionModel("win");
    ASSERT_TRUE(win);
    EXPECT_EQ(win->deviceName(), "Office PC");
    EXPECT_EQ(win->platform(), 1);

    const auto connecting = askData("cmd:device_status");
    EXPECT_EQ(connecting["hasActiveConnections"], true);
    ASSERT_EQ(connecting["connections"].size(), 1u) << connecting;
    const auto& entry = connecting["connections"][0];
    EXPECT_EQ(entry["deviceId"], "win");
    EXPECT_EQ(entry["connectionState"], "connecting");
    EXPECT_EQ(entry["isControlling"], true);
    EXPECT_EQ(entry["connectionStartTime"], gui_.run([&] { return *win->startTimeText(); }));
    EXPECT_TRUE(entry["lastError"].is_null());
    ask("cmd:device_connect:win");
    EXPECT_EQ(gui_.run([&] { return frameRequests_.size(); }), 1u) << "a device already controlled is not asked again";

    gui_.run([&] {
        win->session()->connectFailedSignal.emit(nullptr, NotifyConnectedError{"win", 4, 0});
        return 0;
    });
    const auto failed = askData("cmd:device_status");
    EXPECT_EQ(failed["hasActiveConnections"], false);
    EXPECT_EQ(failed["connections"][0]["connectionState"], "failed");
    const ConnectFailure failure = gui_.run([&] { return *win->lastFailure(); });
    EXPECT_EQ(failed["connections"][0]["lastError"],
              nlohmann::json({{"code", 4}, {"message", failure.message}, {"at", failure.time}}));

    const auto disconnected = askData("cmd:device_disconnect:win");
    EXPECT_EQ(disconnected["disconnected"],
              nlohmann::json::parse(R"([{"deviceId":"win","deviceName":"Office PC"}])"));
    EXPECT_EQ(disconnected["target"], nlohmann::json::parse(R"({"id":"win","name":"Office PC"})"));
    EXPECT_EQ(gui_.run([&] { return frameRequests_; }),
              (std::vector<std::string>{"control win cmd", "disconnect win 10"}));
}

// The status lists a connection the home page started only while it runs,
// and one the command line asked for still after it closed.
TEST_F(CliClientDevicesTest, StatusListsAHomeStartWhileItRunsAndACommandLineStartAfterItCloses) {
    signIn();
    ASSERT_TRUE(listLoaded());
    const auto mac = gui_.run([&] { return core_->modelContext()->ensureControlConnectionModel("mac", 4, "Mac").lock(); });
    ASSERT_TRUE(mac);
    const auto close = [&](const std::shared_ptr<ControlConnectionModel>& model) {
        gui_.run([&] {
            model->session()->closedSignal.emit(nullptr, ConnectionClosedNotification{});
            return 0;
        });
    };
    const auto listedIds = [&] {
        const auto status = askData("cmd:device_status");
        std::vector<std::string> ids;
        for (const auto& entry : status["connections"]) ids.push_back(entry["deviceId"]);
        return ids;
    };
    EXPECT_TRUE(listedIds().empty()) << "a model alone is no connection";
    gui_.run([&] {
        mac->markConnecting(false);
        return 0;
    });
    EXPECT_EQ(listedIds(), std::vector<std::string>{"mac"});
    close(mac);
    EXPECT_TRUE(listedIds().empty());

    ask("cmd:device_connect:win");
    const auto win = connectionModel("win");
    ASSERT_TRUE(win);
    close(win);
    const auto closed = askData("cmd:device_status");
    ASSERT_EQ(closed["connections"].size(), 1u) << closed;
    EXPECT_EQ(closed["connections"][0]["deviceId"], "win");
    EXPECT_TRUE(closed["connections"][0]["connectionStartTime"].is_null());
}

// While another device controls this one, no connection starts.
TEST_F(CliClientDevicesTest, ConnectIsRefusedWhileThisMachineIsControlled) {
    backend_->setRoutes(deviceList(R"({"client_id":"c1","device_id":"ctl","alias":"Desk","platform":1,)"
                                   R"("user_join_type":1,"controlled_time":5,)"
                                   R"("app_flag":{"control_mode":"remote_control"}})"));
    signIn();
    ASSERT_TRUE(listLoaded());
    ASSERT_TRUE(gui_.run([&] { return core_->modelContext()->homeControlledSessionModel()->isControlledByRemote(); }));
    EXPECT_EQ(ask("cmd:device_connect:mac"),
              R"(resp:{"error":{"code":127,"message":"This device is currently being remotely controlled"}})");
    EXPECT_TRUE(gui_.run([&] { return frameRequests_.empty(); }));
    EXPECT_FALSE(connectionModel("mac"));
}

// The status answer reads the machine's own operating system (the text
// /etc/os-release gives) beside the client's version; the service manager
// is systemd's mock on a private system bus, without the client's unit.
TEST_F(CliClientModelsTest, StatusReportsThisMachinesOperatingSystem) {
    orvo_test::DbusDaemon bus(orvo_test::DbusDaemon::Kind::System);
    if (!bus.ok()) GTEST_SKIP() << bus.error();
    const auto systemd = bus.startMock({"--template", "systemd"}, "org.freedesktop.systemd1");
    ASSERT_TRUE(systemd);
    bus.exportAddress();
    ASSERT_EQ(bus.call("org.freedesktop.systemd1", "/org/freedesktop/systemd1", "org.freedesktop.DBus.Mock.AddMethod",
                       {"org.freedesktop.systemd1.Manager", "LoadUnit", "s", "o",
                        "\"raise dbus.exceptions.DBusException('none', name='org.freedesktop.systemd1.NoSuchUnit')\""})
                  .exitCode,
              0);
    const std::string os = platform::getOsVersionString();
    ASSERT_FALSE(os.empty()) << "this machine has no readable os-release";

    const auto status = start({"status", "--json"}).get();
    ASSERT_EQ(status.exitCode, 0) << status.out << status.err;
    EXPECT_EQ(data(status)["serviceStatus"], "notInstalled") << status.out;
    EXPECT_EQ(data(status)["osVersion"], os) << status.out;
    EXPECT_NE(data(status)["osVersion"], data(status)["appVersion"]) << status.out;
    EXPECT_TRUE(data(status)["lastError"].is_null()) << status.out;

    // A lost signalling connection is the last error the answer names.
    gui_.run([&] {
        core_->modelContext()->signalingStatusModel()->onSignalServerState(nullptr, SignalServerState{false, 7});
        return 0;
    });
    const auto lost = start({"status", "--json"}).get();
    ASSERT_EQ(lost.exitCode, 0) << lost.out << lost.err;
    EXPECT_EQ(data(lost)["networkStatus"], "disconnected") << lost.out;
    EXPECT_EQ(data(lost)["lastError"]["code"], 7) << lost.out;
    EXPECT_EQ(data(lost)["lastError"]["message"], signaling::kSignalingFailureText) << lost.out;
    EXPECT_EQ(data(lost)["lastError"]["at"].get<std::string>().size(), 20u) << lost.out;
}

}  // namespace
}  // namespace client_core::cli
