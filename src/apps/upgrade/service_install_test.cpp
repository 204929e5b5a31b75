// "service-install" as root with dpkg-deb for real and a recording dpkg: the
// package is installed only as a checked copy of root's own, and each
// outcome ends in the result file the GUI client reads.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>

#include "apps/upgrade/install_request.h"
#include "apps/upgrade/package_digest.h"
#include "apps/upgrade/service_install.h"
#include "tests/support/child_process.h"
#include "tests/support/https_server.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
// Has the form isTaskId accepts: 32 hex digits in lower case. A later test shows that upper case
// is refused.
constexpr char kTask[] = "0123456789abcdef0123456789abcdef";

class ServiceInstall : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running. Without root, openResultDirectory
        // would refuse the folder in each test.
        if (::geteuid() != 0) GTEST_SKIP() << "the result folder must be root's";
        settings_.resultDirectory = dir_ / "results";
        // The script appends its arguments to dpkg.calls and exits with the number in dpkg.status.
        // Both are looked up when it runs, so a test changes the outcome by rewriting a file.
        settings_.dpkg = dir_.writeFile("dpkg", "#!/bin/sh\necho \"$@\" >>\"" + (dir_ / "dpkg.calls").string() +
                                                    "\"\nexit $(cat \"" + (dir_ / "dpkg.status").string() + "\")\n");
        // The scripts are started directly with execve and so need the execute bit.
        fs::permissions(settings_.dpkg, fs::perms::owner_all);
        dir_.writeFile("dpkg.status", "0");
        // dpkg's record of a package: "<status> <version>" in
        // dpkg-query.<package>; no such file, no such package.
        const std::string script =
            "#!/bin/sh\n"
            "[ \"$2\" = '--showformat=${db:Status-Status} ${Version}' ] || exit 2\n"
            "cat \"" +
            (dir_ / "dpkg-query.").string() + "$3\" 2>/dev/null || exit 1\n";
        // In the call made by installedVersion, $2 is the format and $3 the package name. The
        // single quotes keep the shell from expanding the format, and a different format exits
        // with 2, so a changed query shows up as a failure.
        settings_.dpkgQuery = dir_.writeFile("dpkg-query", script);
        fs::permissions(settings_.dpkgQuery, fs::perms::owner_all);
        // Older than 9.9.8 and 9.9.9, so requests for either pass the version check unless a test
        // sets another record.
        installed("installed 9.9.7");
    }

    // Overwrites the record the dpkg-query script prints for "orvo"; the text must begin with the
    // package status.
    void installed(const std::string& record) { dir_.writeFile("dpkg-query.orvo", record); }

    // A package built with dpkg-deb into `folder` of the test's folder;
    // returns its path.
    fs::path makePackage(const std::string& folder, const std::string& name, const std::string& version,
                         const std::string& description = "t") {
        // The folder is part of the tree's name, so the served package and a planted one with the
        // same name and version are built from separate trees.
        const std::string tree = "tree-" + folder + "-" + name + "-" + version;
        // A different description is enough to give a package of the same name and version other
        // bytes and another digest.
        dir_.writeFile(tree + "/DEBIAN/control",
                       "Package: " + name + "\nVersion: " + version +
                           "\nArchitecture: all\nMaintainer: t <t@t>\nDescription: " + description + "\n");
        fs::create_directories(dir_ / folder);
        // The request has to use this same file name, for example "orvo_9.9.9.deb".
        const fs::path deb = dir_ / folder / (name + "_" + version + ".deb");
        const auto built = orvo_test::runProcess({"dpkg-deb", "--root-owner-group", "--build", dir_ / tree, deb});
        EXPECT_EQ(built.exitCode, 0) << built.err;
        return deb;
    }

    // Serves every package made in "server" as /pool/<file name> and makes
    // that the package source; false when no HTTPS server could start.
    bool serve() {
        // The routes form one JSON object: the first entry opens it with a brace and later ones
        // start with a comma. At least one package must have been made, or only the closing brace
        // would be left.
        std::string routes;
        for (const auto& entry : fs::directory_iterator(dir_ / "server")) {
            // -w0 turns off line wrapping, as a line break would not be valid inside a JSON
            // string.
            const auto encoded = orvo_test::runProcess({"base64", "-w0", entry.path().string()});
            routes += std::string(routes.empty() ? "{" : ",") + "\"/pool/" + entry.path().filename().string() +
                      "\": {\"body_base64\": \"" + encoded.out + "\"}";
        }
        server_ = std::make_unique<orvo_test::HttpsServer>(orvo_test::HttpsServer::Options{routes + "}"});
        // The base address ends in a slash, so each successful download also shows that
        // fetchVerifiedPackage joins it to the file name properly.
        settings_.source = {server_->url("/pool/"), server_->certificate().string()};
        return server_->ok();
    }

    // The request the GUI client sends for a package of `file` name in the
    // user's setup folder.
    upgrade::InstallRequest request(const std::string& file, const std::string& md5, const std::string& version) {
        // The path need not exist: installAsService uses only its file name. The uid and kTask
        // here decide which result file the helper below reads.
        return {"1000", dir_ / "setup" / file, md5, version, kTask, "1"};
    }
    // Reads through readRootResult, so an unsuitable file would show up as an empty result.
    std::string result() { return upgrade::readRootResult(settings_.resultDirectory / (std::string("1000-") + kTask)); }
    std::string dpkgCalls() {
        // The file appears with the first call, so a missing one means dpkg was not run.
        return fs::exists(dir_ / "dpkg.calls") ? orvo_test::readFile(dir_ / "dpkg.calls") : std::string();
    }

    orvo_test::TempDir dir_{"orvo-service-install-"};
    upgrade::InstallSettings settings_;
    // Created by serve(), since the server takes its routes when it is constructed.
    std::unique_ptr<orvo_test::HttpsServer> server_;
};

