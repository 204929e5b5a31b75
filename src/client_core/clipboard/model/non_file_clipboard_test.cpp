/*
 * Drives the clipboard engine between real X programs and a peer played by the test. One fixture
 * lets xclip paste while the test answers the engine's asks with confirms and blocks; the other
 * lets xclip own the clipboard while the test asks for its data. What the engine sends is recorded
 * by sender callbacks under mutex_ and read back by the test thread. Calls into the engine go
 * through the control thread, and since results arrive later, the helpers wait for recorded
 * messages before anything is checked.
 */
#include "client_core/clipboard/model/non_file_clipboard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <map>

#include "client_core/clipboard/model/clipboard.h"
#include "client_core/clipboard/model/clipboard_image.h"
#include "client_core/main/client_core.h"
#include "client_core/main/test_gui_thread.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"
#include "tests/support/xvfb_display.h"

namespace client_core::clipboard {
namespace {

using namespace std::chrono_literals;

// A clipboard of this process on an X server of its own, started through
// the control thread; each test gives it its senders.
class ClipboardOnXvfbTest : public ::testing::Test {
protected:
    // Without an X server the tests are skipped, not failed. The display is exported before the
    // core and the clipboard are created, so that they and the xclip processes use the same
    // server.
    void SetUp() override {
        if (!display_.ok()) GTEST_SKIP() << display_.error();
        display_.exportDisplay();
        core_ = gui_.run([&] { return std::make_unique<ClientCore>(&gui_); });
        clipboard_ = std::make_shared<Clipboard>();
    }

    void TearDown() override {
        // TearDown also runs after a skipped SetUp, when there is no core to take down.
        if (!core_) return;
        // The watcher stops on the control thread while the core still exists; the clipboard goes
        // next, and the core last, on the GUI thread that created it.
        control([&] { clipboard_->stopWatcher(); });
        clipboard_.reset();
        gui_.run([&] {
            core_.reset();
            return 0;
        });
    }

    // The result is carried out of the control task because an assertion inside the lambda would
    // only leave the lambda.
    void startClipboard() {
        bool started = false;
        control([&] { started = clipboard_->start("device"); });
        ASSERT_TRUE(started);
    }

    // Runs the task on the control thread and returns when it is done, so the task may capture
    // locals by reference. It must not be called with mutex_ held: the senders lock it on the
    // control thread, and both sides would wait for each other.
    void control(std::function<void()> task) { ASSERT_TRUE(core_->runControlTaskAndWait(task, 60s)); }

    // Declared first and so destroyed last: the display outlives the GUI thread, the core and the
    // clipboard.
    orvo_test::XvfbDisplay display_;
    testing::TestGuiThread gui_;
    std::unique_ptr<ClientCore> core_;
    std::shared_ptr<Clipboard> clipboard_;
    // Guards what the derived fixtures record in their senders.
    std::mutex mutex_;
};

// The pasting side against a scripted peer: a local program pastes, the
// test answers the engine's ask with the confirm and blocks of each case.
class BlockReceptionTest : public ClipboardOnXvfbTest {
protected:
    // A skip in the base SetUp returns only from that function, so it has to be tested here. The
    // senders are set before the clipboard starts, so no message is missed.
    void SetUp() override {
        ClipboardOnXvfbTest::SetUp();
        if (IsSkipped()) return;
        clipboard_->setRequestSender([this](const qz_pb::RpcRequest& rpc, bool) {
            std::lock_guard lock(mutex_);
            if (!rpc.clip_request().has_format_data_ask()) return true;
            // A refused ask is not recorded, so indexes into asks_ count only the asks the channel
            // took.
            if (asksFail_) return false;
            asks_.push_back(rpc);
            return true;
        });
        clipboard_->setResponseSender([this](const qz_pb::RpcResponse& rpc) {
            std::lock_guard lock(mutex_);
            if (!rpc.clip_response().has_data_block_confirm()) return true;
            // Counts a confirm for each block the engine receives, whether or not the block was
            // used.
            ++blockConfirms_;
            const qz_pb::ClipboardDataBlockConfirm& confirm = rpc.clip_response().data_block_confirm();
            if (confirm.err() != qz_pb::CB_SUCCEEDED || confirm.block_id() < 1 || confirm.block_key().empty()) {
                ++badBlockConfirms_;
            }
            return true;
        });
        startClipboard();
        qz_pb::ClipboardRequest list;
        // The peer offers a single format, which X programs see as UTF8_STRING.
        list.mutable_format_list()->add_formats()->set_id(13);
        control([&] { clipboard_->handleClipRequest(1, list); });
        // The offer reaches the X selection some time after the request is handled, so the targets
        // are polled until the text target shows up.
        ASSERT_TRUE(orvo_test::waitFor([&] {
            return paste("TARGETS", 5s).out.find("UTF8_STRING") != std::string::npos;
        }, 10s));
    }


