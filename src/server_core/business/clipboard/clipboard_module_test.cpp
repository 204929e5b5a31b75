#include "server_core/business/clipboard/clipboard_module.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "server_core/business/testing/module_test_context.h"
#include "utils/string/encoding.h"

namespace host::business::clipboard {
namespace {

using testing::controllerMessage;
using testing::envelope;
using testing::eventually;

constexpr int32_t kRequest = qz_pb::Message::kRpcRequest;
constexpr int32_t kResponse = qz_pb::Message::kRpcResponse;

class ClipboardModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        test_.connection_.connect(7);
        test_.connection_.setPeerClipboardLevel(3);
        module_.initialize(test_.context());
    }
    void TearDown() override { module_.deinitialize(); }

    bool deliver(int32_t type, const std::string& bytes) {
        return module_.onControllerMessage(controllerMessage(type, 7, bytes));
    }
    std::vector<qz_pb::Message> toController() { return test_.connection_.context_.sent(); }
    std::vector<foundation::IpcMessage> toGui() { return test_.ipc_.sent(); }

    testing::ModuleTestContext test_;
    ClipboardModule module_;
};

std::string textChange(int64_t id, const std::string& data) {
    return envelope([&](qz_pb::Message& m) {
        m.mutable_rpc_request()->mutable_request_header()->set_request_id(id);
        m.mutable_rpc_request()->mutable_text_change_request()->set_data(data);
    });
}

TEST_F(ClipboardModuleTest, TextChangeGoesToTheGuiAndIsAnsweredWithItsOutcome) {
    struct Case {
        const char* name;
        std::string data;
        bool guiAccepts;
        qz_pb::ClipboardError answer;
    } cases[] = {
        {"delivered", "hello", true, qz_pb::CB_SUCCEEDED},
        {"empty text", "", true, qz_pb::CB_FAILED},
        {"gui refuses", "hello", false, qz_pb::CB_FAILED},
    };
    int64_t id = 40;
    for (const Case& c : cases) {
        test_.ipc_.accept_ = c.guiAccepts;
        const std::size_t before = toGui().size();
        ASSERT_TRUE(deliver(kRequest, textChange(++id, c.data))) << c.name;
        if (c.answer == qz_pb::CB_SUCCEEDED) {
            ASSERT_EQ(toGui().size(), before + 1) << c.name;
            EXPECT_EQ(toGui().back().cmd, 11);
            EXPECT_EQ(toGui().back().payload, utils::string::base64Encode(c.data, false));
        } else {
            EXPECT_EQ(toGui().size(), before) << c.name;
        }
        const qz_pb::Message answer = toController().back();
        EXPECT_EQ(answer.rpc_response().response_header().request_id(), id) << c.name;
        EXPECT_EQ(answer.rpc_response().text_change_response().err(), c.answer) << c.name;
    }
}

TEST_F(ClipboardModuleTest, AnswersToOwnTextChangesAreSwallowedEvenWhenDetached) {
    const std::string answer = envelope([](qz_pb::Message& m) {
        m.mutable_rpc_response()->mutable_text_change_response()->set_err(qz_pb::CB_SUCCEEDED);
    });
    EXPECT_TRUE(deliver(kResponse, answer));
    module_.deinitialize();
    EXPECT_TRUE(deliver(kResponse, answer));
    EXPECT_FALSE(deliver(kRequest, textChange(1, "x")));
    EXPECT_TRUE(toGui().empty());
    EXPECT_TRUE(toController().empty());
}

// An envelope of exactly `size` bytes carrying a format data ask.
std::string clipRequestOfSize(std::size_t size) {
    for (std::size_t key = 0; key < size; ++key) {
        const std::string bytes = envelope([&](qz_pb::Message& m) {
            m.mutable_rpc_request()->mutable_request_header()->set_request_id(5);
            m.mutable_rpc_request()->mutable_clip_request()->mutable_format_data_ask()->set_block_key(
                std::string(key, 'k'));
        });
        if (bytes.size() == size) return bytes;
    }
    return {};
}

