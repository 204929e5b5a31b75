// orvo_service as a program. Activation checks run anywhere; the session
// test runs as root in a private mount namespace (/run, /dev/shm and the
// machine data folder) with a private system bus whose logind mock has
// session c1 of the test user on seat0, the user's own bus with a systemd
// manager mock at /run/user/<uid>/bus, Xvfb started with -auth, a stand-in
// orvo_server and a stand-in client copied as "orvo".

#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>
#include <tuple>

#include "platform/process_self.h"
#include "server_core/foundation/service/system_service_impl.h"
#include "shared/business/business_state/server_ipc_answer.h"
#include "tests/support/child_process.h"
#include "tests/support/dbus_daemon.h"
#include "tests/support/mount_namespace.h"
#include "tests/support/root_runtime_folder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_user.h"
#include "tests/support/unix_socket_listening.h"
#include "tests/support/xvfb_display.h"
#include "tests/support/wait_for.h"
#include "utils/log/log_file_test_util.h"

namespace server {
namespace {

using orvo_test::waitFor;

namespace fs = std::filesystem;
using orvo_test::ProcessOptions;
using orvo_test::ProcessResult;

std::string programPath(const std::string& name) { return std::string(ORVO_BINARY_DIR) + "/bin/" + name; }

int listeningSocket(bool listening) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listening) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string name = "orvo-service-test-" + std::to_string(getpid());
        std::memcpy(address.sun_path + 1, name.data(), name.size());
        bind(fd, reinterpret_cast<sockaddr*>(&address), static_cast<socklen_t>(sizeof(sa_family_t) + name.size() + 1));
        listen(fd, 1);
    }
    return fd;
}

TEST(ServiceActivationTest, OnlyExactSocketActivationStartsTheService) {
    const int listening = listeningSocket(true);
    const int unbound = listeningSocket(false);
    struct Case {
        const char* what;
        std::string pidExpression;
        std::string fds;
        int socket;
    };
    const Case cases[] = {
        {"leading zero", "0$$", "1", listening},
        {"other pid", "1", "1", listening},
        {"two descriptors", "$$", "2", listening},
        {"01", "$$", "01", listening},
        {"unbound socket", "$$", "1", unbound},
    };
    for (const Case& c : cases) {
        ProcessOptions options;
        options.descriptor3 = c.socket;
        options.environment["LISTEN_FDS"] = c.fds;
        const ProcessResult result = orvo_test::runProcess(
            {"sh", "-c", "LISTEN_PID=" + c.pidExpression + " exec \"$0\"", programPath("orvo_service")}, options);
        EXPECT_EQ(result.exitCode, 1) << c.what;
        EXPECT_EQ(result.err, "service_start result=failed reason=invalid_systemd_socket\n") << c.what;
    }
    ProcessOptions options;
    options.descriptor3 = listening;
    options.environment["LISTEN_FDS"] = "1";
    const ProcessResult extra =
        orvo_test::runProcess({"sh", "-c", "LISTEN_PID=$$ exec \"$0\" extra", programPath("orvo_service")}, options);
    EXPECT_EQ(extra.exitCode, 1);
    EXPECT_EQ(extra.err, "orvo_service: unrecognized option 'extra' (see orvo_service --help)\n");
    close(listening);
    close(unbound);
}

std::string encodeServerIpcAnswerFor(uid_t uid) {
    return shared::service_control::encodeServerIpcAnswer(
        shared::service_control::ServerIpcTarget{serverIpcEndpointPath(uid), uid, 0});
}

