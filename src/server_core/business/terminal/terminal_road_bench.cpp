// A remote terminal the whole way: orvo-cli on a pseudo-terminal, the GUI
// client's terminal endpoint (a stand-in that forwards packets), the engine
// stand-in's relay, the server's dispatch and terminal manager, termlink and
// tmux running as a test user. Beside it, tmux attached directly to the same
// session on a pseudo-terminal of its own, in the same run.
//
// Measures the keystroke echo (one key typed, until it shows on that
// client's terminal) and bulk output (100 MiB of `yes` printed in the pane,
// until the end marker shows on each client). Prints the medians, then the
// echo difference last. Needs root (a test user runs the terminals).

#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "server_core/business/terminal/terminal_manager.h"
#include "server_core/business/terminal/terminal_mux_commands.h"
#include "server_core/business/terminal/testing/terminal_road_parts.h"
#include "server_core/business/terminal/terminal_test_fakes.h"
#include "server_core/foundation/business_modules.h"
#include "server_core/foundation/connection/engine_test_peers.h"
#include "server_core/foundation/connection/runtime_test_thread.h"
#include "server_core/foundation/connection/streamer_controlled_wrapper.h"
#include "server_core/foundation/messaging/push_message_dispatcher.h"
#include "server_core/foundation/messaging/streamer_message_dispatcher.h"
#include "server_core/foundation/session/controlled_state.h"
#include "shared/protocols/ipc/local_socket.h"
#include "shared/protocols/ipc/local_socket_server.h"
#include "shared/terminal/terminal_frame.h"
#include "shared/terminal/terminal_names.h"
#include "shared/business/business_api/zrb_device_records.h"
#include "tests/support/dbus_daemon.h"
#include "tests/support/pty_program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_user.h"
#include "tests/support/xvfb_display.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using host::business::terminal::DesktopUserTarget;
using host::business::terminal::TerminalManager;

// orvo-cli's name for the GUI client's endpoint.
constexpr const char* kMainAppEndpoint = "pn-cjsli-953X4383-0446-36IV-IM9F-3664J86X514A";
constexpr int kKeystrokes = 200;
constexpr std::size_t kBulkBytes = 100u << 20;

// ---- the controlled machine's server side ---------------------------------

using host::business::terminal::testing::Desktop;
using host::business::terminal::testing::EngineConnection;
using host::business::terminal::testing::TerminalHostModule;

// ---- the controller side ---------------------------------------------------

// The GUI client's terminal endpoint for orvo-cli: answers the handshake and
// forwards packets both ways between orvo-cli and the engine's binary
// channel. One terminal connection at a time.
class ControllerSide {
public:
    static ControllerSide*& instance() {
        static ControllerSide* self = nullptr;
        return self;
    }

    ControllerSide() {
        instance() = this;
        static const StreamerControllerCallbacks callbacks = [] {
            StreamerControllerCallbacks c{};
            c.onReceiveBinaryData = [](SessionHandle_t, const char* d, int n) {
                if (ControllerSide* self = instance()) self->toCli(std::string(d, static_cast<std::size_t>(n)));
            };
            c.onRoomState = [](SessionHandle_t, ControllerRoomState s) {
                if (ControllerSide* self = instance(); self && s == 2) self->roomJoined = true;
            };
            return c;
        }();
        engine_ = ExchangeControllerInterface(&callbacks);
        if (engine_) engine_->Init("", "streamer-config.json", "bench-controller");
    }
    ~ControllerSide() {
        if (server_) server_->close();
        if (endpointThread_.joinable()) endpointThread_.join();
        if (engine_) engine_->Release();
        instance() = nullptr;
    }

