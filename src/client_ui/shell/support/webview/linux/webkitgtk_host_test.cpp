// Runs the real orvo_webview_host program through its start-up refusals.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/mount_namespace.h"
#include "tests/support/test_user.h"

namespace {

namespace fs = std::filesystem;
using orvo_test::ProcessOptions;
using orvo_test::ProcessResult;

constexpr int kRefused = 2;
constexpr int kDependencyUnavailable = 3;
constexpr int kSandboxDisabled = 7;
constexpr const char* kInstalledLibrary = "/usr/lib/x86_64-linux-gnu/libwebkit2gtk-4.1.so.0";

std::string hostProgram() { return (fs::path(ORVO_BINARY_DIR) / "bin" / "orvo_webview_host").string(); }

std::vector<std::string> asUser(uid_t uid, std::vector<std::string> argv) {
    const passwd* entry = ::getpwuid(uid);
    const gid_t gid = entry != nullptr ? entry->pw_gid : uid;
    std::vector<std::string> wrapped = {"setpriv", "--reuid=" + std::to_string(uid), "--regid=" + std::to_string(gid),
                                        "--clear-groups", "--"};
    wrapped.insert(wrapped.end(), argv.begin(), argv.end());
    return wrapped;
}

// The host as a plain desktop user; the sandbox guard's variables are
// cleared unless the case sets them.
class WebViewHostStartTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            user_ = ::geteuid();
            return;
        }
        const auto user = orvo_test::ensureTestUser();
        if (!user) GTEST_SKIP() << "no test user";
        if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "setpriv is missing";
        user_ = *user;
    }

    std::vector<std::string> host(std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), hostProgram());
        return user_ == 0 ? arguments : asUser(user_, arguments);
    }

    static ProcessOptions options(std::map<std::string, std::optional<std::string>> environment = {}) {
        ProcessOptions result;
        result.environment = {{"WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", std::nullopt},
                              {"WEBKIT_FORCE_SANDBOX", std::nullopt}};
        for (auto& [name, value] : environment) result.environment[name] = value;
        return result;
    }

    uid_t user_ = 0;
};

TEST_F(WebViewHostStartTest, CommandLineOtherThanOneModeExitsTwoWithItsUsageLine) {
    const std::vector<std::vector<std::string>> refused = {
        {}, {"--embedded", "--standalone"}, {"--embedded", "--embedded"}, {"--embed"}, {"embedded"}, {"--help"}, {""},
    };
    // With the sandbox forced off an accepted mode line ends with 7, so a
    // 2 below can only come from the command-line check.
    const auto environment = options({{"WEBKIT_FORCE_SANDBOX", "0"}});
    for (const auto& arguments : refused) {
        const ProcessResult result = orvo_test::runProcess(host(arguments), environment);
        EXPECT_EQ(result.exitCode, kRefused) << arguments.size();
        EXPECT_TRUE(result.out.empty());
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_NE(result.err.find("usage: orvo_webview_host --embedded | --standalone"), std::string::npos);
    }
    for (const char* mode : {"--embedded", "--standalone"}) {
        const ProcessResult result = orvo_test::runProcess(host({mode}), environment);
        EXPECT_EQ(result.exitCode, kSandboxDisabled) << mode;
        EXPECT_TRUE(result.out.empty());
    }
}

TEST_F(WebViewHostStartTest, EnvironmentThatDisablesTheSandboxExitsSeven) {
    const struct {
        const char* name;
        const char* value;
        bool refused;
    } cases[] = {
        {"WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "", true},
        {"WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "0", true},
        {"WEBKIT_FORCE_SANDBOX", "0", true},
        {"WEBKIT_FORCE_SANDBOX", "1", false},
        {"WEBKIT_FORCE_SANDBOX", "00", false},
        {"WEBKIT_FORCE_SANDBOX", "", false},
    };
    for (const auto& c : cases) {
        const ProcessResult result = orvo_test::runProcess(host({"--embedded"}), options({{c.name, c.value}}));
        if (c.refused) {
            EXPECT_EQ(result.exitCode, kSandboxDisabled) << c.name << "=" << c.value;
        } else {
            EXPECT_NE(result.exitCode, kSandboxDisabled) << c.name << "=" << c.value;
            EXPECT_NE(result.exitCode, kRefused) << c.name << "=" << c.value;
        }
    }
}

TEST_F(WebViewHostStartTest, RootIsRefusedBeforeAnythingElse) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    // Even with the sandbox forced off, root ends with 2, not 7.
    const ProcessResult result =
        orvo_test::runProcess({hostProgram(), "--embedded"}, options({{"WEBKIT_FORCE_SANDBOX", "0"}}));
    EXPECT_EQ(result.exitCode, kRefused);
    EXPECT_TRUE(result.out.empty());
}

TEST_F(WebViewHostStartTest, UnloadableWebKitGtkExitsThree) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for a private mount namespace";
    if (!fs::exists(kInstalledLibrary)) GTEST_SKIP() << "WebKitGTK 4.1 is not installed";
    // The library is present but is an empty file: no fallback to 4.0.
    orvo_test::MountNamespaceOptions mounts;
    mounts.setup = "mount --bind /dev/null '" + fs::canonical(kInstalledLibrary).string() + "' || exit 99";
    const ProcessResult result =
        orvo_test::runProcess(orvo_test::inMountNamespace(mounts, host({"--embedded"})), options());
    EXPECT_EQ(result.exitCode, kDependencyUnavailable) << result.err;
    EXPECT_TRUE(result.out.empty());

    // Loadable again outside the namespace: the host gets past the binding.
    const ProcessResult bound = orvo_test::runProcess(host({"--embedded"}), options());
    EXPECT_NE(bound.exitCode, kDependencyUnavailable) << bound.err;
}

}  // namespace