    // xclip prints the selection and exits with a code other than 0 when the owner refuses the
    // target, which is how the tests tell a failed paste.
    orvo_test::ProcessResult paste(const std::string& target, std::chrono::milliseconds timeout) {
        return orvo_test::runProcess({"xclip", "-selection", "clipboard", "-o", "-t", target}, {.timeout = timeout});
    }

    // Waits for the next ask; its request id and key.
    std::pair<int32_t, std::string> nextAsk(size_t index) {
        EXPECT_TRUE(orvo_test::waitFor([&] {
            std::lock_guard lock(mutex_);
            return asks_.size() > index;
        }, 10s));
        std::lock_guard lock(mutex_);
        // After a timeout the missing ask must not be indexed; the empty key then makes the checks
        // that follow fail.
        if (asks_.size() <= index) return {0, ""};
        return {int32_t(asks_[index].request_header().request_id()),
                asks_[index].clip_request().format_data_ask().block_key()};
    }

    // After a refused UTF8_STRING, xclip asks for STRING: the peer has none.
    orvo_test::ProcessResult finishPaste(std::future<orvo_test::ProcessResult>& result, size_t& asked) {
        // Polls both ends: the paste may finish, or xclip may first need an answer to another ask.
        // The caller's counter moves past each ask answered here, so the next case looks for its
        // own ask at the right index.
        while (result.wait_for(20ms) != std::future_status::ready) {
            std::lock_guard lock(mutex_);
            if (asks_.size() <= asked) continue;
            const auto retry = int32_t(asks_[asked++].request_header().request_id());
            // Posted without waiting, because mutex_ is held here and a control task ahead of this
            // one may need it in a sender.
            core_->postControlTask([this, retry] {
                qz_pb::ClipboardResponse refusal;
                refusal.mutable_format_data_confirm()->set_err(qz_pb::CB_FAILED);
                clipboard_->handleClipResponse(retry, refusal);
            });
        }
        return result.get();
    }

