/*
 * Runs the current gtest case a second time, as an ordinary user in a mount namespace where the
 * test host names lead to a local pages server, and brings back its exit code and output. The
 * outer run, as root, prepares a folder, writes a hosts file and builds one shell script that
 * starts the server, mounts, drops privileges and calls this same binary. An environment variable
 * set by that script tells the inner run where it is and ends the recursion. The numbered run
 * folder is what the two runs and the server share.
 */
#include "client_ui/shell/support/webview/linux/testing/page_namespace.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/support/child_process.h"
#include "tests/support/shell_quote.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_user.h"

namespace webview_test {
namespace fs = std::filesystem;
namespace {

constexpr const char* kInsideVariable = "ORVO_WEBVIEW_PAGE_NAMESPACE";
constexpr const char* kShotVariable = "ORVO_WEBVIEW_PAGE_SHOTS";

std::string selfPath() { return fs::read_symlink("/proc/self/exe").string(); }

// The build-time folder is climbed by two levels, so /r/tests/support gives /r/src/client_ui/...
// once the dots are folded.
std::string serverScript() {
    return (fs::path(ORVO_TEST_SUPPORT_DIR) / ".." / ".." /
            "src/client_ui/shell/support/webview/linux/testing/pages_server.py")
        .lexically_normal()
        .string();
}

}  // namespace

// Presence alone counts; an empty value would also mean inside.
bool insidePageNamespace() { return std::getenv(kInsideVariable) != nullptr; }

std::string shotDirectory() {
    const char* dir = std::getenv(kShotVariable);
    return dir != nullptr ? dir : "";
}

// The exit status of import is dropped, so a failed capture does not fail the test.
void takeScreenshot(const std::string& name) {
    const std::string dir = shotDirectory();
    if (dir.empty()) return;
    orvo_test::runProcess({"import", "-window", "root", (fs::path(dir) / (name + ".png")).string()});
}

InnerRun runCurrentTestInPageNamespace() {
    InnerRun run;
    if (::geteuid() != 0) {
        run.skipReason = "the page namespace needs root (the test then runs as the test user)";
        return run;
    }
    for (const char* tool : {"/usr/bin/unshare", "/usr/bin/setpriv", "/usr/bin/openssl"})
        if (!fs::exists(tool)) {
            run.skipReason = std::string(tool) + " is missing";
            return run;
        }
    const auto uid = orvo_test::ensureTestUser();
    if (!uid) {
        run.skipReason = "no test user";
        return run;
    }
    const passwd* entry = ::getpwuid(*uid);
    const gid_t gid = entry != nullptr ? entry->pw_gid : *uid;

    static orvo_test::TempDir work("orvo-webview-pages-");
    // Short: the web engine makes sockets below these folders.
    static int runs = 0;
    // A new number for each call keeps a port file from an earlier run from ending the wait below
    // too soon.
    const fs::path dir = work.path() / std::to_string(++runs);
    fs::create_directories(dir / "home");
    fs::create_directories(dir / "shots");
    for (const fs::path& path : {work.path(), dir, dir / "home", dir / "shots"}) {
        ::chown(path.c_str(), *uid, gid);
        ::chmod(path.c_str(), 0755);
    }
    // A loopback address of this run's own, so parallel runs and other
    // servers on 127.0.0.1 never meet on port 443. (No private network
    // namespace: the web engine's sandbox reaches the X server only
    // through the network namespace it was started in.)
    const std::string address =
        "127.51." + std::to_string((::getpid() >> 8) % 250 + 1) + "." + std::to_string(::getpid() % 250 + 1);
    // Both varying octets stay within 1 to 250: pid 70000 gives 273 % 250 + 1 = 24 and 0 + 1 = 1,
    // so 127.51.24.1.
    std::ofstream(dir / "hosts")
        << "127.0.0.1 localhost\n"
        << address << " pages.orvo.test msg.orvo.app feedback.orvo.app api.orvo.test api.orvo-remote.com\n";
    const std::string runtime = orvo_test::ensureUserRuntimeDirectory(*uid).string();
    const auto* unit = ::testing::UnitTest::GetInstance();
    const std::string test = std::string(unit->current_test_suite()->name()) + "." + unit->current_test_info()->name();
    const std::string d = orvo_test::shellQuoted(dir.string());
    const std::string home = orvo_test::shellQuoted((dir / "home").string());
    // Until set +e below, a failed step ends the script, so the test does not start with the
    // machine's own hosts file or CA bundle.
    std::string script = "set -e\n";
    script += "/usr/bin/python3 " + orvo_test::shellQuoted(serverScript()) + " --workdir " + d + " --address " + address + " >" + d +
              "/server.log 2>&1 &\n";
    script += "server=$!\n";
    // Waits at most about 20 seconds (400 times 0.05); kill -0 only probes, and fails once the
    // server is gone.
    script += "for i in $(seq 1 400); do [ -f " + d + "/port ] && break; kill -0 $server; sleep 0.05; done\n";
    script += "[ -f " + d + "/port ]\n";
    script += "mount --bind " + d + "/hosts /etc/hosts\n";
    script += "mount --bind " + d + "/ca.pem /etc/ssl/certs/ca-certificates.crt\n";
    // A failing test must still reach the lines that save its status and stop the server.
    script += "set +e\n";
    script += "setpriv --reuid=" + std::to_string(*uid) + " --regid=" + std::to_string(gid) + " --clear-groups -- ";
    // The outer display and any switch that turns the engine's sandbox off must not leak into the
    // inner run.
    script += "env -u DISPLAY -u WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS " + std::string(kInsideVariable) + "=1 ";
    script += std::string(kShotVariable) + "=" + orvo_test::shellQuoted((dir / "shots").string());
    script += " HOME=" + home + " XDG_DATA_HOME=" + home + "/data XDG_CACHE_HOME=" + home +
              "/cache XDG_CONFIG_HOME=" + home + "/config XDG_RUNTIME_DIR=" + orvo_test::shellQuoted(runtime);
    script += " DBUS_SESSION_BUS_ADDRESS=disabled: NO_AT_BRIDGE=1 " + orvo_test::shellQuoted(selfPath()) +
              " --gtest_filter=" + orvo_test::shellQuoted(test) + " --gtest_color=no\n";
    // The status is saved first because kill would overwrite $?.
    script += "rc=$?\nkill $server\nexit $rc\n";
    orvo_test::ProcessOptions options;
    options.timeout = std::chrono::milliseconds(150000);
    const orvo_test::ProcessResult result = orvo_test::runProcess({"unshare", "-m", "sh", "-c", script}, options);
    // Set even when the script failed before the test began, so that a broken setup is reported as
    // a failure and not as a skip.
    run.ran = true;
    run.exitCode = result.exitCode;
    run.output = result.out + result.err;
    for (const char* log : {"server.log", "requests.log", "errors.log"}) {
        std::ifstream file(dir / log);
        if (file)
            run.output += std::string("\n--- ") + log + "\n" + std::string(std::istreambuf_iterator<char>(file), {});
    }
    if (const char* shots = std::getenv("ORVO_SHOT_DIR")) {
        std::error_code ignored;
        fs::create_directories(shots, ignored);
        for (const auto& shot : fs::directory_iterator(dir / "shots", ignored))
            fs::copy_file(shot.path(), fs::path(shots) / shot.path().filename(), fs::copy_options::overwrite_existing,
                          ignored);
    }
    return run;
}

}  // namespace webview_test
