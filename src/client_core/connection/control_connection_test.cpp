// The controller side of a connection against real parts: the engine
// stand-in and its relay, the business backend stand-in, and a controlled
// test peer that answers (or ignores) echo requests. The headless controller
// program runs the whole road from the room token to one statistics report.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "client_core/connection/control_connection_model.h"
#include "client_core/connection/controller_wrapper.h"
#include "shared/business/business_api/backend_settings.h"
#include "shared/business/business_api/business_api.h"
#include "client_core/main/client_core.h"
#include "shared/protocols/qz_pb/main.pb.h"
#include "shared/reporting/reporting_test_hooks.h"
#include "utils/string/digest.h"
#include "client_core/main/test_gui_thread.h"
#include "peer_process.h"
#include "tests/support/business_backend.h"
#include "tests/support/child_process.h"
#include "tests/support/private_home.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"
#include "tests/support/xvfb_display.h"
#include "utils/log/log_test_util.h"

namespace {

using namespace std::chrono_literals;

std::string besideMe(const char* name) {
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / name).string();
}

std::string linesWith(const std::string& text, const std::string& word) {
    std::string found;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        if (line.find(word) != std::string::npos) found += line + "\n";
        start = end + 1;
    }
    return found;
}

class ConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!backend_.ok()) GTEST_SKIP() << backend_.error();
        std::ofstream settings(settingsFile());
        settings << "[Backend]\n"
                 << "production_base_url=" << backend_.namedBaseUrl() << "\n"
                 << "cdn_base_url=" << backend_.namedBaseUrl() << "\n"
                 << "production_connect_ip=127.0.0.1\ntest_connect_ip=127.0.0.1\n"
                 << "primary_connect_ip=127.0.0.1\ncdn_connect_ip=127.0.0.1\n"
                 << "event_report_base_url=" << backend_.directBaseUrl() << "\n"
                 << "lan_report_base_url=" << backend_.directBaseUrl() << "\n"
                 << "signing_key=" << backend_.options().signingKey << "\n"
                 << "plugin_signing_key=" << backend_.options().pluginKey << "\n"
                 << "ca_bundle=" << backend_.certificate().native() << "\n"
                 << "reply_public_key_file=" << (dir_ / "reply_pub.pem").native() << "\n";
        std::ofstream(dir_ / "reply_pub.pem") << backend_.replyPublicKeyPem();
    }

    std::filesystem::path settingsFile() const { return dir_ / "backend.ini"; }

    // The business API on the backend stand-in and a client core whose
    // engine binding is initialised; null when either fails.
    std::unique_ptr<client_core::ClientCore> startClientCore(client_core::testing::TestGuiThread& gui) {
        if (!shared::business_api::applyBackendSettingsFile(settingsFile())) return nullptr;
        shared::business_api::init(false, "system-id", 0, "4.50.0.0", "", dir_ / "cache");
        auto core = gui.run([&] { return std::make_unique<client_core::ClientCore>(&gui); });
        if (core->streamerController()->init(L"", L"test") != 0) return nullptr;
        return core;
    }

    // extraRoutes: more members of the routes object, each with a leading comma.
    void routeRoom(const std::string& deviceId, int status, int code, const std::string& token,
                   const std::string& extraRoutes = "") {
        const std::string data = "{\"token\":\"" + token + "\",\"signaling_list\":[\"" + relay_.address() +
                                 "\"],\"ws_connect_timeout_ms\":3000,\"streamer_retry_delta_ms\":100}";
        backend_.setRoutes("{\"/api/v1/room/join/by_device/" + deviceId + "\":{\"status\":" + std::to_string(status) +
                           ",\"code\":" + std::to_string(code) + ",\"msg\":\"m\",\"data\":" + data + "}" +
                           extraRoutes + "}");
    }

    std::vector<std::string> requestsTo(const std::string& path) const {
        std::vector<std::string> found;
        for (const auto& line : backend_.requestLog()) {
            if (line.find(path) != std::string::npos) found.push_back(line);
        }
        return found;
    }

    int tokenRequests(const std::string& deviceId) const {
        int count = 0;
        for (const auto& line : backend_.requestLog()) {
            if (line.find("/api/v1/room/join/by_device/" + deviceId) != std::string::npos) ++count;
        }
        return count;
    }

    // The room part of a join reply for the given token.
    std::string joinedRoom(const std::string& token) const {
        return "{\"token\":\"" + token + "\",\"signaling_list\":[\"" + relay_.address() +
               "\"],\"ws_connect_timeout_ms\":3000,\"streamer_retry_delta_ms\":100,"
               "\"publisher_device_id\":\"pub-1\",\"device_binding\":\"user_device\"}";
    }

    orvo_test::ProcessResult runAssist(const std::string& assistId, const std::string& engineScript = "") {
        orvo_test::ProcessOptions options;
        options.timeout = 60s;
        if (!engineScript.empty()) {
            const auto script = dir_ / ("engine-" + assistId + ".txt");
            std::ofstream(script) << engineScript;
            options.environment["ZODIZAZUVOV_TEST_SCRIPT"] = script.native();
        }
        return orvo_test::runProcess({besideMe("orvo_headless_controller"), "--backend-settings",
                                      settingsFile().native(), "--assist-id", assistId, "--assist-code", "c0de",
                                      "--cache-dir", (dir_ / "cache").native()},
                                     options);
    }

    orvo_test::ProcessResult runController(const std::string& deviceId, const std::string& engineScript = "",
                                           bool prepareOnly = false) {
        orvo_test::ProcessOptions options;
        options.timeout = 60s;
        if (!engineScript.empty()) {
            const auto script = dir_ / ("engine-" + deviceId + ".txt");
            std::ofstream(script) << engineScript;
            options.environment["ZODIZAZUVOV_TEST_SCRIPT"] = script.native();
        }
        std::vector<std::string> argv{besideMe("orvo_headless_controller"), "--backend-settings",
                                      settingsFile().native(), "--device-id", deviceId, "--cache-dir",
                                      (dir_ / "cache").native()};
        if (prepareOnly) argv.push_back("--prepare-only");
        return orvo_test::runProcess(argv, options);
    }

    // The sessions note the downloads folder of HOME and make the user data folder.
    orvo_test::PrivateHome home_;
    orvo_test::TempDir dir_;
    orvo_test::BusinessBackend backend_;
    zodizazuvov::testing::RelayChild relay_;
};

TEST_F(ConnectionTest, HeadlessControllerCompletesTheHandshakeAndReportsStatistics) {
    routeRoom("dev-1", 200, 0, "room-1");
    zodizazuvov::testing::ChildLines peer({besideMe("orvo_controlled_test_peer"), "room-1", relay_.address(), "answer"});
    ASSERT_TRUE(peer.expect("room ", 10s).has_value());
    const auto result = runController("dev-1");
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("peer_feature_flags capture_setting=6 simple_action=3 system_metrics=3 clipboard=3"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("statistics handle="), std::string::npos) << result.out;
    EXPECT_NE(result.err.find("pb_connect result=success"), std::string::npos);
    // The binding logs the engine's room, peer and channel events as it hands them on.
    for (const char* line :
         {"Client.Stream: signal_room_state result=changed state=2 ",
          "Client.Stream: peer_state result=changed state=5 unavailable_reason=",
          "Client.Stream: dual_negotiate result=received", "Client.Stream: data_channel result=opened"}) {
        EXPECT_NE(result.err.find(line), std::string::npos) << line;
    }
    EXPECT_TRUE(peer.expect("echo_request ", 1s).has_value());
    EXPECT_EQ(tokenRequests("dev-1"), 1);
}

// Thirty unanswered echoes end the attempt with a published failure.
TEST_F(ConnectionTest, SilentPeerEndsTheAttemptAfterTheThirtiethEcho) {
    routeRoom("dev-2", 200, 0, "room-2");
    zodizazuvov::testing::ChildLines peer({besideMe("orvo_controlled_test_peer"), "room-2", relay_.address(), "silent"});
    ASSERT_TRUE(peer.expect("room ", 10s).has_value());
    const auto result = runController("dev-2");
    EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
    EXPECT_NE(result.out.find("connection_failed reason=timeout attempts=30"), std::string::npos) << result.out;
    EXPECT_NE(result.err.find("pb_connect result=failed reason=timeout attempt=30"), std::string::npos);
    int echoes = 0;
    for (const auto& line : peer.lines()) echoes += line.rfind("echo_request ", 0) == 0 ? 1 : 0;
    EXPECT_EQ(echoes, 30);
}

TEST_F(ConnectionTest, FailingTokenRepliesAreRefetchedFiveTimesThenReported) {
    routeRoom("dev-3", 500, 0, "room-3");
    const auto begun = std::chrono::steady_clock::now();
    const auto result = runController("dev-3");
    EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
    EXPECT_NE(result.out.find("connection_failed reason=room_token code=500"), std::string::npos) << result.out;
    EXPECT_EQ(tokenRequests("dev-3"), 6) << "the first request and five refetches";
    EXPECT_GE(std::chrono::steady_clock::now() - begun, 15s) << "refetches wait 3 s each";
}

// A session that only prepares the room (the user has not asked to connect)
// reports a failing token reply at once and asks for no other.
TEST_F(ConnectionTest, APrepareOnlySessionDoesNotRefetchAFailingToken) {
    routeRoom("dev-p", 500, 0, "room-p");
    const auto result = runController("dev-p", "", true);
    EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
    EXPECT_NE(result.out.find("connection_failed reason=room_token code=500"), std::string::npos) << result.out;
    EXPECT_EQ(tokenRequests("dev-p"), 1);
}

// The codes no refetch can mend are reported at once; the sign-in-expired
// one among them reaches the session, which leaves the request state and
// reports it instead of waiting for ever.
TEST_F(ConnectionTest, TokenRepliesNoRefetchMendsAreReportedAtOnce) {
    for (const int code : {1120, 2002, 2006, 2007, 4042, -1}) {
        const std::string device = "dev-4-" + std::to_string(code);
        routeRoom(device, 200, code, "room-4");
        const auto result = runController(device);
        EXPECT_EQ(result.exitCode, 1) << code << result.out << result.err;
        EXPECT_NE(result.out.find("connection_failed reason=room_token code=" + std::to_string(code)), std::string::npos)
            << result.out;
        EXPECT_EQ(tokenRequests(device), 1) << code;
    }
}

