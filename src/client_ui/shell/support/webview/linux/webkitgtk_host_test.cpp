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
#include "tests/support/shell_quote.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_user.h"

namespace {

namespace fs = std::filesystem;
using orvo_test::ProcessOptions;
using orvo_test::ProcessResult;
using orvo_test::shellQuoted;

constexpr int kRefused = 2;
constexpr int kDependencyUnavailable = 3;
constexpr int kNoX11 = 5;
constexpr int kSandboxDisabled = 7;
constexpr const char* kInstalledLibrary = "/usr/lib/x86_64-linux-gnu/libwebkit2gtk-4.1.so.0";
constexpr const char* kLibrary40 = "libwebkit2gtk-4.0.so.37";

std::string hostProgram() { return (fs::path(ORVO_BINARY_DIR) / "bin" / "orvo_webview_host").string(); }

std::vector<std::string> asUser(uid_t uid, std::vector<std::string> argv) {
    const passwd* entry = ::getpwuid(uid);
    const gid_t gid = entry != nullptr ? entry->pw_gid : uid;
    std::vector<std::string> wrapped = {"setpriv", "--reuid=" + std::to_string(uid), "--regid=" + std::to_string(gid),
                                        "--clear-groups", "--"};
    wrapped.insert(wrapped.end(), argv.begin(), argv.end());
    return wrapped;
}

// Shell commands that mount an overlay on `folder` whose upper layer, below
// `layers` (a tmpfs), is built by `fill`; a whiteout there hides a file.
std::string overlaySetup(const fs::path& folder, const fs::path& layers, const std::string& fill) {
    const std::string upper = (layers / "upper").string();
    const std::string work = (layers / "work").string();
    const std::string layout = "lowerdir=" + folder.string() + ",upperdir=" + upper + ",workdir=" + work;
    return "mkdir " + shellQuoted(upper) + " " + shellQuoted(work) + " && cd " + shellQuoted(upper) + " && " + fill +
           " && cd / && mount -t overlay overlay -o " + shellQuoted(layout) + " " + shellQuoted(folder.string()) +
           " || exit 99";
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

// What the system library folder holds in place of the 4.1 library, in a
// private mount namespace. An older 4.0 library stands beside it (the
// installed 4.1 file under the 4.0 name), so a fallback would load and the
// host would go on to need an X display.
TEST_F(WebViewHostStartTest, WebKitGtk40IsTriedOnlyWhen41IsNotInstalled) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for a private mount namespace";
    if (!fs::exists(kInstalledLibrary)) GTEST_SKIP() << "WebKitGTK 4.1 is not installed";
    const fs::path folder = fs::path(kInstalledLibrary).parent_path();
    const std::string installedFile = fs::canonical(kInstalledLibrary).filename().string();
    const struct {
        const char* name;
        const char* replaceWith;  // shell command run in the overlay's upper folder
        int exitCode;
    } cases[] = {
        {"not installed", "mknod libwebkit2gtk-4.1.so.0 c 0 0", kNoX11},
        {"empty file", ": > libwebkit2gtk-4.1.so.0", kDependencyUnavailable},
        {"dangling link", "ln -s libwebkit2gtk-4.1.so.0.0.0 libwebkit2gtk-4.1.so.0", kDependencyUnavailable},
    };
    for (const auto& c : cases) {
        orvo_test::TempDir work;
        orvo_test::MountNamespaceOptions mounts;
        mounts.tmpfsFolders = {(work / "layers").string()};
        mounts.setup =
            overlaySetup(folder, work / "layers",
                         std::string(c.replaceWith) + " && ln -s " + shellQuoted(installedFile) + " " + kLibrary40);
        const ProcessResult result = orvo_test::runProcess(orvo_test::inMountNamespace(mounts, host({"--embedded"})),
                                                           options({{"DISPLAY", std::nullopt}}));
        EXPECT_EQ(result.exitCode, c.exitCode) << c.name << ": " << result.err;
        EXPECT_TRUE(result.out.empty()) << c.name;
    }

    // Loadable again outside the namespace: the host gets past the binding.
    const ProcessResult bound = orvo_test::runProcess(host({"--embedded"}), options({{"DISPLAY", std::nullopt}}));
    EXPECT_EQ(bound.exitCode, kNoX11) << bound.err;
}

}  // namespace
