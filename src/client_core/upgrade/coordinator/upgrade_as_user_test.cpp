// The installation request as it runs on a desktop: the client as an
// ordinary user, the root service's control socket at "/run/orvo-control.sock"
// and the root-owned result files in "/run/orvo-upgrade". A private mount
// namespace gives the test its own /run. The test program plays three parts,
// chosen by its first argument:
//   (none)                          the test itself, as root: starts the
//                                   backend and the namespace;
//   --role=service UID GID DIR      in the namespace, as root: the stand-in
//                                   of the service, then the client;
//   --role=client DIR               in the namespace, as the user: the
//                                   coordinator from offer to result card.

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QWidget>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>

#include "client_core/main/client_core.h"
#include "client_core/upgrade/coordinator/coordinator_test_support.h"
#include "client_core/upgrade/model/upgrade_service_stand_in.h"
#include "shared/business/business_api/backend_settings.h"
#include "shared/business/business_api/business_api.h"
#include "tests/support/child_process.h"
#include "tests/support/mount_namespace.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_user.h"

namespace client_core::upgrade {
namespace {

namespace fs = std::filesystem;

const fs::path kResultDirectory = "/run/orvo-upgrade";

std::string selfProgram() { return fs::read_symlink("/proc/self/exe").string(); }

// Prints what failed; the role's exit code says whether anything did.
struct Checks {
    bool ok = true;
    void expect(bool condition, const std::string& what) {
        if (!condition) std::cerr << "check failed: " << what << "\n";
        ok = ok && condition;
    }
};

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// What the root side accepts: six lines from the desktop user naming a
// prepared package of that user with a well-formed digest, version and task.
std::string requestProblem(const std::string& request, uid_t caller, uid_t user) {
    if (caller != user) return "caller uid " + std::to_string(caller);
    const std::vector<std::string> lines = linesOf(request);
    if (lines.size() != 6 || request.back() != '\n') return "not six lines";
    if (lines[0] != "UPGRADE") return "first line " + lines[0];
    struct stat package {};
    if (!fs::path(lines[1]).is_absolute() || ::lstat(lines[1].c_str(), &package) != 0 || !S_ISREG(package.st_mode) ||
        package.st_uid != user) {
        return "package " + lines[1];
    }
    if (!std::regex_match(lines[2], std::regex("^[0-9a-fA-F]{32}$"))) return "md5 " + lines[2];
    if (!std::regex_match(lines[3], std::regex(R"(^\d+(\.\d+){2,3}$)"))) return "version " + lines[3];
    if (!std::regex_match(lines[4], std::regex("^[0-9a-f]{32}$"))) return "task " + lines[4];
    if (lines[5] != "0" && lines[5] != "1") return "quiet flag " + lines[5];
    return {};
}

// Root-owned, written whole.
bool writeRootFile(const fs::path& path, const std::string& content) {
    const fs::path partial = path.string() + ".partial";
    std::ofstream(partial, std::ios::binary | std::ios::trunc) << content;
    return ::chmod(partial.c_str(), 0644) == 0 && ::rename(partial.c_str(), path.c_str()) == 0;
}

int runServiceRole(uid_t user, gid_t group, const fs::path& work) {
    Checks checks;
    fs::create_directories(kResultDirectory);
    ::chmod(kResultDirectory.c_str(), 0755);
    std::string problem = "no request";
    auto service = std::make_unique<testing::ServiceStandIn>("/run/orvo-control.sock", [&](const std::string& request,
                                                                                           uid_t caller) {
        problem = requestProblem(request, caller, user);
        if (!problem.empty()) return false;
        const fs::path result = kResultDirectory / (std::to_string(user) + "-" + linesOf(request)[4]);
        return writeRootFile(result.string() + ".pid", std::to_string(::getpid())) && writeRootFile(result, "success");
    });
    orvo_test::ProcessOptions options;
    options.environment = {{"HOME", work.string()},
                           {"XDG_CONFIG_HOME", (work / "config").string()},
                           {"XDG_DATA_HOME", (work / "data").string()},
                           {"XDG_CACHE_HOME", (work / "cache").string()},
                           // The user's own, as a login gives it: else the toolkit
                           // and the instance lock fall back to folders in /tmp.
                           {"XDG_RUNTIME_DIR", (work / "runtime").string()},
                           {"ORVO_TEST_CA", (work / "cert.pem").string()}};
    options.timeout = std::chrono::seconds(60);
    const orvo_test::ProcessResult client =
        orvo_test::runProcess({"setpriv", "--reuid=" + std::to_string(user), "--regid=" + std::to_string(group),
                               "--clear-groups", selfProgram(), "--role=client", work.string()},
                              options);
    std::cerr << client.err;
    const size_t requests = service->requests().size();
    service.reset();  // its thread has ended: `problem` is settled
    checks.expect(client.exitCode == 0, "client exit " + std::to_string(client.exitCode));
    checks.expect(requests == 1, std::to_string(requests) + " requests");
    checks.expect(problem.empty(), "request: " + problem);
    return checks.ok ? 0 : 1;
}

int runClientRole(const fs::path& work) {
    Checks checks;
    testing::application();
    checks.expect(::geteuid() != 0, "runs as the user");
    checks.expect(shared::business_api::applyBackendSettingsFile(work / "backend.ini"), "backend settings");
    shared::business_api::init(false, "system-id", 0, "2.0.0", "", work / "cache");
    int exitCode = 1;
    {
        testing::QtUiDelegate ui;
        ClientCore core(&ui);
        std::vector<std::string> dialogs;
        std::vector<std::string> ready;
        // The installation goes to the real service paths.
        UpgradeCoordinator coordinator(testing::standInOptions(work / "setup", &dialogs));
        QObject::connect(&coordinator, &UpgradeCoordinator::upgradeReady,
                         [&](const QString& version) { ready.push_back(version.toStdString()); });
        coordinator.startStartupFlow(true);
        checks.expect(testing::pumpUntil([&] { return !ready.empty(); }), "2.1.0 prepared");
        coordinator.installReadyVersion("2.1.0", false);
        checks.expect(coordinator.taskResultPath().parent_path() == kResultDirectory, "result in /run/orvo-upgrade");
        checks.expect(testing::pumpUntil([&] { return coordinator.presenter().phase() == UpgradePhase::Idle; }),
                      "installation finished");
        QWidget window;
        coordinator.setMainWindow(&window);
        checks.expect(testing::pumpUntil([&] { return !dialogs.empty(); }), "a result card");
        checks.expect(dialogs == std::vector<std::string>{"card success |2.1.0"},
                      "success card, got " + (dialogs.empty() ? std::string() : dialogs.front()));
        exitCode = checks.ok ? 0 : 1;
    }
    shared::business_api::stop();
    return exitCode;
}

TEST(UpgradeAsDesktopUserTest, RootServiceGetsTheRequestAndItsResultFileIsTrusted) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for the mount namespace and the test user";
    const std::optional<uid_t> user = orvo_test::ensureTestUser();
    ASSERT_TRUE(user) << "no test user";
    const passwd* entry = ::getpwuid(*user);
    ASSERT_NE(entry, nullptr);
    const gid_t group = entry->pw_gid;

