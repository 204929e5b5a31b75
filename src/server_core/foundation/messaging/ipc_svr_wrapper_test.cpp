#include "server_core/foundation/messaging/ipc_svr_wrapper.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <numeric>
#include <thread>
#include <nlohmann/json.hpp>

#include "server_core/foundation/connection/runtime_test_thread.h"
#include "server_core/foundation/controlled_session_message_handler.h"
#include "server_core/foundation/messaging/ipc_test_client.h"
#include "server_core/foundation/session/controlled_state.h"
#include "shared/business/business_api/network_proxy_manager.h"
#include "shared/business/business_state/business_data_paths.h"
#include "shared/business/business_state/user_login.h"
#include "shared/protocols/ipc/ipc_frame.h"
#include "tests/support/temp_dir.h"
#include "utils/log/log_test_util.h"

namespace host {
namespace {

using testing::TestClient;

using namespace std::chrono_literals;

class UiReadyModule : public foundation::IBusinessModule {
public:
    void initialize(foundation::BusinessContext&) override {}
    void deinitialize() override {}
    void onUiReadyChanged(bool ready) override { readyEvents.push_back(ready); }
    void onIpcClientDisconnected() override { ++disconnects; }
    std::vector<bool> readyEvents;
    int disconnects = 0;
};

// As in the server, this process writes the machine's proxy setting.
class WritableProxyEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        shared::business_api::NetworkProxyManager::init(shared::business_api::ProxyManagerMode::Writable);
    }
};
[[maybe_unused]] const auto* const kProxyEnvironment =
    ::testing::AddGlobalTestEnvironment(new WritableProxyEnvironment);

// The level letter of the first log line in `text` that holds `needle`
// ("[hh:mm:ss.mmm L tid] ..."); 0 when no line does.
char levelOfLine(const std::string& text, const std::string& needle) {
    const std::size_t at = text.find(needle);
    if (at == std::string::npos) return 0;
    const std::size_t start = text.rfind('\n', at);
    const std::size_t line = start == std::string::npos ? 0 : start + 1;
    const std::size_t space = text.find(' ', line);
    return space != std::string::npos && space + 1 < at ? text[space + 1] : 0;
}

