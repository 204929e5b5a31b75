// orvo_controlled_test_peer: the controlled end of a connection for the
// controller's tests. It creates the room with the given token on the relay
// and answers the controller's echo requests with its own feature levels,
// as the controlled side does; with "silent" it never answers.
//
//   orvo_controlled_test_peer TOKEN SERVER answer|silent
//
// Reads "clear" lines on stdin. Prints "room H STATE", "connected H", "echo_request SEQ" and
// "echo_response_sent" lines; runs until stdin closes.

#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>

#include "shared/protocols/qz_pb/main.pb.h"
#include "zodizazuvov/zodizazuvov.h"

namespace {

std::mutex g_out;
StreamerControlledInterface* g_engine = nullptr;
bool g_answer = true;

void emit(const std::string& line) {
    std::lock_guard lock(g_out);
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void onControl(SessionHandle_t h, const char* data, int len) {
    qz_pb::Message message;
    if (!data || len <= 0 || !message.ParseFromArray(data, len)) return;
    if (message.which_case() != qz_pb::Message::kSimpleAction ||
        message.simple_action().action() != qz_pb::SimpleAction::ACTION_TYPE_ECHO_REQUEST) {
        return;
    }
    emit("echo_request " + std::to_string(message.seq()));
    if (!g_answer) return;
    qz_pb::Message response = message;
    auto* action = response.mutable_simple_action();
    action->Clear();
    action->set_action(qz_pb::SimpleAction::ACTION_TYPE_ECHO_RESPONSE);
    action->set_args("{ \"seq\" : " + std::to_string(message.seq()) + " }");
    auto* flags = action->mutable_feature_flag();
    flags->set_ff_capture_setting(6);
    flags->set_ff_simple_action(3);
    flags->set_ff_system_metrics(3);
    flags->set_ff_clipboard(3);
    const std::string bytes = response.SerializeAsString();
    if (g_engine->SendControlData(h, bytes.data(), static_cast<int>(bytes.size())) == 0) emit("echo_response_sent");
}

void onRoom(SessionHandle_t h, ControlledRoomState state) {
    emit("room " + std::to_string(h) + " " + std::to_string(state));
}
void onPeer(SessionHandle_t h, PeerConnectionState state) {
    if (state == 5) emit("connected " + std::to_string(h));
}
void ignoreData(SessionHandle_t, const char*, int) {}
void ignoreCode(SessionHandle_t, int) {}
void ignoreReport(SessionHandle_t, const char*, int, const char*, int) {}
void ignoreCapture(SessionHandle_t, VideoCaptureTarget, int, unsigned, int) {}
int ignoreQuery(uint32_t, uint32_t, uint32_t, uint64_t, uint32_t) { return -1; }
void ignoreNewControl(SessionHandle_t, NewControlInfo*) {}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: orvo_controlled_test_peer TOKEN SERVER answer|silent\n");
        return 2;
    }
    const std::string token = argv[1];
    const std::string server = argv[2];
    g_answer = std::string(argv[3]) == "answer";
    static StreamerControlledCallbacks callbacks{};
    callbacks.onReceiveControlData = onControl;
    callbacks.onReceiveTextData = ignoreData;
    callbacks.onReceiveFileData = ignoreData;
    callbacks.onReceiveBinaryData = ignoreData;
    callbacks.onRoomState = onRoom;
    callbacks.onSignalPush = ignoreData;
    callbacks.onQosStats = ignoreData;
    callbacks.onCaptureFailed = ignoreCapture;
    callbacks.onEngineQuery = ignoreQuery;
    callbacks.onNewControl = ignoreNewControl;
    callbacks.onPeerConnectionState = onPeer;
    callbacks.onConnectionStateCodeChange = ignoreCode;
    callbacks.onReportEvent = ignoreReport;
    callbacks.onReceiveDataChannel = ignoreData;
    g_engine = ExchangeControlledInterface(&callbacks);
    if (!g_engine || g_engine->Initialize("", "streamer-config.json", "controlled-peer") != 0) return 1;
    const char* servers[1] = {server.c_str()};
    int32_t lengths[1] = {static_cast<int32_t>(server.size())};
    StreamerRoomConfig config{};
    config.token = token.data();
    config.tokenLength = static_cast<int32_t>(token.size());
    config.signalServers = const_cast<char**>(servers);
    config.signalServerLengths = lengths;
    config.signalServerCount = 1;
    config.wsConnectTimeoutMs = 3000;
    config.retryDeltaMs = 100;
    const SessionHandle_t room = g_engine->CreateRoom(&config);
    emit("created " + std::to_string(room));
    // "clear" ends the peer session and keeps the room, as the controlled
    // side does when its user ends a session.
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line == "clear") emit("cleared " + std::to_string(g_engine->ClearRoom(room)));
    }
    g_engine->Finalize();
    return 0;
}
