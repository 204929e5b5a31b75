#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/support/analytics_backend.h"
#include "tests/support/business_backend.h"
#include "tests/support/child_process.h"
#include "tests/support/dbus_daemon.h"
#include "tests/support/https_server.h"
#include "tests/support/mount_namespace.h"
#include "tests/support/no_sound_server.h"
#include "tests/support/process_runtime_folder.h"
#include "tests/support/pulse_daemon.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"
#include "tests/support/x_server_process.h"
#include "tests/support/xvfb_display.h"

#include <csignal>
#include <fstream>
#include <sys/wait.h>
#include <thread>

namespace orvo_test {
namespace {

TEST(TempDir, WritesFilesAndRemovesEverything) {
    std::filesystem::path kept;
    {
        TempDir dir;
        kept = dir.path();
        auto file = dir.writeFile("a/b/c.txt", "hello");
        EXPECT_EQ(readFile(file), "hello");
    }
    EXPECT_FALSE(std::filesystem::exists(kept));
}

// A folder the machine lacks gets its tmpfs inside the namespace alone: the
// folder above it keeps its entries there, and nothing of it stays on the
// machine once the namespace is gone.
TEST(MountNamespace, AFolderTheMachineLacksIsMadeInsideItAlone) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    TempDir dir;
    dir.writeFile("kept.txt", "kept");
    const std::string lacking = (dir.path() / "lacking" / "folder").string();
    MountNamespaceOptions options;
    options.tmpfsFolders = {lacking};
    const auto result = runProcess(inMountNamespace(
        options, {"sh", "-c", "mountpoint -q \"$1\" && grep -qx kept \"$2\" && : >\"$3\"", "sh", lacking,
                  (dir.path() / "kept.txt").string(), (dir.path() / "made-inside").string()}));
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "lacking"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "made-inside"));
}

TEST(ChildProcess, CollectsOutputExitCodeAndEnvironment) {
    ProcessOptions options;
    options.environment["ORVO_PROBE"] = "value";
    options.standardInput = "from-stdin";
    auto result = runProcess({"sh", "-c", "cat; echo \" $ORVO_PROBE\"; echo err >&2; exit 3"}, options);
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_EQ(result.out, "from-stdin value\n");
    EXPECT_EQ(result.err, "err\n");
}

TEST(ChildProcess, KillsAChildThatOutlivesItsTimeout) {
    ProcessOptions options;
    options.timeout = std::chrono::milliseconds(200);
    auto result = runProcess({"sleep", "10"}, options);
    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(result.signal, 9);
}

// A test program that crashes takes its helpers along: a helper left behind
// keeps the program's output open, and ctest waits for it until the time-out.
TEST(ChildProcess, AHelperEndsWithTheTestProgramThatCrashes) {
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t program = ::fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
        ::close(report[0]);
        BackgroundProcess helper({"sleep", "600"});
        const pid_t pid = helper.pid();
        if (::write(report[1], &pid, sizeof pid) != sizeof pid) ::_exit(2);
        ::_exit(0);  // no destructor runs, as in a crash
    }
    ::close(report[1]);
    pid_t helper = -1;
    ASSERT_EQ(::read(report[0], &helper, sizeof helper), static_cast<ssize_t>(sizeof helper));
    ::close(report[0]);
    ASSERT_EQ(::waitpid(program, nullptr, 0), program);
    // Gone, or a zombie waiting for whoever adopted it to reap it.
    const auto ended = [helper] {
        std::ifstream stat("/proc/" + std::to_string(helper) + "/stat");
        std::string pid, name, state;
        return !(stat >> pid >> name >> state) || state == "Z";
    };
    // Looked at until it has ended and not again: once reaped, its number
    // may already be another process's, which must be neither judged nor
    // killed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool gone = ended();
    while (!gone && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        gone = ended();
    }
    EXPECT_TRUE(gone) << "sleep " << helper << " outlived the program that started it";
    if (!gone) ::kill(helper, SIGKILL);
}

// A TCP connection to 127.0.0.1:`port` that sends nothing; -1 on failure.
int silentConnection(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
}

