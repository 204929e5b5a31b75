// The clipboard between two processes on two X displays, joined by the
// engine stand-in and its relay: this process is the controller (a client
// core whose connection's clipboard helper runs the controller-role
// clipboard), orvo_clipboard_test_peer the controlled machine. xclip owns
// and reads the selections; copied files are read from the other side's
// FUSE mount with cp and dd.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <random>

#include <gtest/gtest.h>

#include "client_core/clipboard/model/connection_clipboard_binding.h"
#include "client_core/clipboard/model/file_uri_list.h"
#include "client_core/connection/control_connection_model.h"
#include "client_core/main/client_core.h"
#include "client_core/main/test_gui_thread.h"
#include "client_core/model/model_context.h"
#include "peer_process.h"
#include "shared/business/business_api/backend_settings.h"
#include "shared/business/business_api/business_api.h"
#include "tests/support/business_backend.h"
#include "tests/support/child_process.h"
#include "tests/support/private_home.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"
#include "tests/support/xvfb_display.h"

namespace client_core::clipboard {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Resolved from the running executable, so the peer program is found whatever the working
// directory is.
std::string besideMe(const char* name) { return (fs::read_symlink("/proc/self/exe").parent_path() / name).string(); }

// The same seed gives the same bytes on each run. Random content makes a lost, repeated or
// misplaced block change the digest, which a constant fill could hide.
std::string randomBytes(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string data(size, '\0');
    for (char& c : data) c = char(random());
    return data;
}

// The digest is the first 64 characters that sha256sum prints. A failure returns its error text
// instead, so a comparison with a real digest fails and shows the cause.
std::string sha256Of(const fs::path& path) {
    const auto result = orvo_test::runProcess({"sha256sum", path.string()});
    return result.exitCode == 0 ? result.out.substr(0, 64) : "failed: " + result.err;
}

// Each test gets a fresh pair of displays, a relay, a peer process and a connected session. SetUp
// returns only once the peer has started its clipboard; the helpers below then poll, because a
// copy reaches the other display some time after it is made.
class ClipboardEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0 || ::access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "needs root and /dev/fuse";
        if (!controllerDisplay_.ok() || !controlledDisplay_.ok()) GTEST_SKIP() << controllerDisplay_.error();
        if (!backend_.ok()) GTEST_SKIP() << backend_.error();
        // A runtime directory under XDG_RUNTIME_DIR is meant to be accessible to its owner alone.
        for (const auto* dir : {&controllerRuntime_, &controlledRuntime_}) ::chmod(dir->path().c_str(), 0700);
        // This process runs the controller's clipboard, so its own environment has to name the
        // controller's directory and display before the core is created. The peer gets the other
        // pair through its environment below.
        runtimeEnv_.emplace("XDG_RUNTIME_DIR", controllerRuntime_.path().string());
        controllerDisplay_.exportDisplay();

        ASSERT_TRUE(backend_.writeClientSettings(work_ / "backend.ini"));
        const std::string data = "{\"token\":\"clip-room\",\"signaling_list\":[\"" + relay_.address() +
                                 "\"],\"ws_connect_timeout_ms\":3000,\"streamer_retry_delta_ms\":100}";
        // The backend answers the join request for clip-dev with the token and relay address that
        // the peer is given on its command line, so both sides meet in one room.
        backend_.setRoutes("{\"/api/v1/room/join/by_device/clip-dev\":{\"status\":200,\"code\":0,\"msg\":\"m\",\"data\":" +
                           data + "}}");
        peer_ = std::make_unique<zodizazuvov::testing::ChildLines>(
            std::vector<std::string>{besideMe("orvo_clipboard_test_peer"), "clip-room", relay_.address()},
            std::map<std::string, std::string>{{"DISPLAY", controlledDisplay_.name()},
                                               {"XDG_RUNTIME_DIR", controlledRuntime_.path().string()}});
        // The room has to exist on the relay before the controller tries to join it.
        ASSERT_TRUE(peer_->expect("room ", 10s).has_value());

