#pragma once

// For tests and benchmarks: a remote terminal road on one machine. The
// controlled side runs the server's dispatch and terminal manager (as
// orvo_server wires its terminal module) behind the engine stand-in's relay,
// with termlink and tmux as a test user on an X display of its own; the
// controller side is a client core with this client's terminal registry,
// connection model and command-line answers behind a test endpoint that the
// real orvo-cli reaches. Needs root.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "client_core/cli/cli_command_dispatch.h"
#include "client_core/cli/cli_presenter.h"
#include "client_core/cli/cli_test_fakes.h"
#include "client_core/cli/tests/cli_test_endpoint.h"
#include "client_core/connection/controller_wrapper.h"
#include "client_core/main/client_core.h"
#include "client_core/main/test_gui_thread.h"
#include "client_core/terminal/tests/test_terminal_bridge.h"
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
#include "shared/business/business_api/backend_settings.h"
#include "shared/business/business_api/business_api.h"
#include "shared/business/business_api/zrb_device_records.h"
#include "shared/terminal/terminal_names.h"
#include "tests/support/business_backend.h"
#include "tests/support/dbus_daemon.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_user.h"
#include "tests/support/xvfb_display.h"

namespace terminal_connection::testing {

namespace road_fs = std::filesystem;
using host::business::terminal::DesktopUserTarget;
using host::business::terminal::TerminalManager;

inline constexpr const char* kDevice = "term-dev";
inline constexpr const char* kToken = "term-room";

// ---- the controlled side, as orvo_server wires its terminal module ----------

using host::business::terminal::testing::Desktop;
using host::business::terminal::testing::EngineConnection;
using host::business::terminal::testing::TerminalHostModule;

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

// The controlled side of the road: the server's terminal module with
// termlink and tmux as a test user, in a room of the engine stand-in's
// relay. Threading: the module runs on a runtime thread of its own; every
// member is called from one test thread.
class ControlledTerminalSide {
public:
    // Empty when the side stands, else why not.
    std::string start() {
        if (::geteuid() != 0) return "needs root: the terminals run as a test user";
        if (!desktop_.start()) return "the test desktop did not start";
        const road_fs::path bridgeProgram = host::testing::findBuildProgram("termlink");
        if (bridgeProgram.empty()) return "termlink is not built";
        if (const char* saved = std::getenv("XDG_RUNTIME_DIR")) savedRuntime_ = saved;
        // The server finds the desktop user through its runtime folder.
        ::setenv("XDG_RUNTIME_DIR", orvo_test::ensureUserRuntimeDirectory(desktop_.uid).c_str(), 1);
        if (!relay_.ready()) return "the relay did not start";
        return startModule(bridgeProgram);
    }

    ~ControlledTerminalSide() {
        if (module_ && moduleInitialized_) {
            runtime_.call([&] {
                module_->deinitialize();
                wrapper_.finalize();
                return 0;
            });
            wrapper_.clearRuntime();
        }
        if (savedRuntime_) {
            ::setenv("XDG_RUNTIME_DIR", savedRuntime_->c_str(), 1);
        } else {
            ::unsetenv("XDG_RUNTIME_DIR");
        }
    }

    // The relay's address, for the room the backend names to the client.
    std::string relayAddress() const { return relay_.address(); }

