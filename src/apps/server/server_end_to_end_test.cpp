// The controlled machine end to end, as root: orvo_service, socket-activated
// in a private mount namespace (/run, /dev/shm and the machine data folder
// on tmpfs; the private system bus at /run/dbus; root's home a folder of
// the test), launches the real orvo_server on Xvfb for the logind mock's
// session c1 of the test user. A stand-in GUI client "orvo" beside the
// server asks for the automatic login; the server registers at the local
// business backend, signs a guest in, creates its room through the engine
// stand-in's relay, and a controller that joins the room with the room's
// token connects and has its echo request answered, sees the desktop
// captured, moves its pointer, types into a window there and hears the
// session's lock state.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "apps/server/testing/controlled_machine_test.h"
#include "server_core/foundation/connection/engine_test_peers.h"
#include "shared/protocols/qz_pb/main.pb.h"
#include "tests/support/business_exchange.h"
#include "tests/support/child_process.h"
#include "tests/support/wait_for.h"

namespace server_app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using orvo_test::ProcessOptions;
using orvo_test::ProcessResult;
using orvo_test::waitFor;

// An echo response among the controller's received control payloads,
// answering `seq`.
bool echoAnswered(int64_t seq) {
    std::lock_guard<std::mutex> lock(host::testing::TestController::payloadMutex());
    for (const std::string& payload : host::testing::TestController::controlPayloads()) {
        qz_pb::Message message;
        if (!message.ParseFromString(payload) || message.which_case() != qz_pb::Message::kSimpleAction) continue;
        const qz_pb::SimpleAction& action = message.simple_action();
        const nlohmann::json args = nlohmann::json::parse(action.args(), nullptr, false);
        if (action.action() == qz_pb::SimpleAction::ACTION_TYPE_ECHO_RESPONSE && args.is_object() &&
            args.value("seq", int64_t{-1}) == seq) {
            return true;
        }
    }
    return false;
}

// The screen list the server sent the controller once capture started.
std::optional<qz_pb::ScreenSources> screensSent() {
    std::lock_guard<std::mutex> lock(host::testing::TestController::payloadMutex());
    for (const std::string& payload : host::testing::TestController::controlPayloads()) {
        qz_pb::Message message;
        if (message.ParseFromString(payload) && message.which_case() == qz_pb::Message::kScreens) {
            return message.screens();
        }
    }
    return std::nullopt;
}

// The first cursor shape the server sent the controller.
std::optional<qz_pb::CursorShape> cursorShapeSent() {
    std::lock_guard<std::mutex> lock(host::testing::TestController::payloadMutex());
    for (const std::string& payload : host::testing::TestController::controlPayloads()) {
        qz_pb::Message message;
        if (message.ParseFromString(payload) && message.which_case() == qz_pb::Message::kSystemStateChange &&
            message.system_state_change().has_cursor_shape()) {
            return message.system_state_change().cursor_shape();
        }
    }
    return std::nullopt;
}

// The lock states the server reported to the controller, in order.
std::vector<bool> lockStatesSent() {
    std::vector<bool> states;
    std::lock_guard<std::mutex> lock(host::testing::TestController::payloadMutex());
    for (const std::string& payload : host::testing::TestController::controlPayloads()) {
        qz_pb::Message message;
        if (message.ParseFromString(payload) && message.which_case() == qz_pb::Message::kSystemStateChange &&
            message.system_state_change().has_sd_state()) {
            states.push_back(message.system_state_change().sd_state().is_locked());
        }
    }
    return states;
}

// The value of `key` in a log line of key=value fields; empty when absent.
std::string logField(const std::string& line, const std::string& key) {
    const std::size_t at = (" " + line).find(" " + key + "=");
    if (at == std::string::npos) return {};
    const std::size_t start = at + key.size() + 1;
    return line.substr(start, line.find(' ', start) - start);
}

// The key names an `xev -event keyboard` transcript shows pressed, in order.
std::vector<std::string> keysPressed(const std::string& transcript) {
    std::vector<std::string> keys;
    std::istringstream in(transcript);
    bool inPress = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("KeyPress event", 0) == 0) inPress = true;
        if (line.rfind("KeyRelease event", 0) == 0) inPress = false;
        const std::size_t keysym = line.find("(keysym ");
        if (!inPress || keysym == std::string::npos) continue;
        const std::size_t name = line.find(", ", keysym);
        const std::size_t end = line.find(')', keysym);
        if (name != std::string::npos && end != std::string::npos && name < end) {
            keys.push_back(line.substr(name + 2, end - name - 2));
        }
        inPress = false;
    }
    return keys;
}