TEST_F(ServiceInstall, OnlyTheServersCheckedPackageIsInstalledAndEachOutcomeIsReported) {
    const std::string served = *upgrade::md5OfFile(makePackage("server", "orvo", "9.9.9"));
    const std::string other = *upgrade::md5OfFile(makePackage("server", "other", "9.9.9"));
    // A package of the user's own making, planted where the prepared one lies.
    const std::string planted = *upgrade::md5OfFile(makePackage("setup", "orvo", "9.9.9", "mine"));
    // Guards the test itself: with equal digests, the case of the user's own package would prove
    // nothing.
    ASSERT_NE(planted, served);
    if (!serve()) GTEST_SKIP() << server_->error();
    struct Case {
        const char* name;
        upgrade::InstallRequest request;
        const char* dpkgStatus;
        std::string result;
        std::string source;  // empty: the test server's pool
    };
    // The same server and port under an http address, so the scheme is the only thing wrong with
    // the source.
    const std::string plainHttp = "http://127.0.0.1:" + std::to_string(server_->port()) + "/pool/";
    for (const Case& c : {
             // The failing cases stop at different checks. The planted digest fails against the
             // server's bytes. Version 9.9.8 passes the comparison with 9.9.7 and the digest, but
             // not the Version field. "other" has a correct digest and the wrong Package field.
             // orvo_9.9.8.deb was never served. The name with "?" is refused before a download,
             // because the server could otherwise answer with the file named before the question
             // mark.
             Case{"installed", request("orvo_9.9.9.deb", served, "9.9.9"), "0", "success"},
             Case{"dpkg fails", request("orvo_9.9.9.deb", served, "9.9.9"), "1", "failed-install"},
             Case{"the user's own package", request("orvo_9.9.9.deb", planted, "9.9.9"), "0", "failed-prepare"},
             Case{"another version", request("orvo_9.9.9.deb", served, "9.9.8"), "0", "failed-prepare"},
             Case{"another package", request("other_9.9.9.deb", other, "9.9.9"), "0", "failed-prepare"},
             Case{"not on the server", request("orvo_9.9.8.deb", served, "9.9.8"), "0", "failed-prepare"},
             Case{"a file name that carries a query", request("orvo_9.9.9.deb?.deb", served, "9.9.9"), "0",
                  "failed-prepare"},
             Case{"a source without TLS", request("orvo_9.9.9.deb", served, "9.9.9"), "0", "failed-prepare", plainHttp},
         }) {
        SCOPED_TRACE(c.name);
        // Clears the calls of the previous case, which would otherwise count for this one.
        fs::remove(dir_ / "dpkg.calls");
        dir_.writeFile("dpkg.status", c.dpkgStatus);
        // A copy, so the plain http source of one case does not reach the next.
        upgrade::InstallSettings settings = settings_;
        if (!c.source.empty()) settings.source.baseUrl = c.source;
        std::ostringstream log;
        EXPECT_EQ(upgrade::installAsService(c.request, settings, log), c.result == "success" ? 0 : 1) << log.str();
        EXPECT_EQ(result(), c.result) << log.str();
        // A "failed-install" case must show a call too, since there dpkg ran and returned 1. The
        // expected path ends in "package." because mkdtemp chooses the rest.
        const std::string calls = dpkgCalls();
        if (c.result == "failed-prepare") {
            EXPECT_EQ(calls, "") << "dpkg ran for a package that failed its checks";
        } else {
            // The server's package in root's folder, never the user's file.
            EXPECT_EQ(calls.rfind("--install " + (settings_.resultDirectory / "package.").string(), 0), 0u) << calls;
        }
        // installAsService runs in the test's own process, so the recorded id is this one.
        EXPECT_EQ(upgrade::readRootResult(settings_.resultDirectory / (std::string("1000-") + kTask + ".pid")),
                  std::to_string(::getpid()));
        // The temporary folder has to be gone after failures as well, whichever check ended the
        // task.
        for (const auto& entry : fs::directory_iterator(settings_.resultDirectory)) {
            EXPECT_EQ(entry.path().filename().string().rfind("package.", 0), std::string::npos) << "copy left behind";
        }
    }
}

