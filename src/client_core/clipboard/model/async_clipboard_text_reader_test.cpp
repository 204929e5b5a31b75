#include "client_core/clipboard/model/async_clipboard_text_reader.h"

#include <gtest/gtest.h>

#include <future>

#include "client_core/clipboard/model/tests/selection_owner_script.h"
#include "client_core/main/client_core.h"
#include "client_core/main/test_gui_thread.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"
#include "tests/support/xvfb_display.h"
#include "utils/log/log_test_util.h"

namespace client_core::clipboard {
namespace {

using namespace std::chrono_literals;

// An owner that answers only the targets it is given, each with fixed bytes:
// argv = mode, then target=hex pairs. Mode "silent" never answers. Mode
// "incr:N" announces N bytes (as 8-bit data with "incr8:N") and sends the hex as chunks split at '.', then
// an empty chunk; a chunk written "ATOM@hex" carries that type, and so do
// the chunks after it.
constexpr const char* kTextOwner = R"PY(
import sys
from Xlib import X, display
d = display.Display()
w = d.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
mode = sys.argv[1]
answers = {}
for pair in sys.argv[2:]:
    name, data = pair.rsplit('=', 1)
    answers[d.intern_atom(name)] = (d.intern_atom(name), data)
pending = {}
def send_chunk(key):
    requestor, kind, chunks = pending[key]
    chunk = chunks.pop(0)
    if '@' in chunk:
        name, chunk = chunk.split('@')
        kind = d.intern_atom(name)
        pending[key] = (requestor, kind, chunks)
    requestor.change_property(key[1], kind, 8, bytes.fromhex(chunk))
    if not chunks:
        del pending[key]
    d.flush()
w.set_selection_owner(d.intern_atom('CLIPBOARD'), X.CurrentTime)
d.flush()
while True:
    e = d.next_event()
    if e.type == X.PropertyNotify and e.state == X.PropertyDelete and (e.window.id, e.atom) in pending:
        send_chunk((e.window.id, e.atom))
        continue
    if e.type != X.SelectionRequest or mode == 'silent':
        continue
    prop = e.property
    if e.target in answers:
        kind, data = answers[e.target]
        if mode.startswith('incr'):
            e.requestor.change_attributes(event_mask=X.PropertyChangeMask)
            size = int(mode.split(':')[1])
            if mode.startswith('incr8:'):
                e.requestor.change_property(prop, d.intern_atom('INCR'), 8, size.to_bytes(4, 'little'))
            else:
                e.requestor.change_property(prop, d.intern_atom('INCR'), 32, [size])
            pending[(e.requestor.id, prop)] = (e.requestor, kind, (data.split('.') if data else []) + [''])
        else:
            e.requestor.change_property(prop, kind, 8, bytes.fromhex(data))
    else:
        prop = X.NONE
    reply(d, e, prop)
)PY";

class AsyncTextReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!display_.ok()) GTEST_SKIP() << display_.error();
        display_.exportDisplay();
        core_ = gui_.run([&] { return std::make_unique<ClientCore>(&gui_); });
        script_ = temp_.writeFile("owner.py", clipboard_test::selectionOwnerScript(kTextOwner));
    }
    void TearDown() override {
        gui_.run([&] {
            core_.reset();
            return 0;
        });
    }

    std::optional<std::string> readOnce(AsyncClipboardTextReader& reader) {
        auto promise = std::make_shared<std::promise<std::optional<std::string>>>();
        auto future = promise->get_future();
        EXPECT_TRUE(reader.readTextAsync([promise](std::optional<std::string> text) { promise->set_value(text); }));
        if (future.wait_for(10s) != std::future_status::ready) {
            ADD_FAILURE() << "the read never completed";
            return "<never completed>";
        }
        return future.get();
    }

    std::unique_ptr<orvo_test::BackgroundProcess> owner(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"/usr/bin/python3", script_.string()});
        auto process = std::make_unique<orvo_test::BackgroundProcess>(arguments);
        EXPECT_TRUE(orvo_test::waitFor([] {
            return orvo_test::runProcess({"/usr/bin/python3", "-c",
                                          "from Xlib import display; d=display.Display(); "
                                          "print(d.get_selection_owner(d.intern_atom('CLIPBOARD')).id)"},
                                         {.timeout = 3s})
                           .out.size() > 2;
        }, 10s));
        return process;
    }

    orvo_test::XvfbDisplay display_;
    orvo_test::TempDir temp_;
    std::filesystem::path script_;
    testing::TestGuiThread gui_;
    std::unique_ptr<ClientCore> core_;
};