        ASSERT_TRUE(shared::business_api::applyBackendSettingsFile(work_ / "backend.ini"));
        shared::business_api::init(false, "clip-system", 0, "4.50.0.0", "", work_ / "cache");
        installConnectionClipboard();
        core_ = gui_.run([&] { return std::make_unique<ClientCore>(&gui_); });
        ASSERT_EQ(core_->streamerController()->init(L"", L"test"), 0);
        // The model is created and its session started on the GUI thread, as they are stopped and
        // released there in TearDown.
        gui_.run([&] {
            model_ = core_->modelContext()->ensureControlConnectionModel("clip-dev", 8, "device").lock();
            ControlConnectionStartRequest request;
            request.source = "test";
            request.source_id = "clip-1";
            model_->startControlSession(request);
            return 0;
        });
        // The peer prints this once the connection is up and its clipboard's start() has returned
        // true; a failed start prints 0 instead.
        ASSERT_TRUE(peer_->expect("clipboard_started 1", 30s).has_value());
    }

    // GoogleTest calls this even when SetUp skipped or failed, so the core and the model may be
    // null here.
    void TearDown() override {
        peer_.reset();
        if (core_) {
            // The session is stopped and the model released before the core that supplied it, all
            // on the GUI thread. The business API is stopped only after that.
            gui_.run([&] {
                if (model_) model_->stopControlSession();
                model_.reset();
                core_.reset();
                return 0;
            });
            shared::business_api::stop();
        }
    }

    // An xclip owner of the selection. The other side's clipboard may take
    // the selection over once at start (offering the peer's first, empty
    // list); xclip then exits and keep() copies again.
    struct Copy {
        std::vector<std::string> argv;
        orvo_test::ProcessOptions options;
        std::unique_ptr<orvo_test::BackgroundProcess> process;
        void keep() {
            // A running owner is left alone: starting xclip again would count as a new copy on
            // each poll.
            if (!process || !process->running()) process = std::make_unique<orvo_test::BackgroundProcess>(argv, options);
        }
    };
    std::unique_ptr<Copy> copyOn(const orvo_test::XvfbDisplay& display, const std::string& target,
                                 const std::string& data) {
        // The number gives each copy its own file, so a later copy can't change the data that
        // keep() reads again for an earlier one.
        const auto file = work_.writeFile("copy-" + std::to_string(++copies_), data);
        auto copy = std::make_unique<Copy>();
        // With -quiet xclip stays in the foreground instead of forking away, so running() reflects
        // whether it still owns the selection.
        copy->argv = {"xclip", "-selection", "clipboard", "-t", target, "-quiet", "-i", file.string()};
        copy->options.environment["DISPLAY"] = display.name();
        copy->keep();
        return copy;
    }

    // Pastes `target` once the other side offers it.
    std::string pasteWhenOffered(Copy& copy, const orvo_test::XvfbDisplay& display, const std::string& target,
                                 const std::string& expected = {}) {
        // Returns the last paste even when the wait runs out, or an empty string if the target was
        // never offered, so the caller has to check the result. With `expected` given, older
        // content still on the display is read and passed over until the new content arrives.
        orvo_test::ProcessOptions options;
        options.environment["DISPLAY"] = display.name();
        options.timeout = 60s;
        std::string pasted;
        orvo_test::waitFor([&] {
            copy.keep();
            const auto targets = orvo_test::runProcess({"xclip", "-selection", "clipboard", "-o", "-t", "TARGETS"}, options);
            // The newline keeps a longer target name that merely starts with `target` from
            // matching.
            if (targets.out.find(target + "\n") == std::string::npos) return false;
            const auto result = orvo_test::runProcess({"xclip", "-selection", "clipboard", "-o", "-t", target}, options);
            pasted = result.out;
            return result.exitCode == 0 && (expected.empty() || pasted == expected);
        }, 30s, 100ms);
        return pasted;
    }

    // `mark` tells the new file list from an earlier one still on offer; only the first path is
    // checked for it. If the wait runs out, the paths of the last attempt are returned, matching
    // or not.
    std::vector<std::string> pastedPaths(Copy& copy, const orvo_test::XvfbDisplay& display, const std::string& mark) {
        std::vector<std::string> paths;
        orvo_test::waitFor([&] {
            paths.clear();
            const std::string text = pasteWhenOffered(copy, display, "text/uri-list");
            size_t start = 0;
            while (start < text.size()) {
                size_t end = std::min(text.find('\n', start), text.size());
                std::string line = text.substr(start, end - start);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                std::string path;
                if (parseLocalFileUri(line, path)) paths.push_back(path);
                start = end + 1;
            }
            return !paths.empty() && paths[0].find(mark) != std::string::npos;
        }, 30s, 200ms);
        return paths;
    }

    // The session notes the downloads folder of HOME.
    orvo_test::PrivateHome home_;
    orvo_test::XvfbDisplay controllerDisplay_;
    orvo_test::XvfbDisplay controlledDisplay_;
    orvo_test::TempDir work_{"orvo-clip-e2e-"};
    orvo_test::TempDir controllerRuntime_{"orvo-clip-e2e-runtime-"};
    orvo_test::TempDir controlledRuntime_{"orvo-clip-e2e-runtime-"};
    orvo_test::BusinessBackend backend_;
    zodizazuvov::testing::RelayChild relay_;
    std::unique_ptr<zodizazuvov::testing::ChildLines> peer_;
    std::optional<orvo_test::ScopedEnvironment> runtimeEnv_;
    // The core keeps a pointer to this thread, so the thread is declared first and destroyed after
    // it.
    testing::TestGuiThread gui_;
    std::unique_ptr<ClientCore> core_;
    std::shared_ptr<ControlConnectionModel> model_;
    int copies_ = 0;
};