// A session window's road through the relay: the peer's screen list reaches
// the session model and the presenter, the presenter starts the render of
// the screen's track, and keys and mouse moves arrive at the controlled side
// as the exact input records, in Mac key codes for a Mac peer.
TEST_F(ConnectionTest, HeadlessSessionFollowsTheScreensRendersAndSendsInput) {
    struct Case {
        const char* device;
        const char* platform;
        const char* key;  // the record of the A key press
    };
    const Case cases[] = {
        {"dev-6", "8", R"({"action":"kbd_press","key":65,"kseq":)"},
        {"dev-7", "4", R"({"action":"kbd_press","key":0})"},
    };
    for (const Case& c : cases) {
        const std::string room = std::string("room-") + c.device;
        routeRoom(c.device, 200, 0, room);
        zodizazuvov::testing::ChildLines peer({besideMe("orvo_controlled_test_peer"), room, relay_.address(), "answer"});
        ASSERT_TRUE(peer.expect("room ", 10s).has_value());
        orvo_test::ProcessOptions options;
        options.timeout = 60s;
        const auto result = orvo_test::runProcess(
            {besideMe("orvo_headless_session"), "--backend-settings", settingsFile().native(), "--device-id", c.device,
             "--cache-dir", (dir_ / "cache").native(), "--platform", c.platform, "--controlled-version", "10.0.0.0",
             "--key", "65", "--move", "250,150"},
            options);
        EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
        EXPECT_NE(result.out.find("screens count=1 first_label="), std::string::npos) << result.out;
        EXPECT_NE(result.out.find("render_started result=0"), std::string::npos) << result.out;
        EXPECT_NE(result.out.find("video_track result=received"), std::string::npos) << result.out;
        // Input and capture requests travel on different channels: wait for
        // the last record, then look for every line.
        EXPECT_TRUE(peer.expect(
                        R"(control_data {"abs_x":0.25,"abs_y":0.25,"action":"mouse_move_absolute","screen_id":0})", 10s)
                        .has_value());
        const auto lines = peer.lines();
        for (const std::string& prefix : {std::string("capture_started 0"), std::string("video_track_request 0"),
                                         std::string("control_data ") + c.key}) {
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                    [&](const std::string& line) { return line.rfind(prefix, 0) == 0; }))
                << c.platform << " " << prefix;
        }
    }
}

// Engine failures end an attempt with a published failure: a refused room
// login and a lost peer are retried five times, a room that fails is
// reported at once.
TEST_F(ConnectionTest, EngineFailuresEndTheAttemptWithAPublishedFailure) {
    struct Case {
        const char* deviceId;
        const char* script;
        bool withPeer;
        const char* printed;
        int tokenRequests;
        bool stateCode;  // the engine reports a state code the binding logs
    };
    const Case cases[] = {
        {"dev-20", "fail controller.LoginRoom 0\n", false, "connection_failed reason=room code=4", 6, false},
        {"dev-21", "on controller.LoginRoom raise kick_out\n", true, "connection_failed reason=room code=1", 1, false},
        {"dev-22", "on controller.StartSession raise peer_error\n", true, "connection_failed reason=room code=4", 6,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        const std::string room = std::string("room-") + c.deviceId;
        routeRoom(c.deviceId, 200, 0, room);
        std::unique_ptr<zodizazuvov::testing::ChildLines> peer;
        if (c.withPeer) {
            peer = std::make_unique<zodizazuvov::testing::ChildLines>(
                std::vector<std::string>{besideMe("orvo_controlled_test_peer"), room, relay_.address(), "answer"});
            ASSERT_TRUE(peer->expect("room ", 10s).has_value());
        }
        const auto result = runController(c.deviceId, c.script);
        EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
        EXPECT_NE(result.out.find(c.printed), std::string::npos) << result.out;
        EXPECT_EQ(tokenRequests(c.deviceId), c.tokenRequests);
        if (c.stateCode) {
            EXPECT_NE(result.err.find("Client.Stream: connection_state result=changed code="), std::string::npos)
                << "the binding logs the engine's state code";
        }
    }
}

// Remote assistance joins the shared device's room by ID and code, and a
// retry renews the token of the room it holds instead of asking for a room
// by device id. The renewed token is the one the next renewal sends.
TEST_F(ConnectionTest, RemoteAssistanceJoinsByCodeAndRenewsItsRoomOnRetries) {
    const std::string joinPath = "/api/v2/room/join/share/by_code";
    const std::string refetchPath = "/api/v1/room/join/refetch";
    zodizazuvov::testing::ChildLines first({besideMe("orvo_controlled_test_peer"), "room-ra1", relay_.address(), "answer"});
    zodizazuvov::testing::ChildLines renewed(
        {besideMe("orvo_controlled_test_peer"), "room-ra1b", relay_.address(), "answer"});
    ASSERT_TRUE(first.expect("room ", 10s).has_value());
    ASSERT_TRUE(renewed.expect("room ", 10s).has_value());
    backend_.setRoutes("{\"" + joinPath + "\":{\"data\":" + joinedRoom("room-ra1") + "},\"" + refetchPath +
                       "\":{\"data\":" + joinedRoom("room-ra1b") + "}}");

    auto result = runAssist("111222333");
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("statistics handle="), std::string::npos) << result.out;
    const auto joins = requestsTo(joinPath);
    ASSERT_EQ(joins.size(), 1u);
    EXPECT_NE(joins[0].find(R"(\"connect_id\":\"111222333\")"), std::string::npos) << joins[0];
    EXPECT_TRUE(requestsTo("/api/v1/room/join/by_device/").empty());
    EXPECT_TRUE(requestsTo(refetchPath).empty());

    // Every engine session fails: five renewals, then the attempt gives up.
    result = runAssist("444555666", "on controller.StartSession raise peer_error\n");
    EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
    EXPECT_NE(result.out.find("connection_failed reason=room code=4"), std::string::npos) << result.out;
    const auto renewals = requestsTo(refetchPath);
    ASSERT_EQ(renewals.size(), 5u);
    EXPECT_NE(renewals[0].find("room-ra1\\\""), std::string::npos) << renewals[0];
    EXPECT_NE(renewals[1].find("room-ra1b"), std::string::npos) << renewals[1];
    EXPECT_TRUE(requestsTo("/api/v1/room/join/by_device/").empty());
}

// A renewal the backend refuses, and a retry without a room token, end the
// remote-assistance attempt with an error marked as remote assistance.
TEST_F(ConnectionTest, RemoteAssistanceRenewalFailuresAreReported) {
    struct Case {
        const char* assistId;
        const char* token;
        const char* script;
        const char* printed;
        size_t renewals;
    };
    const Case cases[] = {
        {"700000001", "room-ra3", "on controller.StartSession raise peer_error\n",
         "connection_failed reason=room_token code=2002 remote_assist=1", 1},
        {"700000002", "", "fail controller.LoginRoom 0\n", "connection_failed reason=room_token code=-1 remote_assist=1",
         0},
    };
    zodizazuvov::testing::ChildLines peer({besideMe("orvo_controlled_test_peer"), "room-ra3", relay_.address(), "answer"});
    ASSERT_TRUE(peer.expect("room ", 10s).has_value());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.assistId);
        const size_t before = requestsTo("/api/v1/room/join/refetch").size();
        backend_.setRoutes(std::string("{\"/api/v2/room/join/share/by_code\":{\"data\":") + joinedRoom(c.token) +
                           "},\"/api/v1/room/join/refetch\":{\"code\":2002,\"msg\":\"gone\"}}");
        const auto result = runAssist(c.assistId, c.script);
        EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
        EXPECT_NE(result.out.find(c.printed), std::string::npos) << result.out;
        EXPECT_EQ(requestsTo("/api/v1/room/join/refetch").size() - before, c.renewals);
    }
}

TEST(EngineSettingsTest, ProxyAndVolumeReachTheEngineOnlyInFormsItKnows) {
    struct ProxyCase {
        int settingType, type;
        const char* host;
        uint16_t port;
        const char* user;
        int engineType;
        bool withUser;
    } const proxies[] = {
        {0, 1, "p", 8080, "", 0, false},  // no proxy chosen
        {1, 0, "p", 8080, "", 1, false},   {1, 2, "p", 1080, "u", 2, true},  {1, 1, "q", 3128, "", 1, false},
        {1, 2, "p", 1080, "", 2, false},   {1, 3, "p", 8080, "u", 0, false},  // a kind the engine does not know
        {1, -1, "p", 8080, "u", 0, false}, {1, 1, "", 8080, "", 0, false},   {1, 1, "p", 0, "", 0, false},
    };
    for (const ProxyCase& c : proxies) {
        shared::business_api::ProxyConfig config;
        config.settingType = c.settingType;
        config.type = c.type;
        config.host = c.host;
        config.port = c.port;
        config.username = c.user;
        config.password = "secret";
        const EngineProxy proxy = engineProxyFromSettings(config);
        EXPECT_EQ(proxy.type, c.engineType) << c.type;
        EXPECT_EQ(!proxy.password.empty(), c.withUser) << "a password only with a user name";
        EXPECT_EQ(proxy.user, c.withUser ? c.user : "") << c.type;
        EXPECT_EQ(proxy.host, c.engineType ? c.host : "") << c.type;
        EXPECT_EQ(proxy.port, c.engineType ? c.port : 0) << c.type;
    }
    const std::pair<float, float> volumes[] = {{1.5f, 1.0f}, {-0.2f, 1.0f}, {0.0f, 0.0f}, {0.4f, 0.4f},
                                               {std::numeric_limits<float>::quiet_NaN(), 1.0f},
                                               {std::numeric_limits<float>::infinity(), 1.0f}};
    for (const auto& [stored, sent] : volumes) EXPECT_EQ(engineAudioVolume(stored), sent) << stored;
}

struct ControlEvents {
    std::vector<ConnectionSecureDesktopState> desktops;
    std::vector<ConnectionCustomCursor> cursors;
    std::vector<ConnectionData> plain;
    void onDesktop(const ConnectionSecureDesktopState& s) { desktops.push_back(s); }
    void onCursor(const ConnectionCustomCursor& c) { cursors.push_back(c); }
    void onPlain(const ConnectionData& d) { plain.push_back(d); }
};