    orvo_test::BusinessBackend backend;
    if (!backend.ok()) GTEST_SKIP() << backend.error();
    testing::offerUpdate(backend);
    orvo_test::TempDir dir;
    const fs::path work = dir / "work";
    fs::create_directories(work / "setup");
    fs::create_directory(work / "runtime");
    fs::permissions(work / "runtime", fs::perms::owner_all);
    ASSERT_TRUE(backend.writeClientSettings(work / "backend.ini"));
    // The backend's own folder is root's: the user trusts a copy.
    fs::copy_file(backend.certificate(), work / "cert.pem");
    const std::string settings = orvo_test::readFile(work / "backend.ini");
    std::ofstream(work / "backend.ini", std::ios::trunc)
        << std::regex_replace(settings, std::regex("ca_bundle=[^\n]*"), "ca_bundle=" + (work / "cert.pem").string());
    for (const auto& item : fs::recursive_directory_iterator(work)) {
        ASSERT_EQ(::chown(item.path().c_str(), *user, group), 0) << item.path();
    }
    ASSERT_EQ(::chown(work.c_str(), *user, group), 0);
    ::chmod(dir.path().c_str(), 0755);

    orvo_test::MountNamespaceOptions space;
    space.tmpfsFolders = {"/run"};
    orvo_test::ProcessOptions options;
    options.timeout = std::chrono::seconds(90);
    const orvo_test::ProcessResult result = orvo_test::runProcess(
        orvo_test::inMountNamespace(
            space, {selfProgram(), "--role=service", std::to_string(*user), std::to_string(group), work.string()}),
        options);
    EXPECT_EQ(result.exitCode, 0) << result.err;
}

}  // namespace
}  // namespace client_core::upgrade

int main(int argc, char** argv) {
    namespace upgrade = client_core::upgrade;
    const std::string role = argc > 1 ? argv[1] : "";
    if (role == "--role=service" && argc == 5) {
        return upgrade::runServiceRole(static_cast<uid_t>(std::stoul(argv[2])), static_cast<gid_t>(std::stoul(argv[3])),
                                       argv[4]);
    }
    if (role == "--role=client" && argc == 3) return upgrade::runClientRole(argv[2]);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