    // Asks in the order they were sent; nothing is removed, so a test keeps its own index.
    std::vector<qz_pb::RpcRequest> asks_;
    int blockConfirms_ = 0;
    int badBlockConfirms_ = 0;  // without success or without the block's key and id
    bool asksFail_ = false;  // the channel refuses the engine's asks
};

// One scripted block. With foreignKey it is sent under the key "other", which belongs to no ask.
struct Block {
    int32_t id;
    std::string data;
    bool foreignKey = false;
};

// One paste: the confirm to send, the blocks after it and what xclip should get. text is compared
// only when pasted is true.
struct Case {
    const char* what;
    qz_pb::ClipboardError err;
    int32_t count;
    std::vector<Block> blocks;
    bool pasted;
    std::string text;
    // Before the confirm: one for another request (announcing no blocks)
    // and one of the asked request under another key, both to be ignored.
    bool strayConfirms = false;
    // After the confirm and before the blocks, a failure of the same request.
    bool failureAfterConfirm = false;
    // The confirm once more after the first block, to be ignored.
    bool confirmRepeated = false;
};

// Little-endian UTF-16 for ASCII input: "hi" becomes 68 00 69 00 and, with the NUL, 00 00. Blocks
// before the last one are made without the NUL, because the text ends at the first one.
std::string utf16(const std::string& ascii, bool withNul = true) {
    std::string out;
    for (char c : ascii) out += std::string{c, '\0'};
    if (withNul) out.append(2, '\0');
    return out;
}

// Every case is a full paste on the same clipboard, so each one also shows that the case before it
// left the engine ready for another ask.
TEST_F(BlockReceptionTest, ChecksConfirmsAndBlocks) {
    const std::string full(131072, 'x');  // one full block: 65536 UTF-16 units
    std::vector<Block> mostBlocks;
    // Each block holds a single character in two bytes; only the last has the NUL as well, so the
    // text is 2048 characters long.
    for (int32_t id = 1; id <= 2048; ++id) mostBlocks.push_back({id, utf16("m", id == 2048)});
    // In "block one byte too large" the blocks hold 131073 and 1 bytes: the total is even and
    // matches the count, which leaves the block size as the reason to refuse. In "repeated id" the
    // third block comes as 2 where 3 is due.
    const std::vector<Case> cases = {
        {"one block", qz_pb::CB_SUCCEEDED, 1, {{1, utf16("hi")}}, true, "hi"},
        {"full block then rest", qz_pb::CB_SUCCEEDED, 2, {{1, utf16(std::string(65536, 'a'), false)}, {2, utf16("b")}},
         true, std::string(65536, 'a') + "b"},
        {"foreign key ignored", qz_pb::CB_SUCCEEDED, 1, {{1, utf16("zz"), true}, {1, utf16("ok")}}, true, "ok"},
        {"count above 2048", qz_pb::CB_SUCCEEDED, 2049, {}, false, ""},
        {"count 0", qz_pb::CB_SUCCEEDED, 0, {}, false, ""},
        {"peer failed", qz_pb::CB_FAILED, 0, {}, false, ""},
        {"no result given", qz_pb::CB_UNSPECIFIED, 1, {{1, utf16("no")}}, false, ""},
        {"nothing but the end of the text", qz_pb::CB_SUCCEEDED, 1, {{1, utf16("")}}, false, ""},
        {"block too large", qz_pb::CB_SUCCEEDED, 1, {{1, full + "xx"}}, false, ""},
        {"block one byte too large", qz_pb::CB_SUCCEEDED, 2, {{1, full + "x"}, {2, "x"}}, false, ""},
        {"failure after the confirm", qz_pb::CB_SUCCEEDED, 1, {{1, utf16("no")}}, false, "", false, true},
        {"repeated id", qz_pb::CB_SUCCEEDED, 3, {{1, utf16("a", false)}, {2, utf16("b", false)}, {2, utf16("c")}},
         false, ""},
        {"stray confirms ignored", qz_pb::CB_SUCCEEDED, 1, {{1, utf16("ok")}}, true, "ok", true},
        {"count 2048, the most", qz_pb::CB_SUCCEEDED, 2048, mostBlocks, true, std::string(2048, 'm')},
        {"a repeated confirm ignored", qz_pb::CB_SUCCEEDED, 2, {{1, utf16("a", false)}, {2, utf16("b")}}, true, "ab",
         false, false, true},
    };
    // Counts the asks of all cases, including the retries answered by finishPaste.
    size_t asked = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // xclip blocks until its data arrives, so it runs on another thread while this one plays
        // the peer.
        auto result = std::async(std::launch::async, [&] { return paste("UTF8_STRING", 15s); });
        const auto [requestId, key] = nextAsk(asked++);
        // The init captures copy the structured bindings, which a lambda cannot capture directly
        // before C++20. The whole script runs as one control task, so work the engine posts in
        // between runs after the last block.
        control([&, requestId = requestId, key = key] {
            if (c.strayConfirms) {
                qz_pb::ClipboardResponse other;
                other.mutable_format_data_confirm()->set_err(qz_pb::CB_SUCCEEDED);
                other.mutable_format_data_confirm()->set_block_key(key);
                other.mutable_format_data_confirm()->set_block_count(0);
                // If this confirm were taken for the asked request, its count of 0 would fail the
                // paste.
                clipboard_->handleClipResponse(requestId + 1000, other);
                other.mutable_format_data_confirm()->set_block_key("other");
                other.mutable_format_data_confirm()->set_block_count(5);
                // If this one were accepted, the real confirm would be ignored as a repeat, and
                // the paste would wait for five blocks under "other".
                clipboard_->handleClipResponse(requestId, other);
            }
            qz_pb::ClipboardResponse confirm;
            confirm.mutable_format_data_confirm()->set_err(c.err);
            confirm.mutable_format_data_confirm()->set_block_key(key);
            confirm.mutable_format_data_confirm()->set_block_count(c.count);
            clipboard_->handleClipResponse(requestId, confirm);
            // The failure ends the paste, so the block after it must be ignored even though its
            // key and id are right.
            if (c.failureAfterConfirm) {
                qz_pb::ClipboardResponse failure;
                failure.mutable_format_data_confirm()->set_err(qz_pb::CB_FAILED);
                clipboard_->handleClipResponse(requestId, failure);
            }
            for (const Block& block : c.blocks) {
                qz_pb::ClipboardRequest request;
                request.mutable_data_block()->set_block_key(block.foreignKey ? "other" : key);
                request.mutable_data_block()->set_block_id(block.id);
                request.mutable_data_block()->set_data(block.data);
                // Blocks are matched by key; the request id only goes back with the confirm, so
                // any number will do.
                clipboard_->handleClipRequest(100, request);
                // Taken as new, this confirm would discard the first block and start the count
                // again at 2.
                if (c.confirmRepeated && block.id == 1) clipboard_->handleClipResponse(requestId, confirm);
            }
        });
        const auto pasted = finishPaste(result, asked);
        EXPECT_FALSE(pasted.timedOut);
        EXPECT_EQ(pasted.exitCode == 0, c.pasted);
        if (c.pasted) { EXPECT_TRUE(pasted.out == c.text) << pasted.out.size(); }
    }
    std::lock_guard lock(mutex_);
    // Apart from the 2048, the cases send 1 + 2 + 2 + 1 + 1 + 1 + 2 + 1 + 3 + 1 + 2 = 17 blocks,
    // in table order without the cases that have none.
    EXPECT_EQ(blockConfirms_, 17 + 2048) << "every block is confirmed, also ignored and failing ones";
    EXPECT_EQ(badBlockConfirms_, 0) << "each confirm names its block";
}

// The most blocks, each full, make exactly the most bytes a paste takes.
// The text ends early; the NULs after it fill the blocks.
TEST_F(BlockReceptionTest, TheMostBlocksAllFullArePasted) {
    const std::string zeros(NonFileClipboard::kBlockSize, '\0');
    std::string first = utf16("full");
    // The text and its NUL take 10 bytes; zeros fill the rest of the 131072.
    first.resize(NonFileClipboard::kBlockSize, '\0');
    const int32_t count = NonFileClipboard::kMaxBlockCount;
    // 2048 * 131072 is 268435456, the limit itself. The last block finds room for exactly its own
    // size, so a comparison off by one would fail this paste.
    ASSERT_EQ(uint64_t(count) * NonFileClipboard::kBlockSize, NonFileClipboard::kMaxTransferBytes);
    auto result = std::async(std::launch::async, [&] { return paste("UTF8_STRING", 30s); });
    size_t asked = 0;
    const auto [requestId, key] = nextAsk(asked++);
    control([&, requestId = requestId, key = key] {
        qz_pb::ClipboardResponse confirm;
        confirm.mutable_format_data_confirm()->set_err(qz_pb::CB_SUCCEEDED);
        confirm.mutable_format_data_confirm()->set_block_key(key);
        confirm.mutable_format_data_confirm()->set_block_count(count);
        clipboard_->handleClipResponse(requestId, confirm);
        qz_pb::ClipboardRequest request;
        request.mutable_data_block()->set_block_key(key);
        for (int32_t id = 1; id <= count; ++id) {
            request.mutable_data_block()->set_block_id(id);
            // The request is reused: the key stays and only id and data change.
            request.mutable_data_block()->set_data(id == 1 ? first : zeros);
            clipboard_->handleClipRequest(100, request);
        }
    });
    const auto pasted = finishPaste(result, asked);
    EXPECT_FALSE(pasted.timedOut);
    EXPECT_EQ(pasted.exitCode, 0);
    // The conversion stops at the first NUL, so four characters come out of 256 MiB.
    EXPECT_EQ(pasted.out, "full");
}

// An ask the channel does not take fails the paste at once, and the next
// paste asks again.
TEST_F(BlockReceptionTest, AnAskThatCannotBeSentFailsThePaste) {
    {
        std::lock_guard lock(mutex_);
        asksFail_ = true;
    }
    // Needs no finishPaste: a second ask by xclip is refused by the channel as well, so none is
    // left to answer.
    const auto refused = paste("UTF8_STRING", 15s);
    EXPECT_FALSE(refused.timedOut);
    EXPECT_NE(refused.exitCode, 0);
    {
        std::lock_guard lock(mutex_);
        asksFail_ = false;
    }
    auto result = std::async(std::launch::async, [&] { return paste("UTF8_STRING", 15s); });
    // Index 0, because the refused asks were not recorded.
    const auto [requestId, key] = nextAsk(0);
    control([&, requestId = requestId, key = key] {
        qz_pb::ClipboardResponse confirm;
        confirm.mutable_format_data_confirm()->set_err(qz_pb::CB_SUCCEEDED);
        confirm.mutable_format_data_confirm()->set_block_key(key);
        confirm.mutable_format_data_confirm()->set_block_count(1);
        clipboard_->handleClipResponse(requestId, confirm);
        qz_pb::ClipboardRequest request;
        request.mutable_data_block()->set_block_key(key);
        request.mutable_data_block()->set_block_id(1);
        request.mutable_data_block()->set_data(utf16("again"));
        clipboard_->handleClipRequest(100, request);
    });
    // A paste that succeeds makes xclip ask no further, so the result can be taken directly.
    const auto pasted = result.get();
    EXPECT_EQ(pasted.exitCode, 0);
    EXPECT_EQ(pasted.out, "again");
}

// The offering side: a local program owns the clipboard and the test asks
// for its data as the peer would.
class DataAskAnswerTest : public ClipboardOnXvfbTest {
protected:
    // Records the three things the engine sends when it offers: format lists, confirms and data
    // blocks, the blocks grouped by key.
    void SetUp() override {
        ClipboardOnXvfbTest::SetUp();
        if (IsSkipped()) return;
        clipboard_->setRequestSender([this](const qz_pb::RpcRequest& rpc, bool) {
            std::lock_guard lock(mutex_);
            if (rpc.clip_request().has_data_block()) {
                ++blocks_[rpc.clip_request().data_block().block_key()];
                blockIds_[rpc.clip_request().data_block().block_key()].push_back(
                    rpc.clip_request().data_block().block_id());
            }
            if (rpc.clip_request().has_format_list()) {
                std::vector<uint32_t> ids;
                for (const auto& format : rpc.clip_request().format_list().formats()) ids.push_back(format.id());
                lists_.push_back(std::move(ids));
            }
            return true;
        });
        clipboard_->setResponseSender([this](const qz_pb::RpcResponse& rpc) {
            std::lock_guard lock(mutex_);
            if (rpc.clip_response().has_format_data_confirm())
                confirms_.push_back(rpc.clip_response().format_data_confirm());
            return true;
        });
        startClipboard();
    }


