#pragma once

// A whole remote session without widgets, step by step: the client core
// signs in through orvo_server with an SMS code, reads the account's device
// list, is refused what the backend refuses, connects to a device, renders
// its screen into an X window of the controller's display, sends mouse
// moves and keys, shares the clipboard, runs a command in a remote terminal,
// maps a port and uploads a file that it interrupts and resumes. Each step prints one line
// "<step> result=ok|failed ..." on standard output.
//
// Threading: the steps run on the caller's thread, one after another; the
// client core's work runs on its GUI thread (a loop runner), where every
// signal of the models is received and handed back through futures.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client_core/connection/control_connection_session.h"
#include "client_core/main/test_gui_thread.h"
#include "client_core/session_demo/signal_waiter.h"

namespace client_core {
class ClientCore;
}
class ControlConnectionModel;
class VideoPresenter;
namespace client_core::video {
class VideoModel;
}

namespace session_demo {

class DesktopClipboard;
class RenderWindow;
class SessionWindow;

// A port-mapping rule: localhost's `localPort` reaches host:port beside the device.
struct MappedPort {
    int32_t localPort = 0;
    std::string host;
    int32_t port = 0;
};

struct DemoOptions {
    std::string backendSettings;  // the business backend's settings file
    std::string dataDirectory;    // the controller's own cache
    std::string renderDisplay;    // the controller's X display
    std::string desktopDisplay;   // the controlled desktop's display: its clipboard is relayed here
    std::string countryCode = "86";
    std::string phone = "13800000000";
    std::string smsCode;
    std::string wrongSmsCode = "000000";
    std::string pngPath;
    std::vector<int32_t> keys;                     // Windows key codes, pressed and released in order
    std::vector<std::pair<double, double>> moves;  // pointer moves, 0..1 of the remote screen
    // Per step ("pointer", "input", "clipboard", "port_mapping", "terminal"): a shell command run
    // while the session is up that tells (exit 0) that the step's effect
    // arrived on the other side.
    std::map<std::string, std::string> checks;
    std::optional<MappedPort> mappedPort;
    std::string uploadFile;  // uploaded, interrupted and resumed into uploadTo on the device
    std::string uploadTo;
    // A terminal on the device runs "echo <terminalMarker> > <terminalFile>".
    std::string terminalFile;
    std::string terminalMarker = "orvo-terminal-marker";
    std::chrono::seconds stepTimeout{30};
};

class SessionDemo {
public:
    explicit SessionDemo(DemoOptions options);
    ~SessionDemo();
    SessionDemo(const SessionDemo&) = delete;
    SessionDemo& operator=(const SessionDemo&) = delete;

    // Runs every step; true when each passed.
    bool run();

    // For measurements: signs in by SMS code, then signs out again (the
    // server is left without an identity), printing the step lines; true
    // when both worked.
    bool signInAndOut();
    // For measurements: signs in, connects to this machine and shows its
    // screen, printing the same step lines; true when the screen shows.
    bool openSession();
    // A hostile controller (session_hostile.cpp): signs in, expects the
    // device list (which the caller's backend nests past the JSON depth
    // limit) to be refused, connects and sends the hostile rounds; true when
    // the server answered after each.
    bool runHostile();
    // Presses and releases a key (Windows key code) in the session.
    void pressKey(int32_t key);
    RenderWindow& renderWindow() { return *render_; }

private:
    bool start();
    bool connectToServer();
    bool signIn(const std::string& code, bool expectSuccess);
    bool readDeviceList();
    void beginUnknownDevice();
    bool finishUnknownDevice();
    bool refetchForeignRoom();
    bool sendWronglySigned();
    bool connectDevice();
    bool showScreen();
    bool sendInput();
    bool shareClipboard();
    bool mapPort();
    bool openTerminal();
    bool uploadFile();
    bool refusedDeviceList();
    bool sendHostileFrames();
    bool savePicture();
    bool runCheck(const std::string& step) const;
    std::string checkField(const std::string& step, bool passed) const;
    void stop();

    void report(const std::string& step, bool ok, const std::string& fields = {});

    DemoOptions options_;
    client_core::testing::TestGuiThread gui_;
    std::unique_ptr<client_core::ClientCore> core_;
    std::string deviceId_;
    std::shared_ptr<ControlConnectionModel> connection_;
    std::shared_ptr<client_core::video::VideoModel> video_;
    std::shared_ptr<VideoPresenter> presenter_;
    std::unique_ptr<RenderWindow> render_;
    std::unique_ptr<SessionWindow> window_;
    std::unique_ptr<DesktopClipboard> desktopClipboard_;
    std::shared_ptr<ControlConnectionModel> unknownDevice_;
    std::unique_ptr<SignalWaiter<ConnectErrorMessage>> unknownRefusal_;
    bool allPassed_ = true;
};

}  // namespace session_demo