// Requests 9.9.9 each time and varies only dpkg's record, so the version check alone decides the
// outcome.
TEST_F(ServiceInstall, OnlyAVersionNewerThanTheInstalledOneIsInstalled) {
    const std::string served = *upgrade::md5OfFile(makePackage("server", "orvo", "9.9.9"));
    if (!serve()) GTEST_SKIP() << server_->error();
    struct Case {
        const char* installed;  // dpkg's record; null: dpkg knows no such package
        std::string result;
    };
    for (const Case& c : {
             Case{"installed 9.9.8.1", "success"},
             Case{"installed 9.9.9", "failed-prepare"},
             Case{"installed 9.9.9.0", "failed-prepare"},
             Case{"installed 9.10.0", "failed-prepare"},  // newer as a number, older as text
             Case{"config-files 9.9.8", "failed-prepare"},
             Case{nullptr, "failed-prepare"},
         }) {
        SCOPED_TRACE(c.installed ? c.installed : "not installed");
        fs::remove(dir_ / "dpkg.calls");
        // With the record removed, the script fails like dpkg-query does for an unknown package.
        // The null case stays in that state.
        fs::remove(dir_ / "dpkg-query.orvo");
        if (c.installed) installed(c.installed);
        std::ostringstream log;
        EXPECT_EQ(upgrade::installAsService(request("orvo_9.9.9.deb", served, "9.9.9"), settings_, log),
                  c.result == "success" ? 0 : 1)
            << log.str();
        EXPECT_EQ(result(), c.result) << log.str();
        // dpkg must have been called for the success and for none of the refusals.
        EXPECT_EQ(dpkgCalls().empty(), c.result != "success") << log.str();
    }
}

