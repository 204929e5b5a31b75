// orvo_server as a program, as root in its own mount namespace (private
// /dev/shm and machine data folder): the root check, the instance lock and
// the orderly stop through the service's stop event.

#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/mount_namespace.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"
#include "utils/log/log_file_test_util.h"

namespace server_app {
namespace {

using orvo_test::waitFor;
using orvo_test::waitExit;
using orvo_test::BackgroundProcess;
using orvo_test::ProcessOptions;

std::string serverPath() { return std::string(ORVO_BINARY_DIR) + "/bin/orvo_server"; }

TEST(ServerRootCheckTest, NonRootIsRefusedBeforeAnythingIsCreated) {
    orvo_test::TempDir logs;
    ASSERT_EQ(chmod(logs.path().c_str(), 0777), 0);
    ProcessOptions options;
    options.environment["ZRB_LOG_ROOT"] = logs.path().string();
    // As root the server is started as nobody; as any other user it is that user.
    std::vector<std::string> command{serverPath()};
    if (geteuid() == 0) command.insert(command.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    const orvo_test::ProcessResult result = orvo_test::runProcess(command, options);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.err, "server_start result=failed reason=root_required\n");
    EXPECT_TRUE(std::filesystem::is_empty(logs.path()));
}

class ServerProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root for a mount namespace";
        ASSERT_EQ(chmod(runtime_.path().c_str(), 0700), 0);
        ORVO_REQUIRE_LOG_READER(logKey_);
    }
    std::vector<std::string> command() const {
        orvo_test::MountNamespaceOptions options;
        options.tmpfsFolders = {"/dev/shm", "/var/lib/Hollin"};
        options.setup = "mkdir -p /var/lib/Hollin/orvo";
        return orvo_test::inMountNamespace(options, {serverPath()});
    }
    ProcessOptions options(int stopFd = -1) const {
        ProcessOptions result;
        result.environment["XDG_RUNTIME_DIR"] = runtime_.path().string();
        result.environment["ZRB_LOG_ROOT"] = logs_.path().string();
        result.environment["XDG_SESSION_ID"] = std::nullopt;
        result.environment["ORVO_SERVICE_STOP_FD"] = std::nullopt;
        if (stopFd >= 0) {
            result.environment["ORVO_SERVICE_STOP_FD"] = "3";
            result.descriptor3 = stopFd;
        }
        return result;
    }
    std::string logText() const { return logKey_.read({(logs_.path() / "server" / "log").string()}).out; }
    bool logHas(const std::string& text) const { return logText().find(text) != std::string::npos; }

    orvo_test::TempDir runtime_{"orvo-server-run-"};
    orvo_test::TempDir logs_{"orvo-server-log-"};
    orvo_test::TestLogKey logKey_;
};

TEST_F(ServerProgramTest, SecondInstanceLeavesAndTheStopEventEndsTheServerInOrder) {
    const int stopFd = eventfd(0, EFD_CLOEXEC);
    ASSERT_GE(stopFd, 0);
    BackgroundProcess server(command(), options(stopFd));
    ASSERT_TRUE(waitFor([&] { return logHas("server_runtime result=started"); }, std::chrono::seconds(20)))
        << logText();

    const orvo_test::ProcessResult second = orvo_test::runProcess(command(), options());
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_EQ(second.err, "");

    const uint64_t one = 1;
    ASSERT_EQ(write(stopFd, &one, sizeof one), 8);
    EXPECT_EQ(waitExit(server.pid(), std::chrono::seconds(15)), 0);
    close(stopFd);

    const std::string log = logText();
    std::size_t at = 0;
    // The business API stops before the program exits (its HTTP worker
    // must not run on into exit()).
    for (const char* line : {"server_shutdown stage=prepare", "server_runtime stage=stop",
                             "server_runtime result=stopped", "server_shutdown stage=main_loop_notified",
                             "business_api_stop result=success"}) {
        const std::size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << "\n" << log;
        at = found;
    }
}

TEST_F(ServerProgramTest, ADesktopSessionWithoutDesktopAccessEndsWithStatusTwo) {
    ProcessOptions withSession = options();
    withSession.environment["XDG_SESSION_ID"] = "c42";
    withSession.environment["XDG_SESSION_TYPE"] = "tty";
    const orvo_test::ProcessResult result = orvo_test::runProcess(command(), withSession);
    EXPECT_EQ(result.exitCode, 2);
    // Earlier lines tell why the desktop's user could not be learnt (the
    // storage service asks at start, before the log file opens).
    EXPECT_NE(result.err.find("server_start result=failed reason="), std::string::npos) << result.err;
}

}  // namespace
}  // namespace server_app