// The secure desktop and the cursor shape get their own events; any other
// control message, and bytes that do not parse, travel on unchanged.
TEST(ControllerWrapperTest, ControlDataIsSortedBySystemState) {
    client_core::testing::TestGuiThread gui;
    auto core = gui.run([&] { return std::make_unique<client_core::ClientCore>(&gui); });
    ControllerWrapper& wrapper = *core->streamerController();
    ControlEvents events;
    using utils::makeSignalSlot;
    wrapper.secureDesktopSignal.connect(
        makeSignalSlot<const ConnectionSecureDesktopState>(&events, &ControlEvents::onDesktop));
    wrapper.customCursorSignal.connect(makeSignalSlot<const ConnectionCustomCursor>(&events, &ControlEvents::onCursor));
    wrapper.controlDataSignal.connect(makeSignalSlot<const ConnectionData>(&events, &ControlEvents::onPlain));

    qz_pb::Message desktop;
    auto* locked = desktop.mutable_system_state_change()->mutable_sd_state();
    locked->set_is_locked(true);
    locked->set_pos_x(11);
    locked->set_pos_y(22);
    qz_pb::Message secure;
    auto* shown = secure.mutable_system_state_change()->mutable_sd_state();
    shown->set_is_sas_shown(true);
    shown->set_is_support_auto_logon(true);
    shown->set_is_client_ui_ready(true);
    qz_pb::Message notReady;
    notReady.mutable_system_state_change()->mutable_sd_state()->set_is_client_ui_ready(false);
    qz_pb::Message cursor;
    auto* shape = cursor.mutable_system_state_change()->mutable_cursor_shape();
    shape->set_cursor_type(-2);
    shape->set_byte_value(std::string("\0\1", 2));
    shape->set_screen_id(3);
    shape->set_pos_x(7);
    shape->set_pos_y(8);
    shape->set_width(32);
    shape->set_height(16);
    shape->set_coordinate_x_scale(1.5);
    shape->set_coordinate_y_scale(2.0);
    qz_pb::Message permission;
    permission.mutable_system_state_change()->mutable_permission_state()->set_assistant(true);
    gui.run([&] {
        wrapper.dispatchControlData({5, desktop.SerializeAsString()});
        wrapper.dispatchControlData({6, secure.SerializeAsString()});
        wrapper.dispatchControlData({7, notReady.SerializeAsString()});
        wrapper.dispatchControlData({5, cursor.SerializeAsString()});
        wrapper.dispatchControlData({5, permission.SerializeAsString()});
        wrapper.dispatchControlData({5, "\xff\xff"});
        return 0;
    });
    ASSERT_EQ(events.desktops.size(), 3u);
    const ConnectionSecureDesktopState& first = events.desktops[0];
    EXPECT_EQ(first.handle, 5u);
    EXPECT_TRUE(first.is_locked);
    EXPECT_FALSE(first.is_sas_shown);
    EXPECT_EQ(first.pos_x, 11);
    EXPECT_EQ(first.pos_y, 22);
    EXPECT_FALSE(first.is_support_auto_logon);
    EXPECT_FALSE(first.has_client_ui_ready) << "the optional field was not sent";
    const ConnectionSecureDesktopState& second = events.desktops[1];
    EXPECT_EQ(second.handle, 6u);
    EXPECT_FALSE(second.is_locked);
    EXPECT_TRUE(second.is_sas_shown);
    EXPECT_TRUE(second.is_support_auto_logon);
    EXPECT_TRUE(second.has_client_ui_ready);
    EXPECT_TRUE(second.is_client_ui_ready);
    EXPECT_TRUE(events.desktops[2].has_client_ui_ready) << "sent, as not ready";
    EXPECT_FALSE(events.desktops[2].is_client_ui_ready);
    ASSERT_EQ(events.cursors.size(), 1u);
    EXPECT_EQ(events.cursors[0].handle, 5u);
    EXPECT_EQ(events.cursors[0].pos_x, 7);
    EXPECT_EQ(events.cursors[0].pos_y, 8);
    EXPECT_EQ(events.cursors[0].width, 32);
    EXPECT_EQ(events.cursors[0].height, 16);
    EXPECT_DOUBLE_EQ(events.cursors[0].coordinate_x_scale, 1.5);
    EXPECT_DOUBLE_EQ(events.cursors[0].coordinate_y_scale, 2.0);
    EXPECT_EQ(events.cursors[0].cursor_type, -2);
    EXPECT_EQ(events.cursors[0].byte_value, std::string("\0\1", 2));
    EXPECT_EQ(events.cursors[0].screen_id, 3);
    ASSERT_EQ(events.plain.size(), 2u);
    EXPECT_EQ(events.plain[0].data, permission.SerializeAsString());
    EXPECT_EQ(events.plain[1].data, "\xff\xff");
    wrapper.secureDesktopSignal.disconnect(
        makeSignalSlot<const ConnectionSecureDesktopState>(&events, &ControlEvents::onDesktop));
    wrapper.customCursorSignal.disconnect(
        makeSignalSlot<const ConnectionCustomCursor>(&events, &ControlEvents::onCursor));
    wrapper.controlDataSignal.disconnect(makeSignalSlot<const ConnectionData>(&events, &ControlEvents::onPlain));
    gui.run([&] {
        core.reset();
        return 0;
    });
}

// Counts what a model publishes, on the GUI thread.
struct ModelWatcher {
    std::atomic<int> statistics{0};
    std::atomic<int> pbConnected{0};
    std::atomic<int> reconnecting{0};
    std::atomic<int> failedCode{0};
    std::atomic<int> attemptsStarted{0};
    void onStatistics(const ConnectionStatistics&) { ++statistics; }
    void onAttemptStarted() { ++attemptsStarted; }
    void onPbConnected() { ++pbConnected; }
    void onReconnecting() { ++reconnecting; }
    void onConnectFailed(const NotifyConnectedError& error) { failedCode = error.code; }
};

// The model in this process: statistics polling follows the consumer and
// the peer. The controlled side ending the session clears the controller out
// of the room: the attempt fails with code 1 (it is not retried as a lost
// room is), and a new start joins the room again.
TEST_F(ConnectionTest, StatisticsPollingFollowsConsumersAndPeerReconnects) {
    using client_core::testing::waitFor;
    routeRoom("dev-5", 200, 0, "room-5");
    zodizazuvov::testing::ChildLines peer({besideMe("orvo_controlled_test_peer"), "room-5", relay_.address(), "answer"});
    ASSERT_TRUE(peer.expect("room ", 10s).has_value());
    client_core::testing::TestGuiThread gui;
    auto core = startClientCore(gui);
    ASSERT_TRUE(core);
    ModelWatcher watcher;
    std::unique_ptr<ControlConnectionModel> model;
    gui.run([&] {
        model = std::make_unique<ControlConnectionModel>("dev-5", 8, "device");
        model->statisticsSignal.connect(
            utils::makeSignalSlot<const ConnectionStatistics>(&watcher, &ModelWatcher::onStatistics));
        model->pbConnectedSignal.connect(utils::makeSignalSlot<>(&watcher, &ModelWatcher::onPbConnected));
        model->reconnectingSignal.connect(utils::makeSignalSlot<>(&watcher, &ModelWatcher::onReconnecting));
        model->connectFailedSignal.connect(
            utils::makeSignalSlot<const NotifyConnectedError>(&watcher, &ModelWatcher::onConnectFailed));
        model->acquireQosSubscription("video");
        EXPECT_FALSE(model->isQosPolling()) << "no peer yet";
        ControlConnectionStartRequest request;
        request.source_id = "s1";
        model->startControlSession(request);
        return 0;
    });
    ASSERT_TRUE(waitFor([&] { return watcher.pbConnected == 1 && watcher.statistics >= 2; }, 10s));
    uint32_t handle = gui.run([&] { return model->session()->sessionHandle(); });
    int window = 0;
    gui.run([&] {
        // Rendering on the live session: the engine accepts start and stop.
        EXPECT_EQ(model->session()->startVideoRender(&window, 0, 0, false), 0);
        EXPECT_EQ(model->session()->stopVideoRender(0), 0);
        EXPECT_FALSE(core->streamerController()->hasRenderWindow(&window));
        return 0;
    });

    peer.write("clear");
    ASSERT_TRUE(waitFor([&] { return watcher.failedCode.load() == 1; }, 10s)) << "kicked out of the room";
    gui.run([&] {
        EXPECT_FALSE(model->session()->isP2PConnected());
        EXPECT_FALSE(model->isQosPolling());
        EXPECT_EQ(watcher.reconnecting.load(), 0) << "not retried";
        EXPECT_EQ(tokenRequests("dev-5"), 1);
        ControlConnectionStartRequest again;
        again.source_id = "s1";
        model->startControlSession(again);
        return 0;
    });
    ASSERT_TRUE(waitFor([&] { return gui.run([&] { return model->session()->isP2PConnected(); }); }, 10s));
    const uint32_t rejoined = gui.run([&] { return model->session()->sessionHandle(); });
    EXPECT_NE(rejoined, handle) << "joined the room again";
    handle = rejoined;
    EXPECT_EQ(tokenRequests("dev-5"), 2);
    const int before = watcher.statistics;
    EXPECT_TRUE(waitFor([&] { return watcher.statistics >= before + 2; }, 10s)) << "polling resumed";

    // Tracks of the model's own session make it connected; others are not its.
    gui.run([&] {
        EXPECT_EQ(model->connectionState(), ControlConnectionState::kConnected);
        EXPECT_TRUE(model->startTimeText().has_value());
        ControllerWrapper& wrapper = *core->streamerController();
        wrapper.videoTrackSignal.emit(nullptr, ConnectionVideo{handle + 1, 0});
        EXPECT_TRUE(model->videoTrackIndexes().empty());
        EXPECT_FALSE(model->hasVideoTrackForSession());
        wrapper.videoTrackSignal.emit(nullptr, ConnectionVideo{handle, 1});
        EXPECT_FALSE(model->hasVideoTrackForSession()) << "only track 0 names the video session";
        wrapper.videoTrackSignal.emit(nullptr, ConnectionVideo{handle, 0});
        wrapper.videoTrackSignal.emit(nullptr, ConnectionVideo{handle, 1});
        wrapper.audioTrackSignal.emit(nullptr, ConnectionAudio{handle, "", 3});
        EXPECT_EQ(model->videoTrackIndexes(), (std::vector<int32_t>{1, 0}));
        EXPECT_TRUE(model->hasVideoTrackForSession());
        EXPECT_EQ(model->audioTrackIndex(), 3);
        EXPECT_EQ(model->connectionState(), ControlConnectionState::kConnected);
        EXPECT_FALSE(model->lastFailure().has_value());

        const std::string id = model->connectRequestId();
        EXPECT_EQ(id.size(), 36u);
        EXPECT_EQ(model->connectRequestId(), id);
        EXPECT_EQ(model->takeConnectRequestId(), id);
        EXPECT_NE(model->connectRequestId(), id);

        EXPECT_FALSE(model->closeChannel(kConnectFlagDesktop | kConnectFlagTerminal)) << "not every bit is set";
        EXPECT_TRUE(model->hasOpenChannel());
        return 0;
    });

    gui.run([&] {
        model->releaseQosSubscription("video");
        EXPECT_FALSE(model->isQosPolling());
        EXPECT_TRUE(model->closeChannel(kConnectFlagDesktop));
        EXPECT_FALSE(model->hasOpenChannel());
        model->releaseQosSubscription("video");  // underflow: logged, nothing else
        // Ending the session stops the renders it still shows.
        EXPECT_EQ(model->session()->startVideoRender(&window, 0, 0, false), 0);
        model.reset();
        EXPECT_FALSE(core->streamerController()->hasRenderWindow(&window)) << "the session's render was stopped";
        core.reset();
        return 0;
    });
    shared::business_api::stop();
}

