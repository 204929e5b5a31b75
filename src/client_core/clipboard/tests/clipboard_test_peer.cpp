// orvo_clipboard_test_peer: the controlled machine's clipboard for the
// clipboard's end-to-end tests. It creates the room with the given token on
// the relay, answers the controller's echo requests (clipboard level 3) and
// runs a controlled-role Clipboard on $DISPLAY, carrying its RPC traffic
// over the engine's text stream the way orvo_server's clipboard relay does.
//
//   orvo_clipboard_test_peer TOKEN SERVER
//
// Prints "room H STATE", "connected H" and "clipboard_started OK"; runs
// until stdin closes.

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>

#include "client_core/clipboard/model/clipboard.h"
#include "client_core/main/client_core.h"
#include "client_core/main/test_gui_thread.h"
#include "shared/protocols/qz_pb/main.pb.h"
#include "controlled_peer_room.h"
#include "zodizazuvov/zodizazuvov.h"

namespace {

using namespace std::chrono_literals;

std::mutex g_out;
StreamerControlledInterface* g_engine = nullptr;
std::atomic<SessionHandle_t> g_session{0};
client_core::ClientCore* g_core = nullptr;
std::shared_ptr<client_core::clipboard::Clipboard> g_clipboard;

void emit(const std::string& line) {
    std::lock_guard lock(g_out);
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

bool sendMessage(const qz_pb::Message& message) {
    const SessionHandle_t session = g_session.load();
    if (!session) return false;
    const std::string bytes = message.SerializeAsString();
    return g_engine->SendTextData(session, bytes.data(), static_cast<int>(bytes.size())) == 0;
}

void startClipboard() {
    g_core->postControlTask([] {
        g_clipboard->setRequestSender([](const qz_pb::RpcRequest& request, bool) {
            qz_pb::Message message;
            *message.mutable_rpc_request() = request;
            return sendMessage(message);
        });
        g_clipboard->setResponseSender([](const qz_pb::RpcResponse& response) {
            qz_pb::Message message;
            *message.mutable_rpc_response() = response;
            return sendMessage(message);
        });
        emit("clipboard_started " + std::to_string(g_clipboard->start("controlled") ? 1 : 0));
    });
}

// Clipboard traffic from the controller goes to the clipboard on the client
// control thread, as the GUI client receives it from orvo_server.
void onClipboardMessage(const char* data, int len) {
    qz_pb::Message message;
    if (!data || len <= 0 || !message.ParseFromArray(data, len)) return;
    if (message.rpc_request().has_clip_request()) {
        const auto id = static_cast<int32_t>(message.rpc_request().request_header().request_id());
        g_core->postControlTask([id, request = message.rpc_request().clip_request()] {
            g_clipboard->handleClipRequest(id, request);
        });
    } else if (message.rpc_response().has_clip_response()) {
        const auto id = static_cast<int32_t>(message.rpc_response().response_header().request_id());
        g_core->postControlTask([id, response = message.rpc_response().clip_response()] {
            g_clipboard->handleClipResponse(id, response);
        });
    }
}

void onControl(SessionHandle_t h, const char* data, int len) {
    qz_pb::Message message;
    if (!data || len <= 0 || data[0] == '{' || !message.ParseFromArray(data, len)) return;
    if (message.which_case() != qz_pb::Message::kSimpleAction ||
        message.simple_action().action() != qz_pb::SimpleAction::ACTION_TYPE_ECHO_REQUEST) {
        onClipboardMessage(data, len);
        return;
    }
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
    g_engine->SendControlData(h, bytes.data(), static_cast<int>(bytes.size()));
}

void onText(SessionHandle_t, const char* data, int len) { onClipboardMessage(data, len); }

void onRoom(SessionHandle_t h, ControlledRoomState state) {
    emit("room " + std::to_string(h) + " " + std::to_string(state));
}
void onPeer(SessionHandle_t h, PeerConnectionState state) {
    if (state != 5) return;
    g_session.store(h);
    emit("connected " + std::to_string(h));
    startClipboard();
}

volatile sig_atomic_t g_terminated = 0;

// SIGTERM (how the test ends this peer) ends it as the end of its input
// does, so that its clipboard folder is unmounted. Blocked from here on in
// every thread but the main one, where it breaks the read of the input.
void endOnTerminate() {
    struct sigaction action {};
    action.sa_handler = [](int) { g_terminated = 1; };  // no SA_RESTART: the read returns
    sigaction(SIGTERM, &action, nullptr);
    sigset_t terminate;
    sigemptyset(&terminate);
    sigaddset(&terminate, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &terminate, nullptr);
}

void unblockTerminate() {
    sigset_t terminate;
    sigemptyset(&terminate);
    sigaddset(&terminate, SIGTERM);
    pthread_sigmask(SIG_UNBLOCK, &terminate, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: orvo_clipboard_test_peer TOKEN SERVER\n");
        return 2;
    }
    const std::string token = argv[1];
    const std::string server = argv[2];
    endOnTerminate();
    client_core::testing::TestGuiThread gui;
    auto core = gui.run([&] { return std::make_unique<client_core::ClientCore>(&gui); });
    g_core = core.get();
    g_clipboard = std::make_shared<client_core::clipboard::Clipboard>();

    static StreamerControlledCallbacks callbacks = zodizazuvov::testing::quietControlledCallbacks();
    callbacks.onReceiveControlData = onControl;
    callbacks.onReceiveTextData = onText;
    callbacks.onRoomState = onRoom;
    callbacks.onPeerConnectionState = onPeer;
    callbacks.onReceiveDataChannel = onText;
    g_engine = ExchangeControlledInterface(&callbacks);
    if (!g_engine || g_engine->Initialize("", "streamer-config.json", "clipboard-peer") != 0) return 1;
    emit("created " + std::to_string(zodizazuvov::testing::createPeerRoom(g_engine, token, server)));
    std::string line;
    unblockTerminate();
    while (!g_terminated && std::getline(std::cin, line)) {
    }
    g_core->runControlTaskAndWait([] { g_clipboard->stopWatcher(); }, 10s);
    g_engine->Finalize();
    g_session = 0;
    gui.run([&] {
        g_clipboard.reset();
        core.reset();
        return 0;
    });
    return 0;
}