TEST_F(ClipboardModuleTest, ClipboardMessagesReachTheGuiAsBase64OfTheWholeEnvelope) {
    struct Case {
        std::size_t size;
        std::size_t encodedLength;
        bool lineBreak;
    } cases[] = {{57, 76, false}, {58, 80, true}};
    for (const Case& c : cases) {
        const std::string bytes = clipRequestOfSize(c.size);
        ASSERT_EQ(bytes.size(), c.size);
        const std::size_t before = toGui().size();
        ASSERT_TRUE(deliver(kRequest, bytes));
        ASSERT_TRUE(eventually([&] { return toGui().size() == before + 1; }));
        const foundation::IpcMessage sent = toGui().back();
        EXPECT_EQ(sent.cmd, 19);
        EXPECT_EQ(sent.handle, 7);
        const std::string& text = sent.payload;
        EXPECT_EQ(text.size(), c.encodedLength + (c.lineBreak ? 2 : 0));
        EXPECT_EQ(text.find("\r\n"), c.lineBreak ? 76 : std::string::npos);
        EXPECT_EQ(utils::string::base64Decode(text), bytes);
    }

    const std::string response = envelope(
        [](qz_pb::Message& m) { m.mutable_rpc_response()->mutable_clip_response()->mutable_format_list_response(); });
    ASSERT_TRUE(deliver(kResponse, response));
    ASSERT_TRUE(eventually([&] { return !toGui().empty() && toGui().back().cmd == 20; }));
    EXPECT_EQ(utils::string::base64Decode(toGui().back().payload), response);
    EXPECT_TRUE(toController().empty());
}

// Without the GUI, the requests a controller waits on are answered as
// failed (a file read would otherwise hang for ever); the rest are dropped.
TEST_F(ClipboardModuleTest, WithoutGuiOnlyTheRequestsAControllerWaitsOnAreAnsweredAsFailed) {
    test_.ipc_.connected_ = false;
    ASSERT_TRUE(deliver(kRequest, clipRequestOfSize(40)));
    const std::string formatList = envelope([](qz_pb::Message& m) {
        m.mutable_rpc_request()->mutable_request_header()->set_request_id(6);
        m.mutable_rpc_request()->mutable_clip_request()->mutable_format_list();
    });
    ASSERT_TRUE(deliver(kRequest, formatList));
    ASSERT_TRUE(deliver(kResponse, envelope([](qz_pb::Message& m) {
                            m.mutable_rpc_response()->mutable_clip_response()->mutable_format_data_confirm();
                        })));
    ASSERT_TRUE(deliver(kRequest, envelope([](qz_pb::Message& m) {
                            m.mutable_rpc_request()->mutable_request_header()->set_request_id(9);
                            auto* read =
                                m.mutable_rpc_request()->mutable_clip_request()->mutable_file_contents_request();
                            read->set_task_id(3);
                            read->set_list_index(2);
                            read->set_pos_offset(1 << 20);
                            read->set_requested_len(4096);
                        })));
    const std::vector<qz_pb::Message> sent = toController();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].rpc_response().response_header().request_id(), 5);
    EXPECT_EQ(sent[0].rpc_response().clip_response().format_data_confirm().err(), qz_pb::CB_FAILED);
    EXPECT_EQ(sent[1].rpc_response().response_header().request_id(), 9);
    const qz_pb::ClipboardFileContentsResponse& read = sent[1].rpc_response().clip_response().file_contents_response();
    EXPECT_EQ(read.err(), qz_pb::CB_FAILED);
    EXPECT_EQ(read.task_id(), 3u);
    EXPECT_EQ(read.list_index(), 2u);
    EXPECT_EQ(read.pos_offset(), 1u << 20);
    EXPECT_TRUE(read.data().empty());

    // Other envelopes are left to later modules.
    EXPECT_FALSE(deliver(kRequest, "\xff\xff"));
    EXPECT_FALSE(deliver(kRequest, envelope([](qz_pb::Message& m) { m.mutable_rpc_request(); })));

    // Nothing was relayed while the GUI was away: the first relay once it is
    // back is the next thing it gets.
    test_.ipc_.connected_ = true;
    ASSERT_TRUE(deliver(kRequest, formatList));
    ASSERT_TRUE(eventually([&] { return !toGui().empty(); }));
    ASSERT_EQ(toGui().size(), 1u);
    EXPECT_EQ(toGui()[0].cmd, 19);
    EXPECT_EQ(utils::string::base64Decode(toGui()[0].payload), formatList);
}

