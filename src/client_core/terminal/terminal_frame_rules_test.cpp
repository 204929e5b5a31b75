// What the controller's terminal connection lets through in each direction,
// how it reads a device's answer code and rewrites an open request, and
// which envelopes on the terminal stream are its own.

#include "client_core/terminal/terminal_frame_rules.h"

#include <functional>

#include <gtest/gtest.h>

#include "client_core/terminal/terminal_messages.h"
#include "shared/terminal/terminal_frame.h"

namespace terminal_connection {
namespace {

using shared::terminal::FrameType;

TEST(TerminalFrameRules, EachFrameTypeTravelsOneWayOnly) {
    enum Direction { kNeither, kToDevice, kToClient };
    const struct {
        int type;
        Direction direction;
    } cases[] = {
        {0, kNeither},
        {int(FrameType::open), kToDevice},
        {int(FrameType::stdin_data), kToDevice},
        {int(FrameType::resize), kToDevice},
        {int(FrameType::close), kNeither},  // ends the client's own attachment
        {int(FrameType::stdout_data), kToClient},
        {int(FrameType::exit), kToClient},
        {int(FrameType::signal), kToDevice},
        {int(FrameType::error), kToClient},
        {int(FrameType::list_sessions_req), kToDevice},
        {int(FrameType::list_sessions_resp), kToClient},
        {int(FrameType::kill_session_req), kToDevice},
        {int(FrameType::kill_session_resp), kToClient},
        {int(FrameType::open_resp), kToClient},
        {int(FrameType::unlock_req), kToDevice},
        {int(FrameType::unlock_resp), kToClient},
        {int(FrameType::detach), kToDevice},
        {17, kNeither},
        {255, kNeither},
    };
    for (const auto& c : cases) {
        const auto type = static_cast<std::uint8_t>(c.type);
        EXPECT_EQ(isClientToDeviceFrame(type), c.direction == kToDevice) << c.type;
        EXPECT_EQ(isDeviceToClientFrame(type), c.direction == kToClient) << c.type;
    }
}

TEST(TerminalFrameRules, OnlyACodeOfZeroGrants) {
    const struct {
        const char* payload;
        bool granted;
    } cases[] = {
        {R"({"code":0,"message":"ok"})", true},
        {R"({"code":0})", true},
        {R"({"code":1})", false},
        {R"({"code":-1})", false},
        {R"({"code":4294967296})", false},  // not a 32-bit code, although its low bits are 0
        {R"({"code":"0"})", false},
        {R"({"code":null})", false},
        {R"({"code":false})", false},
        {R"({"message":"ok"})", false},
        {R"([0])", false},
        {"0", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(answersCodeZero(c.payload), c.granted) << c.payload;
}

TEST(TerminalFrameRules, AnOpenRequestGoesOutWithoutTheUnlockPrompt) {
    EXPECT_EQ(openWithoutUnlockPrompt(R"({"cols":80,"option":"unlock"})"), R"({"cols":80,"option":"none"})");
    EXPECT_EQ(openWithoutUnlockPrompt("{}"), R"({"option":"none"})");
    for (const char* unchanged : {"[1]", "not json", ""}) {
        EXPECT_EQ(openWithoutUnlockPrompt(unchanged), unchanged) << unchanged;
    }
}

qz_pb::Message request(std::int64_t id, const std::function<void(qz_pb::RpcRequest&)>& fill) {
    qz_pb::Message message;
    qz_pb::RpcRequest* rpc = message.mutable_rpc_request();
    if (id != 0) rpc->mutable_request_header()->set_request_id(id);
    fill(*rpc);
    return message;
}

qz_pb::Message response(std::int64_t id, const std::function<void(qz_pb::RpcResponse&)>& fill) {
    qz_pb::Message message;
    qz_pb::RpcResponse* rpc = message.mutable_rpc_response();
    if (id != 0) rpc->mutable_response_header()->set_request_id(id);
    fill(*rpc);
    return message;
}

TEST(TerminalMessages, TheTwoTerminalRequestsAndTheirAnswersAreTheStreamsOwn) {
    const auto checkEnv = [](qz_pb::RpcRequest& r) { r.mutable_terminal_check_env_req(); };
    const auto rename = [](qz_pb::RpcRequest& r) { r.mutable_terminal_rename_session_req(); };
    const auto otherRequest = [](qz_pb::RpcRequest& r) { r.mutable_fps_setting(); };
    const auto checkEnvAnswer = [](qz_pb::RpcResponse& r) { r.mutable_terminal_check_env_resp(); };
    const auto renameAnswer = [](qz_pb::RpcResponse& r) { r.mutable_terminal_rename_session_resp(); };
    const auto otherAnswer = [](qz_pb::RpcResponse& r) { r.mutable_capture_setting(); };
    qz_pb::Message changed;
    changed.mutable_terminal_session_changed();
    qz_pb::Message headerOnly = request(1, checkEnv);
    headerOnly.mutable_rpc_request()->mutable_request_header()->set_request_id(0);
    qz_pb::Message answerHeaderOnly = response(1, renameAnswer);
    answerHeaderOnly.mutable_rpc_response()->mutable_response_header()->set_request_id(0);

    const struct {
        const char* what;
        qz_pb::Message message;
        bool request;
        bool serverMessage;
    } cases[] = {
        {"environment check", request(1, checkEnv), true, false},
        {"rename", request(7, rename), true, false},
        {"rename without a header", request(0, rename), false, false},
        {"environment check of request id 0", headerOnly, false, false},
        {"rename of a negative request id", request(-2, rename), false, false},
        {"another request", request(1, otherRequest), false, false},
        {"environment answer", response(1, checkEnvAnswer), false, true},
        {"rename answer", response(9, renameAnswer), false, true},
        {"rename answer without a header", response(0, renameAnswer), false, false},
        {"rename answer of a negative request id", response(-1, renameAnswer), false, false},
        {"rename answer of request id 0", answerHeaderOnly, false, false},
        {"another answer", response(1, otherAnswer), false, false},
        {"session change", changed, false, true},
        {"empty message", qz_pb::Message(), false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shared::protocols::isTerminalRpcRequest(c.message), c.request) << c.what;
        EXPECT_EQ(shared::protocols::isTerminalServerMessage(c.message), c.serverMessage) << c.what;
    }
}

}  // namespace
}  // namespace terminal_connection