// A start from another source while the room token is still being fetched
// asks for a token of its own and drops the earlier reply; the same source
// again waits for the request in flight. Each start wanting a real
// connection announces a new attempt, joining or not.
TEST_F(ConnectionTest, AStartFromAnotherSourceFetchesItsOwnRoomToken) {
    using client_core::testing::waitFor;
    routeRoom("dev-33", 200, 0, "room-33");
    zodizazuvov::testing::ChildLines peer(
        {besideMe("orvo_controlled_test_peer"), "room-33", relay_.address(), "answer"});
    ASSERT_TRUE(peer.expect("room ", 10s).has_value());
    client_core::testing::TestGuiThread gui;
    auto core = startClientCore(gui);
    ASSERT_TRUE(core);
    ModelWatcher watcher;
    std::unique_ptr<ControlConnectionModel> model;
    gui.run([&] {
        model = std::make_unique<ControlConnectionModel>("dev-33", 8, "device");
        model->pbConnectedSignal.connect(utils::makeSignalSlot<>(&watcher, &ModelWatcher::onPbConnected));
        model->session()->attemptStartedSignal.connect(
            utils::makeSignalSlot<>(&watcher, &ModelWatcher::onAttemptStarted));
        // All three before any reply: the replies wait for the GUI thread.
        for (const char* source : {"home", "home", "recent"}) {
            ControlConnectionStartRequest request;
            request.source_id = source;
            model->startControlSession(request);
        }
        EXPECT_EQ(watcher.attemptsStarted.load(), 3);
        return 0;
    });
    ASSERT_TRUE(waitFor([&] { return watcher.pbConnected == 1; }, 10s));
    EXPECT_EQ(tokenRequests("dev-33"), 2) << "one for each source";
    gui.run([&] {
        model.reset();
        core.reset();
        return 0;
    });
    shared::business_api::stop();
}

// What the controlled side reports about itself reaches the model's
// subscribers on the GUI thread.
struct ReportWatcher {
    std::thread::id gui;
    std::atomic<bool> offGui{false};
    std::atomic<int> pbConnected{0};
    std::atomic<int> upgradeStarted{0};
    std::atomic<int> decompressed{0};
    std::vector<SystemMetricsData> metrics;  // written on the GUI thread only
    std::vector<ReportErrorInfo> errors;
    std::vector<int> steps;
    int roomResets = 0;  // written on the GUI thread only
    void onGui() { offGui = offGui || std::this_thread::get_id() != gui; }
    void onPbConnected() { ++pbConnected; }
    void onRoomReset() { ++roomResets; }
    void onMetrics(const SystemMetricsData& data) {
        onGui();
        metrics.push_back(data);
    }
    void onError(const ReportErrorInfo& info) {
        onGui();
        errors.push_back(info);
    }
    void onUpgradeStarted() {
        onGui();
        ++upgradeStarted;
    }
    void onDecompressed() {
        onGui();
        ++decompressed;
    }
    void onStep(const int& step) { steps.push_back(step); }
};

TEST_F(ConnectionTest, ControlledSideReportsAndItsUpgradeReachTheFeatures) {
    using client_core::testing::waitFor;
    routeRoom("dev-6", 200, 0, "room-6",
              ",\"/api/v1/release/trigger/dev-6/update\":{\"status\":200,\"code\":7,\"msg\":\"no\",\"data\":{}}");
    zodizazuvov::testing::ChildLines peer({besideMe("orvo_controlled_test_peer"), "room-6", relay_.address(), "answer"});
    ASSERT_TRUE(peer.expect("room ", 10s).has_value());
    client_core::testing::TestGuiThread gui;
    auto core = startClientCore(gui);
    ASSERT_TRUE(core);
    ReportWatcher watcher;
    watcher.gui = gui.run([] { return std::this_thread::get_id(); });
    std::unique_ptr<ControlConnectionModel> model;
    gui.run([&] {
        using utils::makeSignalSlot;
        model = std::make_unique<ControlConnectionModel>("dev-6", 8, "device");
        model->pbConnectedSignal.connect(makeSignalSlot<>(&watcher, &ReportWatcher::onPbConnected));
        model->systemMetricsSignal.connect(makeSignalSlot<const SystemMetricsData>(&watcher, &ReportWatcher::onMetrics));
        model->reportErrorSignal.connect(makeSignalSlot<const ReportErrorInfo>(&watcher, &ReportWatcher::onError));
        model->controlledUpgradeStartedSignal.connect(makeSignalSlot<>(&watcher, &ReportWatcher::onUpgradeStarted));
        model->upgradeDecompressedSignal.connect(makeSignalSlot<>(&watcher, &ReportWatcher::onDecompressed));
        model->upgradeStepSignal.connect(makeSignalSlot<const int>(&watcher, &ReportWatcher::onStep));
        model->session()->roomResetSignal.connect(makeSignalSlot<>(&watcher, &ReportWatcher::onRoomReset));
        ControlConnectionStartRequest request;
        request.source_id = "s1";
        model->startControlSession(request);
        return 0;
    });
    ASSERT_TRUE(waitFor([&] { return watcher.pbConnected == 1; }, 10s));

    // Metrics are asked for only from a peer whose level says it has them:
    // level 0 sends nothing, level 1 one request. A text-stream action sent
    // after them arrives after whatever they sent.
    auto announce = [&](int32_t systemMetrics) {
        qz_pb::FeatureFlag flags;  // what the peer announces, at the level under test
        flags.set_ff_capture_setting(6);
        flags.set_ff_simple_action(3);
        flags.set_ff_system_metrics(systemMetrics);
        flags.set_ff_clipboard(3);
        model->featureHelper()->updatePeerFeatureFlags(flags);
    };
    gui.run([&] {
        for (const int32_t level : {0, 1}) {
            announce(level);
            model->requestSystemMetrics();
        }
        qz_pb::Message marker;
        marker.mutable_simple_action()->set_action(qz_pb::SimpleAction::ACTION_TYPE_SHOW_WINDOWS);
        EXPECT_TRUE(model->sendDomainMessage(marker, false));
        announce(3);
        return 0;
    });
    ASSERT_TRUE(peer.expect("text_simple_action 3", 5s).has_value());
    const auto lines = peer.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "text_metrics_request 1 2"), 1);

    gui.run([&] {
        model->requestSystemMetrics();
        return 0;
    });
    EXPECT_TRUE(peer.expect("text_metrics_request 1 2", 5s).has_value()) << "general, then setting";
    peer.write("system_metrics_without_setting");  // unreadable: dropped, the next one is the first seen
    peer.write("system_metrics");
    ASSERT_TRUE(waitFor([&] { return gui.run([&] { return watcher.metrics.size(); }) >= 1; }, 5s));
    SystemMetricsData expected;
    expected.keepMute = expected.mutePermanent = expected.autoLock = 2;
    expected.privateScreenType = 3;
    expected.virtualMouse = 1;  // the peer has no virtual mouse
    expected.controlAllowed = 2;
    expected.capturePermission = 1;
    expected.systemSoundSupport = 2;
    EXPECT_EQ(gui.run([&] { return watcher.metrics[0]; }), expected);

    // A capture error goes to the features; the upgrade codes do not.
    peer.write("report_error 104");
    peer.write("report_error -8");
    peer.write("report_error -6");
    ASSERT_TRUE(waitFor([&] { return watcher.upgradeStarted == 1; }, 5s));
    EXPECT_EQ(watcher.decompressed, 1);
    gui.run([&] {
        EXPECT_EQ(watcher.errors.size(), 1u);
        if (!watcher.errors.empty()) {
            EXPECT_EQ(watcher.errors[0].errorCode, 104);
            EXPECT_EQ(watcher.errors[0].errorMessage, "controlled side error");
            EXPECT_EQ(watcher.errors[0].typeValue, 4);
        }
        EXPECT_TRUE(model->isUpgradePending());
        model->stopControlledUpgradeAcquire();
        return 0;
    });
    EXPECT_FALSE(watcher.offGui) << "reports are published on the GUI thread";
    EXPECT_TRUE(peer.expect("simple_action 20", 5s).has_value());

    // Finishing the upgrade reconnects with a new token and handshake; the
    // old attempt's data are cleared first.
    gui.run([&] {
        EXPECT_EQ(watcher.roomResets, 0);
        model->finishControlledUpgrade("upgrade-done", 3);
        EXPECT_EQ(watcher.roomResets, 1);
        EXPECT_FALSE(model->isUpgradePending());
        model->finishControlledUpgrade("upgrade-done", 4);  // nothing pending: only the step
        return 0;
    });
    EXPECT_TRUE(waitFor([&] { return watcher.pbConnected == 2; }, 10s));
    EXPECT_EQ(tokenRequests("dev-6"), 2);
    EXPECT_EQ(gui.run([&] { return watcher.steps; }), (std::vector<int>{3, 4}));

    // The release trigger: the body the backend expects; its refusal is only logged.
    orvo_test::StderrCapture capture;
    gui.run([&] {
        model->sendRealseTrigger(true, ReleaseTriggerScene::kForce);
        return 0;
    });
    ASSERT_TRUE(waitFor([&] { return capture.text().find("release_trigger result=failed code=7") != std::string::npos; },
                        10s));
    const std::string logged = capture.finish();
    const auto requests = requestsTo("/api/v1/release/trigger/dev-6/update");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].find(R"(\"extra\":\"{\\\"updateType\\\":1}\",\"scene\":\"force\",\"type\":1)"), std::string::npos)
        << requests[0];
    const std::string hash = logged.substr(logged.find("request_hash=") + 13, 64);
    EXPECT_NE(logged.find("code=7 request_hash=" + hash), std::string::npos) << logged;
    EXPECT_EQ(hash, utils::string::sha256Hex(R"({"extra":"{\"updateType\":1}","scene":"force","type":1})"))
        << "the digest is of the whole body";
    const std::string releaseLines = linesWith(logged, "release_trigger");
    EXPECT_EQ(releaseLines.find("dev-6"), std::string::npos) << releaseLines;
    gui.run([&] {
        model->sendRealseTrigger(false, ReleaseTriggerScene::kRemind);
        return 0;
    });
    ASSERT_TRUE(waitFor([&] { return requestsTo("/api/v1/release/trigger/dev-6/update").size() == 2; }, 10s));
    EXPECT_NE(requestsTo("/api/v1/release/trigger/dev-6/update")[1].find(
                  R"(\"extra\":\"{\\\"updateType\\\":2}\",\"scene\":\"remind\",\"type\":1)"),
              std::string::npos)
        << requestsTo("/api/v1/release/trigger/dev-6/update")[1];

    // The video side's verdict on the attempt is reported once; the attempt
    // data are gone afterwards.
    orvo_test::StderrCapture reportLog;
    gui.run([&] {
        model->reportConnectionResult(true, 0, 1, "4.50.0.0", false);
        model->reportConnectionResult(true, 0, 1, "4.50.0.0", false);
        return 0;
    });
    const std::string reported = linesWith(reportLog.finish(), "[");
    EXPECT_NE(reported.find("[input_device] keyboard_count="), std::string::npos) << reported;
    EXPECT_EQ(gui.run([&] { return model->session()->attemptRecord().stateCodes.size(); }), 0u);

    gui.run([&] {
        model.reset();
        core.reset();
        return 0;
    });
    shared::business_api::stop();
}

