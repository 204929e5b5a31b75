// orvo_controlled_test_peer: the controlled end of a connection for the
// controller's tests. It creates the room with the given token on the relay
// and answers the controller's echo requests with its own feature levels,
// as the controlled side does; with "silent" it never answers.
//
//   orvo_controlled_test_peer TOKEN SERVER answer|silent
//
// Reads lines on stdin: "clear" ends the peer session and clears the
// controller out of the room, which stays;
// "report_error CODE" and "system_metrics" send those reports on the text
// stream (the metrics with every setting on and sound supported);
// "system_metrics_without_setting" sends metrics with only the general part. As a
// hostile controlled side it sends, on a live session, what no honest one
// does: "offer N NAME_BYTES" a clipboard offer of N formats named
// "x-offered-I" padded to NAME_BYTES, "continued_texts COUNT BYTES" COUNT
// pieces of one clipboard text to be continued, "port_mapping_frame BYTES"
// one DATA frame of a stream nobody opened. Prints
// "room H STATE", "connected H", "echo_request SEQ", "echo_response_sent",
// "simple_action N" for other control actions, "text_simple_action N" for
// the actions of the text stream, "text_metrics_request M..."
// for a metrics request, "clip_format_list N" for the controller's
// clipboard offers and "sent WHAT RESULT"; runs until stdin closes.
// Answering, it also acts as a controlled desktop: after the first echo it
// reports one screen (id 0, 1920x1080, track 0) on the text stream, starts
// the capture of track 0 when asked to capture the desktop
// ("capture_started RC"), and prints the input records it receives
// ("control_data JSON") and the video tracks requested
// ("video_track_request I...").

#include <atomic>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>

#include "shared/protocols/qz_pb/main.pb.h"
#include "controlled_peer_room.h"
#include "zodizazuvov/zodizazuvov.h"