TEST_F(AsyncTextReaderTest, ReadsTheFirstCandidateThatDecodes) {
    AsyncClipboardTextReader reader;
    EXPECT_EQ(readOnce(reader), std::nullopt) << "no owner";
    struct Case {
        const char* what;
        std::vector<std::string> answers;
        std::optional<std::string> text;
    };
    const std::vector<Case> cases = {
        {"utf8", {"UTF8_STRING=68c3a9"}, "h\xC3\xA9"},
        {"invalid utf8 falls through", {"UTF8_STRING=ff", "text/plain;charset=utf-8=6f6b"}, "ok"},
        {"latin-1 STRING", {"STRING=e9"}, "\xC3\xA9"},
        {"empty latin-1 falls through", {"STRING=", "text/plain=6f6b"}, "ok"},
        {"nothing decodes", {"UTF8_STRING=ff"}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> arguments = {"serve"};
        arguments.insert(arguments.end(), c.answers.begin(), c.answers.end());
        auto process = owner(arguments);
        EXPECT_EQ(readOnce(reader), c.text);
    }
}

// Large texts come in chunks (here every target does), decoded once whole.
// A text that does not decode falls through to STRING ("ok"); a transfer
// refused part-way ends the read without trying the later targets.
TEST_F(AsyncTextReaderTest, IncrementalTransfers) {
    AsyncClipboardTextReader reader;
    struct Case {
        const char* what;
        std::string mode;
        std::string utf8;
        std::optional<std::string> text;
    };
    const std::vector<Case> cases = {
        {"three chunks", "incr:4", "68.c3.a9", "h\xC3\xA9"},
        {"announced at the limit", "incr:67108864", "6f6b", "ok"},
        {"announced above the limit", "incr:67108865", "6f6b", std::nullopt},
        {"empty text falls through", "incr:0", "", "ok"},
        {"invalid text falls through", "incr:2", "ff.6f", "ok"},
        {"type changed part-way", "incr:2", "6f.STRING@6b", std::nullopt},
        {"chunk of INCR type", "incr:2", "6f.INCR@6b", std::nullopt},
        {"every chunk of INCR type", "incr:2", "INCR@6f6b", std::nullopt},
        {"size announced as 8-bit data", "incr8:2", "6f6b", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto process = owner({c.mode, "UTF8_STRING=" + c.utf8, "STRING=6f6b"});
        EXPECT_EQ(readOnce(reader), c.text);
    }
}

// A transfer may come in at most so many non-empty chunks; one more ends the
// read. (A small limit: the default's 4096 round trips do not all fit in the
// read's time on a loaded machine.)
TEST_F(AsyncTextReaderTest, IncrementalTransferChunkLimit) {
    constexpr size_t kLimit = 3;
    AsyncClipboardTextReader reader(kLimit);
    const auto chunks = [](size_t count) {
        std::string hex = "61";
        for (size_t i = 1; i < count; ++i) hex += ".61";
        return hex;
    };
    for (const auto& [count, accepted] : std::vector<std::pair<size_t, bool>>{{kLimit, true}, {kLimit + 1, false}}) {
        SCOPED_TRACE(count);
        auto process = owner({"incr:" + std::to_string(count), "UTF8_STRING=" + chunks(count), "STRING=6f6b"});
        const std::optional<std::string> text = readOnce(reader);
        EXPECT_EQ(text.has_value(), accepted);
        if (text) {
            EXPECT_EQ(*text, std::string(count, 'a'));
        }
    }
}

TEST_F(AsyncTextReaderTest, SilentOwnerTimesOutAndSecondRequestIsCoalesced) {
    auto process = owner({"silent"});
    AsyncClipboardTextReader reader;
    auto promise = std::make_shared<std::promise<std::optional<std::string>>>();
    auto future = promise->get_future();
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(reader.readTextAsync([promise](std::optional<std::string> text) { promise->set_value(text); }));
    bool secondCalled = false;
    EXPECT_FALSE(reader.readTextAsync([&](std::optional<std::string>) { secondCalled = true; }));
    ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(future.get(), std::nullopt);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    EXPECT_GE(elapsed, 1400ms) << "given up before its time-out";
    EXPECT_FALSE(secondCalled);
    EXPECT_FALSE(reader.readTextAsync({})) << "an empty completion is refused";
}

// An idle reader stops its runner and joins it; one whose read still hangs
// gives the runner up instead of waiting out the read's budget.
TEST_F(AsyncTextReaderTest, IdleReaderJoinsItsRunnerOnDestruction) {
    orvo_test::StderrCapture log;
    { AsyncClipboardTextReader reader; }
    const std::string text = log.finish();
    EXPECT_NE(text.find("clipboard_text_reader_stop result=success"), std::string::npos) << text;
    EXPECT_EQ(text.find("clipboard_text_reader_stop result=timeout"), std::string::npos) << text;
}

// A result already waiting on the main thread when the reader goes is
// dropped there.
TEST_F(AsyncTextReaderTest, ResultQueuedBeforeDestructionIsDropped) {
    auto process = owner({"serve", "UTF8_STRING=6f6b"});
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    gui_.postUiTask([released] { released.wait(); }, 0);
    std::atomic<int> called{0};
    {
        AsyncClipboardTextReader reader;
        ASSERT_TRUE(reader.readTextAsync([&](std::optional<std::string>) { ++called; }));
        // A second request is taken once the first has handed its result on.
        EXPECT_TRUE(orvo_test::waitFor([&] { return reader.readTextAsync([&](std::optional<std::string>) { ++called; }); },
                                       10s));
    }
    release.set_value();
    gui_.run([] { return 0; });
    EXPECT_EQ(called.load(), 0);
}

TEST_F(AsyncTextReaderTest, DestroyedReaderDeliversNothing) {
    auto process = owner({"silent"});
    std::atomic<bool> called{false};
    orvo_test::StderrCapture log;
    {
        AsyncClipboardTextReader reader;
        ASSERT_TRUE(reader.readTextAsync([&](std::optional<std::string>) { called = true; }));
    }
    const std::string text = log.finish();
    EXPECT_NE(text.find("clipboard_text_reader_stop result=timeout action=detach"), std::string::npos) << text;
    EXPECT_EQ(text.find("clipboard_text_read result=unavailable"), std::string::npos)
        << "the destructor waited for the read to end: " << text;
    // The read runs out its 1.5 s budget on the detached runner; nothing
    // reaches the main thread afterwards.
    EXPECT_FALSE(orvo_test::waitFor([&] { return called.load(); }, 2500ms));
}

}  // namespace
}  // namespace client_core::clipboard
