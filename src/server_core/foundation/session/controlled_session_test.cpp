// The controlled session against the local business backend, the engine
// stand-in's relay and a GUI client on the local IPC channel: registration,
// the GUI's login commands and the login responses it hears, unattended
// start with stored credentials, guest fallback, logout, device unbind, room
// creation, recovery from an engine that failed to start, and re-creation
// after a lost room.

#include "server_core/foundation/session/controlled_session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>

#include "server_core/foundation/connection/engine_test_peers.h"
#include "server_core/foundation/connection/manual_clock_loop.h"
#include "server_core/foundation/connection/streamer_controlled_wrapper.h"
#include "server_core/foundation/healthd/server_healthd.h"
#include "server_core/foundation/messaging/ipc_test_client.h"
#include "server_core/foundation/session/controlled_session_services.h"
#include "server_core/foundation/session/session_backend_test.h"
#include "tests/support/wait_for.h"
#include "utils/log/log_test_util.h"

namespace foundation {
namespace {

using namespace std::chrono_literals;
using orvo_test::ScriptedReply;

constexpr char kUserInfo[] = R"({"user_id":"u1","nickname":"Ann","is_verified_realname":true,"coin_balance":0})";
constexpr char kInitPath[] = "/api/v1/device/linux/init";
constexpr char kLogin[] = R"({"token":"ut","user_id":"u1","nickname":"Ann"})";

class ControlledSessionTest : public testing::SessionBackendTest {
protected:
    void SetUp() override {
        SessionBackendTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(relay_.ready());
        roomData_ = R"({"token":"tok-1","ws_connect_timeout_ms":3000,"streamer_retry_delta_ms":100,)"
                    R"("signaling_list":[")" +
                    relay_.address() + R"("]})";
        script({});
        startIpc();
    }
    void TearDown() override {
        if (IsSkipped()) return;
        if (session_) {
            runtime_.call([this] {
                session_->stop();
                wrapper_.finalize();
                return 0;
            });
        }
        client_.reset();
        if (ipc_) {
            ipc_->stopServer();
            runtime_.call([this] {
                ipc_.reset();
                return 0;
            });
        }
        wrapper_.clearRuntime();
        ZodizazuvovTestCommand("reset");
        SessionBackendTest::TearDown();
    }
    // Registration, guest creation, both room kinds, the user account's
    // queries and logout succeed; `changes` replace or add routes.
    void script(const std::vector<ScriptedReply>& changes) {
        std::vector<ScriptedReply> routes{
            {"/api/v1/device/linux/init", 200, 0, "ok", R"({"device_id":"dev-1","alias":"desk"})"},
            {"/api/v1/guest/create", 200, 0, "ok", R"({"token":"gt","guest_id":"g1"})"},
            {"/api/v1/guest/room/create", 200, 0, "ok", roomData_},
            {"/api/v1/room/create", 200, 0, "ok", roomData_},
            {"/api/v1/user/info", 200, 0, "ok", kUserInfo},
            {"/api/v1/login/by_mobile", 200, 0, "ok", kLogin},
            {"/api/v1/login/by_pobo_token", 200, 0, "ok", kLogin},
            {"/api/v1/user/logout", 200, 0, "ok", "{}"},
        };
        routes.insert(routes.end(), changes.begin(), changes.end());
        backend_->setRoutes(orvo_test::routesJson(routes));
    }
    // The server end of the GUI channel, as the session's IPC server.
    void startIpc() {
        discovery_ = host::testing::usePrivateEndpoint(serverApi_, ipcDir_.path());
        context_.runtime = &runtime_.runtime();
        context_.controlledState = &state_;
        ipc_ = std::make_unique<host::IpcSvrWrapper>(context_, modules_, nullptr, serverApi_);
        ipc_->startServer();
        services_ = std::make_unique<ControlledSessionServices>(&modules_, data_.get(), ipc_.get());
    }
    void connectClient() {
        client_ = std::make_unique<host::testing::TestClient>(discovery_);
        ASSERT_TRUE(client_->connect());
        ASSERT_TRUE(orvo_test::waitFor([this] { return runtime_.call([this] { return ipc_->hasClient(); }); }, 5s));
    }
    void startSession() {
        wrapper_.setRuntime(&runtime_.runtime());
        ControlledSession::Parts parts;
        parts.state = &state_;
        parts.data = data_.get();
        parts.mainLoop = clock_ ? static_cast<utils::thread_runtime::ILoopRunner*>(clock_.get())
                                : runtime_.runtime().mainLoop();
        parts.rooms = &wrapper_;
        parts.streaming = &wrapper_;
        parts.heartbeat = &heartbeat_;
        parts.services = services_.get();
        parts.ipc = ipc_.get();
        session_ = std::make_unique<ControlledSession>(parts);
        runtime_.call([this] {
            session_->start();
            return 0;
        });
    }
    void send(const std::string& command) { ASSERT_TRUE(client_->api.sendToServer(command)); }
    // A GUI attached, the room created and a controller connected on it:
    // the room's handle, 0 when the session did not get there.
    uint32_t controlledByAController() {
        connectClient();
        startSession();
        send(R"({"cmd":5})");
        if (!waitRoomState(2, 10s)) return 0;
        const uint32_t handle = runtime_.call([this] { return state_.currentHandle(); });
        runtime_.call([&] {
            session_->onControllerConnected(handle);
            return 0;
        });
        return runtime_.call([this] { return state_.sessionPhase(); }) == SessionPhase::Controlled ? handle : 0;
    }
    // The GUI's automatic-login request, as the IPC dispatcher hands it over.
    void askAutoLogin() {
        runtime_.call([this] { return session_->handleIpcSessionMessage(5, 2, "{}"); });
    }
    std::optional<nlohmann::json> loginResponse(int type, std::chrono::milliseconds limit = 10s) {
        return client_->notificationWhere(
            3, [type](const nlohmann::json& o) { return o.value("loginType", 0) == type; }, limit);
    }
    int32_t roomState() {
        return runtime_.call([this] { return state_.roomState(); });
    }
    bool waitRoomState(int32_t state, std::chrono::seconds limit) {
        return orvo_test::waitFor([&] { return roomState() == state; }, limit);
    }
    bool waitRequests(const std::string& path, int count, std::chrono::seconds limit = 10s) {
        return orvo_test::waitFor([&] { return requestsTo(path) >= count; }, limit);
    }
    orvo_test::RecordedRequest lastRequestTo(const std::string& path) const {
        orvo_test::RecordedRequest last;
        for (const orvo_test::RecordedRequest& request : orvo_test::recordedRequests(*backend_)) {
            if (request.path.substr(0, request.path.find('?')) == path) last = request;
        }
        return last;
    }
    std::vector<std::string> registeredClientIds() const {
        std::vector<std::string> ids;
        for (const orvo_test::RecordedRequest& request : orvo_test::recordedRequests(*backend_)) {
            if (request.path.rfind(kInitPath, 0) != 0) continue;
            ids.push_back(nlohmann::json::parse(request.body, nullptr, false).value("client_id", ""));
        }
        return ids;
    }
    // Waits until the session's only delayed task is due in `delay`.
    bool waitingOnly(std::chrono::milliseconds delay) {
        return orvo_test::waitFor(
            [&] { return clock_->waitingDelays() == std::vector<std::chrono::milliseconds>{delay}; }, 10s);
    }
    std::string storedToken() {
        return runtime_.call([this] { return data_->getToken(); });
    }

    host::testing::RelayProcess relay_;
    orvo_test::TempDir ipcDir_;
    std::string roomData_;
    host::ControlledWrapper wrapper_;
    RoomHeartbeatReporter heartbeat_{&runtime_.runtime()};
    BusinessContext context_;
    shared::ipc::IpcDiscovery discovery_;
    shared::ipc::IPCApi serverApi_;
    std::unique_ptr<host::IpcSvrWrapper> ipc_;
    std::unique_ptr<ControlledSessionServices> services_;
    std::unique_ptr<host::testing::TestClient> client_;
    // When set before startSession, the session's delayed tasks wait for it.
    std::unique_ptr<host::testing::ManualClockLoop> clock_;
    std::unique_ptr<ControlledSession> session_;
};

