#include "client_core/upgrade/coordinator/progress_window_link.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <fstream>
#include <sstream>

#include "tests/support/temp_dir.h"

namespace client_core::upgrade {
namespace {

namespace fs = std::filesystem;

// A stand-in of `systemctl --user start|stop <unit>`: records its
// arguments; "start" forks a window that connects to the unit's local
// server, greets as PROGRESS_MODE says and appends what it receives to
// PROGRESS_LOG.
constexpr const char* kSystemctlStandIn = R"(#!/usr/bin/python3
import os, socket, sys
log = os.environ["PROGRESS_LOG"]
mode = os.environ.get("PROGRESS_MODE", "ready")
with open(log + ".systemctl", "a") as f:
    f.write(" ".join(sys.argv[1:]) + "\n")
if sys.argv[2] != "start":
    sys.exit(0)
if mode == "fail":
    sys.exit(5)
instance = sys.argv[3][len("orvo-upgrade-progress@"):-len(".service")]
progress_id, version = instance.split(":", 1)
if os.fork() == 0:
    os.setsid()
    null = os.open(os.devnull, os.O_RDWR)
    for fd in (0, 1, 2):
        os.dup2(null, fd)
    s = socket.socket(socket.AF_UNIX)
    s.connect(os.path.join(os.environ.get("TMPDIR", "/tmp"), "orvo-upgrade-progress-" + progress_id))
    s.sendall({"ready": b"READY\n", "lower": b"ready\n", "noeol": b"READY"}[mode])
    if os.environ.get("PROGRESS_RETRY"):
        s.sendall(b"RETRY\nRETRY\n")
    with open(log, "ab") as out:
        while True:
            data = s.recv(4096)
            if not data:
                break
            out.write(data)
            out.flush()
    os._exit(0)
)";

void ensureApplication() {
    static int argc = 1;
    static char name[] = "progress_window_link_test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

bool pumpUntil(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 10000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

std::string readAll(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class ProgressWindowLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureApplication();
        std::ofstream(systemctl()) << kSystemctlStandIn;
        ::chmod(systemctl().c_str(), 0755);
        ::setenv("PROGRESS_LOG", windowLog().c_str(), 1);
        ::unsetenv("PROGRESS_MODE");
        ::unsetenv("PROGRESS_RETRY");
    }
    fs::path systemctl() const { return dir_ / "systemctl"; }
    fs::path windowLog() const { return dir_ / "window.log"; }
    std::string systemctlLog() const { return readAll(windowLog().string() + ".systemctl"); }

    orvo_test::TempDir dir_;
    QObject context_;
};

TEST_F(ProgressWindowLinkTest, WindowIsStartedGreetedFedAndLetGo) {
    ::setenv("PROGRESS_RETRY", "1", 1);
    ProgressWindowLink link(systemctl().string(), &context_);
    int retries = 0;
    link.setRetryHandler([&] { ++retries; });
    EXPECT_FALSE(link.ensureWindow("2.1"));
    EXPECT_EQ(systemctlLog(), "") << "no unit for a version of two parts";

    ASSERT_TRUE(link.ensureWindow("2.1.0"));
    EXPECT_EQ(link.progressId().size(), 32);
    ASSERT_TRUE(link.send("downloading\n"));
    ASSERT_TRUE(link.ensureWindow("2.1.0"));  // the connected window is reused
    UpgradeCheckInfo info;
    info.md5 = "00112233445566778899aabbccddeeff";
    info.changeLogs = {"fixes"};
    ASSERT_TRUE(link.send(packageInfoLine(info, "/p.deb")));
    ASSERT_TRUE(pumpUntil([&] { return retries == 2; }));
    link.finishWithOk();
    EXPECT_FALSE(link.isConnected());
    const std::string expected =
        "downloading\nVERSION 2.1.0\nPACKAGE " +
        QByteArray(R"({"change_logs":["fixes"],"md5":"00112233445566778899aabbccddeeff","package_path":"/p.deb"})")
            .toBase64()
            .toStdString() +
        "\nOK\n";
    ASSERT_TRUE(pumpUntil([&] { return readAll(windowLog()) == expected; })) << readAll(windowLog());
    EXPECT_EQ(systemctlLog(), "--user start orvo-upgrade-progress@" + link.progressId().toStdString() +
                                  ":2.1.0.service\n");
}

TEST_F(ProgressWindowLinkTest, UnitWithoutAProperGreetingIsStopped) {
    for (const char* mode : {"lower", "noeol", "fail"}) {
        ::setenv("PROGRESS_MODE", mode, 1);
        std::filesystem::remove(windowLog().string() + ".systemctl");
        ProgressWindowLink link(systemctl().string(), &context_);
        EXPECT_FALSE(link.ensureWindow("2.1.0")) << mode;
        const std::string unit = "orvo-upgrade-progress@" + link.progressId().toStdString() + ":2.1.0.service";
        EXPECT_EQ(systemctlLog(), "--user start " + unit + "\n--user stop " + unit + "\n") << mode;
    }
}

}  // namespace
}  // namespace client_core::upgrade
