#pragma once

// For tests and benchmarks that run the terminal module the whole way on one
// machine: the controller connection as the terminal manager sees it, the
// module as orvo_server registers it, and a desktop user's session for
// termlink and tmux. Needs root.

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/user_context.h"
#include "server_core/business/terminal/terminal_manager.h"
#include "server_core/business/terminal/terminal_test_fakes.h"
#include "server_core/foundation/business_modules.h"
#include "server_core/foundation/connection/engine_test_peers.h"
#include "server_core/foundation/connection/streamer_controlled_wrapper.h"
#include "tests/support/dbus_daemon.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_user.h"
#include "tests/support/xvfb_display.h"

namespace host::business::terminal::testing {

// The controller connection as the terminal manager sees it: output goes
// back through the engine on the room's handle.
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
    FakeConnectionContext current_;
};

// The terminal module as the server registers it, its manager reachable for
// the mux control requests a test answers itself.
class TerminalHostModule final : public foundation::IBusinessModule {
public:
    TerminalHostModule(session_auth::ISessionUnlockService& unlock, TerminalManager::Options options)
        : unlock_(unlock), options_(std::move(options)) {}
    void initialize(foundation::BusinessContext& context) override {
        manager = std::make_unique<TerminalManager>(context, unlock_, options_);
    }
    void deinitialize() override { manager.reset(); }
    bool wantsExtraChannelData() const override { return true; }
    bool onExtraChannelData(const foundation::ChannelData& data) override {
        manager->handleTerminalChannelData(static_cast<uint32_t>(data.handle), data.size, data.data);
        return true;
    }
    std::unique_ptr<TerminalManager> manager;

private:
    session_auth::ISessionUnlockService& unlock_;
    TerminalManager::Options options_;
};

// The desktop user's session: a test user with a home, an X display with a
// window manager and a session bus (visible terminal windows open there),
// and a tmux of the run's own.
struct Desktop {
    explicit Desktop(std::string userName) : userName_(std::move(userName)) {}

    bool start() {
        const auto id = orvo_test::ensureTestUser(userName_);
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
        std::filesystem::copy_file("/usr/bin/tmux", mux);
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
        // No logind here: every process counts as one of the session.
        return DesktopUserTarget{uid, "c1", 42, false, std::move(*user), [](int, uint32_t) { return std::error_code(); }};
    }

    uid_t uid = 0;
    orvo_test::TempDir home{"orvo-terminal-home-"};
    orvo_test::TempDir muxDirectory{"orvo-terminal-mux-"};
    std::unique_ptr<orvo_test::XvfbDisplay> display;
    std::unique_ptr<orvo_test::DbusDaemon> bus;
    std::filesystem::path mux;

private:
    std::string userName_;
};

}  // namespace host::business::terminal::testing