    bool connect(const std::string& token, const std::string& relay) {
        const char* servers[1] = {relay.c_str()};
        const int32_t lengths[1] = {static_cast<int32_t>(relay.size())};
        StreamerRoomLoginInfo info{};
        info.token = token.data();
        info.tokenLength = static_cast<int32_t>(token.size());
        info.signalServers = servers;
        info.signalServerLengths = lengths;
        info.signalServerCount = 1;
        info.wsConnectTimeoutMs = 3000;
        info.streamerRetryDeltaMs = 100;
        handle_ = engine_->LoginRoom(&info);
        if (handle_ == 0) return false;
        const std::string options = "options";
        StreamerSessionStartInfo start{};
        start.options = options.data();
        start.optionsLength = static_cast<int32_t>(options.size());
        const auto deadline = Clock::now() + 30s;  // a loaded machine pairs the sides late
        while (!roomJoined.load() || engine_->StartSession(handle_, &start) != 0) {
            if (Clock::now() > deadline) return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }

    // The endpoint lies in `runtimeDirectory`, orvo-cli's XDG_RUNTIME_DIR;
    // the server's own stays as it is (its environment check reads it).
    bool listen(const fs::path& runtimeDirectory) {
        server_ = utils::LocalSocketServer::create();
        const char* own = std::getenv("XDG_RUNTIME_DIR");
        const std::string saved = own ? own : "";
        ::setenv("XDG_RUNTIME_DIR", runtimeDirectory.c_str(), 1);
        const bool listening = server_->listen(kMainAppEndpoint).ok();
        if (own) {
            ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
        } else {
            ::unsetenv("XDG_RUNTIME_DIR");
        }
        if (!listening) return false;
        endpointThread_ = std::thread([this] { serve(); });
        return true;
    }

    std::atomic<bool> roomJoined{false};

private:
    void serve() {
        for (;;) {
            utils::LocalSocketAcceptResult accepted = server_->accept();
            if (!accepted.ok()) return;
            std::shared_ptr<utils::LocalSocket> socket(std::move(accepted.socket));
            std::string text;
            while (text.find('\n') == std::string::npos) {
                if (!socket->waitForReadyRead(5000).ok()) break;
                text += socket->readAll().bytes;
            }
            const std::string line = text.substr(0, text.find('\n'));
            if (line.rfind("cmd:terminal:", 0) == 0) {
                relayTerminal(socket, text.substr(std::min(text.size(), line.size() + 1)));
            } else if (line.rfind("cmd:device_info:", 0) == 0) {
                socket->write(R"(resp:{"data":{"deviceId":"DEV","deviceName":"bench"}})", 3000);
            } else if (line.rfind("cmd:report_cli_execution:", 0) != 0) {
                socket->write("resp:error:unknown", 3000);
            }
            socket->close();
        }
    }

    void relayTerminal(const std::shared_ptr<utils::LocalSocket>& socket, std::string pending) {
        {
            std::lock_guard lock(cliMutex_);
            cli_ = socket;
        }
        socket->write("progress:initializing_session\nprogress:completing_handshake\nresp:OK", 3000);
        for (;;) {
            while (pending.size() >= 4) {
                std::uint32_t length = 0;
                for (int i = 3; i >= 0; --i) length = (length << 8) | static_cast<unsigned char>(pending[i]);
                if (pending.size() < 4 + length) break;
                const std::string payload = towardsDevice(pending.substr(4, length));
                pending.erase(0, 4 + length);
                while (engine_->SendBinaryData(handle_, payload.data(), static_cast<int>(payload.size())) != 0) {
                    std::this_thread::yield();
                }
            }
            const auto waited = socket->waitForReadyRead(1000);
            if (!waited.ok() && waited.status != utils::LocalSocketStatus::timeout) break;
            const auto read = socket->readAll();
            if (read.bytes.empty() && !read.ok()) break;
            pending += read.bytes;
        }
        std::lock_guard lock(cliMutex_);
        cli_.reset();
    }

    // orvo-cli's frames carry no session id: the client stamps the one its
    // open was given (envelopes go out as they are).
    std::string towardsDevice(const std::string& bytes) {
        auto frame = shared::terminal::decodeFrame(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        if (!frame || frame->type == static_cast<uint8_t>(shared::terminal::FrameType::open)) return bytes;
        frame->session_id = sessionId_;
        std::string stamped;
        return shared::terminal::encodeFrame(*frame, stamped) ? stamped : bytes;
    }

    // The device's frames reach orvo-cli without a session id, except the
    // open answer that binds the terminal.
    std::string towardsCli(const std::string& bytes) {
        auto frame = shared::terminal::decodeFrame(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        if (!frame) return bytes;
        if (frame->type == static_cast<uint8_t>(shared::terminal::FrameType::open_resp) && sessionId_ == 0) {
            const auto answer = nlohmann::json::parse(frame->payload, nullptr, false);
            if (answer.is_object() && answer.value("code", -1) == 0) sessionId_ = frame->session_id;
            return bytes;
        }
        frame->session_id = 0;
        std::string plain;
        return shared::terminal::encodeFrame(*frame, plain) ? plain : bytes;
    }

    // On the engine's thread: one packet to orvo-cli.
    void toCli(const std::string& bytes) {
        const std::string payload = towardsCli(bytes);
        std::string packet;
        for (int i = 0; i < 4; ++i) packet.push_back(static_cast<char>(payload.size() >> (8 * i)));
        packet += payload;
        std::lock_guard lock(cliMutex_);
        if (cli_) cli_->write(packet, 3000);
    }

    StreamerControllerInterface* engine_ = nullptr;
    SessionHandle_t handle_ = 0;
    std::atomic<uint32_t> sessionId_{0};
    std::unique_ptr<utils::LocalSocketServer> server_;
    std::thread endpointThread_;
    std::mutex cliMutex_;
    std::shared_ptr<utils::LocalSocket> cli_;
};

// ---- pseudo-terminal clients -----------------------------------------------

using orvo_test::PtyProgram;

// Median microseconds from typing one key until it shows on the terminal.
// The other client of the session is read along, so that it never blocks
// the session's output.
double medianEchoUs(PtyProgram& terminal, PtyProgram& other) {
    std::vector<double> samples;
    for (int i = 0; i < kKeystrokes; ++i) {
        if (i % 40 == 0) {
            terminal.type("\x15");  // Ctrl-U: an empty line again
            terminal.drain();
        }
        other.discardNow();
        const std::string key(1, static_cast<char>('a' + i % 26));
        const auto begin = Clock::now();
        terminal.type(key);
        if (!terminal.waitFor(key, 5s)) return -1;
        samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - begin).count());
        terminal.drain(5ms);
    }
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

// Seconds from `begin` until each terminal showed `marker` (-1: not within
// the limit), reading both all along.
std::pair<double, double> secondsUntilBothShow(PtyProgram& first, PtyProgram& second, const std::string& marker,
                                               Clock::time_point begin, std::chrono::seconds limit) {
    double firstSeconds = -1;
    double secondSeconds = -1;
    const auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - begin).count(); };
    while ((firstSeconds < 0 || secondSeconds < 0) && Clock::now() - begin < limit) {
        pollfd p[2] = {{first.descriptor(), POLLIN, 0}, {second.descriptor(), POLLIN, 0}};
        ::poll(p, 2, 100);
        if (firstSeconds < 0 && first.sawNow(marker)) firstSeconds = elapsed();
        if (secondSeconds < 0 && second.sawNow(marker)) secondSeconds = elapsed();
        if (firstSeconds >= 0) first.discardNow();
        if (secondSeconds >= 0) second.discardNow();
    }
    return {firstSeconds, secondSeconds};
}