std::string desktopConnectOptions() {
    qz_pb::ConnectOptions options;
    options.set_capture_type(qz_pb::ConnectOptions::CT_DESKTOP);
    options.set_device_id("controller-e2e");
    options.mutable_feature_flag()->set_ff_capture_setting(1);
    options.mutable_capture_params()->set_fps(qz_pb::FPS_30);
    return options.SerializeAsString();
}

using ServerEndToEndTest = testing::ControlledMachineTest;

TEST_F(ServerEndToEndTest, TheServerSignsAGuestInCreatesItsRoomAndAControllerConnects) {
    const std::unique_ptr<orvo_test::BackgroundProcess> service = startService();
    ASSERT_TRUE(service);
    const pid_t ns = service->pid();

    // The GUI client wants the children; the service starts the server for c1.
    const ProcessResult wanted =
        orvo_test::runProcess(inService(ns, {(bin() / "orvo").string(), "--control", "133\n"}));
    ASSERT_EQ(wanted.out, "OK\n") << wanted.exitCode << " " << wanted.err;

    const fs::path gui = out_.path() / "gui.lines";
    orvo_test::BackgroundProcess client(inService(ns, {(bin() / "orvo").string(), gui.string(), R"({"cmd":5})"}));
    ASSERT_TRUE(waitNotification(gui, 3, [](const nlohmann::json& n) {
        return n.value("loginType", 0) == 7 && n.value("isLoginSuccess", false);
    })) << orvo_test::readFile(gui);
    ASSERT_TRUE(waitNotification(gui, 6, [](const nlohmann::json& n) { return n.value("state", false); }))
        << orvo_test::readFile(gui);
    EXPECT_EQ(requestsTo("/api/v1/device/linux/init"), 1);
    EXPECT_EQ(requestsTo("/api/v1/guest/create"), 1);
    EXPECT_EQ(requestsTo("/api/v1/guest/room/create"), 1);
    // The guest's remote-assistance code, made and sealed by the server's own
    // machine storage service, reaches the GUI.
    EXPECT_TRUE(waitNotification(gui, 12, [](const nlohmann::json& n) {
        return n.value("code", std::string()).size() == 8 && n.value("modify_type", 0) == 31;
    })) << orvo_test::readFile(gui);

    // Changed proxy settings are answered and the room is made anew (the
    // setting "none" keeps requests direct).
    std::ofstream(gui.string() + ".commands")
        << R"({"cmd":48,"seq_no":9,"setting_type":0,"type":1,"host":"proxy.invalid","port":8080})"
        << "\n";
    EXPECT_TRUE(waitNotification(gui, 44, [](const nlohmann::json& n) {
        return n.value("seq_no", 0) == 9 && n.value("success", false);
    })) << orvo_test::readFile(gui);
    EXPECT_TRUE(waitFor([&] { return requestsTo("/api/v1/guest/room/create") == 2; }, 10s));
    EXPECT_TRUE(waitFor(
        [&] {
            int created = 0;
            for (const nlohmann::json& n : notifications(gui))
                created += n.value("cmd", 0) == 6 && n.value("state", false);
            return created == 2;
        },
        10s, 50ms))
        << orvo_test::readFile(gui);

    // A controller joins the room with its token: the GUI hears the machine
    // is controlled.
    host::testing::TestController controller;
    const SessionHandle_t handle = controller.login("tok-e2e", relay_.address());
    ASSERT_NE(handle, 0u);
    ASSERT_TRUE(host::testing::TestController::lines().waitFor("room " + std::to_string(handle) + " 2"));
    ASSERT_TRUE(waitFor([&] { return controller.start(handle, desktopConnectOptions()) == 0; }, 10s, 20ms));
    ASSERT_TRUE(host::testing::TestController::lines().waitFor("peer " + std::to_string(handle) + " 5"));
    EXPECT_TRUE(waitNotification(gui, 7, [](const nlohmann::json&) { return true; })) << orvo_test::readFile(gui);
    qz_pb::Message echo;
    echo.set_seq(4242);
    echo.mutable_simple_action()->set_action(qz_pb::SimpleAction::ACTION_TYPE_ECHO_REQUEST);
    const std::string request = echo.SerializeAsString();
    ASSERT_EQ(controller->SendControlData(handle, request.data(), static_cast<int>(request.size())), 0);
    EXPECT_TRUE(waitFor([] { return echoAnswered(4242); }, 10s));

    // The desktop connection captures the Xvfb screen and lists it for the controller.
    ASSERT_TRUE(waitFor([] { return screensSent().has_value(); }, 10s));
    const qz_pb::ScreenSources screens = *screensSent();
    ASSERT_EQ(screens.screens_size(), 1);
    EXPECT_EQ(screens.current_screen_id(), screens.screens(0).id());
    EXPECT_EQ(screens.screens(0).current_resolution().width(), 1920);
    EXPECT_EQ(screens.screens(0).video_track_index(), 0) << "track 0 captures it";
    EXPECT_TRUE(host::testing::TestController::lines().waitFor("frame " + std::to_string(handle) + " 0 1920x1080"))
        << "the engine captures the whole screen on track 0";

    // Once the controller's echo made the display peer ready, the desktop's
    // cursor is reported to it as a shape, mapped into the captured screen.
    ASSERT_TRUE(waitFor([] { return cursorShapeSent().has_value(); }, 10s));
    const qz_pb::CursorShape cursor = *cursorShapeSent();
    EXPECT_GT(cursor.width(), 0);
    EXPECT_FALSE(cursor.byte_value().empty());
    EXPECT_EQ(cursor.byte_value().substr(1, 3), "PNG");
    EXPECT_DOUBLE_EQ(cursor.coordinate_x_scale(), 0.5) << "Xvfb starts with the pointer at the screen's centre";
    EXPECT_DOUBLE_EQ(cursor.coordinate_y_scale(), 0.5);

    // The same program as root, or from another folder, is not admitted.
    ProcessOptions quick;
    quick.environment["ORVO_TEST_CONNECT_SECONDS"] = "2";
    const std::string asRoot = (out_.path() / "root.lines").string();
    const std::string fromElsewhere = (out_.path() / "elsewhere.lines").string();
    EXPECT_EQ(orvo_test::runProcess(inService(ns, {(bin() / "orvo").string(), asRoot}, false), quick).exitCode, 4);
    EXPECT_EQ(
        orvo_test::runProcess(inService(ns, {(elsewhere_.path() / "orvo").string(), fromElsewhere}), quick).exitCode,
        4);

    const int status = service->stop(SIGTERM, 15s);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// The controller's simple actions reach logind through the server's
// system actions: the lock locks the session c1, a reboot is scheduled.
TEST_F(ServerEndToEndTest, ControllerLocksTheSessionAndSchedulesAReboot) {
    ASSERT_EQ(systemBus_
                  ->call("org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.DBus.Mock.AddMethod",
                         {"org.freedesktop.login1.Manager", "ScheduleShutdown", "st", "", ""})
                  .exitCode,
              0);
    host::testing::TestController controller;
    Controlled controlled;
    ASSERT_NO_FATAL_FAILURE(connectController(controller, "options", controlled));
    const SessionHandle_t handle = controlled.handle;

    const auto callsOf = [&](const std::string& path) {
        return systemBus_->call("org.freedesktop.login1", path, "org.freedesktop.DBus.Mock.GetCalls").out;
    };
    for (const auto action :
         {qz_pb::SimpleAction::ACTION_TYPE_LOCK_SYSTEM, qz_pb::SimpleAction::ACTION_TYPE_REBOOT_SYSTEM}) {
        qz_pb::Message message;
        message.mutable_simple_action()->set_action(action);
        ASSERT_NO_FATAL_FAILURE(sendControl(controller, handle, message.SerializeAsString()));
    }
    EXPECT_TRUE(waitFor(
        [&] { return callsOf("/org/freedesktop/login1/session/c1").find("'Lock'") != std::string::npos; }, 10s, 100ms));
    EXPECT_TRUE(waitFor(
        [&] { return callsOf("/org/freedesktop/login1").find("'ScheduleShutdown', [<'reboot'>") != std::string::npos; },
        10s, 100ms));

    const int status = controlled.service->stop(SIGTERM, 15s);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// The desktop connection's capture start reaches the engine with the
// negotiated settings; the controller's input moves the desktop's pointer
// and types into a window there.
TEST_F(ServerEndToEndTest, ControllerCapturesTheDesktopAndControlsItsInput) {
    host::testing::TestController controller;
    Controlled controlled;
    ASSERT_NO_FATAL_FAILURE(connectController(controller, desktopConnectOptions(), controlled));
    const SessionHandle_t handle = controlled.handle;
    ASSERT_TRUE(host::testing::TestController::lines().waitFor("frame " + std::to_string(handle) + " 0 1920x1080"));
    // The open display's settings are kept for a restore after a crash, in
    // root's data folder: the test's, never the machine's.
    EXPECT_TRUE(waitFor([&] { return fs::exists(rootDataFolder() / "cache_setting.ini"); }, 10s));

    ASSERT_TRUE(waitFor([&] { return !engineCaptureStarts().empty(); }, 10s));
    const std::string start = engineCaptureStarts().front();
    EXPECT_EQ(logField(start, "track"), "0") << start;
    EXPECT_EQ(logField(start, "type"), "0") << "a screen capture: " << start;
    EXPECT_EQ(logField(start, "screen"), "0") << start;
    EXPECT_EQ(logField(start, "source_kind"), "0") << "read from the X display: " << start;
    EXPECT_EQ(logField(start, "width") + "x" + logField(start, "height"), "1920x1080") << start;
    EXPECT_EQ(logField(start, "fps"), "30") << "the controller's rate, below the display's 60: " << start;
    // The engine offers H.264 and H.265 at 4:2:0; the negotiation prefers H.265.
    EXPECT_EQ(logField(start, "codec"), "2") << start;
    EXPECT_EQ(logField(start, "chroma"), "1") << start;

    // A test window covering the screen records the keys it receives.
    ProcessOptions onDisplay;
    onDisplay.environment["DISPLAY"] = x_->name();
    const fs::path transcript = out_.path() / "xev.out";
    orvo_test::BackgroundProcess xev(
        {"sh", "-c",
         "exec stdbuf -oL xev -event keyboard -event structure -geometry 1920x1080+0+0 > '" + transcript.string() +
             "'"},
        onDisplay);
    ASSERT_TRUE(waitFor([&] { return orvo_test::readFile(transcript).find("MapNotify") != std::string::npos; }, 10s));
    ASSERT_EQ(orvo_test::runProcess(
                  {"xdotool", "search", "--sync", "--name", "^Event Tester$", "windowfocus", "--sync"}, onDisplay)
                  .exitCode,
              0);

    ASSERT_NO_FATAL_FAILURE(
        sendControl(controller, handle, R"({"action":"mouse_move_absolute","abs_x":0.5,"abs_y":0.25})"));
    std::string location;
    EXPECT_TRUE(waitFor(
        [&] {
            location = orvo_test::runProcess({"xdotool", "getmouselocation"}, onDisplay).out;
            return location.find("x:960 y:270 ") != std::string::npos;
        },
        10s, 50ms))
        << location;

    ASSERT_NO_FATAL_FAILURE(sendControl(controller, handle, R"({"action":"text_input","content":"ls"})"));
    EXPECT_TRUE(waitFor([&] { return keysPressed(orvo_test::readFile(transcript)).size() >= 2; }, 10s, 50ms));
    EXPECT_EQ(keysPressed(orvo_test::readFile(transcript)), (std::vector<std::string>{"l", "s"}))
        << orvo_test::readFile(transcript);
}

// The desktop session's lock state in logind reaches the controller as it
// changes.
TEST_F(ServerEndToEndTest, TheSessionsLockStateReachesTheController) {
    host::testing::TestController controller;
    Controlled controlled;
    ASSERT_NO_FATAL_FAILURE(connectController(controller, desktopConnectOptions(), controlled));
    ASSERT_TRUE(waitFor([] { return !lockStatesSent().empty(); }, 10s));
    EXPECT_FALSE(lockStatesSent().back()) << "the session starts unlocked";

    const auto setLocked = [&](bool locked) {
        return systemBus_
            ->updateProperties("org.freedesktop.login1", "/org/freedesktop/login1/session/c1",
                               "org.freedesktop.login1.Session",
                               std::string("{'LockedHint': <") + (locked ? "true" : "false") + ">}")
            .exitCode;
    };
    const auto lastState = [](bool locked) {
        const std::vector<bool> states = lockStatesSent();
        return !states.empty() && states.back() == locked;
    };
    ASSERT_EQ(setLocked(true), 0);
    EXPECT_TRUE(waitFor([&] { return lastState(true); }, 10s));
    ASSERT_EQ(setLocked(false), 0);
    EXPECT_TRUE(waitFor([&] { return lastState(false); }, 10s));
}

class ServerEndToEndWaylandTest : public ServerEndToEndTest {
protected:
    ServerEndToEndWaylandTest() { wayland_ = true; }
};

// In a GNOME Wayland session the server captures the monitor's screen cast
// and injects through the compositor; another owner of one of its bus names
// ends the access.
TEST_F(ServerEndToEndWaylandTest, CapturesTheScreenCastInjectsThroughTheCompositorAndEndsOnAnOwnerChange) {
    host::testing::TestController controller;
    Controlled controlled;
    ASSERT_NO_FATAL_FAILURE(connectController(controller, desktopConnectOptions(), controlled));
    const SessionHandle_t handle = controlled.handle;

    ASSERT_TRUE(waitFor([&] { return !engineCaptureStarts().empty(); }, 15s));
    const std::string start = engineCaptureStarts().front();
    EXPECT_EQ(logField(start, "type"), "0") << start;
    EXPECT_EQ(logField(start, "screen"), std::to_string(cast_.node)) << "the cast's node: " << start;
    EXPECT_EQ(logField(start, "source_kind"), "2") << "a PipeWire stream: " << start;
    EXPECT_EQ(logField(start, "pipewire_fd"), "1") << start;
    EXPECT_EQ(logField(start, "width") + "x" + logField(start, "height"), "1920x1080") << start;
    EXPECT_EQ(orvo_test::journalLines(mutter_->journal(), "RecordMonitor"),
              std::vector<std::string>{"RecordMonitor DP-1 cursor-mode=2"});
    EXPECT_TRUE(host::testing::TestController::lines().waitFor("frame " + std::to_string(handle) + " 0 1920x1080"));

    mutter_->clearJournal();
    ASSERT_NO_FATAL_FAILURE(
        sendControl(controller, handle, R"({"action":"mouse_move_absolute","abs_x":0.5,"abs_y":0.25})"));
    ASSERT_NO_FATAL_FAILURE(sendControl(controller, handle, R"({"action":"text_input","content":"ls"})"));
    const auto notifyCalls = [&] { return orvo_test::journalLines(mutter_->journal(), "Notify"); };
    EXPECT_TRUE(waitFor([&] { return notifyCalls().size() >= 5; }, 10s, 50ms));
    const std::vector<std::string> calls = notifyCalls();
    ASSERT_EQ(calls.size(), 5u) << ::testing::PrintToString(calls);
    EXPECT_TRUE(calls[0].starts_with("NotifyPointerMotionAbsolute /org/gnome/Mutter/ScreenCast/Stream/") &&
                calls[0].ends_with(" 960 270"))
        << calls[0];
    EXPECT_EQ(std::vector<std::string>(calls.begin() + 1, calls.end()),
              (std::vector<std::string>{"NotifyKeyboardKeycode 38 true", "NotifyKeyboardKeycode 38 false",
                                        "NotifyKeyboardKeycode 31 true", "NotifyKeyboardKeycode 31 false"}));

    const std::unique_ptr<orvo_test::BackgroundProcess> intruder = mutter_->bus().startMock(
        {"org.gnome.Mutter.ScreenCast", "/intruder", "org.orvo.Intruder"}, "org.gnome.Mutter.ScreenCast");
    ASSERT_TRUE(intruder);
    EXPECT_TRUE(host::testing::TestController::lines().waitFor("peer " + std::to_string(handle) + " 0", 15s))
        << "a compositor it cannot trust any more ends the server's desktop access and the connection";
}

}  // namespace
}  // namespace server_app