class IpcSvrWrapperTest : public ::testing::Test {
protected:
    IpcSvrWrapperTest() {
        shared::business_state::setMachineDataDirectoryOverride(machine_.path());
        discovery_ = testing::usePrivateEndpoint(serverApi_, dir_.path());
        context_.runtime = &runtime_.runtime();
        context_.controlledState = &state_;
        auto module = std::make_unique<UiReadyModule>();
        module_ = module.get();
        modules_.add(std::move(module));
        wrapper_ = std::make_unique<IpcSvrWrapper>(context_, modules_, nullptr, serverApi_);
        wrapper_->startServer();
    }
    ~IpcSvrWrapperTest() override {
        wrapper_->stopServer();
        runtime_.call([this] {
            wrapper_.reset();
            return 0;
        });
        shared::business_state::setMachineDataDirectoryOverride({});
    }
    bool waitOnMainLoop(const std::function<bool()>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (runtime_.call(condition)) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    orvo_test::TempDir dir_;
    orvo_test::TempDir machine_{"orvo-machine-"};
    shared::ipc::IpcDiscovery discovery_;
    shared::ipc::IPCApi serverApi_;
    testing::RuntimeThread runtime_;
    foundation::ControlledState state_;
    foundation::BusinessContext context_;
    foundation::BusinessModules modules_;
    UiReadyModule* module_ = nullptr;
    std::unique_ptr<IpcSvrWrapper> wrapper_;
};

TEST_F(IpcSvrWrapperTest, CommandsNotificationsAndBadPayloads) {
    TestClient client(discovery_);
    ASSERT_TRUE(client.connect());
    ASSERT_TRUE(waitOnMainLoop([this] { return wrapper_->hasClient(); }));

    // Malformed commands, a field missing, null or of another type, change
    // nothing and keep the connection: sent before the good ones and after.
    const std::string bad[] = {
        "[]",
        "{}",
        R"({"cmd":4294967296})",
        R"({"cmd":null})",
        R"({"cmd":"49x"})",
        R"({"cmd":49})",
        R"({"cmd":49,"ready":null})",
        R"({"cmd":49,"ready":[true]})",
        R"({"cmd":49,"ready":"maybe"})",
        R"({"cmd":31,"ok":"x"})",
        R"({"cmd":31,"ok":null,"session_id":8})",
        R"({"cmd":31,"ok":true})",
        R"({"cmd":31,"ok":true,"session_id":null})",
        R"({"cmd":31,"ok":true,"session_id":"eight"})",
        R"({"cmd":31,"ok":true,"session_id":{"id":8}})",
    };
    for (const std::string& command : bad) EXPECT_TRUE(client.api.sendToServer(command));
    EXPECT_TRUE(client.api.sendToServer(R"({"cmd":49,"ready":"true"})"));
    EXPECT_TRUE(client.api.sendToServer(R"({"cmd":31,"ok":true,"session_id":"7"})"));
    for (const std::string& command : bad) EXPECT_TRUE(client.api.sendToServer(command));
    EXPECT_TRUE(client.api.sendToServer(R"({"cmd":26})"));
    const std::optional<nlohmann::json> state = client.notification(23);
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ((*state)["is_controlled"], false);
    EXPECT_TRUE(runtime_.call([this] { return wrapper_->isClientUiReady(); }));
    EXPECT_EQ(module_->readyEvents, std::vector<bool>{true});
    uint32_t sessionId = 0;
    EXPECT_TRUE(wrapper_->guiSessionId(sessionId));
    EXPECT_EQ(sessionId, 7u);

    EXPECT_TRUE(client.api.sendToServer(R"({"cmd":31,"ok":true,"session_id":-1})"));
    EXPECT_TRUE(waitOnMainLoop([this] {
        uint32_t id = 0;
        return !wrapper_->guiSessionId(id);
    }));
    // Session 0 is a session; a failure the GUI reports drops the one known.
    EXPECT_TRUE(client.api.sendToServer(R"({"cmd":31,"ok":true,"session_id":0})"));
    EXPECT_TRUE(waitOnMainLoop([this] {
        uint32_t id = 9;
        return wrapper_->guiSessionId(id) && id == 0;
    }));
    EXPECT_TRUE(client.api.sendToServer(R"({"cmd":31,"ok":false})"));
    EXPECT_TRUE(waitOnMainLoop([this] {
        uint32_t id = 0;
        return !wrapper_->guiSessionId(id);
    }));

    // Sending: generic numbers, refused numbers and bad payloads.
    EXPECT_FALSE(wrapper_->send({5, 0, "", false}));
    EXPECT_FALSE(wrapper_->send({13, 0, "", false}));
    EXPECT_FALSE(wrapper_->send({48, 0, "", false}));
    for (const int32_t refused : {8, 15, 22, 23, 40, 41, 44, 45}) {
        EXPECT_FALSE(wrapper_->send({refused, 0, "", false})) << refused;
    }
    for (const int32_t edge : {9, 47}) {
        EXPECT_TRUE(wrapper_->send({edge, 0, "", false})) << edge;
        EXPECT_TRUE(client.notification(edge).has_value()) << edge;
    }
    EXPECT_FALSE(wrapper_->send({9, 0, "[1]", false}));
    EXPECT_TRUE(wrapper_->send({10, 0, "", false}));
    const std::optional<nlohmann::json> ten = client.notification(10);
    ASSERT_TRUE(ten.has_value());
    EXPECT_EQ(ten->dump(), R"({"cmd":10})");
}

// Numbers outside 1 to 52, and 3, 36 to 41, 50 and 51 inside, are no
// commands of the wrapper: each is logged as unknown, the others are not.
TEST_F(IpcSvrWrapperTest, NumbersWithoutACommandAreLoggedAsUnknown) {
    TestClient client(discovery_);
    ASSERT_TRUE(client.connect());
    ASSERT_TRUE(waitOnMainLoop([this] { return wrapper_->hasClient(); }));
    const std::pair<int, bool> cases[] = {{-1, true},  {0, true},   {1, false},  {2, false}, {3, true},   {4, false},
                                          {29, false}, {35, false}, {36, true},  {41, true}, {42, false}, {46, false},
                                          {49, false}, {50, true},  {51, true},  {52, false}, {53, true}};
    orvo_test::StderrCapture capture;
    for (const auto& [cmd, unknown] : cases) {
        EXPECT_TRUE(client.api.sendToServer(nlohmann::json{{"cmd", cmd}}.dump()));
    }
    // Commands are handled in order: once this one is answered, so were they.
    EXPECT_TRUE(client.api.sendToServer(R"({"cmd":26})"));
    ASSERT_TRUE(client.notification(23).has_value());
    const std::string log = capture.finish();
    for (const auto& [cmd, unknown] : cases) {
        EXPECT_EQ(log.find("unknown cmd: " + std::to_string(cmd) + " ") != std::string::npos, unknown) << cmd;
    }
}

// A command no business module took says which request was dropped; one
// with a handler of its own, or none at all, says nothing of the kind.
TEST_F(IpcSvrWrapperTest, CommandsWithoutAHandlerSayWhichRequestIsIgnored) {
    TestClient client(discovery_);
    ASSERT_TRUE(client.connect());
    ASSERT_TRUE(waitOnMainLoop([this] { return wrapper_->hasClient(); }));
    const std::pair<int, const char*> cases[] = {
        {10, "disable privacy mode request ignored"},
        {14, "save file recv path ignored"},
        {17, "send to remote text ignored"},
        {18, "launch upgrade request ignored"},
        {19, "acquire update decompressed ignored"},
        {21, "remote assist code refresh ignored"},
        {22, "remote assist file transfer state ignored"},
        {23, "wol setting check ignored"},
        {24, "wol setting enable ignored"},
        {27, "network card check ignored"},
        {29, "input method info ignored"},
        {30, "plugin install state ignored"},
        {32, "remote assist allow result ignored"},
        {33, "display capture setting ignored"},
        {34, "display flip screen ignored"},
        {35, "drag drop paste ignored"},
        {46, "display bitrate limit ignored"},
        {52, "file_receive_path_query result=ignored reason=business_handler_unavailable"},
    };
    orvo_test::StderrCapture capture;
    for (const auto& [cmd, warning] : cases) {
        EXPECT_TRUE(client.api.sendToServer(nlohmann::json{{"cmd", cmd}, {"data", "x"}}.dump()));
    }
    for (const int cmd : {16, 25, 28, 45}) EXPECT_TRUE(client.api.sendToServer(nlohmann::json{{"cmd", cmd}}.dump()));
    EXPECT_TRUE(client.api.sendToServer(R"({"cmd":26})"));
    ASSERT_TRUE(client.notification(23).has_value());
    const std::vector<std::string> lines = capture.lines();
    std::size_t ignored = 0;
    for (const std::string& line : lines) ignored += line.find("ignored") != std::string::npos;
    EXPECT_EQ(ignored, std::size(cases));
    const std::string log = capture.finish();
    for (const auto& [cmd, warning] : cases) EXPECT_NE(log.find(warning), std::string::npos) << cmd;
}

// A command's own required field, missing, null or of another type, drops
// the command with the invalid-payload line; present, it is taken.
TEST_F(IpcSvrWrapperTest, OwnCommandsNeedTheirField) {
    TestClient client(discovery_);
    ASSERT_TRUE(client.connect());
    ASSERT_TRUE(waitOnMainLoop([this] { return wrapper_->hasClient(); }));
    const std::pair<const char*, bool> cases[] = {
        {R"("cmd":15)", false},           {R"("cmd":15,"status":null)", false}, {R"("cmd":15,"status":"on")", false},
        {R"("cmd":15,"status":true)", true}, {R"("cmd":17)", false},           {R"("cmd":17,"data":[])", false},
        {R"("cmd":17,"data":"text")", true}, {R"("cmd":20)", false},           {R"("cmd":20,"data":{})", false},
    };
    // Each row padded to a size of its own, by which its refusal is told apart.
    std::vector<std::string> commands;
    for (const auto& [members, taken] : cases) commands.push_back("{" + std::string(commands.size() * 40, ' ') + members + "}");
    orvo_test::StderrCapture capture;
    for (const std::string& command : commands) EXPECT_TRUE(client.api.sendToServer(command));
    EXPECT_TRUE(client.api.sendToServer(R"({"cmd":26})"));
    ASSERT_TRUE(client.notification(23).has_value());
    const std::string log = capture.finish();
    for (std::size_t i = 0; i < commands.size(); ++i) {
        const std::string refusal = "reason=invalid_payload payload_size=" + std::to_string(commands[i].size()) + " ";
        EXPECT_EQ(log.find(refusal) == std::string::npos, cases[i].second) << cases[i].first;
    }
}

// The proxy setting is saved and answered under the caller's sequence
// number; a save that fails says why. A mistyped member drops the command.
// A port outside 1..65535 is saved as none.
TEST_F(IpcSvrWrapperTest, ProxySettingIsAnsweredUnderItsSequenceNumber) {
    TestClient client(discovery_);
    ASSERT_TRUE(client.connect());
    ASSERT_TRUE(waitOnMainLoop([this] { return wrapper_->hasClient(); }));
    for (const char* command : {R"({"cmd":48,"seq_no":"x"})", R"({"cmd":48,"seq_no":3,"port":"p"})",
                                R"({"cmd":48,"seq_no":4,"host":[]})", R"({"cmd":48,"seq_no":6,"setting_type":{}})",
                                R"({"cmd":48,"seq_no":5,"setting_type":1,"type":2,"host":"h","port":8080})",
                                R"({"cmd":48})"}) {
        EXPECT_TRUE(client.api.sendToServer(command));
    }
    EXPECT_TRUE(client.api.sendToServer(R"({"cmd":26})"));
    ASSERT_TRUE(client.notification(23).has_value());
    EXPECT_EQ(client.notificationsNow(44),
              (std::vector<std::string>{R"({"cmd":44,"error_msg":"","seq_no":5,"success":true})",
                                        R"({"cmd":44,"error_msg":"","seq_no":0,"success":true})"}));

    // Each row saves its own host name, so a row that saved nothing shows.
    const std::pair<int, int> ports[] = {{0, 0}, {1, 1}, {65535, 65535}, {65536, 0}, {-1, 0}};
    int seqNo = 100;
    for (const auto& [port, saved] : ports) {
        const std::string host = "h" + std::to_string(++seqNo);
        EXPECT_TRUE(client.api.sendToServer(R"({"cmd":48,"setting_type":2,"host":")" + host + R"(","seq_no":)" +
                                            std::to_string(seqNo) + R"(,"port":)" + std::to_string(port) + "}"));
        const auto answer = client.notificationWhere(
            44, [seqNo](const nlohmann::json& object) { return object.value("seq_no", 0) == seqNo; });
        ASSERT_TRUE(answer.has_value()) << port;
        EXPECT_EQ((*answer)["success"], true) << port;
        const shared::business_api::ProxyConfig read =
            shared::business_api::NetworkProxyManager::instance().getConfig(true);
        EXPECT_EQ(read.host, host) << port;
        EXPECT_EQ(read.port, saved) << port;
    }

    // A directory where the file goes: nothing is saved, and the answer says so.
    std::filesystem::remove(machine_ / "proxy_config.ini");
    std::filesystem::create_directory(machine_ / "proxy_config.ini");
    EXPECT_TRUE(client.api.sendToServer(R"({"cmd":48,"seq_no":9,"setting_type":2,"host":"h","port":80})"));
    const auto refused =
        client.notificationWhere(44, [](const nlohmann::json& object) { return object.value("seq_no", 0) == 9; });
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->dump(),
              R"({"cmd":44,"error_msg":"failed to save machine proxy config","seq_no":9,"success":false})");
}