TEST_F(ControlledSessionTest, GuiAutomaticLoginWithoutStoredCredentialsSignsAGuestInAndCreatesItsRoom) {
    connectClient();
    startSession();
    EXPECT_EQ(requestsTo("/api/v1/device/linux/init"), 0) << "registration waits for the GUI outside unattended mode";
    send(R"({"cmd":5})");
    const std::optional<nlohmann::json> inited = client_->notificationWhere(
        2, [](const nlohmann::json& o) { return o["isDeviceInited"] == true; }, 10s);
    ASSERT_TRUE(inited.has_value());
    EXPECT_EQ((*inited)["isDeviceInited"], true);
    EXPECT_EQ((*inited)["deviceId"], "dev-1");
    const std::optional<nlohmann::json> automatic = loginResponse(1);
    ASSERT_TRUE(automatic.has_value());
    EXPECT_EQ((*automatic)["isLoginSuccess"], false);
    const std::optional<nlohmann::json> guest = loginResponse(7);
    ASSERT_TRUE(guest.has_value());
    EXPECT_EQ((*guest)["isLoginSuccess"], true);
    EXPECT_EQ((*guest)["loginResultCategory"], 2);
    EXPECT_EQ((*guest)["guestId"], "g1");
    EXPECT_EQ((*guest)["deviceId"], "dev-1");
    ASSERT_TRUE(waitRoomState(2, 10s));
    EXPECT_TRUE(client_->notificationWhere(6, [](const nlohmann::json& o) { return o["state"] == true; }));
    for (const std::string& notice : client_->notificationsNow(6)) {
        EXPECT_NE(nlohmann::json::parse(notice).value("errorCode", 0), -100) << "a room on its way is no unavailable one";
    }
    EXPECT_EQ(requestsTo("/api/v1/user/info"), 0);
    EXPECT_EQ(requestsTo("/api/v1/guest/room/create"), 1);

    // Asked to reconnect while connected, the session only says so again.
    client_->clear();
    EXPECT_TRUE(runtime_.call([this] { return session_->handleIpcSessionMessage(12, 2, "{}"); }));
    EXPECT_TRUE(client_->notificationWhere(6, [](const nlohmann::json& o) { return o["state"] == true; }));
    EXPECT_EQ(requestsTo("/api/v1/guest/room/create"), 1);
}

TEST_F(ControlledSessionTest, UnattendedStartSignsTheStoredUserInAndCreatesAUserRoom) {
    data_->setAutoRun(true);
    data_->setToken("stored-token");
    data_->setUserId("u1");
    startSession();
    // The first room after an automatic login starts through the back-off.
    ASSERT_TRUE(waitRoomState(2, 10s)) << "room state " << roomState();
    EXPECT_EQ(requestsTo("/api/v1/device/linux/init"), 1);
    EXPECT_EQ(requestsTo("/api/v1/user/info"), 1);
    EXPECT_EQ(requestsTo("/api/v1/room/create"), 1);
    EXPECT_EQ(requestsTo("/api/v1/guest/create"), 0);
    EXPECT_EQ(runtime_.call([this] { return state_.sessionPhase(); }), SessionPhase::RoomCreated);
    EXPECT_TRUE(runtime_.call([this] { return session_->isRoomCreated(); })) << "as the GUI asks it";
}

