// Another local user of the controlled machine (an account that is not the
// desktop's) against the real service, server and health daemon: it gets
// no sealed secret, cannot stall the service for the desktop user, and
// cannot switch the health watch off by taking the record's name first.

#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>

#include <chrono>
#include <string>

#include "apps/server/testing/controlled_machine_test.h"
#include "tests/support/child_process.h"
#include "tests/support/wait_for.h"
#include "utils/log/log_file_test_util.h"

namespace server_app {
namespace {

using testing::ControlledMachineTest;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using orvo_test::ProcessResult;
using orvo_test::waitFor;

constexpr char kProxyPassword[] = "Pr0xyS3cret";

// Connects `count` sockets to the control socket without sending anything,
// reports how many the kernel queued, then keeps the flood up for `seconds`
// by replacing each connection with a new one.
constexpr char kFlood[] = R"(
import socket, sys, time
path, count, seconds, report = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), sys.argv[4]
def connect():
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.setblocking(False)
    try:
        s.connect(path)
        return s
    except BlockingIOError:
        return s
    except OSError:
        s.close()
        return None
held = [connect() for _ in range(count)]
opened = sum(1 for s in held if s is not None)
with open(report, "w") as out:
    out.write("opened=%d\n" % opened)
made = 0
end = time.time() + seconds
while time.time() < end:
    for i, s in enumerate(held):
        if s is not None:
            s.close()
        held[i] = connect()
        made += held[i] is not None
with open(report, "a") as out:
    out.write("replaced=%d\n" % made)
)";

// Holds `count` connections to the control socket open without a word.
constexpr char kSilent[] = R"(
import socket, sys, time
held = []
for _ in range(int(sys.argv[2])):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.connect(sys.argv[1])
    held.append(s)
open(sys.argv[3], "w").write("held\n")
time.sleep(float(sys.argv[4]))
)";

class LocalBoundariesTest : public ControlledMachineTest {
protected:
    void SetUp() override {
        ControlledMachineTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ORVO_REQUIRE_LOG_READER(logKey_);
        const auto outsider = orvo_test::ensureTestUser("orvooutsider");
        ASSERT_TRUE(outsider);
        outsider_ = *outsider;
        outsiderGid_ = getpwuid(outsider_)->pw_gid;
    }

    // `argv` inside the service's mount namespace as the other user, with
    // room for thousands of descriptors.
    std::vector<std::string> asOutsider(pid_t service, const std::vector<std::string>& argv) const {
        std::vector<std::string> command{"nsenter", "-t",      std::to_string(service), "-m",
                                         "--",      "prlimit", "--nofile=8192"};
        command.insert(command.end(), {"setpriv", "--reuid=" + std::to_string(outsider_),
                                       "--regid=" + std::to_string(outsiderGid_), "--clear-groups"});
        command.insert(command.end(), argv.begin(), argv.end());
        return command;
    }

    // The service with the server wanted, and the GUI stand-in connected.
    struct Running {
        std::unique_ptr<orvo_test::BackgroundProcess> service;
        std::unique_ptr<orvo_test::BackgroundProcess> gui;
        fs::path guiFile;
    };
    void startWithGui(Running& running) {
        running.service = startService();
        ASSERT_TRUE(running.service);
        const pid_t ns = running.service->pid();
        ASSERT_EQ(orvo_test::runProcess(inService(ns, {(bin() / "orvo").string(), "--control", "133\n"})).out, "OK\n");
        running.guiFile = out_.path() / "gui.lines";
        running.gui = std::make_unique<orvo_test::BackgroundProcess>(
            inService(ns, {(bin() / "orvo").string(), running.guiFile.string()}));
        ASSERT_TRUE(waitFor([&] { return connected(running.guiFile); }, 30s, 50ms))
            << orvo_test::readFile(running.guiFile);
    }

    // The GUI stand-in wrote that it reached the server.
    static bool connected(const fs::path& file) {
        return ("\n" + orvo_test::readFile(file)).find("\nconnected\n") != std::string::npos;
    }

    std::string logText(const std::string& program) const {
        return logKey_.read({(install_.path() / "log" / program / "log").string()}).out;
    }