TEST_F(ClipboardEndToEnd, TextAndFoldersCrossBothWays) {
    {
        // The euro sign takes three bytes in UTF-8, so a conversion to a single-byte charset on
        // the way would show.
        auto copied = copyOn(controllerDisplay_, "UTF8_STRING", "controller text \xE2\x82\xAC");
        EXPECT_EQ(pasteWhenOffered(*copied, controlledDisplay_, "UTF8_STRING", "controller text \xE2\x82\xAC"),
                  "controller text \xE2\x82\xAC");
    }
    {
        auto copied = copyOn(controlledDisplay_, "UTF8_STRING", "controlled text");
        EXPECT_EQ(pasteWhenOffered(*copied, controllerDisplay_, "UTF8_STRING", "controlled text"), "controlled text");
    }
    // A folder in the file manager's format, read from the controlled side's mount.
    const fs::path folder = work_ / "folder";
    fs::create_directories(folder / "inner");
    // The 11 extra bytes leave a short block at the end: dd reads five full blocks of 1 MiB and
    // then 11 bytes. The temporary stream closes at the end of the statement, so the file is
    // complete before it is copied.
    std::ofstream(folder / "big.bin", std::ios::binary) << randomBytes(5 * 1024 * 1024 + 11, 7);
    std::ofstream(folder / "inner/note.txt") << "note\n";
    // This format starts with a line naming the action, followed by the URIs. The other side is
    // asked for text/uri-list, so the list has to be offered there in a different format.
    auto files = copyOn(controllerDisplay_, "x-special/gnome-copied-files", "copy\nfile://" + folder.string());
    const auto controlledPaths = pastedPaths(*files, controlledDisplay_, "/folder");
    ASSERT_EQ(controlledPaths.size(), 1u);
    // Both sides share one file system here, so the source path would be readable too and give
    // equal digests. The prefix proves that the path lies under the peer's runtime directory.
    EXPECT_EQ(controlledPaths[0].rfind(controlledRuntime_.path().string(), 0), 0u) << controlledPaths[0];
    const fs::path out = work_ / "out";
    fs::create_directories(out);
    const auto cp = orvo_test::runProcess({"cp", "-r", controlledPaths[0], out.string()});
    ASSERT_EQ(cp.exitCode, 0) << cp.err;
    EXPECT_EQ(sha256Of(out / "folder/big.bin"), sha256Of(folder / "big.bin"));
    EXPECT_EQ(sha256Of(out / "folder/inner/note.txt"), sha256Of(folder / "inner/note.txt"));
    // Reads the file through the mount a second time, now in requests of 1 MiB.
    const auto dd = orvo_test::runProcess(
        {"dd", "if=" + controlledPaths[0] + "/big.bin", "of=" + (out / "dd.bin").string(), "bs=1M"});
    ASSERT_EQ(dd.exitCode, 0) << dd.err;
    EXPECT_EQ(sha256Of(out / "dd.bin"), sha256Of(folder / "big.bin"));

    // And a file copied on the controlled machine, read from the controller's mount.
    std::ofstream(work_ / "back.bin", std::ios::binary) << randomBytes(700 * 1024, 8);
    // This direction starts from a plain URI list with a CRLF line end, without the action line
    // used above.
    auto back = copyOn(controlledDisplay_, "text/uri-list", "file://" + (work_ / "back.bin").string() + "\r\n");
    const auto controllerPaths = pastedPaths(*back, controllerDisplay_, "/back.bin");
    ASSERT_EQ(controllerPaths.size(), 1u);
    EXPECT_EQ(controllerPaths[0].rfind(controllerRuntime_.path().string(), 0), 0u) << controllerPaths[0];
    // The digest is computed straight from the mount, with no copy in between.
    EXPECT_EQ(sha256Of(controllerPaths[0]), sha256Of(work_ / "back.bin"));
}

}  // namespace
}  // namespace client_core::clipboard