// A GUI that comes up while the stored user is signed in and asks for the
// automatic login hears the login, the room's standing as it is, and that it
// is controlled when it is: no second room.
TEST_F(ControlledSessionTest, AGuiAskingToSignInWhileSignedInHearsTheRoomAsItIs) {
    data_->setAutoRun(true);
    data_->setToken("stored-token");
    data_->setUserId("u1");
    startSession();
    ASSERT_TRUE(waitRoomState(2, 10s)) << "room state " << roomState();
    connectClient();
    const struct {
        const char* what;
        std::function<void()> change;
        bool connected;
        int errorCode;
        bool controlled;
    } cases[] = {
        {"room created", [] {}, true, 0, false},
        {"controlled", [this] { state_.setControlled(true); }, true, 0, true},
        {"room lost", [this] { state_.applyRoomState(3); }, false, -100, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        runtime_.call([&] {
            c.change();
            return 0;
        });
        client_->clear();
        askAutoLogin();
        const std::optional<nlohmann::json> login = loginResponse(1);
        ASSERT_TRUE(login.has_value());
        EXPECT_EQ((*login)["isLoginSuccess"], true);
        EXPECT_EQ((*login)["userId"], "u1");
        const std::optional<nlohmann::json> signal = client_->notification(6);
        ASSERT_TRUE(signal.has_value());
        EXPECT_EQ((*signal)["state"], c.connected);
        EXPECT_EQ((*signal)["errorCode"], c.errorCode);
        // Commands are answered in order: past this answer, nothing of the request is still to come.
        send(R"({"cmd":26})");
        ASSERT_TRUE(client_->notification(23).has_value());
        EXPECT_EQ(client_->notificationsNow(6).size(), 1u);
        EXPECT_EQ(client_->notificationsNow(7).size(), c.controlled ? 1u : 0u);
    }
    EXPECT_EQ(requestsTo("/api/v1/room/create"), 1);
}

TEST_F(ControlledSessionTest, SmsLoginOverIpcThenLogoutLeavesTheMachineToAGuest) {
    connectClient();
    startSession();
    send(R"({"cmd":4,"country_code":"86","phone_number":"13800000000","code":"246810"})");
    const std::optional<nlohmann::json> login = loginResponse(2);
    ASSERT_TRUE(login.has_value());
    EXPECT_EQ((*login)["isLoginSuccess"], true);
    EXPECT_EQ((*login)["token"], "ut");
    EXPECT_EQ((*login)["nickName"], "Ann");
    EXPECT_EQ((*login)["errorCode"], 0);
    EXPECT_FALSE((*login)["serverVersion"].get<std::string>().empty());
    ASSERT_TRUE(waitRoomState(2, 10s));
    EXPECT_EQ(requestsTo("/api/v1/room/create"), 1);
    EXPECT_EQ(storedToken(), "ut");

    send(R"({"cmd":8})");
    ASSERT_TRUE(client_->notification(4, 10s).has_value());
    const std::optional<nlohmann::json> guest = loginResponse(7);
    ASSERT_TRUE(guest.has_value());
    EXPECT_EQ((*guest)["isLoginSuccess"], true);
    EXPECT_EQ((*guest)["token"], "");
    EXPECT_EQ(storedToken(), "");
    ASSERT_TRUE(waitRequests("/api/v1/guest/room/create", 1));
    ASSERT_TRUE(waitRoomState(2, 10s));
    EXPECT_EQ(requestsTo("/api/v1/user/logout"), 1);
}

// A room answer still on its way when the user logs out belongs to the
// account that left: the engine gets no room from it, only the guest's.
TEST_F(ControlledSessionTest, ARoomAnswerThatArrivesAfterALogoutMakesNoRoom) {
    struct RoomHandles {
        std::atomic<int> set{0};
        void onHandle(const uint32_t& handle) { set += handle != 0; }
    } rooms;
    const auto slot = utils::makeSignalSlot<const uint32_t>(&rooms, &RoomHandles::onHandle);
    runtime_.call([&] {
        state_.currentHandleChanged.connect(slot);
        return 0;
    });
    std::atomic<int>& handlesSet = rooms.set;
    connectClient();
    startSession();
    backend_->setFaults(R"({"/api/v1/room/create":{"kind":"delay","delay_ms":1000,"count":1}})");
    send(R"({"cmd":4,"country_code":"86","phone_number":"13800000000","code":"246810"})");
    ASSERT_TRUE(loginResponse(2).has_value());
    ASSERT_TRUE(waitRequests("/api/v1/room/create", 1));
    send(R"({"cmd":8})");
    ASSERT_TRUE(loginResponse(7).has_value());
    ASSERT_TRUE(waitRequests("/api/v1/guest/room/create", 1));
    EXPECT_FALSE(orvo_test::waitFor([&] { return handlesSet > 1; }, 3s)) << "the user's answer made a room";
    EXPECT_EQ(handlesSet, 1);
    EXPECT_TRUE(waitRoomState(2, 10s));
    runtime_.call([&] {
        state_.currentHandleChanged.disconnect(slot);
        return 0;
    });
}

// Code 1120 on an SMS login clears the stored credentials; on an account
// token login it only ends the attempt. Both are fatal: the guest, ready
// from the start, takes over again.
TEST_F(ControlledSessionTest, RefusedManualLoginsReportTheCodeAndFallBackToAGuest) {
    struct Case {
        const char* command;
        const char* path;
        int type;
        const char* storedAfter;
        const char* sent;  // the request's body: each field where it belongs
    };
    const std::vector<Case> cases{
        {R"({"cmd":4,"country_code":"86","phone_number":"1","code":"9"})", "/api/v1/login/by_mobile", 2, "",
         R"({"code":"9","country_code":"86","mobile":"1"})"},
        {R"({"cmd":1,"token":"pobo"})", "/api/v1/login/by_pobo_token", 5, "old-token", R"({"access_token":"pobo"})"},
        {R"({"cmd":2,"token":"zo"})", "/api/v1/login/by_zo_token", 6, "old-token", R"({"access_token":"zo"})"},
        {R"({"cmd":6,"token":"qr","jump_url":"u"})", "/api/v1/login/by_qrcode", 3, "",
         R"({"qrcode_jump_url":"u","token":"qr"})"},
    };
    connectClient();
    startSession();
    send(R"({"cmd":5})");
    ASSERT_TRUE(loginResponse(7).has_value());
    ASSERT_TRUE(waitRoomState(2, 10s));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        runtime_.call([this] {
            data_->setToken("old-token");
            data_->setUserId("u0");
            return 0;
        });
        client_->clear();
        script({{c.path, 200, 1120, "expired", ""}});
        send(c.command);
        const std::optional<nlohmann::json> failed = loginResponse(c.type);
        ASSERT_TRUE(failed.has_value());
        EXPECT_EQ((*failed)["isLoginSuccess"], false);
        EXPECT_EQ((*failed)["errorCode"], 1120);
        EXPECT_EQ((*failed)["errorMsg"], "expired");
        ASSERT_TRUE(loginResponse(7).has_value());
        // The guest finds its room still up: the GUI is not told again that
        // it is connected. A marker sent after everything the login queued
        // arrives after any such notice.
        runtime_.call([this] {
            ipc_->notifySignalServerState(false, 42);
            return 0;
        });
        ASSERT_TRUE(client_->notificationWhere(6, [](const nlohmann::json& o) { return o.value("errorCode", 0) == 42; }));
        for (const std::string& notice : client_->notificationsNow(6)) {
            EXPECT_EQ(nlohmann::json::parse(notice).value("state", false), false) << notice;
        }
        EXPECT_EQ(storedToken(), c.storedAfter);
        EXPECT_EQ(nlohmann::json::parse(lastRequestTo(c.path).body, nullptr, false), nlohmann::json::parse(c.sent));
    }
    EXPECT_EQ(requestsTo("/api/v1/guest/create"), 1);

    // Clearing the user's credentials kept the guest's identity: the next
    // room is still requested as the guest.
    ASSERT_EQ(ZodizazuvovTestCommand("raise kick_out controlled"), 0);
    ASSERT_TRUE(waitRoomState(0, 5s));
    runtime_.call([this] { return session_->handleIpcSessionMessage(12, 2, "{}"); });
    ASSERT_TRUE(waitRequests("/api/v1/guest/room/create", 2));
    const orvo_test::RecordedRequest room = lastRequestTo("/api/v1/guest/room/create");
    EXPECT_EQ(room.header("Authorization"), "Bearer gt");
    EXPECT_EQ(room.header("X-Param-Guest-ID"), "g1");
}