    orvo_test::TestLogKey logKey_;
    uid_t outsider_ = 0;
    gid_t outsiderGid_ = 0;
};

// The installed GUI client, run by another user, asks for the machine's
// proxy password: no answer, whatever the socket's mode, while the desktop
// user's identical request is answered; the settings file stays closed too.
TEST_F(LocalBoundariesTest, TheProxyPasswordIsTheDesktopUsersAlone) {
    Running running;
    ASSERT_NO_FATAL_FAILURE(startWithGui(running));
    const pid_t ns = running.service->pid();
    std::ofstream(running.guiFile.string() + ".commands")
        << R"({"cmd":48,"seq_no":5,"setting_type":0,"type":1,"host":"proxy.invalid","port":8080,)"
        << R"("username":"u","password":")" << kProxyPassword << "\"}\n";
    ASSERT_TRUE(waitNotification(running.guiFile, 44, [](const nlohmann::json& n) {
        return n.value("seq_no", 0) == 5 && n.value("success", false);
    })) << orvo_test::readFile(running.guiFile);

    const std::string settings = "/var/lib/Hollin/orvo/proxy_config.ini";
    const ProcessResult file = orvo_test::runProcess(inService(ns, {"cat", settings}, false));
    const std::size_t at = file.out.find("\npassword=");
    ASSERT_NE(at, std::string::npos) << file.out;
    const std::size_t start = at + std::string("\npassword=").size();
    const std::string sealed = file.out.substr(start, file.out.find('\n', start) - start);
    ASSERT_FALSE(sealed.empty());

    const std::vector<std::string> ask{(bin() / "orvo").string(), "--open-proxy-password", sealed};
    EXPECT_EQ(orvo_test::runProcess(inService(ns, ask)).out, kProxyPassword) << "the desktop user's GUI opens it";
    const ProcessResult refused = orvo_test::runProcess(asOutsider(ns, ask));
    EXPECT_EQ(refused.exitCode, 3) << refused.err;
    EXPECT_EQ(refused.out, "");
    EXPECT_NE(orvo_test::runProcess(asOutsider(ns, {"cat", settings})).exitCode, 0) << "the file is not theirs to read";

    const ProcessResult modes = orvo_test::runProcess(
        inService(ns, {"stat", "-c", "%u %g %a", "/run/orvo-server-storage.sock", settings}, false));
    const std::string group = std::to_string(getpwuid(uid_)->pw_gid);
    EXPECT_EQ(modes.out, "0 " + group + " 660\n0 " + group + " 640\n");

    // Opened to everyone, the socket still admits no other user: the check
    // of the program is never the only gate.
    ASSERT_EQ(orvo_test::runProcess(inService(ns, {"chmod", "0666", "/run/orvo-server-storage.sock"}, false)).exitCode,
              0);
    EXPECT_EQ(orvo_test::runProcess(asOutsider(ns, ask)).out, "");
    EXPECT_EQ(orvo_test::runProcess(inService(ns, ask)).out, kProxyPassword);
}