// The lite-punch switch is read from its "enabled" field only; without a
// readable one the command does nothing.
TEST_F(IpcSvrWrapperTest, LitePunchFollowsItsEnabledField) {
    TestClient client(discovery_);
    ASSERT_TRUE(client.connect());
    ASSERT_TRUE(waitOnMainLoop([this] { return wrapper_->hasClient(); }));
    orvo_test::StderrCapture capture;
    for (const char* command :
         {R"({"cmd":47,"enabled":true})", R"({"cmd":47,"ready":true})", R"({"cmd":47})", R"({"cmd":47,"enabled":null})",
          R"({"cmd":47,"enabled":[true]})", R"({"cmd":47,"enabled":"false"})"}) {
        EXPECT_TRUE(client.api.sendToServer(command));
    }
    EXPECT_TRUE(client.api.sendToServer(R"({"cmd":26})"));
    ASSERT_TRUE(client.notification(23).has_value());
    const std::string log = capture.finish();
    const auto times = [&log](const std::string& line) {
        int count = 0;
        for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++count;
        return count;
    };
    EXPECT_EQ(times("enable_lite_punch: true"), 1);
    EXPECT_EQ(times("enable_lite_punch: false"), 1);
}

// Notifications 16, 18, 21, 26 and 27 are re-written member by member: the
// client receives the members it reads, under the names it reads them by.
TEST_F(IpcSvrWrapperTest, RetypedNotificationsCarryTheClientsMemberNames) {
    TestClient client(discovery_);
    ASSERT_TRUE(client.connect());
    ASSERT_TRUE(waitOnMainLoop([this] { return wrapper_->hasClient(); }));

    struct Case {
        int32_t cmd;
        std::string payload;
        std::string expected;
        int32_t handle = 0;
    };
    const std::vector<Case> cases = {
        {16, R"({"is_send":"true","success":0,"path":"/tmp/a","file_name":"b","extra":1})",
         R"({"cmd":16,"file_name":"b","is_send":true,"path":"/tmp/a","success":false})"},
        {18, R"({"is_open":1})", R"({"cmd":18,"is_open":true})"},
        {21,
         R"({"req_id":"r1","wol_supported":true,"cable_connected":false,"allow_s5_wake_on_lan":true,)"
         R"("allow_wake_on_magic_packet":false,"allow_wake_up_this_device":true,"router_sn":"sn",)"
         R"("router_support_plugin":true})",
         R"({"allow_S5_wake_on_lan":true,"allow_wake_on_magic_packet":false,"allow_wake_up_this_device":true,)"
         R"("board_manufacturer":"","cable_connected":false,"cmd":21,"req_id":"r1","router_model":"",)"
         R"("router_name":"","router_sn":"sn","router_support_wol":false,"router_type":"","wol_supported":true})"},
        // Each member from its own key: three rows in which no two members agree.
        {21,
         R"({"req_id":"r2","wol_supported":true,"cable_connected":true,"allow_s5_wake_on_lan":false,)"
         R"("allow_wake_on_magic_packet":false,"allow_wake_up_this_device":false,"board_manufacturer":"b",)"
         R"("router_support_wol":true,"router_model":"m","router_name":"n","router_type":"t","router_sn":"s"})",
         R"({"allow_S5_wake_on_lan":false,"allow_wake_on_magic_packet":false,"allow_wake_up_this_device":false,)"
         R"("board_manufacturer":"b","cable_connected":true,"cmd":21,"req_id":"r2","router_model":"m",)"
         R"("router_name":"n","router_sn":"s","router_support_wol":true,"router_type":"t","wol_supported":true})"},
        {21,
         R"({"req_id":"r3","wol_supported":false,"cable_connected":true,"allow_s5_wake_on_lan":false,)"
         R"("allow_wake_on_magic_packet":true,"allow_wake_up_this_device":true,"router_support_wol":null})",
         R"({"allow_S5_wake_on_lan":false,"allow_wake_on_magic_packet":true,"allow_wake_up_this_device":true,)"
         R"("board_manufacturer":"","cable_connected":true,"cmd":21,"req_id":"r3","router_model":"",)"
         R"("router_name":"","router_sn":"","router_support_wol":false,"router_type":"","wol_supported":false})"},
        {26,
         R"({"plugin_id":"p","download_url":"u","md5":"m","download_dir":"d","file_size":18446744073709551615,)"
         R"("update_type":"2"})",
         R"({"cmd":26,"download_dir":"d","download_url":"u","file_size":18446744073709551615,"md5":"m",)"
         R"("plugin_id":"p","update_type":2})"},
        {26,
         R"({"plugin_id":"p","download_url":"u","md5":"m","download_dir":"d","file_size":"42","update_type":0})",
         R"({"cmd":26,"download_dir":"d","download_url":"u","file_size":42,"md5":"m","plugin_id":"p","update_type":0})"},
        {27, R"({"plugin_id":"p","local_path":"l","state":3,"update_type":1})",
         R"({"cmd":27,"local_path":"l","plugin_id":"p","state":3,"update_type":1})"},
        // A number given as true or false counts as 1 or 0; a text given as a number is its digits.
        {27, R"({"plugin_id":7,"local_path":"l","state":true,"update_type":false})",
         R"({"cmd":27,"local_path":"l","plugin_id":"7","state":1,"update_type":0})"},
        // Wrapped as they are, or with their connection's handle.
        {11, R"({"a":1})", R"({"cmd":11,"data":"{\"a\":1}"})"},
        {17, R"({"a":1})", R"({"cmd":17})"},
        {19, "d19", R"({"cmd":19,"data":"d19","handle":4})", 4},
        {20, "d20", R"({"cmd":20,"data":"d20","handle":-2})", -2},
        {12, R"({"a":[1]})", R"({"a":[1],"cmd":12})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload);
        client.clear();
        EXPECT_TRUE(wrapper_->send({c.cmd, c.handle, c.payload, false}));
        const std::optional<nlohmann::json> received = client.notification(c.cmd);
        ASSERT_TRUE(received.has_value());
        EXPECT_EQ(received->dump(), c.expected);
    }

    // A payload that is no object, or lacks a required member, sends nothing.
    EXPECT_FALSE(wrapper_->send({18, 0, "[true]", false}));
    EXPECT_FALSE(wrapper_->send({16, 0, R"({"is_send":true,"success":true,"path":"p"})", false}));
    EXPECT_FALSE(wrapper_->send({21, 0, R"({"req_id":"r","allow_S5_wake_on_lan":true})", false}));
    EXPECT_FALSE(wrapper_->send({26, 0,
                                 R"({"plugin_id":"p","download_url":"u","md5":"m","download_dir":"d",)"
                                 R"("file_size":-1,"update_type":1})",
                                 false}));
    EXPECT_FALSE(
        wrapper_->send({27, 0, R"({"plugin_id":"p","local_path":"l","state":4294967296,"update_type":1})", false}));
}

// Each notice to the client goes under its own number with each member
// taken from its own argument.
TEST_F(IpcSvrWrapperTest, TypedNoticesCarryEachArgumentUnderItsOwnName) {
    {
        orvo_test::StderrCapture capture;
        EXPECT_FALSE(wrapper_->send({10, 0, "", false})) << "no client yet: nothing is sent";
        wrapper_->respondLogout();
        wrapper_->notifyLaunchApp("/bin/app", "-x", "/work");
        const std::string text = capture.finish();
        EXPECT_NE(text.find("operation=logout result=skipped reason=client_disconnected"), std::string::npos);
        EXPECT_EQ(levelOfLine(text, "launch_app_notify result=skipped reason=client_unavailable executable=/bin/app "
                                    "args=-x working_dir=/work"),
                  'W');
    }
    TestClient client(discovery_);
    ASSERT_TRUE(client.connect());
    ASSERT_TRUE(waitOnMainLoop([this] { return wrapper_->hasClient(); }));
    shared::misc::user_login::UserLoginInfo login;
    login.loginType = 3;
    login.loginResultCategory = 2;
    login.isLoginSuccess = true;
    login.token = "tok";
    login.userId = "uid";
    login.guestToken = "gtok";
    login.guestId = "gid";
    login.nickName = "nick";
    login.clientId = "cid";
    login.deviceId = "did";
    login.errorMsg = "msg";
    login.errorCode = 17;
    wrapper_->notifyDeviceInitialized(true, "c2", "d2");
    wrapper_->respondLogin(login);
    wrapper_->respondLogout();
    wrapper_->notifyRelogin();
    wrapper_->notifySignalServerState(false, 9);
    wrapper_->notifyControlledConnected();
    wrapper_->notifyControlledDisconnected();
    {
        orvo_test::StderrCapture capture;
        wrapper_->notifyLaunchApp("/bin/app", "-x", "/work");
        EXPECT_EQ(levelOfLine(capture.finish(), "launch_app_notify result=dispatched executable=/bin/app args=-x "
                                                "working_dir=/work"),
                  'I');
    }
    wrapper_->notifyRoomCreated();
    wrapper_->notifyAppList("apps");
    wrapper_->respondControlledState(true);
    wrapper_->notifyProxyConfigSetResult(12, true, "");
    const std::pair<int, std::string> expected[] = {
        {2, R"({"clientId":"c2","cmd":2,"deviceId":"d2","isDeviceInited":true})"},
        {3, R"({"clientId":"cid","cmd":3,"deviceId":"did","errorCode":17,"errorMsg":"msg","guestId":"gid",)"
            R"("guestToken":"gtok","isDeviceInited":false,"isLoginSuccess":true,"loginResultCategory":2,)"
            R"("loginType":3,"nickName":"nick","token":"tok","userId":"uid"})"},
        {4, R"({"cmd":4})"},
        {5, R"({"cmd":5})"},
        {6, R"({"cmd":6,"errorCode":9,"state":false})"},
        {7, R"({"cmd":7})"},
        {8, R"({"cmd":8})"},
        {13, R"({"arg":"-x","cmd":13,"cmdline":"/bin/app","current_work_dir":"/work"})"},
        {15, R"({"cmd":15})"},
        {22, R"({"app_list":"apps","cmd":22})"},
        {23, R"({"cmd":23,"is_controlled":true})"},
        {44, R"({"cmd":44,"error_msg":"","seq_no":12,"success":true})"},
    };
    ASSERT_TRUE(client.notification(44).has_value());
    for (const auto& [cmd, text] : expected) {
        std::vector<std::string> received = client.notificationsNow(cmd);
        ASSERT_EQ(received.size(), 1u) << cmd;
        nlohmann::json object = nlohmann::json::parse(received[0]);
        if (cmd == 3) {
            EXPECT_TRUE(object["serverVersion"].is_string());
            object.erase("serverVersion");
        }
        EXPECT_EQ(object.dump(), text);
    }
}

TEST_F(IpcSvrWrapperTest, ALaterClientReplacesTheFirstAndAStaleCloseChangesNothing) {
    auto first = std::make_unique<TestClient>(discovery_);
    ASSERT_TRUE(first->connect());
    ASSERT_TRUE(waitOnMainLoop([this] { return wrapper_->hasClient(); }));
    TestClient second(discovery_);
    ASSERT_TRUE(second.connect());
    // Wait until the second connection is the current one: notifications reach it.
    ASSERT_TRUE(waitOnMainLoop([&] { return wrapper_->send({10, 0, "", false}) && !second.received.empty(); }));
    first.reset();
    std::this_thread::sleep_for(300ms);  // let the first close reach the main loop
    EXPECT_TRUE(runtime_.call([this] { return wrapper_->hasClient(); }));
    EXPECT_EQ(module_->disconnects, 0);
}


// The controlled-state answer says "controlled" in the Controlled phase only,
// not in the room-created phase just below it.
TEST_F(IpcSvrWrapperTest, ControlledStateAnswerFollowsThePhase) {
    TestClient client(discovery_);
    ASSERT_TRUE(client.connect());
    ASSERT_TRUE(waitOnMainLoop([this] { return wrapper_->hasClient(); }));
    const std::pair<std::function<void()>, bool> steps[] = {
        {[this] { state_.applyRoomState(2); }, false},
        {[this] { state_.setControlled(true); }, true},
        {[this] { state_.setControlled(false); }, false},
    };
    for (const auto& [change, controlled] : steps) {
        runtime_.call([&change] {
            change();
            return 0;
        });
        client.clear();
        EXPECT_TRUE(client.api.sendToServer(R"({"cmd":26})"));
        const std::optional<nlohmann::json> answer = client.notification(23);
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ((*answer)["is_controlled"], controlled);
    }
}

class RoomSession : public foundation::ControlledSessionMessageHandler {
public:
    bool handleIpcSessionMessage(int32_t, std::size_t, const char*) override { return false; }
    void onIpcClientClosed() override {}
    bool handleRecreateRoomRequest() override { return false; }
    bool isRoomCreated() override { return roomCreated; }
    void onDeviceUnbind(const std::string&) override {}
    std::atomic<bool> roomCreated{false};
};

// The GUI asking after the room hears "room created" (15) only once the
// session's room is created; the controlled-state answer sent after it marks
// that the question was handled.
TEST_F(IpcSvrWrapperTest, RoomQueryIsAnsweredOnlyOnceTheRoomIsCreated) {
    RoomSession session;
    runtime_.call([&] {
        wrapper_->setSessionHandler(&session);
        return 0;
    });
    TestClient client(discovery_);
    ASSERT_TRUE(client.connect());
    ASSERT_TRUE(waitOnMainLoop([this] { return wrapper_->hasClient(); }));
    for (const bool created : {false, true}) {
        SCOPED_TRACE(created);
        session.roomCreated = created;
        client.clear();
        EXPECT_TRUE(client.api.sendToServer(R"({"cmd":11})"));
        EXPECT_TRUE(client.api.sendToServer(R"({"cmd":26})"));
        ASSERT_TRUE(client.notification(23).has_value());
        EXPECT_EQ(client.notificationsNow(15).size(), created ? 1u : 0u);
    }
    runtime_.call([this] {
        wrapper_->clearSessionHandler();
        return 0;
    });
}

// When the current client goes, its readiness and GUI session go with it
// and the modules hear of it; the next client starts not ready.
TEST_F(IpcSvrWrapperTest, ClosingTheCurrentClientForgetsItsReadinessAndSession) {
    auto first = std::make_unique<TestClient>(discovery_);
    ASSERT_TRUE(first->connect());
    ASSERT_TRUE(waitOnMainLoop([this] { return wrapper_->hasClient(); }));
    EXPECT_TRUE(first->api.sendToServer(R"({"cmd":49,"ready":true})"));
    EXPECT_TRUE(first->api.sendToServer(R"({"cmd":31,"ok":true,"session_id":5})"));
    ASSERT_TRUE(waitOnMainLoop([this] {
        uint32_t id = 0;
        return wrapper_->isClientUiReady() && wrapper_->guiSessionId(id) && id == 5;
    }));
    first.reset();
    ASSERT_TRUE(waitOnMainLoop([this] { return !wrapper_->hasClient(); }));
    EXPECT_TRUE(runtime_.call([this] {
        uint32_t id = 0;
        return !wrapper_->isClientUiReady() && !wrapper_->guiSessionId(id) && module_->disconnects == 1;
    }));
    EXPECT_EQ(module_->readyEvents, (std::vector<bool>{true, false}));

    // A new client while the old one is still ready: readiness drops first.
    TestClient second(discovery_);
    ASSERT_TRUE(second.connect());
    ASSERT_TRUE(waitOnMainLoop([this] { return wrapper_->hasClient(); }));
    EXPECT_TRUE(second.api.sendToServer(R"({"cmd":49,"ready":1})"));
    ASSERT_TRUE(waitOnMainLoop([this] { return wrapper_->isClientUiReady(); }));
    TestClient third(discovery_);
    ASSERT_TRUE(third.connect());
    ASSERT_TRUE(waitOnMainLoop([this] { return !wrapper_->isClientUiReady(); }));
    EXPECT_EQ(module_->readyEvents, (std::vector<bool>{true, false, true, false}));
}

// Takes one command number and notes the "n" of each, in arrival order.
class CommandLog : public foundation::IBusinessModule {
public:
    void initialize(foundation::BusinessContext&) override {}
    void deinitialize() override {}
    std::span<const int32_t> ipcMessageTypes() const override { return kTypes; }
    bool onIpcMessage(const foundation::IpcMessage& message) override {
        seen.push_back(nlohmann::json::parse(message.payload).at("n").get<int>());
        return true;
    }
    static constexpr int32_t kTypes[] = {16};
    std::vector<int> seen;
};

// Received commands wait for the main loop. While it is busy, a client that
// sends faster than it is served is held back at the IPC reader once the
// waiting commands reach their bound, instead of growing the server without
// limit; when the loop runs again every command is handled, in order.
TEST_F(IpcSvrWrapperTest, ABusyMainLoopHoldsBackAClientThatSendsFasterThanItIsServed) {
    auto log = std::make_unique<CommandLog>();
    CommandLog* commands = log.get();
    modules_.add(std::move(log));
    const std::size_t payloadBytes = shared::ipc::kIpcMaxPayloadSize;
    auto command = [payloadBytes](int n) {
        std::string text = nlohmann::json{{"cmd", 16}, {"n", n}, {"pad", ""}}.dump();
        text.insert(text.size() - 2, payloadBytes - text.size(), 'x');
        return text;
    };
    const std::size_t taken = IpcSvrWrapper::kMaxWaitingCommandBytes / payloadBytes;
    const int total = static_cast<int>(2 * taken);

    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    runtime_.runtime().mainLoop()->postTask([released] { released.wait(); });
    std::atomic<int> handedOver{0};
    std::thread reader([&] {
        for (int n = 0; n < total; ++n) {
            wrapper_->onRecvData("linux-1", command(n));
            ++handedOver;
        }
    });
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (handedOver.load() < static_cast<int>(taken) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(handedOver.load(), static_cast<int>(taken));
    std::this_thread::sleep_for(200ms);  // the reader stays held while the loop is busy
    EXPECT_EQ(handedOver.load(), static_cast<int>(taken)) << "commands past the bound were taken in";
    release.set_value();
    reader.join();
    ASSERT_TRUE(waitOnMainLoop([&] { return commands->seen.size() == static_cast<std::size_t>(total); }));
    std::vector<int> expected(static_cast<std::size_t>(total));
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(runtime_.call([&] { return commands->seen; }), expected);
}

// A reader held back while the main loop is busy is let go by the server's
// stop, which joins the IPC library's readers on the main loop itself and
// so cannot wait for the loop to take their commands.
TEST_F(IpcSvrWrapperTest, StoppingTheServerLetsAHeldReaderGo) {
    const std::string command = nlohmann::json{{"cmd", 16}, {"pad", std::string(400000, 'x')}}.dump();
    const int total = static_cast<int>(IpcSvrWrapper::kMaxWaitingCommandBytes / command.size()) + 2;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    runtime_.runtime().mainLoop()->postTask([released] { released.wait(); });
    std::atomic<int> handedOver{0};
    std::thread reader([&] {
        for (int n = 0; n < total; ++n) {
            wrapper_->onRecvData("linux-1", command);
            ++handedOver;
        }
    });
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (handedOver.load() < total - 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(handedOver.load(), total - 2) << "the reader is held at the bound";
    wrapper_->stopServer();
    std::future<void> joined = std::async(std::launch::async, [&] { reader.join(); });
    EXPECT_EQ(joined.wait_for(10s), std::future_status::ready) << "the reader still waits for the busy main loop";
    EXPECT_EQ(handedOver.load(), total);
    release.set_value();
    joined.wait();
}

}  // namespace
}  // namespace host