std::map<std::string, std::string> readReport(const fs::path& path, std::vector<std::string>* environment) {
    std::map<std::string, std::string> values;
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        if (line.rfind("env:", 0) == 0) {
            environment->push_back(line.substr(4));
            const auto equals = line.find('=');
            values["env:" + line.substr(4, equals - 4)] = line.substr(equals + 1);
        } else {
            const auto equals = line.find('=');
            values[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    return values;
}

class ServiceSessionTest : public ::testing::Test {
protected:
    orvo_test::RootRuntimeFolder rootRuntimeFolder_;  // first: it goes last
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root";
        ORVO_REQUIRE_LOG_READER(logKey_);
        const auto uid = orvo_test::ensureTestUser();
        ASSERT_TRUE(uid);
        uid_ = *uid;
        gid_ = getpwuid(uid_)->pw_gid;
        for (const orvo_test::TempDir* dir : {&install_, &control_, &elsewhere_, &runUser_, &xauth_}) {
            ASSERT_EQ(chmod(dir->path().c_str(), 0755), 0);
        }
        fs::create_directory(bin());
        ASSERT_EQ(chmod(bin().c_str(), 0755), 0);
        const fs::path here = platform::executableDirectory();
        for (const auto& [from, to] : std::vector<std::pair<fs::path, fs::path>>{
                 {programPath("orvo_service"), bin() / "orvo_service"},
                 {programPath("orvo_healthd"), bin() / "orvo_healthd"},
                 {here / "orvo_server_standin", bin() / "orvo_server"},
                 {here / "orvo_control_client_standin", bin() / "orvo"},
                 {here / "orvo_control_client_standin", elsewhere_.path() / "orvo"}}) {
            fs::copy_file(from, to);
            ASSERT_EQ(chmod(to.c_str(), 0755), 0);
        }
        const fs::path userRuntime = runUser_.path() / std::to_string(uid_);
        fs::create_directory(userRuntime);
        ASSERT_EQ(chown(userRuntime.c_str(), uid_, gid_), 0);
        ASSERT_EQ(chmod(userRuntime.c_str(), 0700), 0);

        const fs::path authority = xauth_.writeFile("Xauthority", "");
        ASSERT_EQ(chown(authority.c_str(), uid_, gid_), 0);
        ASSERT_EQ(chmod(authority.c_str(), 0600), 0);
        authority_ = authority.string();
        x_ = std::make_unique<orvo_test::XvfbDisplay>("640x480x24", std::vector<std::string>{"-auth", authority_});
        if (!x_->ok()) GTEST_SKIP() << x_->error();

        orvo_test::DbusDaemonOptions userBusOptions;
        userBusOptions.user = uid_;
        userBusOptions.socketPath = (userRuntime / "bus").string();
        userBus_ = std::make_unique<orvo_test::DbusDaemon>(orvo_test::DbusDaemon::Kind::Session, userBusOptions);
        ASSERT_TRUE(userBus_->ok()) << userBus_->error();
        manager_ = userBus_->startMock({"org.freedesktop.systemd1", "/org/freedesktop/systemd1",
                                        "org.freedesktop.systemd1.Manager"},
                                       "org.freedesktop.systemd1");
        ASSERT_TRUE(manager_);
        const std::string environment = "<['DISPLAY=" + x_->name() +
                                        "', 'XDG_CONFIG_HOME=/home/orvotest/.config', "
                                        "'PULSE_COOKIE=/home/orvotest/.pulse-cookie', 'LANG=C.UTF-8', "
                                        "'XDG_RUNTIME_DIR=/run/user/" +
                                        std::to_string(uid_) + "', 'PATH=/evil']>";
        ASSERT_EQ(userBus_->call("org.freedesktop.systemd1", "/org/freedesktop/systemd1",
                                 "org.freedesktop.DBus.Mock.AddProperty",
                                 {"org.freedesktop.systemd1.Manager", "Environment", environment})
                      .exitCode,
                  0);

        systemBus_ = std::make_unique<orvo_test::DbusDaemon>(orvo_test::DbusDaemon::Kind::System);
        ASSERT_TRUE(systemBus_->ok()) << systemBus_->error();
        logind_ = systemBus_->startMock({"--template", "logind"}, "org.freedesktop.login1");
        ASSERT_TRUE(logind_);
        ASSERT_FALSE(addSession("c1", true, 1111).empty());
    }

    std::string addSession(const std::string& id, bool active, uint64_t created,
                           const std::string& sessionClass = "user") {
        return systemBus_->addLogindSession(id, "seat0", uid_, orvo_test::testUserName(), active,
                                            "{'Type': <'x11'>, 'Class': <'" + sessionClass + "'>, 'Display': <'" +
                                                x_->name() + "'>, 'Leader': <uint32 " + std::to_string(getpid()) +
                                                ">, 'TimestampMonotonic': <uint64 " + std::to_string(created) + ">}");
    }

    fs::path bin() const { return install_.path() / "bin"; }
    std::string socketPath() const { return (control_.path() / "orvo-control.sock").string(); }

    // `setup`: shell commands run in the namespace before the service.
    std::vector<std::string> serviceCommand(const std::string& setup = {}) const {
        orvo_test::MountNamespaceOptions options;
        options.tmpfsFolders = {"/run", "/dev/shm", "/var/lib/Hollin"};
        options.bindMounts = {{runUser_.path().string(), "/run/user"}};
        options.setup = setup;
        return orvo_test::inMountNamespace(
            options, {"systemd-socket-activate", "-E", "DBUS_SYSTEM_BUS_ADDRESS", "-E", "ZRB_LOG_ROOT", "-E",
                      "ZRB_LOG_PUBLIC_KEY_FILE", "-E", "ZRB_LOG_KEY_ID", "-l", socketPath(),
                      (bin() / "orvo_service").string()});
    }
    ProcessOptions serviceOptions() const {
        ProcessOptions options;
        options.environment["DBUS_SYSTEM_BUS_ADDRESS"] = systemBus_->address();
        options.environment["ZRB_LOG_ROOT"] = logs_.path().string();
        return options;
    }

    // The client stand-in at `program`, run as the test user (or root).
    ProcessResult ask(const std::string& request, const fs::path& program, bool asUser = true) const {
        std::vector<std::string> argv;
        if (asUser) {
            argv = {"setpriv", "--reuid=" + std::to_string(uid_), "--regid=" + std::to_string(gid_),
                    "--clear-groups"};
        }
        argv.push_back(program.string());
        argv.push_back(socketPath());
        argv.push_back(request);
        return orvo_test::runProcess(argv);
    }
    ProcessResult ask(const std::string& request) const { return ask(request, bin() / "orvo"); }

    std::string logText() const { return logKey_.read({(logs_.path() / "service" / "log").string()}).out; }
    bool logHas(const std::string& text) const { return logText().find(text) != std::string::npos; }

    // The newest server report with the given session id.
    std::optional<fs::path> serverReport(const std::string& sessionId) const {
        for (const auto& entry : fs::directory_iterator(bin())) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("server-report-", 0) != 0 || name.find(".tmp") != std::string::npos) continue;
            std::vector<std::string> environment;
            if (readReport(entry.path(), &environment)["env:XDG_SESSION_ID"] == sessionId) return entry.path();
        }
        return std::nullopt;
    }

    orvo_test::TestLogKey logKey_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    orvo_test::TempDir install_{"orvo-service-install-"};
    orvo_test::TempDir control_{"orvo-service-control-"};
    orvo_test::TempDir elsewhere_{"orvo-service-elsewhere-"};
    orvo_test::TempDir runUser_{"orvo-service-runuser-"};
    orvo_test::TempDir xauth_{"orvo-service-xauth-"};
    orvo_test::TempDir logs_{"orvo-service-logs-"};
    std::string authority_;
    std::unique_ptr<orvo_test::XvfbDisplay> x_;
    std::unique_ptr<orvo_test::DbusDaemon> userBus_;
    std::unique_ptr<orvo_test::BackgroundProcess> manager_;
    std::unique_ptr<orvo_test::DbusDaemon> systemBus_;
    std::unique_ptr<orvo_test::BackgroundProcess> logind_;
};

