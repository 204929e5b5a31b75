// "service-install" as root with dpkg-deb for real and a recording dpkg: the
// package is installed only as a checked copy of root's own, and each
// outcome ends in the result file the GUI client reads.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "apps/upgrade/install_request.h"
#include "apps/upgrade/package_digest.h"
#include "apps/upgrade/service_install.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
constexpr char kTask[] = "0123456789abcdef0123456789abcdef";

class ServiceInstall : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "the result folder must be root's";
        settings_.resultDirectory = dir_ / "results";
        settings_.dpkg = dir_.writeFile("dpkg", "#!/bin/sh\necho \"$@\" >>\"" + (dir_ / "dpkg.calls").string() +
                                                    "\"\nexit $(cat \"" + (dir_ / "dpkg.status").string() + "\")\n");
        fs::permissions(settings_.dpkg, fs::perms::owner_all);
        dir_.writeFile("dpkg.status", "0");
    }

    // A package built with dpkg-deb; returns its path.
    fs::path makePackage(const std::string& name, const std::string& version) {
        const fs::path root = dir_ / ("root-" + name + "-" + version);
        dir_.writeFile(root.filename().string() + "/DEBIAN/control",
                       "Package: " + name + "\nVersion: " + version +
                           "\nArchitecture: all\nMaintainer: t <t@t>\nDescription: t\n");
        const fs::path deb = dir_ / (name + "_" + version + ".deb");
        const auto built = orvo_test::runProcess({"dpkg-deb", "--root-owner-group", "--build", root, deb});
        EXPECT_EQ(built.exitCode, 0) << built.err;
        return deb;
    }

    upgrade::InstallRequest request(const fs::path& package, const std::string& version) {
        return {"1000", package, *upgrade::md5OfFile(package), version, kTask, "1"};
    }
    std::string result() { return upgrade::readRootResult(settings_.resultDirectory / (std::string("1000-") + kTask)); }
    std::string dpkgCalls() {
        return fs::exists(dir_ / "dpkg.calls") ? orvo_test::readFile(dir_ / "dpkg.calls") : std::string();
    }

    orvo_test::TempDir dir_{"orvo-service-install-"};
    upgrade::InstallSettings settings_;
};

TEST_F(ServiceInstall, OnlyTheCheckedPackageIsInstalledAndEachOutcomeIsReported) {
    const fs::path good = makePackage("orvo", "9.9.9");
    struct Case {
        const char* name;
        upgrade::InstallRequest request;
        const char* dpkgStatus;
        std::string result;
    };
    auto wrongDigest = request(good, "9.9.9");
    wrongDigest.md5 = std::string(32, 'a');
    auto missing = request(good, "9.9.9");
    missing.packagePath = dir_ / "missing.deb";
    for (const Case& c : {
             Case{"installed", request(good, "9.9.9"), "0", "success"},
             Case{"dpkg fails", request(good, "9.9.9"), "1", "failed-install"},
             Case{"another digest", wrongDigest, "0", "failed-prepare"},
             Case{"another version", request(good, "9.9.8"), "0", "failed-prepare"},
             Case{"another package", request(makePackage("other", "9.9.9"), "9.9.9"), "0", "failed-prepare"},
             Case{"no package", missing, "0", "failed-prepare"},
         }) {
        SCOPED_TRACE(c.name);
        fs::remove(dir_ / "dpkg.calls");
        dir_.writeFile("dpkg.status", c.dpkgStatus);
        std::ostringstream log;
        EXPECT_EQ(upgrade::installAsService(c.request, settings_, log), c.result == "success" ? 0 : 1) << log.str();
        EXPECT_EQ(result(), c.result) << log.str();
        const std::string calls = dpkgCalls();
        if (c.result == "failed-prepare") {
            EXPECT_EQ(calls, "") << "dpkg ran for a package that failed its checks";
        } else {
            // The copy in root's folder, never the user's file.
            EXPECT_EQ(calls.rfind("--install " + (settings_.resultDirectory / "package.").string(), 0), 0u) << calls;
        }
        EXPECT_EQ(upgrade::readRootResult(settings_.resultDirectory / (std::string("1000-") + kTask + ".pid")),
                  std::to_string(::getpid()));
        for (const auto& entry : fs::directory_iterator(settings_.resultDirectory)) {
            EXPECT_EQ(entry.path().filename().string().rfind("package.", 0), std::string::npos) << "copy left behind";
        }
    }
}

TEST_F(ServiceInstall, ReadinessReachesSystemdOnceTheTaskIsMarkedReady) {
    const fs::path good = makePackage("orvo", "9.9.9");
    const int listener = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = (dir_ / "notify").string();
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::setenv("NOTIFY_SOCKET", path.c_str(), 1);
    std::ostringstream log;
    EXPECT_EQ(upgrade::installAsService(request(good, "9.9.9"), settings_, log), 0) << log.str();
    ::unsetenv("NOTIFY_SOCKET");
    char message[64] = {};
    EXPECT_EQ(::recv(listener, message, sizeof message - 1, MSG_DONTWAIT), 7);
    EXPECT_STREQ(message, "READY=1");
    ::close(listener);
}

TEST_F(ServiceInstall, AResultFolderOthersCanWriteOrBadArgumentsGetNothingDone) {
    const fs::path good = makePackage("orvo", "9.9.9");
    fs::create_directories(settings_.resultDirectory);
    fs::permissions(settings_.resultDirectory, fs::perms::all);
    std::ostringstream log;
    EXPECT_EQ(upgrade::installAsService(request(good, "9.9.9"), settings_, log), 1);
    EXPECT_TRUE(fs::is_empty(settings_.resultDirectory));
    fs::permissions(settings_.resultDirectory, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read |
                                                   fs::perms::group_exec | fs::perms::others_exec);
    auto bad = request(good, "9.9.9");
    bad.taskId = "0123456789ABCDEF0123456789ABCDEF";
    EXPECT_EQ(upgrade::installAsService(bad, settings_, log), 1);
    bad.taskId = kTask;
    bad.uid = "10x";
    EXPECT_EQ(upgrade::installAsService(bad, settings_, log), 1);
    EXPECT_TRUE(fs::is_empty(settings_.resultDirectory));
    EXPECT_EQ(dpkgCalls(), "");
}

TEST(ResultFile, OnlyASmallRegularFileOfRootsCounts) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs files of root's and of another user";
    orvo_test::TempDir dir("orvo-result-");
    const auto root = dir.writeFile("root", "success");
    EXPECT_EQ(upgrade::readRootResult(root), "success");
    EXPECT_EQ(upgrade::readRootResult(dir.writeFile("full", std::string(128, 'f'))), std::string(128, 'f'));
    EXPECT_EQ(upgrade::readRootResult(dir.writeFile("long", std::string(129, 'f'))), "");
    fs::create_symlink(root, dir / "link");
    EXPECT_EQ(upgrade::readRootResult(dir / "link"), "");
    const auto users = dir.writeFile("users", "success");
    ASSERT_EQ(::chown(users.c_str(), 65534, 65534), 0);
    EXPECT_EQ(upgrade::readRootResult(users), "");
}

}  // namespace