// What the model hears of its session, counted.
struct PushListener {
    std::function<void(std::string)> hear;
    void onPush(const ConnectionPush& push) { hear("push " + std::to_string(push.handle) + " " + push.data); }
};

struct SessionWatcher {
    std::vector<int64_t> signallingSeqs;  // messages of the peer's signalling data
    std::vector<uint32_t> connectedHandles;
    std::vector<int32_t> steps;  // the connection steps a video window shows
    int roomResets = 0;
    void onMessage(const qz_pb::Message& message) {
        if (message.seq() >= 9000) signallingSeqs.push_back(message.seq());
    }
    void onStep(const int32_t& step) { steps.push_back(step); }
    void onConnected(const NotifyConnected& connected) { connectedHandles.push_back(connected.sessionHandle); }
    void onRoomReset() { ++roomResets; }
};

// The session in this process on a live engine session: the peer's
// signalling data of that session only reach the model's subscribers, so
// do the steps of the room login and of the peer (a room state the engine
// does not have shows none), the transport and binary operations need the
// session, the connection counts as connected once per engine session, and
// ending the desktop channel ends the engine session once.
TEST_F(ConnectionTest, TheSessionPassesOnSignallingDataAndEndsItsEngineSessionOnce) {
    using client_core::testing::waitFor;
    routeRoom("dev-30", 200, 0, "room-30");
    zodizazuvov::testing::ChildLines peer(
        {besideMe("orvo_controlled_test_peer"), "room-30", relay_.address(), "answer"});
    ASSERT_TRUE(peer.expect("room ", 10s).has_value());
    client_core::testing::TestGuiThread gui;
    auto core = startClientCore(gui);
    ASSERT_TRUE(core);
    SessionWatcher watcher;
    std::unique_ptr<ControlConnectionModel> model;
    using utils::makeSignalSlot;
    gui.run([&] {
        model = std::make_unique<ControlConnectionModel>("dev-30", 8, "device");
        model->messageSignal.connect(makeSignalSlot<const qz_pb::Message>(&watcher, &SessionWatcher::onMessage));
        model->connectedSignal.connect(makeSignalSlot<const NotifyConnected>(&watcher, &SessionWatcher::onConnected));
        model->session()->roomResetSignal.connect(makeSignalSlot<>(&watcher, &SessionWatcher::onRoomReset));
        model->connectionStepSignal.connect(makeSignalSlot<const int32_t>(&watcher, &SessionWatcher::onStep));
        EXPECT_FALSE(model->setRelayMode(true)) << "no engine session yet";
        EXPECT_EQ(model->session()->status(), ControlConnectionStatus::kIdle);
        EXPECT_FALSE(model->sendBinaryData("early"));
        model->notifyConnectedSuccess();
        ControlConnectionStartRequest request;
        request.source_id = "s30";
        model->startControlSession(request);
        return 0;
    });
    ASSERT_TRUE(waitFor([&] { return gui.run([&] { return model->session()->isP2PConnected(); }); }, 10s));
    const uint32_t handle = gui.run([&] { return model->session()->sessionHandle(); });
    ASSERT_NE(handle, 0u);
    // Logging in to the room shows as step 0, ahead of the peer's steps.
    EXPECT_EQ(watcher.steps, (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
    gui.run([&] {
        ControllerWrapper& engine = *core->streamerController();
        const auto signalling = [](int64_t seq) {
            qz_pb::Message message;
            message.set_seq(seq);
            return message.SerializeAsString();
        };
        engine.appDataSignal.emit(nullptr, ConnectionData{handle + 1, signalling(9001)});
        engine.appDataSignal.emit(nullptr, ConnectionData{handle, "\xff\xff not a message"});
        engine.appDataSignal.emit(nullptr, ConnectionData{handle, signalling(9002)});
        engine.roomStateSignal.emit(nullptr, RoomNotification{handle, 4});  // no room state of the engine's
        EXPECT_TRUE(model->setRelayMode(true));
        EXPECT_EQ(model->session()->status(), ControlConnectionStatus::kP2PConnected);
        model->notifyConnectedSuccess();
        model->notifyConnectedSuccess();
        return 0;
    });
    EXPECT_EQ(watcher.signallingSeqs, std::vector<int64_t>{9002}) << "only the current session's data, parsed";
    EXPECT_EQ(watcher.connectedHandles, std::vector<uint32_t>{handle}) << "once, and not before a session";
    EXPECT_EQ(watcher.steps.size(), 6u) << "an unknown room state shows no step";

    // The engine's refusal of a relay switch reaches the caller; the audio
    // calls reach the live engine session.
    ASSERT_EQ(ZodizazuvovTestCommand("fail controller.SetRelayMode 3 times 1"), 0);
    gui.run([&] {
        ControllerWrapper& engine = *core->streamerController();
        EXPECT_FALSE(model->setRelayMode(false)) << "refused by the engine";
        EXPECT_TRUE(model->setRelayMode(false));
        EXPECT_EQ(engine.startAudioCapture(handle, 1, 2, 3), 0);
        EXPECT_EQ(engine.stopAudioRender(handle, 0), 0);
        EXPECT_NE(engine.startAudioCapture(handle + 1, 1, 2, 3), 0) << "no such session: the engine says so";
        return 0;
    });

    // A push of the signalling service reaches the wrapper's subscribers on
    // the GUI thread, a report event of the engine goes to the analytics.
    std::mutex heardMutex;
    std::vector<std::string> heard;
    const auto hear = [&](std::string line) {
        std::lock_guard lock(heardMutex);
        heard.push_back(std::move(line));
    };
    const auto heardLines = [&] {
        std::lock_guard lock(heardMutex);
        return heard;
    };
    ASSERT_TRUE(shared::reporting::testing::setReportCallHook([&](shared::reporting::testing::ReportCall call) {
        if (call.kind == shared::reporting::testing::ReportCallKind::RawJson) hear("report " + call.name + " " + call.rawJson);
    }));
    PushListener pushes{hear};
    gui.run([&] {
        core->streamerController()->signalPushSignal.connect(
            utils::makeSignalSlot<const ConnectionPush>(&pushes, &PushListener::onPush));
        return 0;
    });
    const std::string h = std::to_string(handle);
    ASSERT_EQ(ZodizazuvovTestCommand(("push controller handle " + h + " hello from the service").c_str()), 0);
    ASSERT_EQ(ZodizazuvovTestCommand(("report controller handle " + h + " probe_event {\"k\":1}").c_str()), 0);
    const std::vector<std::string> expected = {"push " + h + " hello from the service", "report probe_event {\"k\":1}"};
    EXPECT_TRUE(waitFor([&] {
        auto lines = heardLines();
        std::sort(lines.begin(), lines.end());
        return lines == expected;
    }, 10s)) << ::testing::PrintToString(heardLines());
    shared::reporting::testing::clearReportCallHook();
    gui.run([&] {
        core->streamerController()->signalPushSignal.disconnect(
            utils::makeSignalSlot<const ConnectionPush>(&pushes, &PushListener::onPush));
        return 0;
    });

    gui.run([&] {
        model->stopControlSession();
        EXPECT_FALSE(model->session()->hasConnectFlags(kConnectFlagDesktop));
        EXPECT_FALSE(model->session()->terminate()) << "ended already";
        return 0;
    });
    EXPECT_EQ(watcher.roomResets, 1);
    gui.run([&] {
        model.reset();
        core.reset();
        return 0;
    });
    shared::business_api::stop();
}

// What the session passes on of the engine's per-session events, each
// marked "probe" so that the engine's own events of the live session do not
// count.
struct EngineEventListener {
    std::mutex mutex;
    std::vector<std::string> heard;
    void hear(const char* kind, bool probe, uint32_t handle) {
        if (!probe) return;
        std::lock_guard lock(mutex);
        heard.push_back(std::string(kind) + " " + std::to_string(handle));
    }
    std::vector<std::string> take() {
        std::lock_guard lock(mutex);
        return std::exchange(heard, {});
    }
    void control(const ConnectionData& e) { hear("control", e.data == "probe", e.handle); }
    void binary(const ConnectionData& e) { hear("binary", e.data == "probe", e.handle); }
    void dual(const DualNegotiateCapability& e) { hear("dual", e.text == "probe", e.handle); }
    void frame(const ConnectionFrameRectWithTrack& e) { hear("frame", e.width == 4321, e.handle); }
    void statistics(const ConnectionStatistics& e) { hear("statistics", e.candidate_type == L"probe", e.handle); }
    void cursor(const ConnectionCustomCursor& e) { hear("cursor", e.byte_value == "probe", e.handle); }
    void secureDesktop(const ConnectionSecureDesktopState& e) { hear("secure_desktop", e.pos_x == 4321, e.handle); }
    // A file channel message carries no handle: the live session's is meant.
    std::atomic<uint32_t> liveHandle{0};
    void file(const qz_pb::Message& m) { hear("file", m.seq() == 4321, liveHandle.load()); }
};

// An event of another engine session (one already replaced, or another
// connection's) is not the live session's: the session drops it and passes
// on the same event of its own session.
TEST_F(ConnectionTest, TheSessionPassesOnOnlyItsOwnEngineSessionsEvents) {
    using client_core::testing::waitFor;
    routeRoom("dev-32", 200, 0, "room-32");
    zodizazuvov::testing::ChildLines peer(
        {besideMe("orvo_controlled_test_peer"), "room-32", relay_.address(), "answer"});
    ASSERT_TRUE(peer.expect("room ", 10s).has_value());
    client_core::testing::TestGuiThread gui;
    auto core = startClientCore(gui);
    ASSERT_TRUE(core);
    EngineEventListener listener;
    std::unique_ptr<ControlConnectionModel> model;
    gui.run([&] {
        using utils::makeSignalSlot;
        using L = EngineEventListener;
        model = std::make_unique<ControlConnectionModel>("dev-32", 8, "device");
        ControlConnectionSession& session = *model->session();
        session.controlDataSignal.connect(makeSignalSlot<const ConnectionData>(&listener, &L::control));
        session.binaryDataSignal.connect(makeSignalSlot<const ConnectionData>(&listener, &L::binary));
        session.dualNegotiateSignal.connect(makeSignalSlot<const DualNegotiateCapability>(&listener, &L::dual));
        session.frameRectSignal.connect(makeSignalSlot<const ConnectionFrameRectWithTrack>(&listener, &L::frame));
        session.statisticsSignal.connect(makeSignalSlot<const ConnectionStatistics>(&listener, &L::statistics));
        session.customCursorSignal.connect(makeSignalSlot<const ConnectionCustomCursor>(&listener, &L::cursor));
        session.secureDesktopStateSignal.connect(
            makeSignalSlot<const ConnectionSecureDesktopState>(&listener, &L::secureDesktop));
        session.fileMessageSignal.connect(makeSignalSlot<const qz_pb::Message>(&listener, &L::file));
        ControlConnectionStartRequest request;
        request.source_id = "s32";
        model->startControlSession(request);
        return 0;
    });
    ASSERT_TRUE(waitFor([&] { return gui.run([&] { return model->session()->isP2PConnected(); }); }, 10s));
    const uint32_t handle = gui.run([&] { return model->session()->sessionHandle(); });
    ASSERT_NE(handle, 0u);
    listener.liveHandle = handle;

    using Send = std::function<void(ControllerWrapper&, uint32_t)>;
    const std::vector<std::pair<std::string, Send>> kinds = {
        {"control",
         [](ControllerWrapper& e, uint32_t h) {
             e.controlDataSignal.emit(nullptr, {h, "probe"});
         }},
        {"binary",
         [](ControllerWrapper& e, uint32_t h) {
             e.binaryDataSignal.emit(nullptr, {h, "probe"});
         }},
        {"dual",
         [](ControllerWrapper& e, uint32_t h) {
             e.dualNegotiateSignal.emit(nullptr, {h, "probe"});
         }},
        {"frame",
         [](ControllerWrapper& e, uint32_t h) {
             e.frameRectSignal.emit(nullptr, {h, 0, 0, 4321, 900});
         }},
        {"statistics",
         [](ControllerWrapper& e, uint32_t h) {
             ConnectionStatistics statistics;
             statistics.handle = h;
             statistics.candidate_type = L"probe";
             e.statisticsSignal.emit(nullptr, statistics);
         }},
        {"cursor",
         [](ControllerWrapper& e, uint32_t h) {
             ConnectionCustomCursor cursor;
             cursor.handle = h;
             cursor.byte_value = "probe";
             e.customCursorSignal.emit(nullptr, cursor);
         }},
        {"file",
         [](ControllerWrapper& e, uint32_t h) {
             qz_pb::Message message;
             message.set_seq(4321);
             // The probe cut short by bytes that are no field: not a message.
             e.fileDataSignal.emit(nullptr, {h, message.SerializeAsString() + "\xff\xff"});
             e.fileDataSignal.emit(nullptr, {h, message.SerializeAsString()});
         }},
        {"secure_desktop",
         [](ControllerWrapper& e, uint32_t h) {
             ConnectionSecureDesktopState state;
             state.handle = h;
             state.pos_x = 4321;
             e.secureDesktopSignal.emit(nullptr, state);
         }},
    };
    for (const auto& [kind, send] : kinds) {
        gui.run([&] {
            ControllerWrapper& engine = *core->streamerController();
            send(engine, handle + 1);
            send(engine, 0);
            send(engine, handle);
            return 0;
        });
        EXPECT_EQ(listener.take(), std::vector<std::string>{kind + " " + std::to_string(handle)})
            << kind << ": only the live session's event";
    }

    gui.run([&] {
        model.reset();
        core.reset();
        return 0;
    });
    shared::business_api::stop();
}

// The desktop session ends while file transfer still uses the connection:
// the peer is asked to stop capturing and the engine session goes on (a
// later desktop session on it counts as connected again); the last
// channel's end then ends it.
TEST_F(ConnectionTest, EndingTheDesktopKeepsTheConnectionOtherChannelsStillUse) {
    using client_core::testing::waitFor;
    routeRoom("dev-31", 200, 0, "room-31");
    zodizazuvov::testing::ChildLines peer(
        {besideMe("orvo_controlled_test_peer"), "room-31", relay_.address(), "answer"});
    ASSERT_TRUE(peer.expect("room ", 10s).has_value());
    client_core::testing::TestGuiThread gui;
    auto core = startClientCore(gui);
    ASSERT_TRUE(core);
    SessionWatcher watcher;
    std::unique_ptr<ControlConnectionModel> model;
    gui.run([&] {
        model = std::make_unique<ControlConnectionModel>("dev-31", 8, "device");
        model->connectedSignal.connect(
            utils::makeSignalSlot<const NotifyConnected>(&watcher, &SessionWatcher::onConnected));
        ControlConnectionStartRequest request;
        request.source_id = "s31";
        request.connect_flag = kConnectFlagDesktop;
        model->startControlSession(request);
        return 0;
    });
    ASSERT_TRUE(waitFor([&] { return gui.run([&] { return model->isPbConnected(); }); }, 10s));
    const uint32_t handle = gui.run([&] {
        model->notifyConnectedSuccess();
        model->addConnectFlags(kConnectFlagFileTransfer);
        model->stopControlSession();
        return model->sessionHandle();
    });
    EXPECT_NE(handle, 0u) << "the engine session goes on";
    gui.run([&] {
        model->addConnectFlags(kConnectFlagDesktop);
        model->notifyConnectedSuccess();
        model->stopControlSession();
        return 0;
    });
    EXPECT_EQ(watcher.connectedHandles, (std::vector<uint32_t>{handle, handle})) << "once per desktop session";
    EXPECT_TRUE(peer.expect("text_simple_action " + std::to_string(qz_pb::SimpleAction::ACTION_TYPE_QUIT_CAPTURE), 5s))
        << "the peer stops capturing";
    gui.run([&] {
        EXPECT_TRUE(model->session()->isP2PConnected());
        EXPECT_TRUE(model->session()->hasConnectFlags(kConnectFlagFileTransfer));
        qz_pb::Message message;
        message.mutable_simple_action()->set_action(qz_pb::SimpleAction::ACTION_TYPE_ACQUIRE_SYSTEM_INFO);
        EXPECT_TRUE(model->sendDomainMessage(message, false));
        return 0;
    });
    EXPECT_TRUE(
        peer.expect("text_simple_action " + std::to_string(qz_pb::SimpleAction::ACTION_TYPE_ACQUIRE_SYSTEM_INFO), 5s))
        << "the connection still carries the other channels' messages";
    gui.run([&] {
        // Closing one channel while the desktop's (flag 1) is open keeps the connection.
        model->addConnectFlags(kConnectFlagDesktop);
        EXPECT_TRUE(model->closeChannel(kConnectFlagFileTransfer));
        EXPECT_TRUE(model->session()->isP2PConnected()) << "the desktop channel still uses it";
        EXPECT_TRUE(model->closeChannel(kConnectFlagDesktop));
        EXPECT_FALSE(model->session()->isP2PConnected()) << "the last channel ends it";
        model.reset();
        core.reset();
        return 0;
    });
    shared::business_api::stop();
}

// A session start the engine refuses ends the attempt with a published
// failure and leaves the room; once the window closed, the next start
// connects.
TEST_F(ConnectionTest, ARefusedEngineStartEndsTheAttemptAndTheNextStartConnects) {
    using client_core::testing::waitFor;
    routeRoom("dev-35", 200, 0, "room-35");
    zodizazuvov::testing::ChildLines peer(
        {besideMe("orvo_controlled_test_peer"), "room-35", relay_.address(), "answer"});
    ASSERT_TRUE(peer.expect("room ", 10s).has_value());
    client_core::testing::TestGuiThread gui;
    auto core = startClientCore(gui);
    ASSERT_TRUE(core);
    std::unique_ptr<ControlConnectionModel> model;
    ASSERT_EQ(ZodizazuvovTestCommand("fail controller.StartSession 5 times 1"), 0);
    ControlConnectionStartRequest request;
    request.source_id = "s35";
    gui.run([&] {
        model = std::make_unique<ControlConnectionModel>("dev-35", 8, "device");
        model->startControlSession(request);
        return 0;
    });
    EXPECT_TRUE(waitFor([&] { return gui.run([&] { return model->lastFailure().has_value(); }); }, 10s));
    gui.run([&] {
        EXPECT_EQ(model->lastFailure().value_or(ConnectFailure{}).code, 1);
        EXPECT_EQ(model->connectionState(), ControlConnectionState::kFailed);
        EXPECT_EQ(model->session()->status(), ControlConnectionStatus::kIdle) << "the room was left";
        EXPECT_TRUE(model->closeChannel(kConnectFlagDesktop));
        model->startControlSession(request);
        return 0;
    });
    EXPECT_TRUE(waitFor([&] { return gui.run([&] { return model->isPbConnected(); }); }, 10s));
    EXPECT_EQ(tokenRequests("dev-35"), 2) << "the next start asked for a room again";
    ZodizazuvovTestCommand("reset");
    gui.run([&] {
        model.reset();
        core.reset();
        return 0;
    });
    shared::business_api::stop();
}

// Starts a second channel at the first step of the session it watches.
struct SecondChannelAtFirstStep {
    ControlConnectionModel* model = nullptr;
    bool started = false;
    void onStep(const int32_t& step) {
        if (step != 1 || started) return;
        started = true;
        ControlConnectionStartRequest request;
        request.source_id = "s36-files";
        request.connect_flag = kConnectFlagFileTransfer;
        model->startControlSession(request);
    }
};

// Closing a connection and starting it again at once keeps the room: the
// engine applies the stop before the new session's start, so the stop ends
// only the session it was meant for. The stop is held back on the render
// runner, where without that order it would come after the start. Its
// close, which comes in before the new session's first step, ends nothing
// either: a second channel started at that step joins the new session.
TEST_F(ConnectionTest, ClosingAConnectionAndStartingAgainAtOnceConnectsTheNewSession) {
    using client_core::testing::waitFor;
    routeRoom("dev-36", 200, 0, "room-36");
    zodizazuvov::testing::ChildLines peer(
        {besideMe("orvo_controlled_test_peer"), "room-36", relay_.address(), "answer"});
    ASSERT_TRUE(peer.expect("room ", 10s).has_value());
    client_core::testing::TestGuiThread gui;
    auto core = startClientCore(gui);
    ASSERT_TRUE(core);
    std::unique_ptr<ControlConnectionModel> model;
    ControlConnectionStartRequest request;
    request.source_id = "s36";
    gui.run([&] {
        model = std::make_unique<ControlConnectionModel>("dev-36", 8, "device");
        model->startControlSession(request);
        return 0;
    });
    ASSERT_TRUE(waitFor([&] { return gui.run([&] { return model->isPbConnected(); }); }, 10s));
    ASSERT_EQ(ZodizazuvovTestCommand("delay controller.StopSession 300"), 0);
    SecondChannelAtFirstStep files;
    const uint32_t handle = gui.run([&] {
        EXPECT_TRUE(model->closeChannel(kConnectFlagDesktop));
        EXPECT_EQ(model->session()->status(), ControlConnectionStatus::kSignalServerLogined);
        model->startControlSession(request);
        files.model = model.get();
        model->session()->stepNoticeSignal.connect(
            utils::makeSignalSlot<const int32_t>(&files, &SecondChannelAtFirstStep::onStep));
        return model->sessionHandle();
    });
    EXPECT_TRUE(waitFor(
        [&] { return gui.run([&] { return model->isPbConnected() || model->lastFailure().has_value(); }); }, 10s));
    gui.run([&] {
        EXPECT_TRUE(model->isPbConnected());
        EXPECT_FALSE(model->lastFailure().has_value());
        EXPECT_EQ(model->sessionHandle(), handle) << "the new session runs in the same room";
        EXPECT_TRUE(files.started);
        EXPECT_TRUE(model->session()->hasConnectFlags(kConnectFlagFileTransfer));
        return 0;
    });
    EXPECT_EQ(tokenRequests("dev-36"), 1) << "the room stayed";
    ZodizazuvovTestCommand("reset");
    gui.run([&] {
        model.reset();
        core.reset();
        return 0;
    });
    shared::business_api::stop();
}

// A second feature that starts on a connection already up joins its
// channel to it and finds it connected; track announcements without an
// index name no screen's track. The first login is refused: the retry that
// connects leaves no failed attempt on the record. Audio needs the engine
// session.
TEST_F(ConnectionTest, AFeatureStartingOnALiveConnectionJoinsItsChannel) {
    using client_core::testing::waitFor;
    routeRoom("dev-34", 200, 0, "room-34");
    zodizazuvov::testing::ChildLines peer(
        {besideMe("orvo_controlled_test_peer"), "room-34", relay_.address(), "answer"});
    ASSERT_TRUE(peer.expect("room ", 10s).has_value());
    client_core::testing::TestGuiThread gui;
    auto core = startClientCore(gui);
    ASSERT_TRUE(core);
    std::unique_ptr<ControlConnectionModel> model;
    ASSERT_EQ(ZodizazuvovTestCommand("fail controller.LoginRoom 0 times 1"), 0);
    gui.run([&] {
        model = std::make_unique<ControlConnectionModel>("dev-34", 8, "device");
        // No engine session yet: the audio operations fail without asking the engine.
        EXPECT_EQ(model->startAudioRender(0), -1);
        EXPECT_EQ(model->stopAudioRender(0), -1);
        EXPECT_EQ(model->startAudioCapture(), -1);
        EXPECT_EQ(model->stopAudioCapture(), -1);
        ControlConnectionStartRequest request;
        request.source_id = "s34";
        model->startControlSession(request);
        return 0;
    });
    ASSERT_TRUE(waitFor([&] { return gui.run([&] { return model->isPbConnected(); }); }, 10s));
    ZodizazuvovTestCommand("reset");
    EXPECT_EQ(tokenRequests("dev-34"), 2) << "the refused login was retried";
    gui.run([&] {
        EXPECT_TRUE(model->session()->attemptRecord().stateCodes.empty());
        EXPECT_TRUE(model->session()->attemptRecord().errorTexts.empty());
        ControlConnectionStartRequest transfer;
        transfer.source_id = "s34-files";
        transfer.connect_flag = kConnectFlagFileTransfer;
        model->startControlSession(transfer);
        EXPECT_TRUE(model->hasConnectFlags(kConnectFlagFileTransfer)) << "the channel joined the connection";
        EXPECT_EQ(model->connectionState(), ControlConnectionState::kConnected);
        model->stopControlSession();
        EXPECT_TRUE(model->session()->isP2PConnected()) << "file transfer still uses the connection";

        const uint32_t handle = model->sessionHandle();
        ControllerWrapper& engine = *core->streamerController();
        engine.videoTrackSignal.emit(nullptr, ConnectionVideo{handle, -1});
        engine.videoTrackSignal.emit(nullptr, ConnectionVideo{handle, 1});
        engine.videoTrackSignal.emit(nullptr, ConnectionVideo{handle, -1});
        EXPECT_EQ(model->videoTrackIndexes(), std::vector<int32_t>{1});

        // A late "logged in" of the room leaves the running engine session alone.
        orvo_test::StderrCapture log;
        engine.roomStateSignal.emit(nullptr, RoomNotification{handle, 2});
        EXPECT_NE(log.finish().find("Current status is greater than kSignalServerLogined, ignore. Status: 6"),
                  std::string::npos);
        EXPECT_TRUE(model->session()->isP2PConnected());
        model.reset();
        core.reset();
        return 0;
    });
    shared::business_api::stop();
}

// A late "logged in" of the room while the engine session is still coming up
// leaves the attempt as it stands: a second feature started then joins the
// connection on the way rather than starting another engine session, which
// the engine would refuse as busy and so end the attempt.
TEST_F(ConnectionTest, ALateRoomLoginWhileConnectingKeepsTheAttemptAChannelJoins) {
    using client_core::testing::waitFor;
    routeRoom("dev-37", 200, 0, "room-37");
    zodizazuvov::testing::ChildLines peer(
        {besideMe("orvo_controlled_test_peer"), "room-37", relay_.address(), "answer"});
    ASSERT_TRUE(peer.expect("room ", 10s).has_value());
    client_core::testing::TestGuiThread gui;
    auto core = startClientCore(gui);
    ASSERT_TRUE(core);
    std::unique_ptr<ControlConnectionModel> model;
    gui.run([&] {
        model = std::make_unique<ControlConnectionModel>("dev-37", 8, "device");
        ControlConnectionStartRequest prepare;
        prepare.source_id = "s37";
        prepare.need_real_connect = false;
        model->startControlSession(prepare);
        return 0;
    });
    ASSERT_TRUE(waitFor([&] {
        return gui.run([&] { return model->session()->status() == ControlConnectionStatus::kSignalServerLogined; });
    }, 10s));
    gui.run([&] {
        ControlConnectionStartRequest desktop;
        desktop.source_id = "s37";
        model->startControlSession(desktop);
        EXPECT_EQ(model->session()->status(), ControlConnectionStatus::kP2PConnecting);
        const uint32_t handle = model->sessionHandle();
        core->streamerController()->roomStateSignal.emit(nullptr, RoomNotification{handle, 2});
        EXPECT_EQ(model->session()->status(), ControlConnectionStatus::kP2PConnecting);
        ControlConnectionStartRequest transfer;
        transfer.source_id = "s37-files";
        transfer.connect_flag = kConnectFlagFileTransfer;
        model->startControlSession(transfer);
        return 0;
    });
    EXPECT_TRUE(waitFor(
        [&] { return gui.run([&] { return model->isPbConnected() || model->lastFailure().has_value(); }); }, 10s));
    gui.run([&] {
        EXPECT_TRUE(model->isPbConnected());
        EXPECT_FALSE(model->lastFailure().has_value());
        EXPECT_TRUE(model->hasConnectFlags(kConnectFlagDesktop | kConnectFlagFileTransfer));
        model.reset();
        core.reset();
        return 0;
    });
    shared::business_api::stop();
}

// A failed Init of the engine is not hidden by a later call: the next init
// tries again, and nothing logs in meanwhile.
TEST(ControllerWrapperTest, EngineFailuresReachTheCaller) {
    const orvo_test::PrivateHome home;  // the client core makes its user data folder there
    client_core::testing::TestGuiThread gui;
    auto core = gui.run([&] { return std::make_unique<client_core::ClientCore>(&gui); });
    ControllerWrapper& wrapper = *core->streamerController();
    ASSERT_EQ(ZodizazuvovTestCommand("fail controller.Init 7 times 1"), 0);
    EXPECT_EQ(wrapper.init(L"", L"test"), 7);
    EXPECT_FALSE(wrapper.isInitialized());
    EXPECT_EQ(wrapper.loginRoom(RoomLoginRequest{}), 0u);
    EXPECT_EQ(wrapper.init(L"", std::wstring(1, wchar_t(0x110000))), -1);
    EXPECT_EQ(wrapper.init(L"", L"test"), 0);
    EXPECT_TRUE(wrapper.isInitialized());
    EXPECT_EQ(wrapper.init(L"", L"test"), 0);
    SessionStartRequest shared;
    shared.handle = 1;
    shared.channelKind = 3;  // two features' flags are no channel kind
    EXPECT_FALSE(wrapper.connect(shared, nullptr));
    EXPECT_TRUE(engineText(nullptr, 5).empty());
    EXPECT_TRUE(engineText("abc", -1).empty());
    EXPECT_EQ(engineText("abc", 2), "ab");

    // Rendering into a window of a session the engine does not know: the
    // engine refuses the stop, and the caller learns it.
    int window = 0;
    EXPECT_EQ(gui.run([&] { return wrapper.startVideoRender(1, &window, -1, 0, false); }), -1);
    EXPECT_EQ(gui.run([&] { return wrapper.startVideoRender(1, nullptr, 0, 0, false); }), -1);
    EXPECT_EQ(gui.run([&] { return wrapper.startVideoRender(77, &window, 2, 0, false); }), 0);
    EXPECT_EQ(gui.run([&] { return wrapper.stopVideoRender(77, 5); }), 0) << "no window shows track 5";
    orvo_test::StderrCapture capture;
    EXPECT_NE(gui.run([&] { return wrapper.stopVideoRender(77, 2); }), 0);
    EXPECT_TRUE(gui.run([&] { return wrapper.hasRenderWindow(&window); })) << "kept for a later try";
    EXPECT_FALSE(gui.run([&] { return wrapper.releaseVideoWindow(&window); }));
    EXPECT_NE(capture.finish().find("video_render_stop result=failed video_track=2 code="), std::string::npos);
    // Audio: the engine's refusals reach the caller; no session, no call.
    ASSERT_EQ(ZodizazuvovTestCommand("fail controller.AudioRenderStart 9"), 0);
    ASSERT_EQ(ZodizazuvovTestCommand("fail controller.AudioCaptureStop 4"), 0);
    EXPECT_EQ(gui.run([&] { return wrapper.startAudioRender(77, 0); }), 9);
    EXPECT_EQ(gui.run([&] { return wrapper.stopAudioCapture(77, 0); }), 4);
    EXPECT_EQ(gui.run([&] { return wrapper.startAudioCapture(0, 1, 0, -1); }), 0);
    EXPECT_EQ(gui.run([&] { return wrapper.stopAudioRender(0, 0); }), 0);
    ControllerWrapper unbound;
    EXPECT_EQ(unbound.stopAudioRender(77, 0), -1) << "no engine";
    EXPECT_EQ(unbound.startAudioCapture(77, 1, 2, 3), -1);

    // A window that shows a track and is given another: without skipStop the
    // old track is stopped first, with it the old start is only called off.
    int other = 0;
    orvo_test::StderrCapture replacing;
    EXPECT_EQ(gui.run([&] { return wrapper.startVideoRender(77, &other, 3, 0, false); }), 0);
    EXPECT_EQ(gui.run([&] { return wrapper.startVideoRender(77, &other, 4, 0, true); }), 0);
    EXPECT_EQ(gui.run([&] { return wrapper.startVideoRender(77, &other, 5, 0, false); }), 0);
    const std::string replaced = replacing.finish();
    const auto at = [&](const std::string& line) { return replaced.find(line); };
    EXPECT_NE(at("result=replacing_existing_without_stop video_track=4 previous_track=3"), std::string::npos) << replaced;
    EXPECT_EQ(at("video_render_stop result=requested video_track=3"), std::string::npos) << "skipStop: no stop";
    EXPECT_NE(at("result=replacing_existing video_track=5"), std::string::npos);
    EXPECT_NE(at("video_render_stop result=requested video_track=4"), std::string::npos) << "the shown track stops";
    ZodizazuvovTestCommand("reset");
    gui.run([&] {
        core.reset();
        return 0;
    });
}

// Resident and peak memory of a process, in KiB, from /proc; writing 5 to
// clear_refs starts a new peak.
struct Memory {
    long rss = -1;
    long peak = -1;
};

Memory memoryOf(pid_t pid) {
    Memory memory;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) memory.rss = std::atol(line.c_str() + 6);
        if (line.rfind("VmHWM:", 0) == 0) memory.peak = std::atol(line.c_str() + 6);
    }
    return memory;
}