// The GUI's automatic login while registration gets no usable reply: the
// GUI hears it is not logged in and the room is unavailable, and the
// registration is tried again 10 s later, thirty times, then every 30 s.
// One sequence runs however often the GUI asks; it ends when the GUI leaves,
// and a retry that registers goes on with the login.
TEST_F(ControlledSessionTest, GuiAutomaticLoginRetriesRegistrationEveryTenSecondsThenEveryThirty) {
    backend_->setFaults(R"({"/api/v1/device/linux/init":{"kind":"reset","count":-1}})");
    clock_ = std::make_unique<host::testing::ManualClockLoop>(*runtime_.runtime().mainLoop());
    connectClient();
    startSession();
    send(R"({"cmd":5})");
    const std::optional<nlohmann::json> automatic = loginResponse(1);
    ASSERT_TRUE(automatic.has_value());
    EXPECT_EQ((*automatic)["isLoginSuccess"], false);
    EXPECT_TRUE(client_->notificationWhere(
        6, [](const nlohmann::json& o) { return o["state"] == false && o["errorCode"] == -100; }));
    ASSERT_TRUE(waitingOnly(10s));

    client_->clear();
    send(R"({"cmd":5})");
    ASSERT_TRUE(loginResponse(1).has_value());
    EXPECT_EQ(clock_->waitingDelays(), std::vector<std::chrono::milliseconds>{10s}) << "no second sequence";

    clock_->advance(9999ms);
    EXPECT_EQ(clock_->waitingDelays(), std::vector<std::chrono::milliseconds>{1ms});
    for (int retry = 1; retry <= 30; ++retry) {
        const int before = requestsTo(kInitPath);
        clock_->advance(retry == 1 ? 1ms : 10s);
        ASSERT_TRUE(waitRequests(kInitPath, before + 1)) << retry;
        ASSERT_TRUE(waitingOnly(retry < 30 ? 10s : 30s)) << retry;
    }

    // A retry after the GUI left schedules nothing and ends the sequence, so
    // the GUI's next request starts a new one.
    client_.reset();
    ASSERT_TRUE(orvo_test::waitFor([this] { return runtime_.call([this] { return !ipc_->hasClient(); }); }, 5s));
    {
        // A registration round marks the device unregistered as it starts
        // and again as it gives up.
        orvo_test::StderrCapture log;
        const auto unregistered = [&log] {
            const std::string text = log.text();
            int count = 0;
            for (std::size_t at = 0; (at = text.find("device_init_state changed_from=0 changed_to=0", at)) !=
                                     std::string::npos;
                 ++at) {
                ++count;
            }
            return count;
        };
        clock_->advance(30s);
        ASSERT_TRUE(orvo_test::waitFor([&] { return unregistered() >= 2; }, 10s));
        runtime_.call([] { return 0; });  // the round's last step has run
    }
    EXPECT_TRUE(clock_->waitingDelays().empty());
    connectClient();
    send(R"({"cmd":5})");
    ASSERT_TRUE(loginResponse(1).has_value());
    ASSERT_TRUE(waitingOnly(10s));

    backend_->setFaults("{}");
    clock_->advance(10s);
    const std::optional<nlohmann::json> guest = loginResponse(7);
    ASSERT_TRUE(guest.has_value());
    EXPECT_EQ((*guest)["isLoginSuccess"], true);
    EXPECT_EQ((*guest)["deviceId"], "dev-1");
    EXPECT_TRUE(waitRequests("/api/v1/guest/room/create", 1));
}

// An unattended start whose registration cannot reach the backend tries
// again every three seconds, and signs the stored user in once it registers.
TEST_F(ControlledSessionTest, AnUnattendedStartRetriesAnUnreachableRegistrationUntilItRegisters) {
    backend_->setFaults(R"({"/api/v1/device/linux/init":{"kind":"reset","count":-1}})");
    clock_ = std::make_unique<host::testing::ManualClockLoop>(*runtime_.runtime().mainLoop());
    data_->setAutoRun(true);
    data_->setToken("stored-token");
    data_->setUserId("u1");
    startSession();
    ASSERT_TRUE(waitingOnly(3s));
    for (int retry = 1; retry <= 2; ++retry) {
        const int before = requestsTo(kInitPath);
        clock_->advance(3s);
        ASSERT_TRUE(waitRequests(kInitPath, before + 1)) << retry;
        ASSERT_TRUE(waitingOnly(3s)) << retry;
    }
    EXPECT_EQ(requestsTo("/api/v1/user/info"), 0) << "no sign-in before the device registered";

    backend_->setFaults("{}");
    const int before = requestsTo(kInitPath);
    clock_->advance(3s);
    ASSERT_TRUE(waitRequests(kInitPath, before + 1));
    EXPECT_TRUE(waitRequests("/api/v1/user/info", 1));
    EXPECT_TRUE(runtime_.call([this] { return state_.isDeviceInitialized(); }));
}

// The backend refuses the machine's client id (1006): the stored login is
// forgotten, the GUI is told to log in again, and the machine registers
// under a new client id and goes on with the GUI's automatic login as a
// guest.
TEST_F(ControlledSessionTest, ARejectedClientIdIsReplacedAndTheGuiIsAskedToLogInAgain) {
    data_->setToken("stored-token");
    data_->setUserId("u1");
    backend_->setFaults(R"({"/api/v1/device/linux/init":{"kind":"code","code":1006,"count":1}})");
    connectClient();
    startSession();
    send(R"({"cmd":5})");
    EXPECT_TRUE(client_->notification(5, 10s).has_value()) << "log in again";
    const std::optional<nlohmann::json> guest = loginResponse(7);
    ASSERT_TRUE(guest.has_value());
    EXPECT_EQ((*guest)["isLoginSuccess"], true);
    ASSERT_TRUE(waitRoomState(2, 10s));
    const std::vector<std::string> ids = registeredClientIds();
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_FALSE(ids[0].empty());
    EXPECT_NE(ids[1], ids[0]) << "a new client id";
    EXPECT_EQ(ids[2], ids[1]);
    EXPECT_EQ(storedToken(), "");
    EXPECT_EQ(requestsTo("/api/v1/user/info"), 0) << "the rejected identity's login is not used";
}

// The same refusal at an unattended start: the rejected identity's stored
// login is not tried while the machine registers under a new client id.
TEST_F(ControlledSessionTest, AnUnattendedStartWithARejectedClientIdDoesNotSignTheStoredUserIn) {
    data_->setAutoRun(true);
    data_->setToken("stored-token");
    data_->setUserId("u1");
    backend_->setFaults(R"({"/api/v1/device/linux/init":{"kind":"code","code":1006,"count":1}})");
    connectClient();
    startSession();
    ASSERT_TRUE(waitRequests(kInitPath, 3));
    // The start's login answer comes once its login has settled, so a stored
    // login tried on the way would have been asked for by then.
    ASSERT_TRUE(loginResponse(1).has_value());
    const std::vector<std::string> ids = registeredClientIds();
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_NE(ids[1], ids[0]) << "a new client id";
    EXPECT_EQ(storedToken(), "");
    EXPECT_EQ(requestsTo("/api/v1/user/info"), 0);
}

