#include "client_core/clipboard/model/non_file_clipboard.h"

#include <gtest/gtest.h>

#include <future>

#include "client_core/clipboard/model/clipboard.h"
#include "client_core/main/client_core.h"
#include "client_core/main/test_gui_thread.h"
#include "tests/support/child_process.h"
#include "tests/support/wait_for.h"
#include "tests/support/xvfb_display.h"

namespace client_core::clipboard {
namespace {

using namespace std::chrono_literals;

// The pasting side against a scripted peer: a local program pastes, the
// test answers the engine's ask with the confirm and blocks of each case.
class BlockReceptionTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!display_.ok()) GTEST_SKIP() << display_.error();
        display_.exportDisplay();
        core_ = gui_.run([&] { return std::make_unique<ClientCore>(&gui_); });
        clipboard_ = std::make_shared<Clipboard>();
        clipboard_->setRequestSender([this](const qz_pb::RpcRequest& rpc, bool) {
            std::lock_guard lock(mutex_);
            if (rpc.clip_request().has_format_data_ask()) asks_.push_back(rpc);
            return true;
        });
        clipboard_->setResponseSender([this](const qz_pb::RpcResponse& rpc) {
            std::lock_guard lock(mutex_);
            if (rpc.clip_response().has_data_block_confirm()) ++blockConfirms_;
            return true;
        });
        bool started = false;
        control([&] { started = clipboard_->start("device"); });
        ASSERT_TRUE(started);
        qz_pb::ClipboardRequest list;
        list.mutable_format_list()->add_formats()->set_id(13);
        control([&] { clipboard_->handleClipRequest(1, list); });
        ASSERT_TRUE(orvo_test::waitFor([&] {
            return paste("TARGETS", 5s).out.find("UTF8_STRING") != std::string::npos;
        }, 10s));
    }

    void TearDown() override {
        if (!core_) return;
        control([&] { clipboard_->stopWatcher(); });
        clipboard_.reset();
        gui_.run([&] {
            core_.reset();
            return 0;
        });
    }

    void control(std::function<void()> task) { ASSERT_TRUE(core_->runControlTaskAndWait(task, 10s)); }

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
        if (asks_.size() <= index) return {0, ""};
        return {int32_t(asks_[index].request_header().request_id()),
                asks_[index].clip_request().format_data_ask().block_key()};
    }

    orvo_test::XvfbDisplay display_;
    testing::TestGuiThread gui_;
    std::unique_ptr<ClientCore> core_;
    std::shared_ptr<Clipboard> clipboard_;
    std::mutex mutex_;
    std::vector<qz_pb::RpcRequest> asks_;
    int blockConfirms_ = 0;
};

struct Block {
    int32_t id;
    std::string data;
    bool foreignKey = false;
};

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
};

std::string utf16(const std::string& ascii, bool withNul = true) {
    std::string out;
    for (char c : ascii) out += std::string{c, '\0'};
    if (withNul) out.append(2, '\0');
    return out;
}

TEST_F(BlockReceptionTest, ChecksConfirmsAndBlocks) {
    const std::string full(131072, 'x');  // one full block: 65536 UTF-16 units
    std::vector<Block> mostBlocks;
    for (int32_t id = 1; id <= 2048; ++id) mostBlocks.push_back({id, utf16("m", id == 2048)});
    const std::vector<Case> cases = {
        {"one block", qz_pb::CB_SUCCEEDED, 1, {{1, utf16("hi")}}, true, "hi"},
        {"full block then rest", qz_pb::CB_SUCCEEDED, 2, {{1, utf16(std::string(65536, 'a'), false)}, {2, utf16("b")}},
         true, std::string(65536, 'a') + "b"},
        {"foreign key ignored", qz_pb::CB_SUCCEEDED, 1, {{1, utf16("zz"), true}, {1, utf16("ok")}}, true, "ok"},
        {"count above 2048", qz_pb::CB_SUCCEEDED, 2049, {}, false, ""},
        {"count 0", qz_pb::CB_SUCCEEDED, 0, {}, false, ""},
        {"peer failed", qz_pb::CB_FAILED, 0, {}, false, ""},
        {"block too large", qz_pb::CB_SUCCEEDED, 1, {{1, full + "xx"}}, false, ""},
        {"block one byte too large", qz_pb::CB_SUCCEEDED, 2, {{1, full + "x"}, {2, "x"}}, false, ""},
        {"failure after the confirm", qz_pb::CB_SUCCEEDED, 1, {{1, utf16("no")}}, false, "", false, true},
        {"repeated id", qz_pb::CB_SUCCEEDED, 3, {{1, utf16("a", false)}, {2, utf16("b", false)}, {2, utf16("c")}},
         false, ""},
        {"stray confirms ignored", qz_pb::CB_SUCCEEDED, 1, {{1, utf16("ok")}}, true, "ok", true},
        {"count 2048, the most", qz_pb::CB_SUCCEEDED, 2048, mostBlocks, true, std::string(2048, 'm')},
    };
    size_t asked = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto result = std::async(std::launch::async, [&] { return paste("UTF8_STRING", 15s); });
        const auto [requestId, key] = nextAsk(asked++);
        control([&, requestId = requestId, key = key] {
            if (c.strayConfirms) {
                qz_pb::ClipboardResponse other;
                other.mutable_format_data_confirm()->set_err(qz_pb::CB_SUCCEEDED);
                other.mutable_format_data_confirm()->set_block_key(key);
                other.mutable_format_data_confirm()->set_block_count(0);
                clipboard_->handleClipResponse(requestId + 1000, other);
                other.mutable_format_data_confirm()->set_block_key("other");
                other.mutable_format_data_confirm()->set_block_count(5);
                clipboard_->handleClipResponse(requestId, other);
            }
            qz_pb::ClipboardResponse confirm;
            confirm.mutable_format_data_confirm()->set_err(c.err);
            confirm.mutable_format_data_confirm()->set_block_key(key);
            confirm.mutable_format_data_confirm()->set_block_count(c.count);
            clipboard_->handleClipResponse(requestId, confirm);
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
                clipboard_->handleClipRequest(100, request);
            }
        });
        // After a refused UTF8_STRING, xclip asks for STRING: the peer has none.
        while (result.wait_for(20ms) != std::future_status::ready) {
            std::lock_guard lock(mutex_);
            if (asks_.size() <= asked) continue;
            const auto retry = int32_t(asks_[asked++].request_header().request_id());
            core_->postControlTask([this, retry] {
                qz_pb::ClipboardResponse refusal;
                refusal.mutable_format_data_confirm()->set_err(qz_pb::CB_FAILED);
                clipboard_->handleClipResponse(retry, refusal);
            });
        }
        const auto pasted = result.get();
        EXPECT_FALSE(pasted.timedOut);
        EXPECT_EQ(pasted.exitCode == 0, c.pasted);
        if (c.pasted) { EXPECT_TRUE(pasted.out == c.text) << pasted.out.size(); }
    }
    std::lock_guard lock(mutex_);
    EXPECT_EQ(blockConfirms_, 13 + 2048) << "every block is confirmed, also ignored and failing ones";
}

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