// 2,000 connections from another user, renewed for as long as the test
// runs, and three silent ones of the desktop user: the desktop user's
// ENSURE is answered and the GUI's connection to the server (which asks the
// service who its peer is) is admitted while the flood still holds its
// connections. The flood lasts far longer than the checks, so a service
// that served nobody until it ended fails them.
TEST_F(LocalBoundariesTest, AFloodOfOtherUsersConnectionsStallsNeitherServiceNorServer) {
    Running running;
    ASSERT_NO_FATAL_FAILURE(startWithGui(running));
    const pid_t ns = running.service->pid();
    running.gui.reset();

    const fs::path floodReport = out_.path() / "flood.report";
    const fs::path silentReport = out_.path() / "silent.report";
    orvo_test::BackgroundProcess flood(asOutsider(
        ns, {"/usr/bin/python3", "-c", kFlood, "/run/orvo-control.sock", "2000", "300", floodReport.string()}));
    ASSERT_TRUE(waitFor([&] { return orvo_test::readFile(floodReport).find("opened=") == 0; }, 30s, 50ms));
    orvo_test::BackgroundProcess silent(inService(
        ns, {"/usr/bin/python3", "-c", kSilent, "/run/orvo-control.sock", "3", silentReport.string(), "300"}));
    ASSERT_TRUE(waitFor([&] { return fs::exists(silentReport); }, 10s, 50ms));

    const auto asked = std::chrono::steady_clock::now();
    const ProcessResult ensure =
        orvo_test::runProcess(inService(ns, {(bin() / "orvo").string(), "--control", "ENSURE\n"}));
    const auto answeredMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked).count();
    const bool floodHeldThroughEnsure = flood.running() && silent.running();
    EXPECT_EQ(ensure.out, "OK\n");
    EXPECT_TRUE(floodHeldThroughEnsure) << "ENSURE was answered only after the flood, in " << answeredMs << " ms";

    const fs::path secondGui = out_.path() / "gui-during-flood.lines";
    const auto connecting = std::chrono::steady_clock::now();
    orvo_test::BackgroundProcess gui(inService(ns, {(bin() / "orvo").string(), secondGui.string()}));
    EXPECT_TRUE(waitFor([&] { return connected(secondGui); }, 15s, 50ms)) << orvo_test::readFile(secondGui);
    const auto connectedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - connecting).count();
    EXPECT_TRUE(flood.running() && silent.running()) << "the flood lasted through the checks";
    flood.stop(SIGTERM);
    std::cout << "flood " << orvo_test::readFile(floodReport) << "ensure_ms=" << answeredMs
              << " gui_connected_ms=" << connectedMs << "\n";
}

// Another user takes the health record's fixed name before the server
// starts: the server removes that object and creates its own (its warning
// comes before the server's log file opens, on its standard error), and the
// health daemon watches the server's record. A squat of the record's own
// mode and size is refused for its owner alone.
TEST_F(LocalBoundariesTest, ASquattedHealthRecordIsReplacedAndWatched) {
    const std::string size = std::to_string(foundation::kHealthRecordSize);
    struct Case {
        const char* what;
        std::string squat;
    };
    const Case cases[] = {
        {"a small file open to all", "printf squat >$NAME && chmod 0644 $NAME"},
        {"a record of the right mode and size", "umask 077 && head -c " + size + " /dev/zero >$NAME"},
    };
    const auto watchedRestarts = [&] {
        const std::string text = logText("healthd");
        size_t count = 0;
        for (size_t at = 0; (at = text.find("health_reporter state=restarted type=main_loop", at)) != std::string::npos;
             ++at) {
            ++count;
        }
        return count;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t restartsBefore = watchedRestarts();
        const std::unique_ptr<orvo_test::BackgroundProcess> service = startService();
        ASSERT_TRUE(service);
        const pid_t ns = service->pid();
        const std::string name = "/dev/shm/zrb-memory-0-$(printf %s " +
                                 std::string(foundation::kHealthRecordSourceName) + " | sha256sum | cut -c1-64)";
        const auto record = [&] {
            return orvo_test::runProcess(inService(ns, {"sh", "-c", "stat -c '%u %a %s' " + name}, false)).out;
        };
        // Open to every user, as on any machine.
        ASSERT_EQ(orvo_test::runProcess(inService(ns, {"chmod", "1777", "/dev/shm"}, false)).exitCode, 0);
        ASSERT_EQ(orvo_test::runProcess(asOutsider(ns, {"sh", "-c", "NAME=" + name + " && " + c.squat})).exitCode, 0);
        ASSERT_EQ(record().substr(0, record().find(' ')), std::to_string(outsider_)) << record();
        ASSERT_EQ(orvo_test::runProcess(inService(ns, {(bin() / "orvo").string(), "--control", "133\n"})).out, "OK\n");

        EXPECT_TRUE(waitFor([&] { return record() == "0 600 " + size + "\n"; }, 20s, 100ms)) << record();
        EXPECT_TRUE(waitFor(
            [&] {
                const auto health = healthRecord(ns);
                return health && health->mainLoop.time > 0;
            },
            20s, 100ms))
            << "the server beats into its own record";
        EXPECT_TRUE(waitFor([&] { return watchedRestarts() > restartsBefore; }, 30s, 500ms))
            << "the watch reads the server's record";
    }
}

}  // namespace
}  // namespace server_app
