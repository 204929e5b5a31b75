// The clipboard relay with the server's real GUI IPC server and a GUI
// client on the other end.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "server_core/business/clipboard/clipboard_module.h"
#include "server_core/business/testing/gui_ipc_endpoint.h"
#include "server_core/business/testing/module_test_context.h"
#include "utils/string/encoding.h"

namespace host::business::clipboard {
namespace {

using testing::eventually;

TEST(ClipboardGuiIpcTest, ClipboardTrafficCrossesTheRealIpcBothWays) {
    testing::ModuleTestContext test;
    test.connection_.connect(7);
    // Level 3 is the lowest at which the module sends the GUI's text changes on. Below it the
    // second of the two messages awaited at the end would never arrive.
    test.connection_.setPeerClipboardLevel(3);
    foundation::BusinessModules modules;
    testing::GuiIpcEndpoint gui(test.runtime_, test.context(), modules);
    modules.add(std::make_unique<ClipboardModule>());
    test.onMainLoop([&] {
        modules.attach(&test.context());
        return 0;
    });
    const std::unique_ptr<host::testing::TestClient> client = gui.connectClient();
    ASSERT_TRUE(client);

    const bool open = true;
    test.onMainLoop([&] {
        test.connection_.activeChanged_.emit(nullptr, open);
        return 0;
    });
    const std::optional<nlohmann::json> opened = client->notification(18);
    ASSERT_TRUE(opened);
    // The module's own payload holds just "is_open"; the command number is joined to it on the way
    // to the client.
    EXPECT_EQ(*opened, nlohmann::json({{"cmd", 18}, {"is_open", true}}));

    // A controller's request, 58 bytes: its Base64 breaks once after 76 characters.
    qz_pb::Message request;
    request.mutable_rpc_request()->mutable_request_header()->set_request_id(1);
    request.mutable_rpc_request()->mutable_clip_request()->mutable_format_data_ask()->set_block_key("k");
    // Base64 turns 57 bytes into exactly 76 characters, so 58 bytes, which need 80, are the
    // shortest message that reaches a second line. At this size the length prefixes take one byte
    // each, so every added character grows the message by one byte and the loop cannot step over
    // 58.
    while (request.ByteSizeLong() < 58) {
        request.mutable_rpc_request()
            ->mutable_clip_request()
            ->mutable_format_data_ask()
            ->mutable_block_key()
            ->push_back('k');
    }
    const std::string bytes = request.SerializeAsString();
    ASSERT_EQ(bytes.size(), 58u);
    EXPECT_TRUE(modules.dispatchControllerMessage(testing::controllerMessage(qz_pb::Message::kRpcRequest, 7, bytes)));
    const std::optional<nlohmann::json> relayed = client->notification(19);
    ASSERT_TRUE(relayed);
    EXPECT_EQ((*relayed)["handle"], 7);
    const std::string data = (*relayed)["data"];
    EXPECT_EQ(data.find("\r\n"), 76u);
    EXPECT_EQ(utils::string::base64Decode(data), bytes);

    // The GUI's answer goes to the controller unchanged; its text change too.
    qz_pb::Message answer;
    answer.mutable_rpc_response()->mutable_response_header()->set_request_id(1);
    answer.mutable_rpc_response()->mutable_clip_response()->mutable_format_data_confirm()->set_block_count(2);
    const nlohmann::json envelope{{"cmd", 17},
                                  {"data", utils::string::base64Encode(answer.SerializeAsString(), false)}};
    ASSERT_TRUE(client->api.sendToServer(envelope.dump()));
    ASSERT_TRUE(client->api.sendToServer(R"({"cmd":16,"data":"aGVsbG8="})"));
    // Both messages cross the IPC asynchronously, so the test waits for the pair before it looks
    // at their order and content.
    ASSERT_TRUE(eventually([&] { return test.connection_.context_.sent().size() == 2; }));
    const std::vector<qz_pb::Message> sent = test.connection_.context_.sent();
    // Command 17 carries a finished envelope that is sent as it is, while for command 16 the
    // module builds the text change request around the text.
    EXPECT_EQ(sent[0].SerializeAsString(), answer.SerializeAsString());
    EXPECT_EQ(sent[1].rpc_request().text_change_request().data(), "hello");

    // Detaches while the context still exists, as the module has to disconnect from the
    // connection's signal.
    test.onMainLoop([&] {
        modules.detach();
        return 0;
    });
}

}  // namespace
}  // namespace host::business::clipboard
