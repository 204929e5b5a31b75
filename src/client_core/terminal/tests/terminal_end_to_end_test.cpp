// A remote terminal the whole way: the real orvo-cli on a pseudo-terminal,
// the client's endpoint with this client's terminal registry, connection
// model and command-line answers behind it, the client's control connection
// through the business backend stand-in and the engine stand-in's relay,
// and on the controlled side the server's dispatch and terminal manager,
// termlink and tmux running as a test user. A command typed into orvo-cli
// runs on the controlled side and its output comes back.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "client_core/cli/cli_command_dispatch.h"
#include "client_core/cli/cli_presenter.h"
#include "client_core/cli/cli_test_fakes.h"
#include "client_core/cli/tests/cli_test_endpoint.h"
#include "client_core/connection/controller_wrapper.h"
#include "client_core/main/client_core.h"
#include "client_core/main/test_gui_thread.h"
#include "client_core/terminal/tests/test_terminal_bridge.h"
#include "server_core/business/terminal/terminal_manager.h"
#include "server_core/business/terminal/terminal_test_fakes.h"
#include "server_core/foundation/business_modules.h"
#include "server_core/foundation/connection/engine_test_peers.h"
#include "server_core/foundation/connection/runtime_test_thread.h"
#include "server_core/foundation/connection/streamer_controlled_wrapper.h"
#include "server_core/foundation/messaging/push_message_dispatcher.h"
#include "server_core/foundation/messaging/streamer_message_dispatcher.h"
#include "server_core/foundation/session/controlled_state.h"
#include "shared/business/business_api/backend_settings.h"
#include "shared/business/business_api/business_api.h"
#include "shared/business/business_api/zrb_device_records.h"
#include "tests/support/business_backend.h"
#include "tests/support/dbus_daemon.h"
#include "tests/support/pty_program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_user.h"
#include "tests/support/xvfb_display.h"

namespace terminal_connection {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using host::business::terminal::DesktopUserTarget;
using host::business::terminal::TerminalManager;

constexpr const char* kDevice = "term-dev";
constexpr const char* kToken = "term-room";

// ---- the controlled side, as orvo_server wires its terminal module ----------

class EngineConnection final : public host::business::testing::ControlledConnectionStub {
public:
    explicit EngineConnection(host::ControlledWrapper& engine) : engine_(engine) {}
    std::atomic<uint32_t> handle{0};

    foundation::IConnectionContext* currentConnection() override {
        current_.handleValue = handle;
        return &current_;
    }
    uint32_t currentHandle() const override { return handle; }
    bool isCurrentHandle(uint32_t h) const override { return h != 0 && h == handle; }
    bool sendBinaryData(uint32_t h, uint64_t size, const uint8_t* data) override {
        return engine_.sendBinaryData(h, std::string(reinterpret_cast<const char*>(data), size));
    }
    int32_t stopAudioCapture(uint32_t, uint32_t) override { return -1; }
    int32_t stopAudioRender(uint32_t, uint32_t) override { return -1; }

private:
    host::ControlledWrapper& engine_;
    host::business::terminal::testing::FakeConnectionContext current_;
};

class TerminalHostModule final : public foundation::IBusinessModule {
public:
    TerminalHostModule(host::business::session_auth::ISessionUnlockService& unlock, TerminalManager::Options options)
        : unlock_(unlock), options_(std::move(options)) {}
    void initialize(foundation::BusinessContext& context) override {
        manager_ = std::make_unique<TerminalManager>(context, unlock_, options_);
    }
    void deinitialize() override { manager_.reset(); }
    bool wantsExtraChannelData() const override { return true; }
    bool onExtraChannelData(const foundation::ChannelData& data) override {
        manager_->handleTerminalChannelData(static_cast<uint32_t>(data.handle), data.size, data.data);
        return true;
    }

private:
    host::business::session_auth::ISessionUnlockService& unlock_;
    TerminalManager::Options options_;
    std::unique_ptr<TerminalManager> manager_;
};

// The desktop user's session: a test user with a home, an X display with a
// window manager and a session bus, and a tmux of the run's own.
struct Desktop {
    bool start() {
        const auto id = orvo_test::ensureTestUser("orvotermc");
        if (!id) return false;
        uid = *id;
        orvo_test::ensureUserRuntimeDirectory(uid);
        if (::chown(home.path().c_str(), uid, uid) != 0) return false;
        ::chmod(home.path().c_str(), 0755);
        display = std::make_unique<orvo_test::XvfbDisplay>();
        if (!display->ok() || !display->startWindowManager()) return false;
        orvo_test::DbusDaemonOptions busOptions;
        busOptions.user = uid;
        bus = std::make_unique<orvo_test::DbusDaemon>(orvo_test::DbusDaemon::Kind::Session, busOptions);
        if (!bus->ok()) return false;
        mux = muxDirectory.path() / "tmux";
        fs::copy_file("/usr/bin/tmux", mux);
        ::chmod(muxDirectory.path().c_str(), 0755);
        ::chmod(mux.c_str(), 0755);
        return true;
    }
    std::optional<DesktopUserTarget> target() const {
        std::error_code error;
        auto user = platform::makeUserProcessContext(uid, error);
        if (!user) return std::nullopt;
        std::erase_if(user->environment, [](const std::string& e) { return e.starts_with("HOME="); });
        user->environment.push_back("HOME=" + home.path().string());
        user->environment.push_back("SHELL=/bin/bash");
        user->environment.push_back("DISPLAY=" + display->name());
        user->environment.push_back(std::string("DBUS_SESSION_BUS_ADDRESS=") + bus->address());
        user->environment.push_back("XDG_RUNTIME_DIR=/run/user/" + std::to_string(uid));
        user->environment.push_back("LANG=C.UTF-8");
        return DesktopUserTarget{uid, "c1", 42, false, std::move(*user)};
    }