void restartPeak(pid_t pid) { std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5\n"; }

std::string fileText(const std::filesystem::path& path) {
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// A hostile controlled side on a live session: the controlled test peer
// sends through the relay what no honest controlled side does, and the held
// headless controller refuses it where the engine hands it over (or, for an
// offer of too many small formats, where the clipboard reads it); floods of
// what it cannot read cost a counted log line, not one each. The session
// goes on: an offer at the size limit afterwards reaches the controller's X
// clipboard. Memory figures are printed for the record.
TEST_F(ConnectionTest, HostilePeerMessagesAreRefusedAndTheSessionGoesOn) {
    orvo_test::XvfbDisplay display;
    if (!display.ok()) GTEST_SKIP() << display.error();
    orvo_test::TempDir runtime("orvo-hostile-runtime-");
    ::chmod(runtime.path().c_str(), 0700);
    routeRoom("dev-h", 200, 0, "room-h");
    zodizazuvov::testing::ChildLines peer({besideMe("orvo_controlled_test_peer"), "room-h", relay_.address(), "answer"});
    ASSERT_TRUE(peer.expect("room ", 10s).has_value());
    const std::filesystem::path log = dir_ / "controller.log";
    zodizazuvov::testing::ChildLines controller(
        {besideMe("orvo_headless_controller"), "--backend-settings", settingsFile().native(), "--device-id", "dev-h",
         "--cache-dir", (dir_ / "cache").native(), "--log-file", log.native(), "--hold"},
        {{"DISPLAY", display.name()}, {"XDG_RUNTIME_DIR", runtime.path().native()}});
    ASSERT_TRUE(controller.expect("held", 30s).has_value()) << fileText(log);
    ASSERT_TRUE(peer.expect("clip_format_list ", 30s).has_value()) << "the controller's clipboard runs";

    struct Attack {
        const char* command;
        const char* sent;
        const char* refusal;
    };
    const Attack attacks[] = {
        {"offer 100000 0", "sent offer 0",
         "peer_message result=refused reason=too_large stream=text kind=rpc_request.clip_request.format_list"},
        {"offer 600 0", "sent offer 0", "clipboard_format_list result=refused reason=too_large"},
        {"continued_texts 200 1048576", "sent continued_texts 0",
         "peer_message result=refused reason=too_large stream=text kind=clipboard_change"},
        {"port_mapping_frame 16777216", "sent port_mapping_frame 0",
         "peer_message result=refused reason=too_large stream=file kind=port_mapping_frame"},
    };
    for (const Attack& attack : attacks) {
        const Memory before = memoryOf(controller.pid());
        restartPeak(controller.pid());
        peer.write(attack.command);
        ASSERT_TRUE(peer.expect(attack.sent, 60s).has_value()) << attack.command;
        EXPECT_TRUE(orvo_test::waitFor([&] { return fileText(log).find(attack.refusal) != std::string::npos; }, 30s))
            << attack.command;
        const Memory after = memoryOf(controller.pid());
        std::printf("memory attack=\"%s\" rss_before_kib=%ld rss_after_kib=%ld peak_kib=%ld\n", attack.command,
                    before.rss, after.rss, after.peak);
    }

    // What no message parses from, and metrics without the part that is read,
    // are dropped; a flood of them is counted in the log, not written line
    // by line. The count of the last one marks that all arrived.
    constexpr int kFlood = 1000;
    struct Flood {
        const char* command;
        const char* sent;
        std::vector<std::string> lines;
    };
    const Flood floods[] = {
        {"garbled",
         "sent garbled 0",
         {"peer_message result=dropped reason=undecodable stream=text",
          "peer_message result=dropped reason=undecodable stream=file",
          "peer_message result=dropped reason=undecodable stream=signal"}},
        {"bare_metrics", "sent bare_metrics 0", {"system_metrics_parse result=failed reason=invalid_payload"}},
    };
    const std::string last = " [n=" + std::to_string(kFlood) + "]";
    for (const Flood& flood : floods) {
        peer.write(std::string(flood.command) + " " + std::to_string(kFlood));
        ASSERT_TRUE(peer.expect(flood.sent, 60s).has_value()) << flood.command;
        for (const std::string& line : flood.lines) {
            EXPECT_TRUE(
                orvo_test::waitFor([&] { return linesWith(fileText(log), line).find(last) != std::string::npos; }, 30s))
                << line;
            const std::string written = linesWith(fileText(log), line);
            EXPECT_LE(std::count(written.begin(), written.end(), '\n'), kFlood / 100 + 1) << written;
        }
    }

    peer.write("offer 512 1024");
    ASSERT_TRUE(peer.expect("sent offer 0", 10s).has_value());
    const std::string lastName = "x-offered-511" + std::string(1024 - 13, 'n');
    orvo_test::ProcessOptions onDisplay;
    onDisplay.environment["DISPLAY"] = display.name();
    EXPECT_TRUE(orvo_test::waitFor(
        [&] {
            const auto targets = orvo_test::runProcess({"xclip", "-selection", "clipboard", "-o", "-t", "TARGETS"},
                                                       onDisplay);
            return targets.out.find(lastName + "\n") != std::string::npos;
        },
        30s, 200ms))
        << "the largest honest offer is taken";
}

}  // namespace
