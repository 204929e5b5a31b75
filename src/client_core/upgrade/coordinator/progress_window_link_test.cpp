/*
 * Runs the link against a script in place of systemctl, whose "start" forks a process that
 * connects back as the window would. Each test chooses the behaviour through PROGRESS_MODE or
 * PROGRESS_RETRY before ensureWindow(), since the script inherits the environment. One log holds
 * what the window received, the other the systemctl commands. The window writes from its own
 * process, so its log is polled with pumpUntil(), while the command log is complete once
 * ensureWindow() has returned.
 */
#include "client_core/upgrade/coordinator/progress_window_link.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QObject>
#include <fstream>
#include <optional>

#include "client_core/upgrade/coordinator/coordinator_test_support.h"
#include "client_core/upgrade/coordinator/progress_window_stand_in.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

namespace client_core::upgrade {
namespace {

namespace fs = std::filesystem;

class ProgressWindowLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes first because the link's sockets and timers need a Qt application.
        testing::application();
        testing::writeSystemctlStandIn(systemctl());
        environment_.set("PROGRESS_LOG", windowLog().string());
        environment_.set("PROGRESS_MODE", std::nullopt);
        environment_.set("PROGRESS_RETRY", std::nullopt);
    }
    fs::path systemctl() const { return dir_ / "systemctl"; }
    fs::path windowLog() const { return dir_ / "window.log"; }
    std::string systemctlLog() const { return orvo_test::readFile(windowLog().string() + ".systemctl"); }

    orvo_test::TempDir dir_;
    orvo_test::ScopedEnvironments environment_;
    // Parent of the connected sockets; it outlives the links, which are locals of the test bodies.
    QObject context_;
};

TEST_F(ProgressWindowLinkTest, WindowIsStartedGreetedFedAndLetGo) {
    environment_.set("PROGRESS_RETRY", "1");
    ProgressWindowLink link(systemctl().string(), &context_);
    int retries = 0;
    link.setRetryHandler([&] { ++retries; });
    EXPECT_FALSE(link.ensureWindow("2.1"));
    EXPECT_EQ(systemctlLog(), "") << "no unit for a version of two parts";
    link.finishWithOk();  // no window yet: nothing to finish

    ASSERT_TRUE(link.ensureWindow("2.1.0"));
    EXPECT_EQ(link.progressId().size(), 32);
    ASSERT_TRUE(link.send("downloading\n"));
    // Shows up as the "VERSION" line in the window's log, with no second start in the command log.
    ASSERT_TRUE(link.ensureWindow("2.1.0"));  // the connected window is reused
    UpgradeCheckInfo info;
    info.md5 = "00112233445566778899aabbccddeeff";
    info.changeLogs = {"fixes"};
    ASSERT_TRUE(link.send(packageInfoLine(info, "/p.deb")));
    ASSERT_TRUE(testing::pumpUntil([&] { return retries == 2; }));
    link.finishWithOk();
    EXPECT_FALSE(link.isConnected());
    link.finishWithOk();  // the window was let go: no second OK
    // The JSON keys are in alphabetical order, as QJsonObject keeps them, not in the order
    // packageInfoLine() names them.
    const std::string expected =
        "downloading\nVERSION 2.1.0\nPACKAGE " +
        QByteArray(R"({"change_logs":["fixes"],"md5":"00112233445566778899aabbccddeeff","package_path":"/p.deb"})")
            .toBase64()
            .toStdString() +
        "\nOK\n";
    ASSERT_TRUE(testing::pumpUntil([&] { return orvo_test::readFile(windowLog()) == expected; }))
        << orvo_test::readFile(windowLog());
    // No stop command either: a window that greeted is let go over the socket, not through
    // systemctl.
    EXPECT_EQ(systemctlLog(),
              "--user start orvo-upgrade-progress@" + link.progressId().toStdString() + ":2.1.0.service\n");
}

// Only a whole "RETRY" line asks again; closing tells the window the
// upgrade failed, and nothing more is sent.
TEST_F(ProgressWindowLinkTest, OnlyRetryLinesAskAgainAndCloseSaysError) {
    // Wrong case, a trailing space and an extra letter must not count; the two exact lines at the
    // end must.
    environment_.set("PROGRESS_RETRY", "retry\nRETRY \nRETRYX\nRETRY\nRETRY\n");
    ProgressWindowLink link(systemctl().string(), &context_);
    int retries = 0;
    link.setRetryHandler([&] { ++retries; });
    ASSERT_TRUE(link.ensureWindow("2.1.0"));
    // Waiting for at least two lets a count that is too high fail in the comparison below instead
    // of running into the timeout.
    ASSERT_TRUE(testing::pumpUntil([&] { return retries >= 2; }));
    EXPECT_EQ(retries, 2) << "the other lines came first";
    link.close();
    EXPECT_FALSE(link.isConnected());
    EXPECT_FALSE(link.send("late\n"));
    ASSERT_TRUE(testing::pumpUntil([&] { return orvo_test::readFile(windowLog()) == "ERROR\n"; }))
        << orvo_test::readFile(windowLog());
}

TEST_F(ProgressWindowLinkTest, RetryLineThatCameWithTheGreetingAsksAgain) {
    // Greeting and retry are sent in one write, so the retry can already be buffered when
    // awaitReady() reads the first line.
    environment_.set("PROGRESS_MODE", "ready_retry");
    ProgressWindowLink link(systemctl().string(), &context_);
    int retries = 0;
    link.setRetryHandler([&] { ++retries; });
    ASSERT_TRUE(link.ensureWindow("2.1.0"));
    EXPECT_TRUE(testing::pumpUntil([&] { return retries == 1; }));
    link.close();
}

// A start is stopped when its window does not greet properly, and when
// systemctl fails or is killed even though the window greets.
TEST_F(ProgressWindowLinkTest, AStartThatFailsOrIsNotProperlyGreetedIsStopped) {
    // "lower" greets with the wrong text, "noeol" leaves out the line end and so uses up the 5 s
    // greeting limit, and "fail" exits before any window exists. The last two greet correctly, but
    // systemctl itself exits with 5 or is killed.
    for (const char* mode : {"lower", "noeol", "fail", "started_fail", "started_killed"}) {
        environment_.set("PROGRESS_MODE", mode);
        std::filesystem::remove(windowLog().string() + ".systemctl");
        ProgressWindowLink link(systemctl().string(), &context_);
        EXPECT_FALSE(link.ensureWindow("2.1.0")) << mode;
        // The id outlasts the failed attempt, so the unit's name can be rebuilt here.
        const std::string unit = "orvo-upgrade-progress@" + link.progressId().toStdString() + ":2.1.0.service";
        EXPECT_EQ(systemctlLog(), "--user start " + unit + "\n--user stop " + unit + "\n") << mode;
    }
}

}  // namespace
}  // namespace client_core::upgrade