TEST_F(ControlledSessionTest, AManualLoginWhoseRegistrationFailsSendsNoLoginAndStartsAGuest) {
    script({{"/api/v1/device/linux/init", 500, 0, "down", "{}"}});
    connectClient();
    startSession();
    // Each manual login answers with its own login type.
    const std::pair<const char*, int> logins[] = {{R"({"cmd":1,"token":"pobo"})", 5},
                                                  {R"({"cmd":2,"token":"zo"})", 6},
                                                  {R"({"cmd":4,"country_code":"86","phone_number":"1","code":"9"})", 2},
                                                  {R"({"cmd":6,"token":"qr","jump_url":"u"})", 3}};
    int attempts = 0;
    for (const auto& [command, type] : logins) {
        SCOPED_TRACE(command);
        send(command);
        const std::optional<nlohmann::json> failed = loginResponse(type);
        ASSERT_TRUE(failed.has_value());
        EXPECT_EQ((*failed)["isLoginSuccess"], false);
        attempts += 3;
        EXPECT_EQ(requestsTo("/api/v1/device/linux/init"), attempts);
        EXPECT_TRUE(waitRequests("/api/v1/guest/create", 1));
    }
    for (const char* path : {"/api/v1/login/by_pobo_token", "/api/v1/login/by_zo_token", "/api/v1/login/by_mobile",
                             "/api/v1/login/by_qrcode"}) {
        EXPECT_EQ(requestsTo(path), 0) << path;
    }
}

TEST_F(ControlledSessionTest, UnbindingThisDeviceFromTheLoggedInAccountSignsItOut) {
    connectClient();
    startSession();
    send(R"({"cmd":1,"token":"pobo"})");
    ASSERT_TRUE(loginResponse(5).has_value());
    ASSERT_TRUE(waitRoomState(2, 10s));

    runtime_.call([this] {
        session_->onDeviceUnbind("another-device");
        return 0;
    });
    EXPECT_EQ(storedToken(), "ut");
    runtime_.call([this] {
        session_->onDeviceUnbind("dev-1");
        return 0;
    });
    EXPECT_EQ(storedToken(), "");
    EXPECT_TRUE(client_->notification(4, 5s).has_value());
    EXPECT_TRUE(loginResponse(7).has_value());
    EXPECT_TRUE(waitRequests("/api/v1/guest/room/create", 1));

    // The guest that follows has no account to be unbound from.
    ASSERT_TRUE(waitRoomState(2, 10s));
    const int guests = requestsTo("/api/v1/guest/create");
    runtime_.call([this] {
        session_->onDeviceUnbind("dev-1");
        return session_->handleIpcSessionMessage(43, 0, "");
    });
    ASSERT_TRUE(client_->notification(42, 5s).has_value());
    EXPECT_EQ(client_->notificationsNow(4).size(), 1u) << "one logout only";
    EXPECT_EQ(requestsTo("/api/v1/guest/create"), guests);
    EXPECT_EQ(roomState(), 2) << "the guest room stays";
}

TEST_F(ControlledSessionTest, IncompleteLoginCommandsAreDroppedAndTheAutomaticStartSettingIsStored) {
    startSession();
    const auto handle = [this](int32_t cmd, const std::string& payload) {
        return runtime_.call([&] { return session_->handleIpcSessionMessage(cmd, payload.size(), payload.data()); });
    };
    // Each lacks one field, or has it null or of no text type.
    const std::pair<int32_t, const char*> incomplete[] = {
        {4, R"({"country_code":"86","code":"1"})"},
        {4, R"({"phone_number":"1","code":"1"})"},
        {4, R"({"country_code":"86","phone_number":"1"})"},
        {4, R"({"country_code":"86","phone_number":"1","code":null})"},
        {4, R"({"country_code":"86","phone_number":["1"],"code":"1"})"},
        {4, R"({"country_code":{"cc":"86"},"phone_number":"1","code":"1"})"},
        {1, R"({})"},
        {1, R"({"token":null})"},
        {1, R"({"token":["pobo"]})"},
        {2, R"({})"},
        {2, R"({"token":null})"},
        {2, R"({"token":{"t":"zo"}})"},
        {6, R"({"jump_url":"u"})"},
        {6, R"({"token":"t"})"},
        {6, R"({"token":"t","jump_url":null})"},
        {6, R"({"token":"t","jump_url":["u"]})"},
    };
    for (const auto& [cmd, payload] : incomplete) EXPECT_TRUE(handle(cmd, payload)) << "handled, though dropped";
    EXPECT_TRUE(handle(1, "not json"));
    for (const int32_t other : {0, 3, 9, 11, 14, 41, 44}) EXPECT_FALSE(handle(other, "{}")) << "not a session command";
    const auto autoRun = [this] { return runtime_.call([this] { return data_->getAutoRun(); }); };
    EXPECT_TRUE(handle(13, R"({"data":"1"})"));
    EXPECT_TRUE(autoRun());
    EXPECT_TRUE(handle(13, R"({"data":"yes"})"));
    EXPECT_TRUE(autoRun()) << "an unreadable value stores nothing";
    for (const char* unreadable : {R"({})", R"({"data":null})", R"({"data":[0]})"}) {
        EXPECT_TRUE(handle(13, unreadable));
        EXPECT_TRUE(autoRun()) << unreadable;
    }
    EXPECT_TRUE(handle(13, R"({"data":0})"));
    EXPECT_FALSE(autoRun());
    // A login that went ahead would register the device first.
    EXPECT_FALSE(waitRequests("/api/v1/device/linux/init", 1, 1s));
}

// A set-controllable command without a readable value is dropped: nothing
// goes to the backend and no answer reaches the GUI. A readable one that
// follows is uploaded and answered.
TEST_F(ControlledSessionTest, ASetControllableCommandWithoutAReadableValueIsDropped) {
    script({{"/api/v1/device/controllable", 200, 0, "ok", "{}"}});
    connectClient();
    startSession();
    for (const std::string_view payload : {R"({})", R"({"controllable":null})", R"({"controllable":"yes"})",
                                           R"({"controllable":2})", R"({"controllable":[]})", "[true]"}) {
        EXPECT_TRUE(runtime_.call([&] {
            return session_->handleIpcSessionMessage(42, payload.size(), payload.data());
        })) << payload;
    }
    const std::string readable = R"({"controllable":false})";
    runtime_.call([&] { return session_->handleIpcSessionMessage(42, readable.size(), readable.data()); });
    const auto reply = client_->notificationWhere(
        42, [](const nlohmann::json& o) { return o.value("request_type", 0) == 2; }, 10s);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->value("controllable", true), false) << reply->dump();
    EXPECT_EQ(requestsTo("/api/v1/device/controllable"), 1);
    EXPECT_FALSE(runtime_.call([this] { return state_.controllable(); }));
    // Asking for the setting answers with what was stored.
    EXPECT_TRUE(runtime_.call([&] { return session_->handleIpcSessionMessage(43, 0, ""); }));
    const auto current = client_->notificationWhere(
        42, [](const nlohmann::json& o) { return o.value("request_type", 0) == 1; }, 10s);
    ASSERT_TRUE(current.has_value());
    EXPECT_EQ(current->value("controllable", true), false) << current->dump();
    EXPECT_EQ(current->value("code", -1), 0) << current->dump();
}

