#include "server_core/foundation/messaging/ipc_svr_wrapper.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "server_core/foundation/connection/runtime_test_thread.h"
#include "server_core/foundation/messaging/ipc_test_client.h"
#include "server_core/foundation/session/controlled_state.h"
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

class IpcSvrWrapperTest : public ::testing::Test {
protected:
    IpcSvrWrapperTest() {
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
    const std::pair<int, bool> cases[] = {{-1, true}, {0, true},  {3, true},   {29, false}, {35, false}, {36, true},
                                          {41, true}, {46, false}, {50, true}, {51, true},  {52, false}, {53, true}};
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
        {26,
         R"({"plugin_id":"p","download_url":"u","md5":"m","download_dir":"d","file_size":18446744073709551615,)"
         R"("update_type":"2"})",
         R"({"cmd":26,"download_dir":"d","download_url":"u","file_size":18446744073709551615,"md5":"m",)"
         R"("plugin_id":"p","update_type":2})"},
        {27, R"({"plugin_id":"p","local_path":"l","state":3,"update_type":1})",
         R"({"cmd":27,"local_path":"l","plugin_id":"p","state":3,"update_type":1})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cmd);
        EXPECT_TRUE(wrapper_->send({c.cmd, 0, c.payload, false}));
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

}  // namespace
}  // namespace host
