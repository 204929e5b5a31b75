// orvo_healthd as a program, as root in its own mount namespace (private
// /dev/shm and machine data folder): instance lock, the three ways to stop
// it, and the watchdog event at a local analytics backend.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "shared/reporting/analytics_settings.h"
#include "tests/support/analytics_backend.h"
#include "tests/support/child_process.h"
#include "tests/support/mount_namespace.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"
#include "utils/log/log_file_test_util.h"

namespace healthd {
namespace {

using orvo_test::waitFor;
using orvo_test::waitExit;
using orvo_test::BackgroundProcess;
using orvo_test::ProcessOptions;

std::string healthdPath() { return std::string(ORVO_BINARY_DIR) + "/bin/orvo_healthd"; }

class HealthdProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root for a mount namespace";
        ASSERT_EQ(chmod(runtime_.path().c_str(), 0700), 0);
        ORVO_REQUIRE_LOG_READER(logKey_);
    }

    // Runs healthd in the namespace; the setup may add files to the machine
    // data folder or start a record writer beside it.
    std::vector<std::string> command(const std::string& setup = "",
                                     const std::vector<std::string>& program = {healthdPath()}) const {
        orvo_test::MountNamespaceOptions options;
        options.tmpfsFolders = {"/dev/shm", "/var/lib/Hollin"};
        options.setup = "mkdir -p /var/lib/Hollin/orvo" + (setup.empty() ? "" : "; " + setup);
        return orvo_test::inMountNamespace(options, program);
    }
    // healthd run by a shell that prints how many milliseconds it took,
    // leaving out the set-up of the namespace.
    std::vector<std::string> timedCommand() const {
        return command("", {"/bin/sh", "-c",
                            "s=$(date +%s%N); \"$0\"; c=$?; echo $(( ($(date +%s%N) - s) / 1000000 )); exit $c",
                            healthdPath()});
    }
    ProcessOptions options(int stopFd = -1) const {
        ProcessOptions result;
        result.environment["XDG_RUNTIME_DIR"] = runtime_.path().string();
        result.environment["ZRB_LOG_ROOT"] = logs_.path().string();
        result.environment["ORVO_SERVICE_STOP_FD"] = std::nullopt;
        if (stopFd >= 0) {
            result.environment["ORVO_SERVICE_STOP_FD"] = "3";
            result.descriptor3 = stopFd;
        }
        return result;
    }
    std::string logText() const { return logKey_.read({(logs_.path() / "healthd" / "log").string()}).out; }
    bool logHas(const std::string& text) const { return logText().find(text) != std::string::npos; }

    orvo_test::TempDir runtime_{"orvo-healthd-run-"};
    orvo_test::TempDir logs_{"orvo-healthd-log-"};
    orvo_test::TestLogKey logKey_;
};

TEST_F(HealthdProgramTest, SecondInstanceLeavesAndSigtermStops) {
    BackgroundProcess first(command(), options());
    ASSERT_TRUE(waitFor([&] { return logHas("healthd_runtime stage=start"); }, std::chrono::seconds(10)));

    const orvo_test::ProcessResult second = orvo_test::runProcess(timedCommand(), options());
    EXPECT_EQ(second.exitCode, 2222 & 0xff) << "2222 as the kernel keeps it";
    EXPECT_LT(std::stoi(second.out), 900) << "no pause of 1 s before leaving";

    const int status = first.stop(SIGTERM, std::chrono::seconds(10));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string log = logText();
    const auto stop = log.find("healthd_runtime stage=stop");
    ASSERT_NE(stop, std::string::npos) << log;
    EXPECT_NE(log.find("healthd_runtime result=stopped", stop), std::string::npos);
}

// An interrupt stops the daemon as a terminate does: cleanly, not by the
// signal's default action.
TEST_F(HealthdProgramTest, SigintStopsLikeSigterm) {
    BackgroundProcess daemon(command(), options());
    ASSERT_TRUE(waitFor([&] { return logHas("healthd_runtime stage=start"); }, std::chrono::seconds(10)));
    const int status = daemon.stop(SIGINT, std::chrono::seconds(10));
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(logHas("healthd_runtime result=stopped"));
}

