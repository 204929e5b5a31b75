/*
 * Feeds base64 envelopes to a ServerClipboard and checks which of them reach its Clipboard and
 * which are dropped. The envelopes are built on the test thread and handed over on the control
 * thread of a ClientCore; one that is routed comes back as a drag-and-drop completion, which
 * DropWatcher records. The core has to exist before start() is run on its control thread, and the
 * server is stopped and released before the core is destroyed.
 */
#include "client_core/clipboard/model/server_clipboard.h"

#include <gtest/gtest.h>

#include "client_core/main/client_core.h"
#include "client_core/main/test_gui_thread.h"
#include "tests/support/xvfb_display.h"
#include "utils/string/encoding.h"

namespace client_core::clipboard {
namespace {

using namespace std::chrono_literals;

struct DropWatcher {
    std::vector<Clipboard::DragDropCompleteInfo> seen;
    void onDrop(Clipboard::DragDropCompleteInfo& info) { seen.push_back(info); }
};

std::string envelope(uint64_t requestId, const qz_pb::ClipboardRequest& request, bool lineBreaks) {
    qz_pb::Message message;
    message.mutable_rpc_request()->mutable_request_header()->set_request_id(requestId);
    *message.mutable_rpc_request()->mutable_clip_request() = request;
    // The second argument of base64Encode asks for a single line, hence the negation.
    return utils::string::base64Encode(message.SerializeAsString(), !lineBreaks);
}

TEST(ServerClipboardTest, RelayedMessagesReachTheClipboard) {
    orvo_test::XvfbDisplay display;
    if (!display.ok()) GTEST_SKIP() << display.error();
    display.exportDisplay();
    testing::TestGuiThread gui;
    auto core = gui.run([&] { return std::make_unique<ClientCore>(&gui); });
    auto server = std::make_shared<ServerClipboard>();
    DropWatcher watcher;
    server->clipboard()->dragDropCompleted.connect(
        utils::makeSignalSlot<Clipboard::DragDropCompleteInfo>(&watcher, &DropWatcher::onDrop));
    bool started = false;
    ASSERT_TRUE(core->runControlTaskAndWait([&] { started = server->start(); }, 10s));
    ASSERT_TRUE(started);

    qz_pb::ClipboardRequest saved;
    saved.mutable_auto_save_complete()->set_total_count(3);
    saved.mutable_auto_save_complete()->set_success_count(2);
    saved.mutable_auto_save_complete()->set_first_file_name(std::string(100, 'n'));
    // The id is 4294967301, which would come back as 5 if it were narrowed to 32 bits while the
    // envelope is parsed.
    const std::string broken = envelope((uint64_t(1) << 32) + 5, saved, true);
    ASSERT_NE(broken.find("\r\n"), std::string::npos) << "long enough to be broken into lines";

    qz_pb::Message transfer;
    transfer.mutable_rpc_request()->mutable_request_header()->set_request_id(9);
    transfer.mutable_rpc_request()->mutable_file_transfer_ftp_request();
    const std::string otherKind = utils::string::base64Encode(transfer.SerializeAsString(), true);

    // The inputs to be ignored go first, so that the empty list proves none of them was routed.
    // The same envelope that handleResponse ignores is then accepted by handleRequest.
    ASSERT_TRUE(core->runControlTaskAndWait([&] {
        server->handleRequest("");
        server->handleRequest("!!not base64!!");
        server->handleRequest(otherKind);
        server->handleResponse(broken);
        EXPECT_TRUE(watcher.seen.empty()) << "only clipboard requests are routed";
        server->handleRequest(broken);
        // The IPC link to orvo_server is down: nothing can be sent, and the
        // engine is told so instead of waiting for an answer.
        qz_pb::ClipboardRequest list;
        list.mutable_format_list();
        EXPECT_FALSE(server->clipboard()->sendRequest(list, nullptr));
        server->stop();
    }, 10s));
    // The control task has ended by now, so exactly one entry means the valid request was
    // delivered once.
    ASSERT_EQ(watcher.seen.size(), 1u);
    EXPECT_EQ(watcher.seen[0].totalCount, 3u);
    EXPECT_EQ(watcher.seen[0].firstFileName.size(), 100u);

    qz_pb::Message parsed;
    EXPECT_TRUE(ServerClipboard::parseMessage(broken, parsed));
    EXPECT_EQ(parsed.rpc_request().request_header().request_id(), (uint64_t(1) << 32) + 5);
    EXPECT_FALSE(ServerClipboard::parseMessage("", parsed));

    server.reset();
    gui.run([&] {
        core.reset();
        return 0;
    });
}

}  // namespace
}  // namespace client_core::clipboard