    // Copies `data` as `target` with xclip and waits until the clipboard has
    // announced `formatId`.
    std::unique_ptr<orvo_test::BackgroundProcess> copy(const std::string& target, const std::string& data,
                                                       uint32_t formatId) {
        // Only lists announced after this point count; an earlier copy may have announced the same
        // format.
        size_t listsBefore = 0;
        {
            std::lock_guard lock(mutex_);
            listsBefore = lists_.size();
        }
        // A new file name per copy keeps an earlier xclip's input from being overwritten.
        const auto file = temp_.writeFile("copy-" + std::to_string(++files_), data);
        // With -quiet xclip stays in the foreground, so this process is the owner of the selection
        // for as long as it runs.
        auto owner = std::make_unique<orvo_test::BackgroundProcess>(
            std::vector<std::string>{"xclip", "-selection", "clipboard", "-t", target, "-quiet", "-i", file.string()},
            orvo_test::ProcessOptions{});
        EXPECT_TRUE(orvo_test::waitFor(
            [&] {
                std::lock_guard lock(mutex_);
                for (size_t i = listsBefore; i < lists_.size(); ++i) {
                    if (std::count(lists_[i].begin(), lists_[i].end(), formatId)) return true;
                }
                return false;
            },
            30s));
        return owner;
    }

