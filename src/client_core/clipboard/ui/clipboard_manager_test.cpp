/*
 * Runs a real ClientCore and ClipboardManager against a virtual X display, with a dedicated thread
 * playing the GUI thread. Tests emit the proxy's signals through gui.run(), as the server link
 * would, and watch the effects on the clipboard, the recording policy and the log. Start, stop and
 * file blocking can be checked as soon as gui.run() returns, because the manager waits for them;
 * queued work and text changes have to be polled. Both tests are skipped when no display can be
 * started.
 */
#include "client_core/clipboard/ui/clipboard_manager.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <regex>

#include "client_core/main/client_core.h"
#include "client_core/main/ipc_svr_proxy.h"
#include "client_core/main/test_gui_thread.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"
#include "tests/support/xvfb_display.h"
#include "utils/log/log.h"
#include "utils/log/log_test_util.h"
#include "utils/string/encoding.h"

namespace client_ui::clipboard {
namespace {

using namespace std::chrono_literals;

// What the policy saw, kept outside it because the manager owns and destroys the policy. The mutex
// covers the GUI thread's writes while the test thread polls.
struct PolicyLog {
    std::mutex mutex;
    std::vector<std::string> texts;
    bool blockFiles = false;
    int fileQueries = 0;
    bool destroyed = false;
};

// Holds a plain pointer to the log, so the log must outlive the manager; the destructor's mark
// shows that the manager released its policy.
class RecordingPolicy : public IClipboardPolicy {
public:
    explicit RecordingPolicy(PolicyLog* log) : log_(log) {}
    ~RecordingPolicy() override { log_->destroyed = true; }
    void onClipboardTextChanged(std::string text) override {
        std::lock_guard lock(log_->mutex);
        log_->texts.push_back(std::move(text));
    }
    bool isFileTransferBlocked() override {
        std::lock_guard lock(log_->mutex);
        ++log_->fileQueries;
        return log_->blockFiles;
    }

private:
    PolicyLog* log_;
};

struct DropWatcher {
    // Atomic because the count rises on the control thread while the test thread polls it.
    std::atomic<int> drops{0};
    void onDrop(client_core::clipboard::Clipboard::DragDropCompleteInfo&) { ++drops; }
};

// A serialised request in Base64, the form in which the relayed data is handed to the manager. It
// announces one completed auto-save, which a served request turns into one dragDropCompleted
// signal.
std::string autoSaveEnvelope() {
    qz_pb::Message message;
    message.mutable_rpc_request()->mutable_request_header()->set_request_id(4);
    message.mutable_rpc_request()->mutable_clip_request()->mutable_auto_save_complete()->set_total_count(1);
    return utils::string::base64Encode(message.SerializeAsString(), false);
}

// The thread column of every log line that holds `marker`.
std::vector<std::string> threadsLogging(const std::vector<std::string>& lines, const std::string& marker) {
    // Matches a bracketed time, a one-letter level and a hexadecimal thread id. The captured group
    // keeps padding spaces, so it equals only a column formatted to the same width. Lines without
    // this prefix are skipped, and the log's order is kept.
    static const std::regex prefix(R"(^\[[0-9:.]+ \w ([ 0-9a-f]+)\] )");
    std::vector<std::string> threads;
    for (const std::string& line : lines) {
        std::smatch match;
        if (line.find(marker) != std::string::npos && std::regex_search(line, match, prefix)) {
            threads.push_back(match[1].str());
        }
    }
    return threads;
}

// Names the calling thread, so it has to be called on the thread that is to be identified.
std::string currentThreadColumn() { return utils::formatThreadIdHex(static_cast<uint64_t>(::syscall(SYS_gettid))); }

TEST(ClipboardManagerTest, FollowsTheServerAndFeedsThePolicy) {
    orvo_test::XvfbDisplay display;
    if (!display.ok()) GTEST_SKIP() << display.error();
    display.exportDisplay();
    client_core::testing::TestGuiThread gui;
    auto core = gui.run([&] { return std::make_unique<client_core::ClientCore>(&gui); });
    IpcSvrProxy* proxy = core->ipcSvrProxy();
    PolicyLog log;
    ClipboardManager* manager =
        gui.run([&] { return new ClipboardManager(std::make_unique<RecordingPolicy>(&log), nullptr); });
    // This share outlives the manager, which lets the test look at the clipboard's state after the
    // destructor.
    auto clipboard = gui.run([&] { return manager->clipboard(); });
    ASSERT_TRUE(clipboard);
    EXPECT_TRUE(clipboard->running()) << "started at construction";
    DropWatcher watcher;
    clipboard->dragDropCompleted.connect(utils::makeSignalSlot<client_core::clipboard::Clipboard::DragDropCompleteInfo>(
        &watcher, &DropWatcher::onDrop));

    // A local copy reaches the policy on the GUI thread.
    orvo_test::TempDir temp;
    // With -quiet xclip stays in the foreground and keeps owning the selection, so the text
    // remains available while this object lives.
    orvo_test::BackgroundProcess copy(
        {"xclip", "-selection", "clipboard", "-quiet", "-i", temp.writeFile("t", "local words").string()});
    EXPECT_TRUE(orvo_test::waitFor([&] {
        std::lock_guard lock(log.mutex);
        return !log.texts.empty() && log.texts.back() == "local words";
    }, 10s));

    // An empty text is no change for the policy: the text after it is the
    // next it sees.
    {
        std::string empty;
        std::string marker = "after nothing";
        clipboard->textChanged.emit(nullptr, empty);
        // The marker proves that the empty text was dropped: had it been passed on, it would stand
        // just before the marker, where "local words" is expected.
        clipboard->textChanged.emit(nullptr, marker);
    }
    EXPECT_TRUE(orvo_test::waitFor([&] {
        std::lock_guard lock(log.mutex);
        return !log.texts.empty() && log.texts.back() == "after nothing";
    }, 10s));
    {
        std::lock_guard lock(log.mutex);
        ASSERT_GE(log.texts.size(), 2u);
        EXPECT_EQ(log.texts[log.texts.size() - 2], "local words");
    }

    // The controller's text lands on the local clipboard.
    gui.run([&] {
        std::string data = utils::string::base64Encode("from afar", false);
        proxy->clipboardTextSignal.emit(proxy, data);
        return 0;
    });
    EXPECT_TRUE(orvo_test::waitFor([&] {
        return orvo_test::runProcess({"xclip", "-selection", "clipboard", "-o"}, {.timeout = 5s}).out == "from afar";
    }, 10s));

    // Relayed requests are handled on the control thread.
    const shared::business_api::ClipboardMessage relayed{7, autoSaveEnvelope()};
    gui.run([&] {
        proxy->clipboardRequestSignal.emit(proxy, relayed);
        return 0;
    });
    // gui.run() returns once the request is queued, not handled, hence the wait.
    EXPECT_TRUE(orvo_test::waitFor([&] { return watcher.drops == 1; }));

    // A relayed response is read as one: a request inside it is not served.
    {
        orvo_test::StderrCapture capture;
        gui.run([&] {
            proxy->clipboardResponseSignal.emit(proxy, relayed);
            return 0;
        });
        // Waiting for this log line proves that the response has been processed; without it, an
        // unchanged drop count could just mean that the task had not run yet.
        EXPECT_TRUE(orvo_test::waitFor(
            [&] { return capture.text().find("unimplemented: handleResponse") != std::string::npos; }));
    }
    EXPECT_EQ(watcher.drops, 1);

    // Closed by the server, then opened again with files blocked.
    gui.run([&] {
        bool closed = false;
        proxy->clipboardOpenSignal.emit(proxy, closed);
        return 0;
    });
    EXPECT_FALSE(clipboard->running());
    // Set before the open event, since the manager asks the policy while handling it.
    log.blockFiles = true;
    gui.run([&] {
        bool open = true;
        proxy->clipboardOpenSignal.emit(proxy, open);
        return 0;
    });
    EXPECT_TRUE(clipboard->running());
    EXPECT_TRUE(clipboard->window().fileTransferBlocked());
    gui.run([&] {
        proxy->disconnectedSignal.emit(proxy);
        return 0;
    });
    EXPECT_FALSE(clipboard->running()) << "the IPC link closed";

    gui.run([&] {
        delete manager;
        return 0;
    });
    EXPECT_TRUE(log.destroyed);
    // The proxy outlives the manager, so a slot left connected would be called here and could
    // start the clipboard again.
    gui.run([&] {
        bool open = true;
        proxy->clipboardOpenSignal.emit(proxy, open);
        return 0;
    });
    EXPECT_FALSE(clipboard->running()) << "no handler runs after the destructor";
    clipboard.reset();
    gui.run([&] {
        core.reset();
        return 0;
    });
}

// Starting, stopping and blocking files reset what the relayed messages use
// on the control thread, so they run there; once the runners have stopped,
// on the GUI thread.
TEST(ClipboardManagerTest, StartsStopsAndBlocksFilesOnTheControlThread) {
    orvo_test::XvfbDisplay display;
    if (!display.ok()) GTEST_SKIP() << display.error();
    display.exportDisplay();
    client_core::testing::TestGuiThread gui;
    auto core = gui.run([&] { return std::make_unique<client_core::ClientCore>(&gui); });
    IpcSvrProxy* proxy = core->ipcSvrProxy();
    std::string control;
    // Learns the control thread's log column by running a task there, for comparison with the log
    // lines later.
    ASSERT_TRUE(core->runControlTaskAndWait([&] { control = currentThreadColumn(); }, 5s));
    const std::string guiThread = gui.run([] { return currentThreadColumn(); });
    PolicyLog log;
    log.blockFiles = true;
    auto emitOpen = [&](bool open) {
        gui.run([&] {
            proxy->clipboardOpenSignal.emit(proxy, open);
            return 0;
        });
    };

    auto makeManager = [&] {
        return gui.run([&] { return new ClipboardManager(std::make_unique<RecordingPolicy>(&log), nullptr); });
    };
    auto deleteManager = [&](ClipboardManager* manager) {
        gui.run([&] {
            delete manager;
            return 0;
        });
    };

    // Begins before the first manager exists, because its constructor already logs a start.
    orvo_test::StderrCapture capture;
    ClipboardManager* manager = makeManager();
    emitOpen(false);
    emitOpen(true);
    gui.run([&] {
        proxy->disconnectedSignal.emit(proxy);
        return 0;
    });
    emitOpen(true);
    deleteManager(manager);
    // Once the runners have stopped, nothing runs on the control thread.
    gui.run([&] { return core->stop(); });
    manager = makeManager();
    emitOpen(false);
    deleteManager(manager);
    const auto lines = capture.lines();

    // Starts: construction, the reopening and the opening after the disconnect on the control
    // thread, then the second manager's construction on the GUI thread. Stops: the close, the
    // disconnect and the first deletion, then the close after core->stop(). The last deletion adds
    // no line, as that clipboard is already stopped.
    const std::vector<std::string> expected{control, control, control, guiThread};
    EXPECT_EQ(threadsLogging(lines, "clipboard_start result=success"), expected);
    // The tag belongs to the marker: the manager's own disconnect message also ends in "stop
    // clipboard watcher", but is logged on the GUI thread and would add an entry.
    EXPECT_EQ(threadsLogging(lines, "Client.Clip: stop clipboard watcher"), expected);
    // Two openings set the block, yet one line is expected: the second finds the state unchanged,
    // even after a stop and start in between.
    EXPECT_EQ(threadsLogging(lines, "clipboard_file_transfer state=blocked"), std::vector<std::string>{control});
    gui.run([&] {
        core.reset();
        return 0;
    });
}

}  // namespace
}  // namespace client_ui::clipboard