    uid_t uid = 0;
    orvo_test::TempDir home{"orvo-termc-home-"};
    orvo_test::TempDir muxDirectory{"orvo-termc-mux-"};
    std::unique_ptr<orvo_test::XvfbDisplay> display;
    std::unique_ptr<orvo_test::DbusDaemon> bus;
    fs::path mux;
};

// ---- the controller side -----------------------------------------------------

// The client's own host, except that the device data are the test's: this
// client has no signed-in user whose device list could name the device.
class ListedDeviceHost final : public ITerminalConnectionHost {
public:
    bool isControlledByRemote() override { return inner_->isControlledByRemote(); }
    TerminalDeviceLookup lookupDevice(const std::string&) override { return {true, true, std::string("CONNECTED")}; }
    std::shared_ptr<ITerminalControlLink> controlLink(const std::string& id, bool create) override {
        return inner_->controlLink(id, create);
    }
    void requestRoomTakeover(const std::string& id, std::function<void(const RoomTakeoverReply&)> reply) override {
        inner_->requestRoomTakeover(id, std::move(reply));
    }
    void postMainThreadTask(std::function<void()> task, uint32_t delayMs) override {
        inner_->postMainThreadTask(std::move(task), delayMs);
    }

private:
    std::shared_ptr<ITerminalConnectionHost> inner_ = makeClientTerminalConnectionHost();
};

class EndpointView : public client_core::cli::ICliView {
public:
    client_core::testing::CliTestEndpoint* endpoint = nullptr;
    void sendResponse(const client_core::cli::CliResponse& response) override {
        endpoint->answer(response.requestId,
                         (response.kind == client_core::cli::CliResponseKind::Error ? "resp:error:" : "resp:") +
                             response.payload);
    }
};

TEST(TerminalEndToEndTest, TypedCommandRunsOnTheControlledSideAndItsOutputComesBack) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the terminals run as a test user";
    Desktop desktop;
    ASSERT_TRUE(desktop.start()) << "the test desktop did not start";
    const fs::path cliProgram = host::testing::findBuildProgram("orvo-cli");
    const fs::path bridgeProgram = host::testing::findBuildProgram("termlink");
    ASSERT_FALSE(cliProgram.empty() || bridgeProgram.empty());
    const char* savedRuntime = std::getenv("XDG_RUNTIME_DIR");
    const std::string restoreRuntime = savedRuntime ? savedRuntime : "";
    ::setenv("XDG_RUNTIME_DIR", orvo_test::ensureUserRuntimeDirectory(desktop.uid).c_str(), 1);

    // The controlled side.
    orvo_test::TempDir logs("orvo-termc-logs-");
    host::testing::RelayProcess relay;
    ASSERT_TRUE(relay.ready());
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
    options.settings.bridgeProgram = bridgeProgram;
    options.desktopUser = [&desktop] { return desktop.target(); };
    auto owned = std::make_unique<TerminalHostModule>(unlock, options);
    TerminalHostModule* module = owned.get();
    modules.add(std::move(owned));
    foundation::BusinessContext context;
    context.runtime = &runtime.runtime();
    context.connection = &connection;
    ASSERT_TRUE(wrapper.initialize(logs.path().string(), "termc"));
    wrapper.setRuntime(&runtime.runtime());
    runtime.call([&] {
        module->initialize(context);
        return 0;
    });
    foundation::StreamerMessageDispatcher dispatcher(&modules, &state, &pushes, nullptr, &runtime.runtime());
    wrapper.binaryDataReceived.connect(utils::makeSignalSlot<const foundation::ConnectionData>(
        &dispatcher, &foundation::StreamerMessageDispatcher::onBinaryData));
    shared::business_api::RoomResponse room;
    room.token = kToken;
    room.signaling_list = {relay.address()};
    room.ws_connect_timeout_ms = 3000;
    const uint32_t serverHandle = runtime.call([&] { return wrapper.createRoom(room); });
    runtime.call([&] {
        state.setCurrentHandle(serverHandle);
        connection.handle = serverHandle;
        return 0;
    });