    // Asks for the local data of `formatId` under `key`; the confirm that
    // answers it.
    qz_pb::ClipboardFormatDataConfirm ask(uint32_t formatId, const std::string& key) {
        qz_pb::ClipboardRequest request;
        request.mutable_format_data_ask()->set_format_id(formatId);
        request.mutable_format_data_ask()->set_block_key(key);
        // asked_ serves as request id and as the number of confirms to expect.
        control([&] { clipboard_->handleClipRequest(int32_t(++asked_), request); });
        EXPECT_TRUE(orvo_test::waitFor(
            [&] {
                // Each ask is answered by one confirm, granted or refused, so equal counts mean
                // that the last one has arrived.
                std::lock_guard lock(mutex_);
                return confirms_.size() == asked_;
            },
            60s));
        std::lock_guard lock(mutex_);
        return confirms_.empty() ? qz_pb::ClipboardFormatDataConfirm() : confirms_.back();
    }

    // Blocks sent under `key` once the sender's pacing has passed.
    int blocksSent(const std::string& key) {
        std::promise<void> paced;
        // An answer of one block sends it right after the confirm and frees its place one pacing
        // step of 20 ms later. Waiting 60 ms covers both, so a following ask finds the place free,
        // and a block too many would have been seen.
        core_->postControlTask([&paced] { paced.set_value(); }, 3 * NonFileClipboard::kBlockPacingMs);
        EXPECT_EQ(paced.get_future().wait_for(10s), std::future_status::ready);
        std::lock_guard lock(mutex_);
        // A key without blocks reads as 0, which is what a refused ask should give.
        return blocks_[key];
    }