// A client that connects and says nothing (one opened and left, or a
// loaded machine's, slow to say hello) holds no other client of a TLS test
// server up: each connection does its handshake on its own.
TEST(TestServers, ASilentConnectionHoldsUpNoOtherRequest) {
    BusinessBackend scripted;
    BusinessBackend standIn(BusinessBackend::Options{.stateful = true});
    HttpsServer https;
    AnalyticsBackend analytics("TestAppKey");
    const std::pair<const char*, bool> started[] = {{"business backend", scripted.ok()},
                                                    {"backend stand-in", standIn.ok()},
                                                    {"https server", https.ok()},
                                                    {"analytics backend", analytics.ok()}};
    for (const auto& [name, ok] : started) ASSERT_TRUE(ok) << name << " did not start";
    const std::pair<const char*, std::string> servers[] = {{"business backend", scripted.directBaseUrl()},
                                                           {"backend stand-in", standIn.directBaseUrl()},
                                                           {"https server", https.baseUrl()},
                                                           {"analytics backend", analytics.baseUrl()}};
    for (const auto& [name, url] : servers) {
        SCOPED_TRACE(name);
        const int silent = silentConnection(std::stoi(url.substr(url.rfind(':') + 1)));
        ASSERT_GE(silent, 0);
        const ProcessResult answered =
            runProcess({"curl", "-sk", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", "20", url + "/"});
        ::close(silent);
        EXPECT_EQ(answered.exitCode, 0) << "curl: " << answered.err;
        EXPECT_NE(answered.out, "000");
    }
}

// A server that says it is ready and then never answers is replaced, and
// each one is stopped although it ignores SIGTERM, its socket and lock file
// removed with it.
TEST(XServerLaunch, ReplacesAServerThatNeverAnswersAndLeavesNothingOfIt) {
    TempDir dir("orvo-silent-x-");
    const std::string started = (dir.path() / "started").string();
    pid_t pid = -1;
    std::string error;
    XServerWaits waits;
    waits.answer = std::chrono::milliseconds(300);
    waits.stop = std::chrono::milliseconds(300);
    const int number = launchXServer(
        {"python3", std::string(ORVO_TEST_SUPPORT_DIR) + "/silent_x_server.py", started}, pid, error, waits);
    EXPECT_EQ(number, -1);
    EXPECT_EQ(pid, -1);
    EXPECT_NE(error.find("did not answer a connection"), std::string::npos) << error;

    std::ifstream lines(started);
    int servers = 0;
    long serverPid = 0;
    int serverNumber = 0;
    while (lines >> serverPid >> serverNumber) {
        ++servers;
        EXPECT_NE(::kill(static_cast<pid_t>(serverPid), 0), 0) << "server " << serverPid << " still runs";
        const std::string display = std::to_string(serverNumber);
        EXPECT_FALSE(std::filesystem::exists("/tmp/.X11-unix/X" + display)) << display;
        EXPECT_FALSE(std::filesystem::exists("/tmp/.X" + display + "-lock")) << display;
    }
    EXPECT_EQ(servers, 3) << "three tries";
}

std::string environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// What the audio worker of the code under test does after a test's daemon
// went away: it connects again, with the process's environment. Without a
// runtime folder libpulse makes one in $TMPDIR for each configuration
// folder it is shown, and it makes a missing runtime folder again (below a
// removed folder too).
TEST(PulseDaemon, ClientsOfTheProcessMakeNoFolderAfterTheDaemonWentAway) {
    const ScopedEnvironment noSession("XDG_RUNTIME_DIR", std::nullopt);
    keepProcessRuntimeFolder();
    const std::string processRuntime = environmentValue("XDG_RUNTIME_DIR");
    const TempDir home("orvo-pulse-home-");
    const ScopedEnvironment homeVariable("HOME", home.path().string());
    const ScopedEnvironment noConfigHome("XDG_CONFIG_HOME", std::nullopt);
    const ScopedEnvironment noServer("PULSE_SERVER", std::nullopt);
    const TempDir tmp("orvo-pulse-tmp-");  // libpulse's /tmp, and the daemon's folder's
    const ScopedEnvironment tmpdir("TMPDIR", tmp.path().string());
    std::filesystem::path daemonFolder;
    {
        PulseDaemon pulse;
        if (!pulse.ok()) GTEST_SKIP() << pulse.error();
        pulse.exportEnvironment();
        daemonFolder = pulse.runtimeDir().parent_path();
        ASSERT_EQ(runProcess({"pactl", "info"}).exitCode, 0) << "the exported daemon is the default one";
    }
    EXPECT_EQ(environmentValue("XDG_RUNTIME_DIR"), processRuntime);
    EXPECT_EQ(environmentValue("HOME"), home.path().string());
    EXPECT_EQ(environmentValue("PULSE_SERVER"), "");
    EXPECT_NE(runProcess({"pactl", "info"}).exitCode, 0) << "no server any more";
    EXPECT_FALSE(std::filesystem::exists(daemonFolder)) << "made again";
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path())) << std::filesystem::directory_iterator(tmp.path())->path();
}