TEST_F(ServiceSessionTest, LaunchesAnswersFollowsTheSessionAndStops) {
    orvo_test::BackgroundProcess service(serviceCommand(), serviceOptions());
    ASSERT_TRUE(waitFor([&] { return orvo_test::unixSocketListens(socketPath()); }, std::chrono::seconds(10)));
    ASSERT_EQ(chmod(socketPath().c_str(), 0666), 0);  // as systemd's default socket mode

    const ProcessResult ensure = ask("ENSURE\n");  // also starts the service
    EXPECT_EQ(ensure.out, "OK\n") << ensure.exitCode << " " << ensure.err;
    EXPECT_TRUE(fs::is_directory(install_.path() / "setup"));
    EXPECT_EQ(ask("133\n").out, "OK\n");

    std::optional<fs::path> report;
    ASSERT_TRUE(waitFor([&] { return (report = serverReport("c1")).has_value(); }, std::chrono::seconds(20)))
        << logText();
    std::vector<std::string> environment;
    auto values = readReport(*report, &environment);
    EXPECT_EQ(values["cwd"], bin().string());
    EXPECT_EQ(values["fd3_eventfd"], "1");
    EXPECT_EQ(values["env:DISPLAY"], x_->name());
    EXPECT_EQ(values["env:XAUTHORITY"], authority_);
    EXPECT_EQ(values["env:XDG_SESSION_ID"], "c1");
    EXPECT_EQ(values["env:ORVO_LOGIND_CREATED_MONOTONIC"], "1111");
    EXPECT_EQ(values["env:ORVO_SERVICE_STOP_FD"], "3");
    EXPECT_EQ(values["env:ORVO_DESKTOP_CONFIG_HOME"], "/home/orvotest/.config");
    EXPECT_EQ(values["env:ORVO_DESKTOP_PULSE_COOKIE"], "/home/orvotest/.pulse-cookie");
    EXPECT_EQ(values["env:HOME"], "/root");
    EXPECT_EQ(values["env:USER"], "root");
    EXPECT_EQ(values["env:PATH"], "/usr/local/bin:/usr/bin:/bin");
    EXPECT_EQ(values.count("env:XDG_CONFIG_HOME"), 0u);
    EXPECT_EQ(values.count("env:PULSE_COOKIE"), 0u);
    EXPECT_EQ(values["env:ZRB_LOG_ROOT"], logs_.path().string()) << "children log beside the service";
    EXPECT_EQ(values["env:ZRB_LOG_PUBLIC_KEY_FILE"], std::string(std::getenv("ZRB_LOG_PUBLIC_KEY_FILE")));
    ASSERT_TRUE(waitFor([&] { return logHas("process_launch result=spawned process=healthd"); },
                        std::chrono::seconds(10)));
    EXPECT_TRUE(logHas("auth_source=xserver_arg"));

    const std::string serverPid = report->filename().string().substr(std::string("server-report-").size());
    const auto expected = encodeServerIpcAnswerFor(uid_);
    EXPECT_EQ(ask("SERVER_IPC\n").out, expected);
    EXPECT_EQ(ask("SERVER_IPC\n", elsewhere_.path() / "orvo").exitCode, 3) << "another binary gets no answer";
    EXPECT_EQ(ask("ENSURE\n", elsewhere_.path() / "orvo").exitCode, 3) << "another binary gets no answer";
    EXPECT_EQ(ask("SERVER_IPC\n", bin() / "orvo", false).exitCode, 3) << "root's orvo for a user session";
    EXPECT_EQ(ask("SERVER_IPC_PEER " + serverPid + "\n").out, "OK\n");
    EXPECT_EQ(ask("SERVER_IPC_PEER " + std::to_string(getpid()) + "\n").exitCode, 3);

    // c2 becomes the seat's active session: both children stop, server
    // first, and start again for c2.
    ASSERT_FALSE(addSession("c2", true, 2222).empty());
    systemBus_->updateProperties("org.freedesktop.login1", "/org/freedesktop/login1/session/c1",
                                 "org.freedesktop.login1.Session", "{'Active': <false>}");
    ASSERT_TRUE(waitFor([&] { return serverReport("c2").has_value(); }, std::chrono::seconds(20))) << logText();
    std::string log = logText();
    const auto serverStop = log.find("process_stop result=success process=server method=graceful");
    const auto healthdStop = log.find("process_stop result=success process=healthd");
    ASSERT_NE(serverStop, std::string::npos) << log;
    ASSERT_NE(healthdStop, std::string::npos) << log;
    EXPECT_LT(serverStop, healthdStop);
    // A child that is still running is no failed query on each tick.
    EXPECT_EQ(log.substr(0, serverStop).find("_process_query result=failed"), std::string::npos) << log;

    // Five early exits hold the server back.
    // Only a request that wants the children prepares the user's setup folder.
    install_.writeFile("bin/standin-mode", "exit 3\n");
    fs::remove_all(install_.path() / "setup");
    EXPECT_EQ(ask("132\n").out, "OK\n");
    EXPECT_FALSE(fs::exists(install_.path() / "setup"));
    EXPECT_EQ(ask("133\n").out, "OK\n");
    EXPECT_TRUE(fs::is_directory(install_.path() / "setup"));
    EXPECT_TRUE(waitFor([&] { return logHas("server_restart result=delayed reason=crash_threshold"); },
                        std::chrono::seconds(40)));

    const int status = service.stop(SIGTERM, std::chrono::seconds(15));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(logHas("service_monitor result=stopped"));
}