    // The tmux command line of a terminal on the controlled side (the
    // desktop user's program, configuration and socket), with `tail` after
    // it, and the environment it runs in.
    std::optional<std::vector<std::string>> muxCommand(const std::string& sessionName,
                                                       const std::vector<std::string>& tail) {
        const auto found = runtime_.call([&] {
            return module_->manager->executeMuxControlRequest(
                {shared::terminal::mux_control::MuxCommand::Attach, sessionName, {}, {}});
        });
        if (found.code != 0) return std::nullopt;
        std::vector<std::string> argv{found.muxExecutable};
        for (const auto& a : host::business::terminal::tmuxBaseArguments(found.muxConfig, found.muxSession)) {
            argv.push_back(a);
        }
        for (const auto& word : tail) argv.push_back(word == "%session" ? found.muxSession : word);
        return argv;
    }
    std::vector<std::string> muxEnvironment() const {
        auto user = desktop_.target();
        std::vector<std::string> environment =
            host::business::terminal::muxEnvironment(user->user, "/usr/share/terminfo");
        environment.push_back("TERM=xterm-256color");
        return environment;
    }
    uid_t desktopUser() const { return desktop_.uid; }

private:
    std::string startModule(const road_fs::path& bridgeProgram) {
        TerminalManager::Options options;
        options.settings.muxExecutable = desktop_.mux;
        options.settings.visibleWindowTimeout = std::chrono::seconds(20);
        options.settings.terminfoDirectory = "/usr/share/terminfo";
        options.settings.bridgeProgram = bridgeProgram;
        options.desktopUser = [this] { return desktop_.target(); };
        auto owned = std::make_unique<TerminalHostModule>(unlock_, options);
        module_ = owned.get();
        modules_.add(std::move(owned));
        context_.runtime = &runtime_.runtime();
        context_.connection = &connection_;
        if (!wrapper_.initialize(logs_.path().string(), "termroad")) return "the controlled engine did not start";
        wrapper_.setRuntime(&runtime_.runtime());
        runtime_.call([&] {
            module_->initialize(context_);
            return 0;
        });
        moduleInitialized_ = true;
        dispatcher_ = std::make_unique<foundation::StreamerMessageDispatcher>(&modules_, &state_, &pushes_, nullptr,
                                                                               &runtime_.runtime());
        wrapper_.binaryDataReceived.connect(utils::makeSignalSlot<const foundation::ConnectionData>(
            dispatcher_.get(), &foundation::StreamerMessageDispatcher::onBinaryData));
        shared::business_api::RoomResponse room;
        room.token = kToken;
        room.signaling_list = {relay_.address()};
        room.ws_connect_timeout_ms = 3000;
        const uint32_t handle = runtime_.call([&] { return wrapper_.createRoom(room); });
        runtime_.call([&] {
            state_.setCurrentHandle(handle);
            connection_.handle = handle;
            return 0;
        });
        return handle == 0 ? "the controlled room was not created" : "";
    }

    Desktop desktop_{"orvotermc"};
    std::optional<std::string> savedRuntime_;
    orvo_test::TempDir logs_{"orvo-termroad-logs-"};
    host::testing::RelayProcess relay_;
    host::testing::RuntimeThread runtime_;
    host::ControlledWrapper wrapper_;
    foundation::ControlledState state_;
    foundation::BusinessModules modules_;
    foundation::PushMessageDispatcher pushes_{&modules_};
    EngineConnection connection_{wrapper_};
    host::business::terminal::testing::ScriptedUnlockService unlock_;
    foundation::BusinessContext context_;
    TerminalHostModule* module_ = nullptr;
    bool moduleInitialized_ = false;
    std::unique_ptr<foundation::StreamerMessageDispatcher> dispatcher_;
};

class TerminalRoad {
public:
    // Empty when the road stands, else why not.
    std::string start() {
        if (::geteuid() != 0) return "needs root: the terminals run as a test user";
        cliProgram_ = host::testing::findBuildProgram("orvo-cli");
        if (cliProgram_.empty()) return "orvo-cli is not built";
        if (std::string error = controlled_.start(); !error.empty()) return error;
        if (std::string error = startBackend(); !error.empty()) return error;
        return startController();
    }

    ~TerminalRoad() {
        endpoint_.reset();
        if (core_) {
            gui_.run([&] {
                bridges_.clear();
                registry_.reset();
                presenter_.reset();
                core_.reset();
                return 0;
            });
            shared::business_api::stop();
        }
    }