// A setting the backend refuses is answered with its code and changes nothing here.
TEST_F(ControlledSessionTest, ASetControllableTheBackendRefusesKeepsTheSetting) {
    script({{"/api/v1/device/controllable", 200, 1001, "refused", "{}"}});
    connectClient();
    startSession();
    const std::string payload = R"({"controllable":false})";
    runtime_.call([&] { return session_->handleIpcSessionMessage(42, payload.size(), payload.data()); });
    const auto reply = client_->notificationWhere(
        42, [](const nlohmann::json& o) { return o.value("request_type", 0) == 2; }, 10s);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->value("code", 0), 1001) << reply->dump();
    EXPECT_EQ(reply->value("msg", ""), "refused") << reply->dump();
    EXPECT_EQ(reply->value("controllable", true), false) << "the value asked for: " << reply->dump();
    EXPECT_TRUE(runtime_.call([this] { return state_.controllable(); }));
}

// A set-controllable answer that arrives after another user signed in is
// that user's business no more: the signed-in user keeps their own setting.
TEST_F(ControlledSessionTest, AControllableAnswerForThePreviousUserLeavesTheSignedInUsersSetting) {
    script({{"/api/v1/device/controllable", 200, 0, "ok", "{}"},
            {"/api/v1/login/by_zo_token", 200, 0, "ok", R"({"token":"zt","user_id":"u2","nickname":"Bo"})"}});
    connectClient();
    startSession();
    send(R"({"cmd":1,"token":"pobo"})");
    ASSERT_TRUE(loginResponse(5).has_value());
    ASSERT_TRUE(waitRequests("/api/v1/device/controllable", 1));  // the login's upload of u1's setting
    backend_->setFaults(R"({"/api/v1/device/controllable":{"kind":"delay","delay_ms":1000,"count":1}})");
    const std::string off = R"({"controllable":false})";
    runtime_.call([&] { return session_->handleIpcSessionMessage(42, off.size(), off.data()); });
    ASSERT_TRUE(waitRequests("/api/v1/device/controllable", 2));

    send(R"({"cmd":2,"token":"zo"})");
    ASSERT_TRUE(loginResponse(6).has_value());
    ASSERT_TRUE(runtime_.call([this] { return state_.controllable(); })) << "u2 has no setting stored";
    const auto reply = client_->notificationWhere(
        42, [](const nlohmann::json& o) { return o.value("request_type", 0) == 2; }, 10s);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->value("code", -1), 0) << reply->dump();
    EXPECT_TRUE(runtime_.call([this] { return state_.controllable(); }));
}

// The GUI's retry of a failed registration registers the device again.
// A login whose answer names an empty user leaves the setting of the last
// user: there is no user whose setting could be read or uploaded.
TEST_F(ControlledSessionTest, ALoginAnswerWithAnEmptyUserKeepsTheControllableSetting) {
    script({{"/api/v1/device/controllable", 200, 0, "ok", "{}"},
            {"/api/v1/login/by_zo_token", 200, 0, "ok", R"({"token":"zt","user_id":"","nickname":"Bo"})"}});
    connectClient();
    startSession();
    send(R"({"cmd":1,"token":"pobo"})");
    ASSERT_TRUE(loginResponse(5).has_value());
    const std::string off = R"({"controllable":false})";
    runtime_.call([&] { return session_->handleIpcSessionMessage(42, off.size(), off.data()); });
    ASSERT_TRUE(client_->notificationWhere(
        42, [](const nlohmann::json& o) { return o.value("request_type", 0) == 2; }, 10s));
    ASSERT_FALSE(runtime_.call([this] { return state_.controllable(); }));

    send(R"({"cmd":2,"token":"zo"})");
    const auto zoLogin = loginResponse(6);
    ASSERT_TRUE(zoLogin.has_value());
    EXPECT_EQ(storedToken(), "zt") << zoLogin->dump();
    EXPECT_FALSE(runtime_.call([this] { return state_.controllable(); }));
}

// A controller that connects or leaves on a room other than the current one
// changes nothing here.
TEST_F(ControlledSessionTest, ControllerEventsOfAnotherRoomLeaveTheSessionAsItIs) {
    connectClient();
    startSession();
    send(R"({"cmd":5})");
    ASSERT_TRUE(waitRoomState(2, 10s));
    const uint32_t handle = runtime_.call([this] { return state_.currentHandle(); });
    // A kick-out naming another room leaves this one as it is.
    runtime_.call([&] {
        wrapper_.roomStateChanged.emit(nullptr, RoomStateNotification{handle + 1, 3});
        return 0;
    });
    EXPECT_EQ(roomState(), 2);
    EXPECT_EQ(runtime_.call([this] { return state_.currentHandle(); }), handle);
    // Another room is destroyed on any report of its state but 4.
    for (const auto& [state, destroyed] : {std::pair{4, false}, std::pair{1, true}, std::pair{2, true}}) {
        orvo_test::StderrCapture capture;
        runtime_.call([&, state = state] {
            wrapper_.roomStateChanged.emit(nullptr, RoomStateNotification{handle + 1, state});
            return 0;
        });
        const std::string log = capture.finish();
        EXPECT_EQ(log.find("handle is not currentHandle, destroyRoom and ignore") != std::string::npos, destroyed)
            << "state " << state << ": " << log;
        EXPECT_EQ(roomState(), 2) << "state " << state;
        EXPECT_EQ(runtime_.call([this] { return state_.currentHandle(); }), handle) << "state " << state;
    }
    const auto controlled = [this] {
        return runtime_.call([this] { return state_.sessionPhase() == SessionPhase::Controlled; });
    };
    runtime_.call([&] {
        session_->onControllerConnected(handle + 1);
        return 0;
    });
    EXPECT_FALSE(controlled());
    runtime_.call([&] {
        session_->onControllerConnected(handle);
        return 0;
    });
    EXPECT_TRUE(controlled());
    ASSERT_TRUE(client_->notification(7, 5s).has_value()) << "the GUI hears of the controller";
    EXPECT_EQ(client_->notificationsNow(7).size(), 1u);
    runtime_.call([&] {
        session_->onControllerDisconnected(handle + 1);
        return 0;
    });
    EXPECT_TRUE(controlled());
    EXPECT_EQ(roomState(), 2);
    runtime_.call([&] {
        session_->onControllerDisconnected(handle);
        return 0;
    });
    EXPECT_FALSE(controlled());
    ASSERT_TRUE(client_->notification(8, 5s).has_value()) << "and of its leaving";
    EXPECT_EQ(client_->notificationsNow(8).size(), 1u);

    // A connection that closes while the session is not controlled ends no
    // controlled session.
    orvo_test::StderrCapture capture;
    runtime_.call([&] {
        session_->onControllerConnected(handle);
        session_->onControllerDisconnected(handle);
        session_->onControllerDisconnected(handle);
        return 0;
    });
    const std::string log = capture.finish();
    const std::string ended = "connection_closed: controlled_session_end";
    const auto first = log.find(ended);
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(ended, first + 1), std::string::npos) << log;
}