// A server exported to the process (DISPLAY, a bus address) puts the
// variable back as it goes, so a later test of the program meets no dead
// one; exported twice, or under another export, the value before it still
// comes back.
TEST(ExportedServers, PutTheirVariablesBackWhenTheyGo) {
    const ScopedEnvironment displayBefore("DISPLAY", std::string(":4242"));
    const ScopedEnvironment busBefore("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    {
        XvfbDisplay x;
        if (!x.ok()) GTEST_SKIP() << x.error();
        x.exportDisplay();
        x.exportDisplay();
        EXPECT_EQ(environmentValue("DISPLAY"), x.name());
        DbusDaemon outer(DbusDaemon::Kind::Session);
        ASSERT_TRUE(outer.ok()) << outer.error();
        outer.exportAddress();
        {
            DbusDaemon inner(DbusDaemon::Kind::Session);
            ASSERT_TRUE(inner.ok()) << inner.error();
            inner.exportAddress();
            EXPECT_EQ(environmentValue("DBUS_SESSION_BUS_ADDRESS"), inner.address());
        }
        EXPECT_EQ(environmentValue("DBUS_SESSION_BUS_ADDRESS"), outer.address());
    }
    EXPECT_EQ(environmentValue("DISPLAY"), ":4242");
    EXPECT_EQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr);
}

// A process with neither a runtime folder nor a home of its own (a program
// run by plain ctest): its clients meet no server, and libpulse links no
// runtime folder into the home and makes none in $TMPDIR; an exported
// daemon is still the default one while it lives.
TEST(NoSoundServer, ClientsMeetNoServerAndMakeNoRuntimeFolder) {
    const ScopedEnvironment noSession("XDG_RUNTIME_DIR", std::nullopt);
    const TempDir home("orvo-pulse-home-");
    const ScopedEnvironment homeVariable("HOME", home.path().string());
    const ScopedEnvironment noConfigHome("XDG_CONFIG_HOME", std::nullopt);
    const TempDir tmp("orvo-pulse-tmp-");
    const ScopedEnvironment tmpdir("TMPDIR", tmp.path().string());
    const ScopedEnvironment serverBefore("PULSE_SERVER", std::nullopt);
    useNoSoundServerForProcess();

    EXPECT_NE(runProcess({"pactl", "info"}).exitCode, 0);
    EXPECT_TRUE(std::filesystem::is_empty(home.path())) << std::filesystem::directory_iterator(home.path())->path();
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path())) << std::filesystem::directory_iterator(tmp.path())->path();
    {
        PulseDaemon pulse;
        if (!pulse.ok()) GTEST_SKIP() << pulse.error();
        pulse.exportEnvironment();
        EXPECT_EQ(runProcess({"pactl", "info"}).exitCode, 0);
    }
    EXPECT_EQ(environmentValue("PULSE_SERVER"), kNoSoundServer) << "put back as the daemon went";
}

TEST(TestPaths, FindTheSupportFolderAndTheBuildTreeAtRunTime) {
    EXPECT_TRUE(std::filesystem::exists(std::string(ORVO_TEST_SUPPORT_DIR) + "/https_server.py"));
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(ORVO_BINARY_DIR) / "CMakeCache.txt"));
    EXPECT_TRUE(std::filesystem::path(ORVO_BINARY_DIR).is_absolute());
}

}  // namespace
}  // namespace orvo_test