    // orvo-cli's command line and environment for `arguments`.
    std::vector<std::string> cli(const std::vector<std::string>& arguments) const {
        std::vector<std::string> argv{cliProgram_.string()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return argv;
    }
    std::vector<std::string> cliEnvironment() const {
        return {"TERM=xterm-256color", "LANG=C.UTF-8", "PATH=/usr/bin:/bin",
                "XDG_RUNTIME_DIR=" + endpoint_->runtimeDirectory(),
                "ZRB_LOG_ROOT=" + endpoint_->runtimeDirectory() + "/log"};
    }
    std::optional<std::vector<std::string>> muxCommand(const std::string& sessionName,
                                                       const std::vector<std::string>& tail) {
        return controlled_.muxCommand(sessionName, tail);
    }
    std::vector<std::string> muxEnvironment() const { return controlled_.muxEnvironment(); }
    uid_t desktopUser() const { return controlled_.desktopUser(); }

private:
    // The business backend names the room to the client.
    std::string startBackend() {
        if (!backend_.ok()) return backend_.error();
        if (!backend_.writeClientSettings(clientDir_ / "backend.ini")) return "backend settings not written";
        backend_.setRoutes(std::string("{\"/api/v1/room/join/by_device/") + kDevice +
                           "\":{\"status\":200,\"code\":0,\"msg\":\"m\",\"data\":{\"token\":\"" + kToken +
                           "\",\"signaling_list\":[\"" + controlled_.relayAddress() +
                           "\"],\"ws_connect_timeout_ms\":3000,\"streamer_retry_delta_ms\":100}}}");
        if (!shared::business_api::applyBackendSettingsFile(clientDir_ / "backend.ini")) return "backend settings";
        shared::business_api::init(false, "system-id", 0, "4.50.0.0", "", clientDir_ / "cache");
        return "";
    }

    // The client core, its terminal registry, its command-line answers and
    // the endpoint orvo-cli reaches.
    std::string startController() {
        core_ = gui_.run([&] { return std::make_unique<client_core::ClientCore>(&gui_); });
        if (core_->streamerController()->init(L"", L"termroad") != 0) return "the controller engine did not start";
        gui_.run([&] {
            registry_ = std::make_unique<TerminalConnectionRegistry>(std::make_shared<ListedDeviceHost>());
            auto cliContext = std::make_unique<client_core::cli::testing::FakeCliContext>();
            cliContext->devices = {client_core::cli::testing::device(kDevice, 1, L"Controlled")};
            presenter_ = std::make_unique<client_core::cli::CliPresenter>(view_, std::move(cliContext));
            return 0;
        });
        endpoint_ = std::make_unique<client_core::testing::CliTestEndpoint>(
            gui_, [this](uint64_t id, const std::string& line, std::shared_ptr<utils::LocalSocket> socket) {
                route(id, line, std::move(socket));
            });
        view_.endpoint = endpoint_.get();
        return endpoint_->ok() ? "" : "the client endpoint did not listen";
    }

    // GUI thread: what the local command handler does with each line.
    void route(uint64_t id, const std::string& line, std::shared_ptr<utils::LocalSocket> socket) {
        if (line.rfind("cmd:terminal:", 0) == 0) {
            const auto request = nlohmann::json::parse(line.substr(13), nullptr, false);
            const std::string deviceId =
                request.is_object() && request.value("device_id", nlohmann::json()).is_string()
                    ? request["device_id"].get<std::string>()
                    : std::string();
            endpoint_->release(id);
            auto bridge = std::make_unique<TestTerminalBridge>(gui_, *registry_, std::move(socket), deviceId,
                                                               endpoint_->leftovers_[id]);
            bridge->start();
            bridges_[id] = std::move(bridge);
        } else if (line.rfind("cmd:report_cli_execution:", 0) == 0) {
            endpoint_->release(id);
        } else {
            client_core::cli::dispatchCliCommand(presenter_.get(), view_, id, line);
        }
    }

    ControlledTerminalSide controlled_;
    road_fs::path cliProgram_;
    orvo_test::TempDir clientDir_{"orvo-termroad-client-"};
    orvo_test::BusinessBackend backend_;
    client_core::testing::TestGuiThread gui_;
    std::unique_ptr<client_core::ClientCore> core_;
    std::unique_ptr<TerminalConnectionRegistry> registry_;
    std::unique_ptr<client_core::cli::CliPresenter> presenter_;
    std::map<uint64_t, std::unique_ptr<TestTerminalBridge>> bridges_;
    EndpointView view_;
    std::unique_ptr<client_core::testing::CliTestEndpoint> endpoint_;
};

}  // namespace terminal_connection::testing