// The upgrade program may start an upgrade for the user of the desktop
// session, never while the seat shows the login screen.
TEST_F(ServiceSessionTest, UpgradeIsRefusedAtTheLoginScreen) {
    fs::copy_file(platform::executableDirectory() / "orvo_control_client_standin", bin() / "Upgrade");
    ASSERT_EQ(chmod((bin() / "Upgrade").c_str(), 0755), 0);
    // systemd-run as the service calls it: records its arguments, succeeds.
    const fs::path started = elsewhere_.path() / "upgrade-units";
    const fs::path systemdRun =
        elsewhere_.writeFile("systemd-run", "#!/bin/sh\necho \"$*\" >> " + started.string() + "\n");
    ASSERT_EQ(chmod(systemdRun.c_str(), 0755), 0);
    orvo_test::BackgroundProcess service(
        serviceCommand("mount --bind '" + systemdRun.string() + "' /usr/bin/systemd-run"), serviceOptions());
    ASSERT_TRUE(waitFor([&] { return orvo_test::unixSocketListens(socketPath()); }, std::chrono::seconds(10)));
    ASSERT_EQ(chmod(socketPath().c_str(), 0666), 0);
    const std::string upgrade = "UPGRADE\n4.2.0\nmd5\nurl\nauto\nsilent\n";

    const ProcessResult inSession = ask(upgrade, bin() / "Upgrade");
    EXPECT_EQ(inSession.out, "OK\n") << inSession.exitCode << " " << logText();
    EXPECT_NE(orvo_test::readFile(started).find("service-install " + std::to_string(uid_) + " 4.2.0 md5 url"),
              std::string::npos);
    // Refused in the same session: a request of seven lines, anything but
    // an upgrade from the upgrade program, and an upgrade asked for by
    // root's client.
    for (const auto& [request, program, asUser] : {
             std::tuple{std::string("UPGRADE\n4.2.0\nmd5\nurl\nauto\nsilent\nmore\n"), bin() / "Upgrade", true},
             std::tuple{std::string("ENSURE\n"), bin() / "Upgrade", true},
             std::tuple{std::string("SERVER_IPC\n"), bin() / "Upgrade", true},
             std::tuple{upgrade, bin() / "orvo", false},
         }) {
        EXPECT_EQ(ask(request, program, asUser).exitCode, 3) << request << " from " << program << " " << asUser;
    }

    // The same user's login screen becomes the seat's active session.
    ASSERT_FALSE(addSession("g1", true, 3333, "greeter").empty());
    systemBus_->updateProperties("org.freedesktop.login1", "/org/freedesktop/login1/session/c1",
                                 "org.freedesktop.login1.Session", "{'Active': <false>}");
    // Each connection reads the seat afresh.
    EXPECT_EQ(ask(upgrade, bin() / "Upgrade").exitCode, 3) << "closed without an answer";
    EXPECT_TRUE(logHas("upgrade_launch result=rejected"));
    EXPECT_EQ(orvo_test::readFile(started).find("\n") + 1, orvo_test::readFile(started).size()) << "one unit only";
}

}  // namespace
}  // namespace server