std::vector<std::string> cliEnvironment(const fs::path& runtimeDirectory) {
    return {"TERM=xterm-256color", "LANG=C.UTF-8", "PATH=/usr/bin:/bin", "XDG_RUNTIME_DIR=" + runtimeDirectory.string(),
            "ZRB_LOG_ROOT=" + (runtimeDirectory / "log").string()};
}

fs::path buildProgram(const std::string& name) { return host::testing::findBuildProgram(name); }

int run() {
    if (::geteuid() != 0) {
        std::printf("skipped: needs root (the terminals run as a test user)\n");
        return 0;
    }
    Desktop desktop{"orvothbench"};
    if (!desktop.start()) {
        std::printf("failed: the test desktop did not start\n");
        return 1;
    }
    // The server finds the desktop user through its runtime folder.
    ::setenv("XDG_RUNTIME_DIR", orvo_test::ensureUserRuntimeDirectory(desktop.uid).c_str(), 1);
    orvo_test::TempDir cliRuntime("orvo-termbench-run-");

    // The server side, as orvo_server wires it.
    orvo_test::TempDir logs("orvo-termbench-logs-");
    host::testing::RelayProcess relay;
    host::testing::RuntimeThread runtime;
    host::ControlledWrapper wrapper;
    foundation::ControlledState state;
    foundation::BusinessModules modules;
    foundation::PushMessageDispatcher pushes{&modules};
    EngineConnection connection(wrapper);
    host::business::terminal::testing::ScriptedUnlockService unlock;
    TerminalManager::Options options;
    options.settings.muxExecutable = desktop.mux;
    options.settings.visibleWindowTimeout = 20s;
    options.settings.terminfoDirectory = "/usr/share/terminfo";
    options.settings.bridgeProgram = buildProgram("termlink");
    options.desktopUser = [&desktop] { return desktop.target(); };
    auto owned = std::make_unique<TerminalHostModule>(unlock, options);
    TerminalHostModule* module = owned.get();
    modules.add(std::move(owned));
    foundation::BusinessContext context;
    context.runtime = &runtime.runtime();
    context.connection = &connection;
    if (!relay.ready() || !wrapper.initialize(logs.path().string(), "bench")) {
        std::printf("failed: relay or engine did not start\n");
        return 1;
    }
    wrapper.setRuntime(&runtime.runtime());
    runtime.call([&] {
        module->initialize(context);
        return 0;
    });
    foundation::StreamerMessageDispatcher dispatcher(&modules, &state, &pushes, nullptr, &runtime.runtime());
    wrapper.binaryDataReceived.connect(utils::makeSignalSlot<const foundation::ConnectionData>(
        &dispatcher, &foundation::StreamerMessageDispatcher::onBinaryData));
    shared::business_api::RoomResponse room;
    room.token = "termbench";
    room.signaling_list = {relay.address()};
    room.ws_connect_timeout_ms = 3000;
    const uint32_t serverHandle = runtime.call([&] { return wrapper.createRoom(room); });
    runtime.call([&] {
        state.setCurrentHandle(serverHandle);
        connection.handle = serverHandle;
        return 0;
    });

    int status = 0;
    {
        ControllerSide controller;
        if (!controller.connect("termbench", relay.address()) || !controller.listen(cliRuntime.path())) {
            std::printf("failed: the controller did not connect through the relay\n");
            status = 1;
        } else {
            PtyProgram cli({buildProgram("orvo-cli").string(), "term", "-d", "DEV", "new", "bench"},
                           cliEnvironment(cliRuntime.path()));
            // orvo-cli flushes what was typed before its terminal went raw:
            // type once the shell's prompt shows.
            const bool opened = cli.waitFor("$ ", 60s);
            cli.type("echo road-$((6*7))\r");
            if (!opened || !cli.waitFor("road-42", 20s)) {
                std::printf("failed: the remote terminal did not open (prompt %s); it showed:\n%s\n",
                            opened ? "seen" : "not seen", cli.unread().c_str());
                status = 1;
            } else {
                // The same session, attached directly on a terminal of its own.
                const auto found = runtime.call([&] {
                    return module->manager->executeMuxControlRequest(
                        {shared::terminal::mux_control::MuxCommand::Attach, "bench", {}, {}});
                });
                std::vector<std::string> argv{found.muxExecutable};
                for (const auto& a : host::business::terminal::tmuxBaseArguments(found.muxConfig, found.muxSession)) {
                    argv.push_back(a);
                }
                argv.insert(argv.end(), {"attach-session", "-t", found.muxSession});
                const auto user = desktop.target();
                std::vector<std::string> directEnv =
                    host::business::terminal::muxEnvironment(user->user, "/usr/share/terminfo");
                directEnv.push_back("TERM=xterm-256color");
                PtyProgram direct(argv, directEnv, desktop.uid);
                direct.type("echo direct-$((6*7))\r");
                if (found.code != 0 || !direct.waitFor("direct-42", 20s)) {
                    std::printf("failed: tmux could not attach directly (%s)\n", found.message.c_str());
                    status = 1;
                } else {
                    cli.drain();
                    direct.drain();
                    const double directEcho = medianEchoUs(direct, cli);
                    const double roadEcho = medianEchoUs(cli, direct);

                    // Bulk: both clients watch the same output.
                    direct.type("\x15");
                    cli.drain();
                    direct.drain();
                    const std::string bulk = "yes | head -c " + std::to_string(kBulkBytes) + "; echo bulk-$((40+2))\r";
                    const auto begin = Clock::now();
                    direct.type(bulk);
                    const auto [directSeconds, roadSeconds] = secondsUntilBothShow(direct, cli, "bulk-42", begin, 300s);
                    if (directSeconds < 0 || roadSeconds < 0) status = 1;
                    std::printf("bulk output of %zu MiB: tmux attached directly %.2f s, through the road %.2f s "
                                "(-1: end never shown); ratio direct/road %.2f\n",
                                kBulkBytes >> 20, directSeconds, roadSeconds,
                                roadSeconds > 0 ? directSeconds / roadSeconds : 0.0);
                    std::printf("keystroke echo (median of %d): tmux attached directly %.0f us, through the road "
                                "%.0f us\n",
                                kKeystrokes, directEcho, roadEcho);
                    if (directEcho < 0 || roadEcho < 0) status = 1;
                    std::printf("echo difference road - direct: %.1f ms (goal: at most 20 ms)\n",
                                (roadEcho - directEcho) / 1000.0);
                }
            }
        }
    }
    runtime.call([&] {
        module->deinitialize();
        wrapper.finalize();
        return 0;
    });
    wrapper.clearRuntime();
    return status;
}

}  // namespace

int main() { return run(); }
