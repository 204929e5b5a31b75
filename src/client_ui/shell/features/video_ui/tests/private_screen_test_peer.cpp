// orvo_private_screen_test_peer: a controlled side that offers the private
// screen, for the session window's privacy tests (orvo_server on Linux has
// none). It creates the room with the given token on the relay, announces
// the system-metrics and private-screen levels of a Windows controlled side
// that takes every private-screen type in its echo answers, reports its
// settings when asked (sound muted, lock after the session on, private
// screen as it stands), and answers each private-screen request.
//
//   orvo_private_screen_test_peer TOKEN SERVER
//
// Prints "room H STATE", "connected H", "system_metrics answered type=T",
// "private_screen_request id=N type=T enable=0|1 source=S" and
// "private_screen_answer id=N code=C current=T". Commands on stdin, one a
// line: "refuse CODE" answers the next requests with that error code and the
// type in force unchanged; "accept" answers them with success again. Runs
// until stdin closes.

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>

#include "controlled_peer_room.h"
#include "shared/business/feature/feature_flag_helper.h"
#include "shared/protocols/qz_pb/main.pb.h"
#include "zodizazuvov/zodizazuvov.h"

namespace {

std::mutex g_out;
StreamerControlledInterface* g_engine = nullptr;
shared::feature_flags::FeatureHelper g_features;
// The type in force on this side (qz_pb::PrivateScreenType) and the code the
// next answers carry (0 success).
std::atomic<int> g_currentType{qz_pb::PS_NOT_SET};
std::atomic<int> g_refusalCode{0};

void emit(const std::string& line) {
    std::lock_guard lock(g_out);
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void sendControl(SessionHandle_t h, const qz_pb::Message& message) {
    const std::string bytes = message.SerializeAsString();
    g_engine->SendControlData(h, bytes.data(), static_cast<int>(bytes.size()));
}

void sendText(SessionHandle_t h, const qz_pb::Message& message) {
    const std::string bytes = message.SerializeAsString();
    g_engine->SendTextData(h, bytes.data(), static_cast<int>(bytes.size()));
}

void answerEcho(SessionHandle_t h, const qz_pb::Message& request) {
    qz_pb::Message response = request;
    auto* action = response.mutable_simple_action();
    action->Clear();
    action->set_action(qz_pb::SimpleAction::ACTION_TYPE_ECHO_RESPONSE);
    action->set_args("{ \"seq\" : " + std::to_string(request.seq()) + " }");
    qz_pb::FeatureFlag* flags = action->mutable_feature_flag();
    g_features.exportFeatureFlag(*flags);
    flags->set_ff_system_metrics(qz_pb::FF_SYSTEM_METRICS_SETTING_PRIVATE_SCREEN);
    flags->set_ff_private_screen(qz_pb::FF_PRIVATE_SCREEN_ENHANCED_PRIVACY);
    sendControl(h, response);
}

void onControl(SessionHandle_t h, const char* data, int len) {
    qz_pb::Message message;
    if (!data || len <= 0 || !message.ParseFromArray(data, len)) return;
    if (message.has_simple_action() &&
        message.simple_action().action() == qz_pb::SimpleAction::ACTION_TYPE_ECHO_REQUEST) {
        if (message.simple_action().has_feature_flag()) {
            g_features.updatePeerFeatureFlags(message.simple_action().feature_flag());
        }
        answerEcho(h, message);
    }
}

void answerSystemMetrics(SessionHandle_t h) {
    qz_pb::Message answer;
    auto* metrics = answer.mutable_system_metrics();
    metrics->add_metrics(qz_pb::SystemMetrics::METRIC_SETTING);
    auto* setting = metrics->mutable_setting();
    // Sound kept muted and the lock after the session on: the private
    // screen is all that is left to switch on.
    setting->set_keep_mute(true);
    setting->set_auto_lock(true);
    const int type = g_currentType.load();
    setting->set_private_screen_type(static_cast<qz_pb::PrivateScreenType>(type));
    setting->set_private_screen(type == qz_pb::PS_NORMAL_PRIVACY);
    sendText(h, answer);
    emit("system_metrics answered type=" + std::to_string(type));
}

// A wish for PS_UNSPECIFIED (the controller's "off") switches the private
// screen off; the older form carries the wish in `enable` alone.
int wishedType(const qz_pb::PrivateScreenSettingRequest& request) {
    const int wished = request.privacy_type();
    if (wished == qz_pb::PS_NORMAL_PRIVACY || wished == qz_pb::PS_ENHANCED_PRIVACY) return wished;
    if (wished == qz_pb::PS_UNSPECIFIED && request.enable()) return qz_pb::PS_NORMAL_PRIVACY;
    return qz_pb::PS_NOT_SET;
}

void answerPrivateScreen(SessionHandle_t h, const qz_pb::RpcRequest& request) {
    const auto& setting = request.private_screen_setting();
    const int64_t id = request.request_header().request_id();
    emit("private_screen_request id=" + std::to_string(id) + " type=" + std::to_string(setting.privacy_type()) +
         " enable=" + (setting.enable() ? "1" : "0") + " source=" + setting.setting_source());
    const int code = g_refusalCode.load();
    if (code == 0) g_currentType.store(wishedType(setting));
    qz_pb::Message answer;
    auto* response = answer.mutable_rpc_response();
    response->mutable_response_header()->set_request_id(id);
    auto* reply = response->mutable_private_screen_setting();
    reply->set_error_code(code);
    reply->set_req_privacy_type(setting.privacy_type());
    reply->set_cur_privacy_type(static_cast<qz_pb::PrivateScreenType>(g_currentType.load()));
    sendText(h, answer);
    emit("private_screen_answer id=" + std::to_string(id) + " code=" + std::to_string(code) +
         " current=" + std::to_string(g_currentType.load()));
}

void onText(SessionHandle_t h, const char* data, int len) {
    qz_pb::Message message;
    if (!data || len <= 0 || !message.ParseFromArray(data, len)) return;
    if (message.has_system_metrics()) {
        answerSystemMetrics(h);
    } else if (message.has_rpc_request() && message.rpc_request().has_private_screen_setting()) {
        answerPrivateScreen(h, message.rpc_request());
    }
}

void onRoom(SessionHandle_t h, ControlledRoomState state) {
    emit("room " + std::to_string(h) + " " + std::to_string(state));
}

void onPeer(SessionHandle_t h, PeerConnectionState state) {
    if (state == 5) emit("connected " + std::to_string(h));
}

void runCommand(const std::string& line) {
    if (line == "accept") {
        g_refusalCode.store(0);
    } else if (line.rfind("refuse ", 0) == 0) {
        g_refusalCode.store(std::atoi(line.c_str() + 7));
    } else {
        emit("unknown_command " + line);
        return;
    }
    emit("ok " + line);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: orvo_private_screen_test_peer TOKEN SERVER\n");
        return 2;
    }
    static StreamerControlledCallbacks callbacks = zodizazuvov::testing::quietControlledCallbacks();
    callbacks.onReceiveControlData = onControl;
    callbacks.onReceiveTextData = onText;
    callbacks.onRoomState = onRoom;
    callbacks.onPeerConnectionState = onPeer;
    g_engine = ExchangeControlledInterface(&callbacks);
    if (!g_engine || g_engine->Initialize("", "streamer-config.json", "private-screen-peer") != 0) return 1;
    emit("created " + std::to_string(zodizazuvov::testing::createPeerRoom(g_engine, argv[1], argv[2])));
    std::string line;
    while (std::getline(std::cin, line)) runCommand(line);
    g_engine->Finalize();
    return 0;
}