    orvo_test::TempDir temp_{"orvo-clip-answer-"};
    std::vector<qz_pb::ClipboardFormatDataConfirm> confirms_;
    std::map<std::string, int> blocks_;
    // Block ids per key in the order they were sent.
    std::map<std::string, std::vector<int32_t>> blockIds_;
    // One entry per announced list, holding its format ids.
    std::vector<std::vector<uint32_t>> lists_;
    size_t asked_ = 0;
    int files_ = 0;
};

// The peer takes at most 2048 blocks of 128 KiB. A PNG of the largest size
// an image may have (8 MiB: enough data to be decoded in full) becomes a
// bitmap of 124 bytes more than that: the ask is refused rather than
// answered with blocks the peer drops.
TEST_F(DataAskAnswerTest, AnswerLargerThanThePeerTakesIsRefused) {
    struct Case {
        const char* what;
        uint32_t width, height;
        qz_pb::ClipboardError err;
        int32_t blocks;
    };
    // The small bitmap takes 16 * 8 * 4 = 512 bytes of pixels and fits one block. The largest
    // takes 8192 * 8192 * 4 = 268435456, which is kMaxTransferBytes before the header is added.
    for (const Case& c :
         {Case{"small image", 16, 8, qz_pb::CB_SUCCEEDED, 1}, Case{"largest image", 8192, 8192, qz_pb::CB_FAILED, 0}}) {
        SCOPED_TRACE(c.what);
        std::string png;
        {
            RgbaImage image{c.width, c.height, std::vector<uint8_t>(size_t(c.width) * c.height * 4, 0x7F)};
            // Noise in every 32nd row keeps the PNG from compressing away.
            uint32_t noise = 1;
            // The multiplier and increment form a simple generator with a fixed start, so every
            // run encodes the same image.
            for (uint32_t row = 0; row < c.height; row += 32) {
                uint8_t* pixels = image.pixels.data() + size_t(row) * c.width * 4;
                for (size_t i = 0; i < size_t(c.width) * 4; ++i)
                    pixels[i] = uint8_t((noise = noise * 1103515245 + 12345) >> 16);
            }
            png = encodePng(image);
        }
        ASSERT_FALSE(png.empty());
        auto owner = copy("image/png", png, 8);
        // The case's name doubles as the block key, which keeps the blocks of the two answers
        // apart.
        const qz_pb::ClipboardFormatDataConfirm confirm = ask(8, c.what);
        EXPECT_EQ(confirm.err(), c.err);
        // A refusal sets no block count, so the field reads as 0.
        EXPECT_EQ(confirm.block_count(), c.blocks);
        EXPECT_EQ(blocksSent(c.what), c.blocks);
    }
}

// Each answer may hold a whole selection until its last block is sent: the
// asks beyond the few being answered are refused at once, and an ask after
// those answers went out is answered again.
TEST_F(DataAskAnswerTest, AsksBeyondTheAnswersInFlightAreRefused) {
    auto owner = copy("UTF8_STRING", "asked often", 13);
    // Two more than there are places: six asks, of which four should be answered.
    constexpr size_t kAsks = NonFileClipboard::kMaxAnswersInFlight + 2;
    // Sends a burst of asks under `prefix` and waits for their confirms; the
    // keys of those answered.
    const auto burst = [&](const std::string& prefix) {
        // All earlier asks have been confirmed by now, so this is also the index of the first
        // confirm of the burst.
        const size_t confirmsBefore = asked_;
        // All asks are made in one control task. Answers need later control tasks to finish, so no
        // place is freed during the burst and exactly the last two find none.
        control([&] {
            for (size_t i = 0; i < kAsks; ++i) {
                qz_pb::ClipboardRequest request;
                request.mutable_format_data_ask()->set_format_id(13);
                request.mutable_format_data_ask()->set_block_key(prefix + std::to_string(i));
                clipboard_->handleClipRequest(int32_t(++asked_), request);
            }
        });
        EXPECT_TRUE(orvo_test::waitFor([&] {
            std::lock_guard lock(mutex_);
            return confirms_.size() == asked_;
        }, 30s));
        std::vector<std::string> answeredKeys;
        std::lock_guard lock(mutex_);
        for (size_t i = confirmsBefore; i < confirms_.size(); ++i) {
            // A refusal carries no key, so only the granted ones can be named.
            if (confirms_[i].err() == qz_pb::CB_SUCCEEDED) answeredKeys.push_back(confirms_[i].block_key());
        }
        // Refusals come first and conversions may finish in any order, so the keys are sorted
        // before they are compared.
        std::sort(answeredKeys.begin(), answeredKeys.end());
        return answeredKeys;
    };
    // The second round gets four answers only if the first one gave all its places back.
    for (const std::string prefix : {"burst-", "again-"}) {
        SCOPED_TRACE(prefix);
        std::vector<std::string> firstKeys;
        for (size_t i = 0; i < NonFileClipboard::kMaxAnswersInFlight; ++i) firstKeys.push_back(prefix + std::to_string(i));
        EXPECT_EQ(burst(prefix), firstKeys) << "the first asks are answered, the rest refused";
        // The wait inside blocksSent also lets the finished answers free their places before the
        // next round.
        for (const std::string& key : firstKeys) EXPECT_EQ(blocksSent(key), 1) << key;
    }

    const qz_pb::ClipboardFormatDataConfirm again = ask(13, "after");
    EXPECT_EQ(again.err(), qz_pb::CB_SUCCEEDED);
    EXPECT_EQ(blocksSent("after"), 1);
    {
        std::lock_guard lock(mutex_);
        EXPECT_EQ(blockIds_["after"], std::vector<int32_t>{1}) << "blocks are counted from 1";
    }
    // The blocks have to be looked up under the key from the confirm, since the ask named none.
    const qz_pb::ClipboardFormatDataConfirm unnamed = ask(13, "");
    EXPECT_EQ(unnamed.err(), qz_pb::CB_SUCCEEDED);
    EXPECT_FALSE(unnamed.block_key().empty()) << "an ask without a key is answered under one of this side";
    EXPECT_EQ(unnamed.block_count(), 1);
    EXPECT_EQ(blocksSent(unnamed.block_key()), 1);
}

// An ask for data the owner does not have is refused and frees its place:
// more such asks than may be in flight leave the next ask answered.
TEST_F(DataAskAnswerTest, RefusedAnswersFreeTheirPlace) {
    auto owner = copy("UTF8_STRING", "only text", 13);
    // Five asks, one more than there are places. If a refusal kept its place, all four would be
    // taken by now and the text ask below would be refused too.
    for (size_t i = 0; i <= NonFileClipboard::kMaxAnswersInFlight; ++i) {
        const std::string key = "image-" + std::to_string(i);
        EXPECT_EQ(ask(8, key).err(), qz_pb::CB_FAILED) << key;
    }
    const qz_pb::ClipboardFormatDataConfirm text = ask(13, "text");
    EXPECT_EQ(text.err(), qz_pb::CB_SUCCEEDED);
    EXPECT_EQ(text.block_count(), 1);
    EXPECT_EQ(blocksSent("text"), 1);
}

// Checks each of the ten known names, then a near miss, other letter cases, a format that is not
// for files, and the empty and null names.
TEST(NonFileClipboardNames, FileFormatNamesIgnoreCase) {
    for (const char* name : {"FileGroupDescriptorW", "FileContents", "FileName", "FileNameW", "Shell IDList Array",
                             "Preferred DropEffect", "DropDescription", "Shell Object Offsets", "DataObjectAttributes",
                             "DataObjectAttributesRequiringElevation"}) {
        EXPECT_TRUE(isFileFormatName(name)) << name;
    }
    EXPECT_FALSE(isFileFormatName("FileGroupDescriptor")) << "names match whole";
    EXPECT_TRUE(isFileFormatName("filename"));
    EXPECT_TRUE(isFileFormatName("SHELL IDLIST ARRAY"));
    EXPECT_FALSE(isFileFormatName("HTML Format"));
    EXPECT_FALSE(isFileFormatName(""));
    EXPECT_FALSE(isFileFormatName(nullptr));
}

}  // namespace
}  // namespace client_core::clipboard