// Counts the controlled sessions its modules hear ending.
class SessionEndProbe final : public IBusinessModule {
public:
    explicit SessionEndProbe(std::atomic<int>& ends) : ends_(ends) {}
    void initialize(BusinessContext&) override {}
    void deinitialize() override {}
    void onControlledSessionEnd() override { ++ends_; }

private:
    std::atomic<int>& ends_;
};

// The GUI leaving ends a controlled session for the modules before the room
// goes; once none is controlled, a second leaving ends nothing.
TEST_F(ControlledSessionTest, TheGuiLeavingEndsOnlyAControlledSession) {
    std::atomic<int> ends{0};
    modules_.add(std::make_unique<SessionEndProbe>(ends));
    ASSERT_NE(controlledByAController(), 0u);
    const auto guiLeaves = [&] {
        runtime_.call([&] {
            session_->onIpcClientClosed();
            return 0;
        });
    };
    guiLeaves();
    EXPECT_EQ(ends.load(), 1);
    EXPECT_EQ(roomState(), 0);
    EXPECT_NE(runtime_.call([this] { return state_.sessionPhase(); }), SessionPhase::Controlled);
    guiLeaves();
    EXPECT_EQ(ends.load(), 1) << "no controlled session left to end";
}

// The engine losing the room of a controlled session ends it for the
// modules once; a later notice of that room ends nothing.
TEST_F(ControlledSessionTest, ALostRoomEndsItsControlledSessionOnce) {
    std::atomic<int> ends{0};
    modules_.add(std::make_unique<SessionEndProbe>(ends));
    const uint32_t handle = controlledByAController();
    ASSERT_NE(handle, 0u);
    const auto roomLost = [&] {
        runtime_.call([&] {
            wrapper_.roomStateChanged.emit(nullptr, RoomStateNotification{handle, 0});
            return 0;
        });
    };
    roomLost();
    EXPECT_EQ(ends.load(), 1);
    EXPECT_NE(runtime_.call([this] { return state_.sessionPhase(); }), SessionPhase::Controlled);
    roomLost();
    EXPECT_EQ(ends.load(), 1) << "no controlled session left to end";
}

TEST_F(ControlledSessionTest, TheGuiRetryOfRegistrationRegistersTheDevice) {
    startSession();
    EXPECT_TRUE(runtime_.call([this] { return session_->handleIpcSessionMessage(7, 2, "{}"); }));
    EXPECT_TRUE(waitRequests("/api/v1/device/linux/init", 1));
}

TEST_F(ControlledSessionTest, EngineStartFailureReturnsToIdleAndIsRetriedWithTheBackoff) {
    ASSERT_EQ(ZodizazuvovTestCommand("fail controlled.Initialize -7 times 1"), 0);
    startSession();
    askAutoLogin();
    // The first room reply finds the engine refusing to start; the back-off
    // (1 to 5 s) asks again and the room comes up.
    ASSERT_TRUE(waitRoomState(2, 10s)) << "room state " << roomState();
    EXPECT_EQ(requestsTo("/api/v1/device/linux/init"), 1);
    EXPECT_EQ(requestsTo("/api/v1/guest/room/create"), 2);
    EXPECT_EQ(runtime_.call([this] { return state_.sessionPhase(); }), SessionPhase::RoomCreated);
}

TEST_F(ControlledSessionTest, AKickOutDropsTheRoomAndALostRoomIsRecreatedAfterOneToFiveSeconds) {
    startSession();
    askAutoLogin();
    ASSERT_TRUE(waitRoomState(2, 10s));
    ASSERT_EQ(ZodizazuvovTestCommand("raise kick_out controlled"), 0);
    ASSERT_TRUE(waitRoomState(0, 5s));
    EXPECT_EQ(runtime_.call([this] { return state_.currentHandle(); }), 0u);
    // The GUI's reconnect request brings it back.
    runtime_.call([this] { return session_->handleIpcSessionMessage(12, 2, "{}"); });
    ASSERT_TRUE(waitRoomState(2, 10s));
    EXPECT_EQ(requestsTo("/api/v1/guest/room/create"), 2);
    ASSERT_EQ(ZodizazuvovTestCommand("raise room_lost controlled"), 0);
    ASSERT_TRUE(waitRoomState(0, 5s));
    const auto lost = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitRoomState(2, 10s));
    const auto waited = std::chrono::steady_clock::now() - lost;
    EXPECT_GE(waited, 900ms) << "recreated before the back-off";
    EXPECT_EQ(requestsTo("/api/v1/guest/room/create"), 3);
}

// A room answer saying the credentials expired signs the account out; one
// without a token or signalling server is a failure. Neither makes a room.
TEST_F(ControlledSessionTest, ARoomAnswerWithExpiredCredentialsSignsOut) {
    script({{"/api/v1/guest/room/create", 200, 1120, "expired", ""}});
    connectClient();
    startSession();
    send(R"({"cmd":5})");
    ASSERT_TRUE(waitRequests("/api/v1/guest/room/create", 1));
    EXPECT_TRUE(waitRoomState(3, 10s));
    EXPECT_TRUE(client_->notification(4, 10s).has_value()) << "the GUI is told of the logout";
}

