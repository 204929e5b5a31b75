#pragma once

// The controlled machine for tests, as root: orvo_service, socket-activated
// in a private mount namespace (/run, /dev/shm and the machine data folder
// on tmpfs; the private system bus at /run/dbus; root's home a folder of
// the test), launches the real orvo_server and orvo_healthd on Xvfb (or a
// GNOME Wayland stand-in) for the logind mock's session c1 of the test user.
// A stand-in GUI client "orvo" lies beside the server, a copy of it
// elsewhere; the business backend and the engine's relay are local
// stand-ins.

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "server_core/foundation/connection/engine_test_peers.h"
#include "server_core/foundation/health_record.h"
#include "tests/support/business_backend.h"
#include "tests/support/business_exchange.h"
#include "tests/support/child_process.h"
#include "tests/support/dbus_daemon.h"
#include "tests/support/mount_namespace.h"
#include "tests/support/root_runtime_folder.h"
#include "tests/support/shell_quote.h"
#include "tests/support/mutter_mock.h"
#include "tests/support/pipewire_daemon.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_user.h"
#include "tests/support/wait_for.h"
#include "tests/support/xvfb_display.h"

namespace server_app::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using orvo_test::ProcessOptions;
using orvo_test::ProcessResult;
using orvo_test::waitFor;

inline std::string programPath(const std::string& name) { return std::string(ORVO_BINARY_DIR) + "/bin/" + name; }

class ControlledMachineTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root for a mount namespace and the service";
        {
            // The engine keeps one controller table per process: forget the
            // previous test's payloads.
            std::lock_guard<std::mutex> lock(host::testing::TestController::payloadMutex());
            host::testing::TestController::controlPayloads().clear();
        }
        const auto uid = orvo_test::ensureTestUser();
        ASSERT_TRUE(uid);
        uid_ = *uid;
        gid_ = getpwuid(uid_)->pw_gid;
        for (const orvo_test::TempDir* dir : {&install_, &elsewhere_, &runUser_, &xauth_, &systemBusDir_, &out_}) {
            ASSERT_EQ(chmod(dir->path().c_str(), 0755), 0);
        }
        ASSERT_EQ(chmod(out_.path().c_str(), 0777), 0);
        installPrograms();
        const fs::path userRuntime = runUser_.path() / std::to_string(uid_);
        fs::create_directory(userRuntime);
        ASSERT_EQ(chown(userRuntime.c_str(), uid_, gid_), 0);
        ASSERT_EQ(chmod(userRuntime.c_str(), 0700), 0);

        const fs::path authority = xauth_.writeFile("Xauthority", "");
        ASSERT_EQ(chown(authority.c_str(), uid_, gid_), 0);
        ASSERT_EQ(chmod(authority.c_str(), 0600), 0);
        x_ = std::make_unique<orvo_test::XvfbDisplay>("1920x1080x24",
                                                      std::vector<std::string>{"-auth", authority.string()});
        if (!x_->ok()) GTEST_SKIP() << x_->error();
        startBuses(userRuntime);
        ASSERT_TRUE(backend_.ok()) << backend_.error();
        ASSERT_TRUE(relay_.ready());
        scriptBackend();
    }

    void installPrograms() {
        fs::create_directory(bin());
        ASSERT_EQ(chmod(bin().c_str(), 0755), 0);
        const fs::path standin = fs::path(ORVO_BINARY_DIR) / "src/apps/server/orvo_gui_client_standin";
        for (const auto& [from, to] :
             std::vector<std::pair<fs::path, fs::path>>{{programPath("orvo_service"), bin() / "orvo_service"},
                                                        {programPath("orvo_healthd"), bin() / "orvo_healthd"},
                                                        {programPath("orvo_server"), bin() / "orvo_server"},
                                                        {standin, bin() / "orvo"},
                                                        {standin, elsewhere_.path() / "orvo"}}) {
            fs::copy_file(from, to);
            ASSERT_EQ(chmod(to.c_str(), 0755), 0);
        }
        // The package's PipeWire plug-ins, modules and client configuration,
        // which the service names to the server: the system's.
        const auto systemFolder = [](const std::string& package, const std::string& variable) {
            std::string folder = orvo_test::runProcess({"pkg-config", "--variable=" + variable, package}).out;
            while (!folder.empty() && folder.back() == '\n') folder.pop_back();
            return fs::path(folder);
        };
        fs::create_directory(install_.path() / "lib");
        fs::create_directory(install_.path() / "share");
        for (const auto& [system, installed] : std::vector<std::pair<fs::path, fs::path>>{
                 {systemFolder("libspa-0.2", "plugindir"), "lib/spa-0.2"},
                 {systemFolder("libpipewire-0.3", "moduledir"), "lib/pipewire-0.3"},
                 {systemFolder("libpipewire-0.3", "prefix") / "share/pipewire", "share/pipewire"}}) {
            ASSERT_TRUE(fs::is_directory(system)) << system;
            fs::create_directory_symlink(system, install_.path() / installed);
        }
    }

    // The user's session bus at its standard place, with the service
    // manager's environment for the desktop; in a Wayland session the
    // compositor stand-in serves that bus and listens in the runtime folder.
    void startBuses(const fs::path& userRuntime) {
        const std::string runtime = "/run/user/" + std::to_string(uid_);
        std::string environment = "<['XDG_RUNTIME_DIR=" + runtime + "', ";
        if (wayland_) {
            pipewire_ = std::make_unique<orvo_test::PipeWireDaemon>(uid_);
            if (!pipewire_->ok()) GTEST_SKIP() << pipewire_->error();
            cast_ = pipewire_->startVideoSource("monitor-cast", 0x3366cc, 1920, 1080);
            ASSERT_NE(cast_.node, 0u);
            mutter_ = std::make_unique<orvo_test::MutterMock>(
                orvo_test::MutterMockOptions{.switchesJson = R"({"node_id": )" + std::to_string(cast_.node) + "}",
                                             .runtimeDirectory = userRuntime,
                                             .busSocketPath = (userRuntime / "bus").string()});
            ASSERT_TRUE(mutter_->ok()) << mutter_->error();
            environment += "'XDG_SESSION_TYPE=wayland', 'WAYLAND_DISPLAY=" + mutter_->waylandDisplay() +
                           "', 'PIPEWIRE_RUNTIME_DIR=" + pipewire_->runtimeDir().string() +
                           "', 'PIPEWIRE_REMOTE=pipewire-0', 'DBUS_SESSION_BUS_ADDRESS=unix:path=" + runtime +
                           "/bus']>";
        } else {
            orvo_test::DbusDaemonOptions userBusOptions;
            userBusOptions.user = uid_;
            userBusOptions.socketPath = (userRuntime / "bus").string();
            userBus_ = std::make_unique<orvo_test::DbusDaemon>(orvo_test::DbusDaemon::Kind::Session, userBusOptions);
            ASSERT_TRUE(userBus_->ok()) << userBus_->error();
            environment += "'DISPLAY=" + x_->name() + "']>";
        }
        orvo_test::DbusDaemon& userBus = wayland_ ? mutter_->bus() : *userBus_;
        manager_ = userBus.startMock(
            {"org.freedesktop.systemd1", "/org/freedesktop/systemd1", "org.freedesktop.systemd1.Manager"},
            "org.freedesktop.systemd1");
        ASSERT_TRUE(manager_);
        ASSERT_EQ(
            userBus
                .call("org.freedesktop.systemd1", "/org/freedesktop/systemd1", "org.freedesktop.DBus.Mock.AddProperty",
                      {"org.freedesktop.systemd1.Manager", "Environment", environment})
                .exitCode,
            0);

        // The server finds the system bus at its standard place.
        orvo_test::DbusDaemonOptions systemBusOptions;
        systemBusOptions.socketPath = (systemBusDir_.path() / "system_bus_socket").string();
        systemBus_ = std::make_unique<orvo_test::DbusDaemon>(orvo_test::DbusDaemon::Kind::System, systemBusOptions);
        ASSERT_TRUE(systemBus_->ok()) << systemBus_->error();
        logind_ = systemBus_->startMock({"--template", "logind"}, "org.freedesktop.login1");
        ASSERT_TRUE(logind_);
        // Every process belongs to c1 here; the server checks its GUI client so.
        ASSERT_EQ(systemBus_
                      ->call("org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.DBus.Mock.AddMethod",
                             {"org.freedesktop.login1.Manager", "GetSessionByPID", "u", "o",
                              "ret = dbus.ObjectPath('/org/freedesktop/login1/session/c1')"})
                      .exitCode,
                  0);
        const std::string type =
            wayland_ ? "'Type': <'wayland'>" : "'Type': <'x11'>, 'Display': <'" + x_->name() + "'>";
        ASSERT_FALSE(systemBus_
                         ->addLogindSession("c1", "seat0", uid_, orvo_test::testUserName(), true,
                                            "{" + type + ", 'Leader': <uint32 " + std::to_string(getpid()) +
                                                ">, 'TimestampMonotonic': <uint64 1111>}")
                         .empty());
    }

    // Registration, guest creation and the guest room naming the relay.
    void scriptBackend() {
        const std::string room = R"({"token":"tok-e2e","ws_connect_timeout_ms":3000,"streamer_retry_delta_ms":100,)"
                                 R"("signaling_list":[")" +
                                 relay_.address() + R"("]})";
        backend_.setRoutes(orvo_test::routesJson({
            {"/api/v1/device/linux/init", 200, 0, "ok", R"({"device_id":"dev-e2e","alias":"desk"})"},
            {"/api/v1/guest/create", 200, 0, "ok", R"({"token":"gt","guest_id":"g-e2e"})"},
            {"/api/v1/guest/room/create", 200, 0, "ok", room},
        }));
        const fs::path replyKey = config_.writeFile("reply-key.pem", backend_.replyPublicKeyPem());
        std::ostringstream ini;
        ini << "[Backend]\n"
            << "production_base_url=" << backend_.directBaseUrl() << "\n"
            << "cdn_base_url=" << backend_.namedBaseUrl() << "\n"
            << "production_connect_ip=127.0.0.1\nprimary_connect_ip=127.0.0.1\n"
            << "cdn_connect_ip=127.0.0.1\ntest_connect_ip=127.0.0.1\n"
            << "lan_report_base_url=" << backend_.directBaseUrl() << "\n"
            << "event_report_base_url=" << backend_.directBaseUrl() << "\n"
            << "signing_key=" << backend_.options().signingKey << "\n"
            << "plugin_signing_key=" << backend_.options().pluginKey << "\n"
            << "reply_public_key_file=" << replyKey.string() << "\n"
            << "ca_bundle=" << backend_.certificate().string() << "\n";
        config_.writeFile("install_config.ini", ini.str());
    }

    fs::path bin() const { return install_.path() / "bin"; }
    // Where the root server keeps its user's data: below root's home, the test's folder.
    fs::path rootDataFolder() const { return rootHome_.path() / ".local/share/Hollin/orvo"; }

    std::vector<std::string> serviceCommand() const {
        orvo_test::MountNamespaceOptions options;
        options.tmpfsFolders = {"/run", "/dev/shm", "/var/lib/Hollin"};
        options.bindMounts = {{runUser_.path().string(), "/run/user"}, {systemBusDir_.path().string(), "/run/dbus"}};
        options.setup = rootHomeSetup() + "mkdir -p /var/lib/Hollin/orvo; cp '" +
                        (config_.path() / "install_config.ini").string() + "' /var/lib/Hollin/orvo/";
        // The log key settings pass when a test set them, so it can read the logs.
        return orvo_test::inMountNamespace(
            options, {"systemd-socket-activate", "-E", "DBUS_SYSTEM_BUS_ADDRESS", "-E", "ZRB_LOG_PUBLIC_KEY_FILE", "-E",
                      "ZRB_LOG_KEY_ID", "-l", "/run/orvo-control.sock", (bin() / "orvo_service").string()});
    }

    // Root's home, as the service and the programs it starts see it: the
    // test's folder, so what the root server keeps for its user (its display
    // cache in the data folder) never replaces or removes root's real files.
    // The checkout and the build tree, whose libraries the programs load,
    // stay reachable when they lie below it.
    std::string rootHomeSetup() const {
        const passwd* root = getpwuid(0);
        if (root == nullptr || root->pw_dir == nullptr || fs::path(root->pw_dir) == "/") return {};
        const fs::path support = ORVO_TEST_SUPPORT_DIR;
        return "bash -c '. \"$1\" && mount_keeping \"$2\" --bind \"$3\" -- \"$4\" \"$5\"' bash " +
               orvo_test::shellQuoted((support / "kept_folders.sh").string()) + " " +
               orvo_test::shellQuoted(root->pw_dir) + " " + orvo_test::shellQuoted(rootHome_.path().string()) + " " +
               orvo_test::shellQuoted(ORVO_BINARY_DIR) + " " +
               orvo_test::shellQuoted(support.parent_path().parent_path().string()) + "; ";
    }

    // `argv` inside the service's mount namespace, as the test user or root.
    std::vector<std::string> inService(pid_t service, std::vector<std::string> argv, bool asUser = true) const {
        std::vector<std::string> command{"nsenter", "-t", std::to_string(service), "-m", "--"};
        if (asUser) {
            command.insert(command.end(), {"setpriv", "--reuid=" + std::to_string(uid_),
                                           "--regid=" + std::to_string(gid_), "--clear-groups"});
        }
        command.insert(command.end(), argv.begin(), argv.end());
        return command;
    }

    // The socket-activated service in its namespace, its control socket open
    // to the test user; empty when it did not come up.
    std::unique_ptr<orvo_test::BackgroundProcess> startService() const {
        ProcessOptions options;
        options.environment["DBUS_SYSTEM_BUS_ADDRESS"] = systemBus_->address();
        options.environment["ZRB_LOG_ROOT"] = (out_.path() / "service-log").string();
        auto service = std::make_unique<orvo_test::BackgroundProcess>(serviceCommand(), options);
        const pid_t ns = service->pid();
        const bool listening = waitFor(
            [&] {
                return orvo_test::runProcess(inService(ns, {"test", "-S", "/run/orvo-control.sock"}, false)).exitCode ==
                       0;
            },
            10s, 50ms);
        if (!listening ||
            orvo_test::runProcess(inService(ns, {"chmod", "0666", "/run/orvo-control.sock"}, false)).exitCode != 0) {
            return nullptr;
        }
        return service;
    }

    // The GUI notifications the stand-in client wrote to `file`.
    std::vector<nlohmann::json> notifications(const fs::path& file) const {
        std::vector<nlohmann::json> result;
        std::ifstream in(file);
        std::string line;
        while (std::getline(in, line)) {
            nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
            if (object.is_object()) result.push_back(object);
        }
        return result;
    }
    bool waitNotification(const fs::path& file, int cmd, const std::function<bool(const nlohmann::json&)>& match,
                          std::chrono::seconds limit = 20s) const {
        return waitFor(
            [&] {
                for (const nlohmann::json& n : notifications(file)) {
                    if (n.value("cmd", -1) == cmd && match(n)) return true;
                }
                return false;
            },
            limit, 50ms);
    }
    // The server's health record, read inside the namespace (its /dev/shm).
    std::optional<foundation::HealthRecord> healthRecord(pid_t service) const {
        const ProcessResult read =
            orvo_test::runProcess(inService(service, {"sh", "-c", "cat /dev/shm/zrb-memory-0-*"}, false));
        if (read.exitCode != 0 || read.out.size() != foundation::kHealthRecordSize) return std::nullopt;
        foundation::HealthRecord record;
        std::memcpy(&record, read.out.data(), sizeof record);
        return record;
    }
    // The service started for c1 at its GUI client's request, and a
    // controller session the server accepted.
    struct Controlled {
        std::unique_ptr<orvo_test::BackgroundProcess> service;
        std::unique_ptr<orvo_test::BackgroundProcess> client;
        fs::path gui;
        SessionHandle_t handle = 0;
    };
    void connectController(host::testing::TestController& controller, const std::string& options,
                           Controlled& controlled) const {
        controlled.service = startService();
        ASSERT_TRUE(controlled.service);
        const pid_t ns = controlled.service->pid();
        ASSERT_EQ(orvo_test::runProcess(inService(ns, {(bin() / "orvo").string(), "--control", "133\n"})).out, "OK\n");
        controlled.gui = out_.path() / "gui.lines";
        controlled.client = std::make_unique<orvo_test::BackgroundProcess>(
            inService(ns, {(bin() / "orvo").string(), controlled.gui.string(), R"({"cmd":5})"}));
        ASSERT_TRUE(waitNotification(controlled.gui, 6, [](const nlohmann::json& n) {
            return n.value("state", false);
        })) << orvo_test::readFile(controlled.gui);
        controlled.handle = controller.login("tok-e2e", relay_.address());
        ASSERT_TRUE(host::testing::TestController::lines().waitFor("room " + std::to_string(controlled.handle) + " 2"));
        ASSERT_TRUE(waitFor([&] { return controller.start(controlled.handle, options) == 0; }, 10s, 20ms));
        ASSERT_TRUE(waitNotification(controlled.gui, 7, [](const nlohmann::json&) { return true; }))
            << orvo_test::readFile(controlled.gui);
    }
    static void sendControl(host::testing::TestController& controller, SessionHandle_t handle,
                            const std::string& bytes) {
        ASSERT_EQ(controller->SendControlData(handle, bytes.data(), static_cast<int>(bytes.size())), 0);
    }
    // The video capture starts the engine stand-in logged for the server.
    std::vector<std::string> engineCaptureStarts() const {
        std::vector<std::string> starts;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(install_.path() / "log/server/log", error)) {
            if (entry.path().filename().string().rfind("zodizazuvov_controlled", 0) != 0) continue;
            std::istringstream in(orvo_test::readFile(entry.path()));
            for (std::string line; std::getline(in, line);) {
                const std::size_t event = line.find("video_capture_start ");
                if (event != std::string::npos) starts.push_back(line.substr(event));
            }
        }
        return starts;
    }
    int requestsTo(const std::string& path) const {
        int count = 0;
        for (const orvo_test::RecordedRequest& request : orvo_test::recordedRequests(backend_)) {
            count += request.path.substr(0, request.path.find('?')) == path;
        }
        return count;
    }

    orvo_test::RootRuntimeFolder rootRuntimeFolder_;  // first: it goes last
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    orvo_test::TempDir install_{"orvo-e2e-install-"};
    orvo_test::TempDir elsewhere_{"orvo-e2e-elsewhere-"};
    orvo_test::TempDir runUser_{"orvo-e2e-runuser-"};
    orvo_test::TempDir xauth_{"orvo-e2e-xauth-"};
    orvo_test::TempDir systemBusDir_{"orvo-e2e-sysbus-"};
    orvo_test::TempDir config_{"orvo-e2e-config-"};
    orvo_test::TempDir out_{"orvo-e2e-out-"};
    orvo_test::TempDir rootHome_{"orvo-e2e-root-home-"};
    std::unique_ptr<orvo_test::XvfbDisplay> x_;
    bool wayland_ = false;  // a GNOME Wayland session in place of the X11 one
    std::unique_ptr<orvo_test::PipeWireDaemon> pipewire_;
    orvo_test::PipeWireDaemon::VideoSource cast_;  // the monitor's screen cast
    std::unique_ptr<orvo_test::MutterMock> mutter_;
    std::unique_ptr<orvo_test::DbusDaemon> userBus_;
    std::unique_ptr<orvo_test::BackgroundProcess> manager_;
    std::unique_ptr<orvo_test::DbusDaemon> systemBus_;
    std::unique_ptr<orvo_test::BackgroundProcess> logind_;
    orvo_test::BusinessBackend backend_;
    host::testing::RelayProcess relay_;
};

}  // namespace server_app::testing