TEST(PackageSource, OnlyAnInstallationConfigOfRootsAloneChoosesIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs files of root's and of another user";
    orvo_test::TempDir dir("orvo-package-source-");
    // The folder is still empty, so this is the default source for a missing file.
    EXPECT_EQ(upgrade::installationPackageSource(dir.path())->baseUrl, "https://dl.orvo-remote.com");
    const auto config = dir.writeFile(
        "install_config.ini", "[Backend]\nupgrade_package_base_url=https://pkg.test/pool\nca_bundle=/etc/t/ca.pem\n");
    // Sets 0644 outright, so the umask of the test run does not matter.
    fs::permissions(config,
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    const auto source = upgrade::installationPackageSource(dir.path());
    ASSERT_TRUE(source);
    EXPECT_EQ(source->baseUrl, "https://pkg.test/pool");
    EXPECT_EQ(source->caBundle, "/etc/t/ca.pem");
    fs::permissions(config, fs::perms::others_write, fs::perm_options::add);
    // Nothing but the write bit for others has changed since the accepted read above.
    EXPECT_FALSE(upgrade::installationPackageSource(dir.path())) << "writable by others";
    // Takes the bit away again, so the next refusal can come only from the owner.
    fs::permissions(config, fs::perms::others_write, fs::perm_options::remove);
    ASSERT_EQ(::chown(config.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(upgrade::installationPackageSource(dir.path())) << "a user's file";
    orvo_test::TempDir linked("orvo-package-source-");
    fs::create_symlink(config, linked / "install_config.ini");
    EXPECT_FALSE(upgrade::installationPackageSource(linked.path())) << "a link";
}

TEST_F(ServiceInstall, ReadinessReachesSystemdOnceTheTaskIsMarkedReady) {
    const std::string good = *upgrade::md5OfFile(makePackage("server", "orvo", "9.9.9"));
    if (!serve()) GTEST_SKIP() << server_->error();
    // A socket in the file system, and one of the abstract namespace that
    // systemd names with a leading "@".
    // A name must leave the address room for its end: one that fills it
    // gets no notice.
    const std::string path = (dir_ / "notify").string();
    // Abstract names are not kept in the test's folder, so the process id sets this one apart from
    // other running tests.
    const std::string abstract = "@orvo-notify-test-" + std::to_string(::getpid());
    std::string longest = abstract;
    // One byte short of the field: 107 characters where sun_path has 108. The next name adds one
    // more and fills it.
    longest.resize(sizeof(sockaddr_un::sun_path) - 1, 'n');
    const std::string filling = longest + "n";
    const struct {
        std::string name;
        bool notified;
    } cases[] = {{path, true}, {abstract, true}, {longest, true}, {filling, false}};
    for (const auto& c : cases) {
        const std::string& name = c.name;
        SCOPED_TRACE(name.size());
        // The listener is bound before the installation starts, so the notice waits in its queue
        // until it is read below.
        const int listener = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, name.data(), name.size());
        if (name[0] == '@') address.sun_path[0] = '\0';
        // The length counts only the bytes of the name, as in notifyReady; otherwise the two
        // abstract names would differ. The filling name can be bound as well, so a missing notice
        // comes from notifyReady and not from a missing listener.
        ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address),
                         static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size())),
                  0);
        // Each round starts without the result files of the one before.
        fs::remove_all(settings_.resultDirectory);
        {
            // Restored at the end of this block, so the variable is set only for the call.
            const orvo_test::ScopedEnvironment notifySocket("NOTIFY_SOCKET", name);
            std::ostringstream log;
            // The installation succeeds for the filling name too: a notice that is not sent is no
            // failure.
            EXPECT_EQ(upgrade::installAsService(request("orvo_9.9.9.deb", good, "9.9.9"), settings_, log), 0)
                    << log.str();
        }
        char message[64] = {};
        // Does not wait: a notice would already be queued by now. Seven is the length of
        // "READY=1", and -1 means nothing came.
        EXPECT_EQ(::recv(listener, message, sizeof message - 1, MSG_DONTWAIT), c.notified ? 7 : -1);
        EXPECT_STREQ(message, c.notified ? "READY=1" : "");
        ::close(listener);
    }
}