    // The business backend names the room to the client.
    orvo_test::TempDir clientDir("orvo-termc-client-");
    orvo_test::BusinessBackend backend;
    ASSERT_TRUE(backend.ok()) << backend.error();
    ASSERT_TRUE(backend.writeClientSettings(clientDir / "backend.ini"));
    backend.setRoutes(std::string("{\"/api/v1/room/join/by_device/") + kDevice +
                      "\":{\"status\":200,\"code\":0,\"msg\":\"m\",\"data\":{\"token\":\"" + kToken +
                      "\",\"signaling_list\":[\"" + relay.address() +
                      "\"],\"ws_connect_timeout_ms\":3000,\"streamer_retry_delta_ms\":100}}}");
    ASSERT_TRUE(shared::business_api::applyBackendSettingsFile(clientDir / "backend.ini"));
    shared::business_api::init(false, "system-id", 0, "4.50.0.0", "", clientDir / "cache");

    // The controller side: the client core, its terminal registry, its
    // command-line answers and the endpoint orvo-cli reaches.
    client_core::testing::TestGuiThread gui;
    auto core = gui.run([&] { return std::make_unique<client_core::ClientCore>(&gui); });
    ASSERT_EQ(core->streamerController()->init(L"", L"termc"), 0);
    std::unique_ptr<TerminalConnectionRegistry> registry;
    std::unique_ptr<client_core::cli::CliPresenter> presenter;
    std::map<uint64_t, std::unique_ptr<testing::TestTerminalBridge>> bridges;
    EndpointView view;
    gui.run([&] {
        registry = std::make_unique<TerminalConnectionRegistry>(std::make_shared<ListedDeviceHost>());
        auto cliContext = std::make_unique<client_core::cli::testing::FakeCliContext>();
        cliContext->devices = {client_core::cli::testing::device(kDevice, 1, L"Controlled")};
        presenter = std::make_unique<client_core::cli::CliPresenter>(view, std::move(cliContext));
        return 0;
    });
    std::unique_ptr<client_core::testing::CliTestEndpoint> endpoint;
    endpoint = std::make_unique<client_core::testing::CliTestEndpoint>(
        gui, [&](uint64_t id, const std::string& line, std::shared_ptr<utils::LocalSocket> socket) {
            if (line.rfind("cmd:terminal:", 0) == 0) {
                auto request = nlohmann::json::parse(line.substr(13), nullptr, false);
                endpoint->release(id);
                auto bridge = std::make_unique<testing::TestTerminalBridge>(
                    gui, *registry, socket, request.value("device_id", std::string()), endpoint->leftovers_[id]);
                bridge->start();
                bridges[id] = std::move(bridge);
            } else if (line.rfind("cmd:report_cli_execution:", 0) == 0) {
                endpoint->release(id);
            } else {
                client_core::cli::dispatchCliCommand(presenter.get(), view, id, line);
            }
        });
    ASSERT_TRUE(endpoint->ok());
    view.endpoint = endpoint.get();

    {
        orvo_test::PtyProgram cli({cliProgram.string(), "term", "-d", kDevice, "new", "road"},
                                  {"TERM=xterm-256color", "LANG=C.UTF-8", "PATH=/usr/bin:/bin",
                                   "XDG_RUNTIME_DIR=" + endpoint->runtimeDirectory(),
                                   "ZRB_LOG_ROOT=" + endpoint->runtimeDirectory() + "/log"});
        ASSERT_TRUE(cli.ok());
        // orvo-cli drops what was typed before its terminal went raw: type
        // once the shell's prompt shows.
        const bool prompt = cli.waitFor("$ ", 60s);
        cli.type("echo client-$((6*7))\r");
        EXPECT_TRUE(prompt && cli.waitFor("client-42", 20s))
            << "prompt " << (prompt ? "seen" : "not seen") << "; the terminal showed:\n"
            << cli.unread();
    }

    endpoint.reset();
    gui.run([&] {
        bridges.clear();
        registry.reset();
        presenter.reset();
        core.reset();
        return 0;
    });
    shared::business_api::stop();
    runtime.call([&] {
        module->deinitialize();
        wrapper.finalize();
        return 0;
    });
    wrapper.clearRuntime();
    if (savedRuntime) {
        ::setenv("XDG_RUNTIME_DIR", restoreRuntime.c_str(), 1);
    } else {
        ::unsetenv("XDG_RUNTIME_DIR");
    }
}

}  // namespace
}  // namespace terminal_connection