namespace {

std::mutex g_out;
StreamerControlledInterface* g_engine = nullptr;
std::atomic<SessionHandle_t> g_session{0};
bool g_answer = true;

void emit(const std::string& line) {
    std::lock_guard lock(g_out);
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void sendScreens(SessionHandle_t h) {
    qz_pb::Message message;
    auto* screens = message.mutable_screens();
    auto* screen = screens->add_screens();
    screen->set_id(0);
    screen->set_is_primary_screen(true);
    screen->set_video_track_index(0);
    screen->set_display_name("TEST-1");
    screen->mutable_current_resolution()->set_width(1920);
    screen->mutable_current_resolution()->set_height(1080);
    screens->set_current_screen_id(0);
    const std::string bytes = message.SerializeAsString();
    g_engine->SendTextData(h, bytes.data(), static_cast<int>(bytes.size()));
}

void onControl(SessionHandle_t h, const char* data, int len) {
    if (!data || len <= 0) return;
    // Input records are JSON text on the same path as the echo messages.
    if (data[0] == '{') {
        emit("control_data " + std::string(data, static_cast<size_t>(len)));
        return;
    }
    qz_pb::Message message;
    if (!message.ParseFromArray(data, len)) return;
    if (message.which_case() != qz_pb::Message::kSimpleAction) return;
    if (message.simple_action().action() != qz_pb::SimpleAction::ACTION_TYPE_ECHO_REQUEST) {
        emit("simple_action " + std::to_string(message.simple_action().action()));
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
    static bool screensSent = false;
    if (!screensSent) {
        screensSent = true;
        sendScreens(h);
    }
}

void startDesktopCapture(SessionHandle_t h) {
    StreamerVideoCaptureParam param{};
    param.fps = 30;
    param.videoTrackIndex = 0;
    param.captureType = kVideoCaptureScreen;
    emit("capture_started " + std::to_string(g_engine->StartVideoCapture(h, &param)));
}

void onText(SessionHandle_t h, const char* data, int len) {
    qz_pb::Message message;
    if (!data || len <= 0 || !message.ParseFromArray(data, len)) return;
    if (message.rpc_request().clip_request().has_format_list()) {
        emit("clip_format_list " + std::to_string(message.rpc_request().clip_request().format_list().formats_size()));
    }
    if (message.which_case() == qz_pb::Message::kSystemMetrics) {
        std::string line = "text_metrics_request";
        for (int metric : message.system_metrics().metrics()) line += " " + std::to_string(metric);
        emit(line);
    }
    if (message.has_simple_action()) emit("text_simple_action " + std::to_string(message.simple_action().action()));
    if (!g_answer) return;
    if (message.has_simple_action() &&
        message.simple_action().action() == qz_pb::SimpleAction::ACTION_TYPE_CAPTURE_DESKTOP) {
        startDesktopCapture(h);
    }
    if (message.rpc_request().has_send_video_track_req()) {
        std::string line = "video_track_request";
        for (int32_t track : message.rpc_request().send_video_track_req().video_track_index()) {
            line += " " + std::to_string(track);
        }
        emit(line);
    }
}

void sendText(const std::string& what, const qz_pb::Message& message) {
    const std::string bytes = message.SerializeAsString();
    const int result = g_engine->SendTextData(g_session.load(), bytes.data(), static_cast<int>(bytes.size()));
    emit("sent " + what + " " + std::to_string(result));
}

void sendSystemMetrics() {
    qz_pb::Message message;
    auto* metrics = message.mutable_system_metrics();
    auto* setting = metrics->mutable_setting();
    setting->set_keep_mute(true);
    setting->set_mute_permanent(true);
    setting->set_auto_lock(true);
    setting->set_virtual_mouse_switch(true);
    setting->set_private_screen_type(qz_pb::PS_ENHANCED_PRIVACY);
    setting->set_control_allowed_state(qz_pb::PERMISSION_STATE_ALLOW);
    setting->set_capture_permission_state(qz_pb::PERMISSION_STATE_REJECT);
    metrics->mutable_general()->set_system_sound_support(qz_pb::SS_SUPPORT);
    sendText("system_metrics", message);
}

void sendSystemMetricsWithoutSetting() {
    qz_pb::Message message;
    message.mutable_system_metrics()->mutable_general()->set_system_sound_support(qz_pb::SS_SUPPORT);
    sendText("system_metrics", message);
}

void sendReportError(int code) {
    qz_pb::Message message;
    message.mutable_report_error()->set_error_code(code);
    message.mutable_report_error()->set_error_msg("controlled side error");
    message.mutable_report_error()->set_type_value(4);
    sendText("report_error", message);
}

void sendOffer(int count, size_t nameBytes) {
    static int64_t requestId = 0;
    qz_pb::Message message;
    message.mutable_rpc_request()->mutable_request_header()->set_request_id(++requestId);
    auto* list = message.mutable_rpc_request()->mutable_clip_request()->mutable_format_list();
    for (int i = 0; i < count; ++i) {
        auto* format = list->add_formats();
        format->set_id(0xC100 + static_cast<uint32_t>(i));
        std::string name = "x-offered-" + std::to_string(i);
        if (name.size() < nameBytes) name.append(nameBytes - name.size(), 'n');
        format->set_name(name);
    }
    sendText("offer", message);
}

void sendContinuedTexts(int count, size_t bytes) {
    qz_pb::Message message;
    auto* change = message.mutable_clipboard_change();
    change->set_content_id(1);
    change->set_content(std::string(bytes, 't'));
    change->set_to_be_continued(true);
    const std::string wire = message.SerializeAsString();
    int result = 0;
    for (int i = 0; i < count && result == 0; ++i) {
        result = g_engine->SendTextData(g_session.load(), wire.data(), static_cast<int>(wire.size()));
    }
    emit("sent continued_texts " + std::to_string(result));
}

void sendPortMappingFrame(size_t bytes) {
    qz_pb::Message message;
    auto* frame = message.mutable_port_mapping_frame();
    frame->set_session_id(1);
    frame->set_rule_id(1);
    frame->set_stream_id(1);
    frame->set_type(qz_pb::PortMappingFrame::DATA);
    frame->set_payload(std::string(bytes, 'p'));
    const std::string wire = message.SerializeAsString();
    emit("sent port_mapping_frame " +
         std::to_string(g_engine->SendFileData(g_session.load(), wire.data(), static_cast<int>(wire.size()))));
}

// `count` bytes that no message parses from, on the text, file and signal
// streams each.
void sendGarbled(int count) {
    const char garbled[1] = {'\x07'};
    int result = 0;
    for (int i = 0; i < count && result == 0; ++i) {
        result = g_engine->SendTextData(g_session.load(), garbled, 1);
        if (result == 0) result = g_engine->SendFileData(g_session.load(), garbled, 1);
        if (result == 0) result = g_engine->SendSignalData(g_session.load(), garbled, 1);
    }
    emit("sent garbled " + std::to_string(result));
}

// `count` system metrics without the settings part the controller reads.
void sendBareMetrics(int count) {
    qz_pb::Message message;
    message.mutable_system_metrics()->mutable_general()->set_system_sound_support(qz_pb::SS_SUPPORT);
    const std::string wire = message.SerializeAsString();
    int result = 0;
    for (int i = 0; i < count && result == 0; ++i) {
        result = g_engine->SendTextData(g_session.load(), wire.data(), static_cast<int>(wire.size()));
    }
    emit("sent bare_metrics " + std::to_string(result));
}

void onRoom(SessionHandle_t h, ControlledRoomState state) {
    emit("room " + std::to_string(h) + " " + std::to_string(state));
}
void onPeer(SessionHandle_t h, PeerConnectionState state) {
    if (state == 5) {
        g_session.store(h);
        emit("connected " + std::to_string(h));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: orvo_controlled_test_peer TOKEN SERVER answer|silent\n");
        return 2;
    }
    const std::string token = argv[1];
    const std::string server = argv[2];
    g_answer = std::string(argv[3]) == "answer";
    static StreamerControlledCallbacks callbacks = zodizazuvov::testing::quietControlledCallbacks();
    callbacks.onReceiveControlData = onControl;
    callbacks.onReceiveTextData = onText;
    callbacks.onRoomState = onRoom;
    callbacks.onPeerConnectionState = onPeer;
    g_engine = ExchangeControlledInterface(&callbacks);
    if (!g_engine || g_engine->Initialize("", "streamer-config.json", "controlled-peer") != 0) return 1;
    const SessionHandle_t room = zodizazuvov::testing::createPeerRoom(g_engine, token, server);
    emit("created " + std::to_string(room));
    // "clear" ends the peer session and clears the controller out of the
    // room, which stays, as the controlled side does when its user ends a
    // session.
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line == "clear") emit("cleared " + std::to_string(g_engine->ClearRoom(room)));
        if (line == "system_metrics") sendSystemMetrics();
        if (line == "system_metrics_without_setting") sendSystemMetricsWithoutSetting();
        if (line.rfind("report_error ", 0) == 0) sendReportError(std::atoi(line.c_str() + 13));
        std::istringstream words(line);
        std::string command;
        long long first = 0;
        long long second = 0;
        words >> command >> first >> second;
        if (command == "offer") sendOffer(static_cast<int>(first), static_cast<size_t>(second));
        if (command == "continued_texts") sendContinuedTexts(static_cast<int>(first), static_cast<size_t>(second));
        if (command == "port_mapping_frame") sendPortMappingFrame(static_cast<size_t>(first));
        if (command == "garbled") sendGarbled(static_cast<int>(first));
        if (command == "bare_metrics") sendBareMetrics(static_cast<int>(first));
    }
    g_engine->Finalize();
    return 0;
}