// A clipboard message that comes while the GUI is away is never relayed,
// not even once the GUI is back before the main loop gets to it. Each is
// delivered on the main loop with the GUI away and back within the same
// task; a relay posted for it would run after.
TEST_F(ClipboardModuleTest, AClipboardMessageFromWhileTheGuiWasAwayIsNotRelayedOnceItIsBack) {
    const std::string response = envelope([](qz_pb::Message& m) {
        m.mutable_rpc_response()->mutable_clip_response()->mutable_format_data_confirm();
    });
    const std::string request = envelope([](qz_pb::Message& m) {
        m.mutable_rpc_request()->mutable_request_header()->set_request_id(4);
        m.mutable_rpc_request()->mutable_clip_request()->mutable_format_list();
    });
    for (const auto& [type, bytes] : {std::pair{kResponse, response}, std::pair{kRequest, request}}) {
        const bool taken = test_.onMainLoop([&] {
            test_.ipc_.connected_ = false;
            const bool result = deliver(type, bytes);
            test_.ipc_.connected_ = true;
            return result;
        });
        EXPECT_TRUE(taken) << type;
    }
    const std::string after = envelope([](qz_pb::Message& m) {
        m.mutable_rpc_request()->mutable_request_header()->set_request_id(8);
        m.mutable_rpc_request()->mutable_clip_request()->mutable_format_list();
    });
    ASSERT_TRUE(deliver(kRequest, after));
    ASSERT_TRUE(eventually([&] { return !toGui().empty(); }));
    ASSERT_EQ(toGui().size(), 1u);
    EXPECT_EQ(toGui()[0].cmd, 19);
    EXPECT_EQ(utils::string::base64Decode(toGui()[0].payload), after);
}

// Each clipboard body is taken only in its own envelope kind: a request's
// body sent as a response and a response's as a request are left to
// others, and nothing is sent anywhere.
TEST_F(ClipboardModuleTest, ABodyInTheOtherEnvelopeKindIsNotTaken) {
    const std::string clipResponse = envelope(
        [](qz_pb::Message& m) { m.mutable_rpc_response()->mutable_clip_response()->mutable_format_list_response(); });
    const std::string textChangeAnswer = envelope([](qz_pb::Message& m) {
        m.mutable_rpc_response()->mutable_text_change_response()->set_err(qz_pb::CB_SUCCEEDED);
    });
    struct Case {
        const char* what;
        int32_t type;
        std::string bytes;
    };
    const Case cases[] = {
        {"a text change as a response", kResponse, textChange(3, "hello")},
        {"a clip request as a response", kResponse, clipRequestOfSize(40)},
        {"a clip response as a request", kRequest, clipResponse},
        {"a text change answer as a request", kRequest, textChangeAnswer},
        {"a clip request of another message type", qz_pb::Message::kRpcRequest + 100, clipRequestOfSize(40)},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(deliver(c.type, c.bytes)) << c.what;
    }
    // A relay posted after them is the first the GUI gets.
    ASSERT_TRUE(deliver(kResponse, clipResponse));
    ASSERT_TRUE(eventually([&] { return !toGui().empty(); }));
    EXPECT_EQ(toGui().size(), 1u);
    EXPECT_EQ(toGui()[0].cmd, 20);
    EXPECT_TRUE(toController().empty());
}

TEST_F(ClipboardModuleTest, GuiTextBecomesATextChangeForAControllerThatTakesThem) {
    struct Case {
        const char* name;
        std::string payload;
        int32_t peerLevel;
        bool handled;
        const char* sentText;  // null: nothing sent
    } cases[] = {
        {"text", R"({"data":")" + utils::string::base64Encode(std::string("hi\0tail", 7), true) + R"("})", 3, true,
         "hi"},
        {"not base64", R"({"data":"!!"})", 3, true, ""},
        {"old controller", R"({"data":"aGk="})", 2, true, nullptr},
        {"empty", R"({"data":""})", 3, true, nullptr},
        {"no data", R"({"text":"aGk="})", 3, false, nullptr},
        {"data null", R"({"data":null})", 3, false, nullptr},
        {"data a number", R"({"data":7})", 3, false, nullptr},
        {"not json", "aGk=", 3, false, nullptr},
    };
    for (const Case& c : cases) {
        test_.connection_.setPeerClipboardLevel(c.peerLevel);
        const std::size_t before = toController().size();
        EXPECT_EQ(module_.onIpcMessage({16, 0, c.payload, false}), c.handled) << c.name;
        if (!c.sentText) {
            EXPECT_EQ(toController().size(), before) << c.name;
            continue;
        }
        ASSERT_EQ(toController().size(), before + 1) << c.name;
        const qz_pb::Message sent = toController().back();
        EXPECT_FALSE(sent.rpc_request().has_request_header()) << c.name;
        EXPECT_EQ(sent.rpc_request().text_change_request().format_id(), 1u) << c.name;
        EXPECT_EQ(sent.rpc_request().text_change_request().data(), c.sentText) << c.name;
    }
    // Without a controller the text goes nowhere.
    test_.connection_.setPeerClipboardLevel(3);
    test_.connection_.connect(0);
    EXPECT_TRUE(module_.onIpcMessage({16, 0, R"({"data":"aGk="})", false}));
    // Other commands are not this module's.
    EXPECT_FALSE(module_.onIpcMessage({18, 0, R"({"data":"aGk="})", false}));
    EXPECT_TRUE(toGui().empty());
}