TEST_F(HealthdProgramTest, StopEventEndsTheDaemonAndABadOneFailsTheStart) {
    const int stopFd = eventfd(0, EFD_CLOEXEC);
    ASSERT_GE(stopFd, 0);
    BackgroundProcess daemon(command(), options(stopFd));
    ASSERT_TRUE(waitFor([&] { return logHas("healthd_runtime stage=start"); }, std::chrono::seconds(10)));
    const uint64_t one = 1;
    ASSERT_EQ(write(stopFd, &one, sizeof one), 8);
    EXPECT_EQ(waitExit(daemon.pid(), std::chrono::seconds(10)), 0);
    close(stopFd);

    ProcessOptions bad = options();
    bad.environment["ORVO_SERVICE_STOP_FD"] = "7";  // not open in the child
    EXPECT_EQ(orvo_test::runProcess(command(), bad).exitCode, 2);
    bad.environment["ORVO_SERVICE_STOP_FD"] = "abc";
    EXPECT_EQ(orvo_test::runProcess(command(), bad).exitCode, 2);
}

// A writer beats for two seconds and stops: one "server_watchdog_nores"
// reaches the analytics backend about 16 s after the last heartbeat.
TEST_F(HealthdProgramTest, StoppedHeartbeatReachesTheAnalyticsBackendOnce) {
    const shared::reporting::AnalyticsSettings defaults = shared::reporting::defaultAnalyticsSettings();
    orvo_test::AnalyticsBackend backend(defaults.productionAppKey);
    if (!backend.ok()) GTEST_SKIP() << backend.error();
    const std::filesystem::path config = runtime_.writeFile(
        "install_config.ini", "[Analytics]\napi_base_url=" + backend.baseUrl() +
                                  "\nca_bundle=" + backend.certificate().string() + "\n");
    // Beats into the daemon's record (after it created it) for 2 s. It says
    // it is ready before the daemon starts, so that a slow start of Python
    // on a loaded machine does not cost the daemon's first beats.
    const std::string writer =
        "import glob,struct,time\n"
        "open('" + (runtime_.path() / "writer.ready").string() + "','w').close()\n"
        "deadline=time.time()+40\n"
        "while not glob.glob('/dev/shm/zrb-memory-0-*') and time.time()<deadline: time.sleep(0.05)\n"
        "path=glob.glob('/dev/shm/zrb-memory-0-*')[0]\n"
        "with open(path,'r+b') as f:\n"
        "  f.seek(24); f.write(struct.pack('<qq',3,int(time.time()))); f.flush()\n"
        "  for i in range(5):\n"
        "    f.seek(0); f.write(struct.pack('<qq',1,int(time.time()))); f.flush(); time.sleep(0.5)\n";
    runtime_.writeFile("writer.py", writer);
    const std::string setup = "cp " + config.string() + " /var/lib/Hollin/orvo/install_config.ini; " +
                              "/usr/bin/python3 " + (runtime_.path() / "writer.py").string() + " & " +
                              "i=0; while [ ! -e " + (runtime_.path() / "writer.ready").string() +
                              " ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i + 1)); done";
    BackgroundProcess daemon(command(setup), options());

    auto watchdogEvents = [&] {
        std::size_t count = 0;
        for (const std::string& line : backend.receivedEvents()) {
            if (nlohmann::json::parse(line).value("event", "") == "server_watchdog_nores") ++count;
        }
        return count;
    };
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(waitFor([&] { return watchdogEvents() > 0; }, std::chrono::seconds(40)));
    const auto elapsed = std::chrono::steady_clock::now() - started;
    EXPECT_GT(elapsed, std::chrono::seconds(15)) << "judged from the last heartbeat";
    daemon.stop(SIGTERM, std::chrono::seconds(10));
    EXPECT_EQ(watchdogEvents(), 1u);
    const std::string log = logText();
    EXPECT_NE(log.find("main_loop_health state=restarted"), std::string::npos) << log;
    EXPECT_NE(log.find("main_loop_health result=retry_exhausted attempt=3"), std::string::npos);
}

}  // namespace
}  // namespace healthd