TEST_F(ServiceInstall, AResultFolderOthersCanWriteOrBadArgumentsGetNothingDone) {
    // Only its form matters, as none of these requests gets as far as a download.
    const std::string good = std::string(32, 'a');
    fs::create_directories(settings_.resultDirectory);
    std::ostringstream log;
    // Writable by others, or by the group alone, or a user's own.
    for (const fs::perms mode :
         {fs::perms::owner_all | fs::perms::others_write, fs::perms::owner_all | fs::perms::group_write}) {
        // The modes are 0702 and 0720, so each has a single forbidden write bit and the two bits
        // are tested separately.
        fs::permissions(settings_.resultDirectory, mode);
        EXPECT_EQ(upgrade::installAsService(request("orvo_9.9.9.deb", good, "9.9.9"), settings_, log), 1);
        // Not even a .pid file may be written to a folder that failed its check.
        EXPECT_TRUE(fs::is_empty(settings_.resultDirectory));
    }
    // Back to a mode that passes, which leaves the foreign owner as the only reason for the next
    // refusal.
    fs::permissions(settings_.resultDirectory, fs::perms::owner_all);
    ASSERT_EQ(::chown(settings_.resultDirectory.c_str(), 65534, 65534), 0);
    EXPECT_EQ(upgrade::installAsService(request("orvo_9.9.9.deb", good, "9.9.9"), settings_, log), 1);
    EXPECT_TRUE(fs::is_empty(settings_.resultDirectory)) << "a user's folder";
    const std::string unsafe = "service_install result=failed reason=result_folder_unsafe\n";
    // The whole log is compared, so each of the three runs must have stopped at the folder check
    // with nothing more to say.
    EXPECT_EQ(log.str(), unsafe + unsafe + unsafe);
    // The folder becomes acceptable again, so the refusals that follow come from the arguments.
    ASSERT_EQ(::chown(settings_.resultDirectory.c_str(), 0, 0), 0);
    fs::permissions(settings_.resultDirectory, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read |
                                                   fs::perms::group_exec | fs::perms::others_exec);
    auto bad = request("orvo_9.9.9.deb", good, "9.9.9");
    bad.taskId = "0123456789ABCDEF0123456789ABCDEF";
    EXPECT_EQ(upgrade::installAsService(bad, settings_, log), 1);
    bad.taskId = kTask;
    // "-1" and " 1" would pass std::stoul, so they show that the digits are checked before the
    // conversion. The last one has 11 digits, one more than allowed.
    for (const char* uid : {"", "10x", "-1", " 1", "12345678901"}) {
        bad.uid = uid;
        EXPECT_EQ(upgrade::installAsService(bad, settings_, log), 1) << uid;
    }
    // Bad arguments are refused before the result folder is opened, so they leave no result file
    // either.
    EXPECT_TRUE(fs::is_empty(settings_.resultDirectory));
    EXPECT_EQ(dpkgCalls(), "");
    // The longest uid is taken: its task gets a result (no package source here).
    bad.uid = "4294967295";
    EXPECT_EQ(upgrade::installAsService(bad, settings_, log), 1);
    EXPECT_EQ(upgrade::readRootResult(settings_.resultDirectory / (std::string("4294967295-") + kTask)),
              "failed-prepare");
}

// A task whose result cannot be written is not installed, and leaves no
// half-written file behind.
TEST_F(ServiceInstall, ATaskWhoseResultCannotBeWrittenInstallsNothing) {
    const std::string good = *upgrade::md5OfFile(makePackage("server", "orvo", "9.9.9"));
    if (!serve()) GTEST_SKIP() << server_->error();
    // A folder stands where the result file belongs. The .pid file and the temporary file can
    // still be written, but renaming a file over a folder fails.
    fs::create_directories(settings_.resultDirectory / (std::string("1000-") + kTask));
    std::ostringstream log;
    EXPECT_EQ(upgrade::installAsService(request("orvo_9.9.9.deb", good, "9.9.9"), settings_, log), 1);
    EXPECT_NE(log.str().find("service_install result=failed reason=result_not_written\n"), std::string::npos)
        << log.str();
    // The task stops before the download, although the package and the request are both good.
    EXPECT_EQ(dpkgCalls(), "");
    // writeResult has to remove its temporary file when the rename fails.
    EXPECT_FALSE(fs::exists(settings_.resultDirectory / (std::string("1000-") + kTask + ".tmp")));
}

TEST(ResultFile, OnlyASmallRegularFileOfRootsCounts) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs files of root's and of another user";
    orvo_test::TempDir dir("orvo-result-");
    const auto root = dir.writeFile("root", "success");
    EXPECT_EQ(upgrade::readRootResult(root), "success");
    // 128 bytes is the longest result accepted. One byte more gives an empty string, not the first
    // 128 bytes.
    EXPECT_EQ(upgrade::readRootResult(dir.writeFile("full", std::string(128, 'f'))), std::string(128, 'f'));
    EXPECT_EQ(upgrade::readRootResult(dir.writeFile("long", std::string(129, 'f'))), "");
    // The target is the file accepted above, so only the link itself can be the reason for the
    // refusal.
    fs::create_symlink(root, dir / "link");
    EXPECT_EQ(upgrade::readRootResult(dir / "link"), "");
    const auto users = dir.writeFile("users", "success");
    // The text and size would be accepted; only the owner is changed.
    ASSERT_EQ(::chown(users.c_str(), 65534, 65534), 0);
    EXPECT_EQ(upgrade::readRootResult(users), "");
}

}  // namespace