TEST_F(ControlledSessionTest, ARoomAnswerWithoutASignallingServerMakesNoRoom) {
    script({{"/api/v1/guest/room/create", 200, 0, "ok", R"({"token":"tok-1"})"}});
    connectClient();
    orvo_test::StderrCapture capture;
    startSession();
    send(R"({"cmd":5})");
    ASSERT_TRUE(waitRequests("/api/v1/guest/room/create", 1));
    EXPECT_TRUE(waitRoomState(3, 10s));
    const auto unavailable = client_->notificationWhere(
        6, [](const nlohmann::json& o) { return o.value("errorCode", 0) == -100; }, 10s);
    ASSERT_TRUE(unavailable.has_value()) << "the GUI hears that no room can be had";
    EXPECT_EQ(unavailable->value("state", true), false);
    for (const std::string& notice : client_->notificationsNow(6)) {
        EXPECT_EQ(nlohmann::json::parse(notice).value("state", true), false) << "no signalling server was reached";
    }
    EXPECT_NE(capture.finish().find("room_request result=failed reason=credentials_or_endpoint_missing"),
              std::string::npos);
    EXPECT_EQ(runtime_.call([this] { return state_.currentHandle(); }), 0u);
    EXPECT_FALSE(runtime_.call([this] { return session_->isRoomCreated(); })) << "as the GUI asks it";
}

// A refused first room request is asked again half a second later, twice;
// the third refusal ends it.
TEST_F(ControlledSessionTest, RefusedRoomRequestsAreRetriedTwiceHalfASecondApartThenStop) {
    constexpr char kRoomPath[] = "/api/v1/guest/room/create";
    script({{kRoomPath, 200, 1004, "ok", ""}});
    clock_ = std::make_unique<host::testing::ManualClockLoop>(*runtime_.runtime().mainLoop());
    startSession();
    askAutoLogin();
    for (int attempt = 1; attempt <= 2; ++attempt) {
        ASSERT_TRUE(waitRequests(kRoomPath, attempt)) << attempt;
        ASSERT_TRUE(waitingOnly(500ms)) << attempt;
        clock_->advance(500ms);
    }
    ASSERT_TRUE(waitRequests(kRoomPath, 3));
    EXPECT_TRUE(waitRoomState(3, 2s));
    EXPECT_TRUE(clock_->waitingDelays().empty()) << "no fourth attempt follows the third refusal";
    EXPECT_EQ(requestsTo(kRoomPath), 3);
}

// A room request of the back-off that is refused waits twice as long as the
// last one before it asks again, instead of the quick retries of a first
// request; once the backend agrees the room comes up.
TEST_F(ControlledSessionTest, RefusedBackoffRoomRequestsDoubleTheWaitEachTime) {
    constexpr char kRoomPath[] = "/api/v1/guest/room/create";
    ASSERT_EQ(ZodizazuvovTestCommand("fail controlled.Initialize -7 times 1"), 0);
    clock_ = std::make_unique<host::testing::ManualClockLoop>(*runtime_.runtime().mainLoop());
    startSession();
    askAutoLogin();
    ASSERT_TRUE(waitRequests(kRoomPath, 1));
    ASSERT_TRUE(waitingOnly(1s)) << "the engine that did not start is retried with the back-off";
    script({{kRoomPath, 200, 1004, "ok", ""}});
    for (const std::chrono::seconds wait : {1s, 2s, 4s}) {
        const int before = requestsTo(kRoomPath);
        clock_->advance(wait);
        ASSERT_TRUE(waitRequests(kRoomPath, before + 1)) << wait.count();
        ASSERT_TRUE(waitingOnly(2 * wait)) << wait.count();
    }
    script({});
    clock_->advance(8s);
    EXPECT_TRUE(waitRoomState(2, 10s)) << "room state " << roomState();
    EXPECT_EQ(requestsTo(kRoomPath), 5);
}

// The back-off's ceiling comes only from a reply that made the room or
// found the backend busy: a refusal for another reason keeps the ceiling,
// whatever it carries.
TEST_F(ControlledSessionTest, OnlyABusyOrSuccessfulRoomReplySetsTheBackoffCeiling) {
    constexpr char kRoomPath[] = "/api/v1/guest/room/create";
    constexpr char kCeilingTwo[] = R"({"max_reconnect_delta":2})";
    ASSERT_EQ(ZodizazuvovTestCommand("fail controlled.Initialize -7 times 1"), 0);
    clock_ = std::make_unique<host::testing::ManualClockLoop>(*runtime_.runtime().mainLoop());
    startSession();
    askAutoLogin();
    ASSERT_TRUE(waitRequests(kRoomPath, 1));
    ASSERT_TRUE(waitingOnly(1s));
    script({{kRoomPath, 200, 1500, "refused", kCeilingTwo}});
    for (const std::chrono::seconds wait : {1s, 2s}) {
        const int before = requestsTo(kRoomPath);
        clock_->advance(wait);
        ASSERT_TRUE(waitRequests(kRoomPath, before + 1)) << wait.count();
        ASSERT_TRUE(waitingOnly(2 * wait)) << "the refusal's ceiling is not taken, after " << wait.count();
    }
    script({{kRoomPath, 200, 1004, "busy", kCeilingTwo}});
    clock_->advance(4s);
    ASSERT_TRUE(waitRequests(kRoomPath, 4));
    EXPECT_TRUE(waitingOnly(2s)) << "a busy backend's ceiling caps the doubled wait";
}

// A signed-in user's back-off attempt that falls due while a room request of
// the GUI's reconnect is still running asks nothing of its own, but keeps the
// back-off going.
TEST_F(ControlledSessionTest, ABackoffAttemptDuringAReconnectRequestSchedulesTheNextAttempt) {
    constexpr char kRoomPath[] = "/api/v1/room/create";
    ASSERT_EQ(ZodizazuvovTestCommand("fail controlled.Initialize -7 times 1"), 0);
    data_->setAutoRun(true);
    data_->setToken("stored-token");
    data_->setUserId("u1");
    clock_ = std::make_unique<host::testing::ManualClockLoop>(*runtime_.runtime().mainLoop());
    startSession();
    ASSERT_TRUE(orvo_test::waitFor([this] { return clock_->waitingDelays().size() == 1; }, 10s));
    clock_->advance(clock_->waitingDelays().front());
    ASSERT_TRUE(waitRequests(kRoomPath, 1));
    ASSERT_TRUE(orvo_test::waitFor([this] { return clock_->waitingDelays().size() == 1; }, 10s))
        << "the engine that did not start is retried with the back-off";
    const std::chrono::milliseconds wait = clock_->waitingDelays().front();
    // The reconnect's request is posted first, so it runs when the back-off
    // attempt falls due.
    runtime_.call([this, wait] {
        session_->handleIpcSessionMessage(12, 2, "{}");
        clock_->advance(wait);
        return 0;
    });
    ASSERT_TRUE(orvo_test::waitFor([this] { return clock_->waitingDelays().size() == 1; }, 10s))
        << "the back-off goes on after " << wait.count() << " ms";
    EXPECT_GE(clock_->waitingDelays().front(), 1s);
    EXPECT_TRUE(waitRoomState(2, 10s)) << "room state " << roomState();
    EXPECT_EQ(requestsTo(kRoomPath), 2);
}

}  // namespace
}  // namespace foundation