TEST_F(ClipboardModuleTest, GuiEnvelopesGoToTheControllerUnchanged) {
    const std::string bytes = clipRequestOfSize(90);
    const std::string payload = nlohmann::json{{"data", utils::string::base64Encode(bytes, false)}}.dump();
    EXPECT_TRUE(module_.onIpcMessage({17, 0, payload, false}));
    ASSERT_EQ(toController().size(), 1u);
    EXPECT_EQ(toController()[0].SerializeAsString(), bytes);

    EXPECT_FALSE(module_.onIpcMessage({17, 0, R"({"data":1})", false}));
    EXPECT_FALSE(module_.onIpcMessage({17, 0, R"({"data":null})", false}));
    EXPECT_TRUE(module_.onIpcMessage({17, 0, R"({"data":""})", false}));
    EXPECT_EQ(toController().size(), 1u);
    test_.connection_.connect(0);
    EXPECT_TRUE(module_.onIpcMessage({17, 0, payload, false}));
    EXPECT_EQ(toController().size(), 1u);
}

TEST_F(ClipboardModuleTest, ControlSwitchOpensAndClosesTheGuiClipboard) {
    const bool on = true;
    const bool off = false;
    test_.connection_.activeChanged_.emit(nullptr, on);
    test_.connection_.activeChanged_.emit(nullptr, off);
    module_.deinitialize();
    test_.connection_.activeChanged_.emit(nullptr, on);
    // A switch already on its way when the module went is dropped too.
    module_.onControlledChanged(on);
    const std::vector<foundation::IpcMessage> sent = toGui();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].cmd, 18);
    EXPECT_EQ(nlohmann::json::parse(sent[0].payload), nlohmann::json({{"is_open", true}}));
    EXPECT_EQ(nlohmann::json::parse(sent[1].payload), nlohmann::json({{"is_open", false}}));
}

// A server without a GUI channel still answers the controller: a text
// change and a format data ask fail, the switch notifies no one.
TEST_F(ClipboardModuleTest, WithoutAGuiChannelRequestsAreAnsweredAsFailed) {
    module_.deinitialize();
    foundation::BusinessContext bare = test_.context();
    bare.ipcSender = nullptr;
    bare.ipcClientState = nullptr;
    ClipboardModule module;
    module.initialize(bare);
    const bool on = true;
    test_.connection_.activeChanged_.emit(nullptr, on);
    ASSERT_TRUE(module.onControllerMessage(controllerMessage(kRequest, 7, textChange(8, "hello"))));
    ASSERT_TRUE(module.onControllerMessage(controllerMessage(kRequest, 7, clipRequestOfSize(40))));
    // A clipboard answer for the GUI is taken and dropped.
    const std::string response = envelope(
        [](qz_pb::Message& m) { m.mutable_rpc_response()->mutable_clip_response()->mutable_format_list_response(); });
    ASSERT_TRUE(module.onControllerMessage(controllerMessage(kResponse, 7, response)));
    const std::vector<qz_pb::Message> sent = toController();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].rpc_response().text_change_response().err(), qz_pb::CB_FAILED);
    EXPECT_EQ(sent[1].rpc_response().clip_response().format_data_confirm().err(), qz_pb::CB_FAILED);
    // A record that announces bytes it does not carry is no envelope.
    EXPECT_FALSE(module.onControllerMessage({kRequest, 7, 12, nullptr}));
    module.deinitialize();
    EXPECT_TRUE(toGui().empty());
    EXPECT_FALSE(module.onIpcMessage({16, 0, R"({"data":"aGk="})", false})) << "a detached module takes nothing";
    EXPECT_FALSE(module.onIpcMessage({17, 0, R"({"data":"aGk="})", false}));
    EXPECT_EQ(toController().size(), 2u);
}

// A GUI that is connected but has no sender gets the relay dropped, not a crash.
TEST_F(ClipboardModuleTest, ARelayWithoutASenderIsDropped) {
    module_.deinitialize();
    foundation::BusinessContext bare = test_.context();
    bare.ipcSender = nullptr;
    ClipboardModule module;
    module.initialize(bare);
    ASSERT_TRUE(module.onControllerMessage(controllerMessage(kRequest, 7, clipRequestOfSize(40))));
    EXPECT_TRUE(test_.onMainLoop([] { return true; })) << "the posted relay has run";
    module.deinitialize();
    EXPECT_TRUE(toGui().empty());
    EXPECT_TRUE(toController().empty());
}

}  // namespace
}  // namespace host::business::clipboard
