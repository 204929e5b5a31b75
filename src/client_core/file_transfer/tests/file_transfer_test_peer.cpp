// orvo_file_transfer_test_peer: the controlled end of the controller's
// file-transfer and port-mapping tests. It creates the room with the given
// token on the relay, answers echo requests with the feature levels the
// controlled side announces, takes the controller's from them, and runs the controlled
// side's real file-transfer module and port-mapping rule states on the data
// the controller sends.
//
//   orvo_file_transfer_test_peer TOKEN SERVER USER_UID MACHINE_DATA_DIR RECEIVE_DIR
//
// Every file operation runs as USER_UID (as the server does with the desktop
// user). Prints "created H" for each room it makes (again when the relay
// lost it), "room H STATE", "connected H" and "peer_state H STATE"; runs
// until stdin closes.

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <future>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>

#include "server_core/business/file_transfer/file_transfer_ftp.h"
#include "server_core/business/port_mapping/port_mapping_service.h"
#include "shared/business/feature/feature_flag_helper.h"
#include "shared/business/business_state/business_data_paths.h"
#include "shared/protocols/qz_pb/main.pb.h"
#include "utils/thread_runtime/thread_runner.h"
#include "controlled_peer_room.h"
#include "zodizazuvov/zodizazuvov.h"

namespace {

std::mutex g_out;
StreamerControlledInterface* g_engine = nullptr;
std::atomic<SessionHandle_t> g_session{0};
std::unique_ptr<utils::thread_runtime::IThreadRunner> g_mainLoop;
std::unique_ptr<utils::thread_runtime::IThreadRunner> g_fileRunner;
std::unique_ptr<file_transfer::FileTransferFTP> g_ftp;
shared::feature_flags::FeatureHelper g_features;
// Frames are routed off the engine's thread: a SYN's connect blocks.
std::unique_ptr<utils::thread_runtime::IThreadRunner> g_portMappingRunner;
port_mapping::PortMappingService g_portMapping;

void emit(const std::string& line) {
    std::lock_guard lock(g_out);
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void answerEcho(SessionHandle_t h, const qz_pb::Message& message) {
    qz_pb::Message response = message;
    auto* action = response.mutable_simple_action();
    action->Clear();
    action->set_action(qz_pb::SimpleAction::ACTION_TYPE_ECHO_RESPONSE);
    action->set_args("{ \"seq\" : " + std::to_string(message.seq()) + " }");
    g_features.exportFeatureFlag(*action->mutable_feature_flag());
    const std::string bytes = response.SerializeAsString();
    g_engine->SendControlData(h, bytes.data(), static_cast<int>(bytes.size()));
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
    } else if (message.has_simple_action()) {
        // Every other action the controller asks for, for the test to wait on.
        emit("action " + std::to_string(static_cast<int>(message.simple_action().action())));
    }
}

void onData(SessionHandle_t, const char* data, int len) {
    auto message = std::make_shared<qz_pb::Message>();
    if (!data || len <= 0 || !message->ParseFromArray(data, len)) return;
    if (message->has_port_mapping_frame()) {
        g_portMappingRunner->postTask([message] { g_portMapping.handleFrame(*message->mutable_port_mapping_frame()); });
        return;
    }
    g_mainLoop->postTask([message] {
        if (!g_ftp) return;
        if (message->has_rpc_request() && message->rpc_request().has_file_transfer_ftp_request()) {
            g_ftp->handleRequest(message->rpc_request().request_header(),
                                 message->rpc_request().file_transfer_ftp_request());
        } else if (message->has_rpc_response() && message->rpc_response().has_file_transfer_ftp_response()) {
            g_ftp->handleResponse(message->rpc_response().response_header(),
                                  message->rpc_response().file_transfer_ftp_response());
        }
    });
}

// Serialized into one buffer per thread that only grows, so a block costs
// no allocation here.
bool sendEnvelope(const qz_pb::Message& envelope, bool fileChannel) {
    thread_local std::string bytes;
    const std::size_t size = envelope.ByteSizeLong();
    if (bytes.size() < size) bytes.resize(size);
    envelope.SerializeWithCachedSizesToArray(reinterpret_cast<std::uint8_t*>(bytes.data()));
    const SessionHandle_t h = g_session.load();
    const int length = static_cast<int>(size);
    const int sent = fileChannel ? g_engine->SendFileData(h, bytes.data(), length)
                                 : g_engine->SendTextData(h, bytes.data(), length);
    return sent == 0;
}

std::string g_token;
std::string g_server;

void createRoom() { emit("created " + std::to_string(zodizazuvov::testing::createPeerRoom(g_engine, g_token, g_server))); }

// A room the relay let go (it does so when a controller dies in the middle
// of a frame, which the controlled side can never read to its end) is made
// again, as orvo_server makes its room again when it is lost: a controller
// that starts again then finds the machine.
void onRoom(SessionHandle_t h, ControlledRoomState state) {
    emit("room " + std::to_string(h) + " " + std::to_string(state));
    if (state == kControlledRoomLost) g_mainLoop->postTask(createRoom);
}

// A controller arriving and leaving, as the server's controlled state
// follows it: a controller that goes away ends its transfers here, keeping
// what a resume needs.
void onPeer(SessionHandle_t h, PeerConnectionState state) {
    const bool connected = state == 5;
    if (connected) g_session.store(h);
    if (!connected) g_portMappingRunner->postTask([] { g_portMapping.disableAll(); });
    g_mainLoop->postTask([connected] {
        if (!g_ftp) return;
        if (connected) {
            g_ftp->onControlled();
        } else {
            g_ftp->onUncontrolled();
        }
    });
    emit((connected ? "connected " : "peer_state ") + std::to_string(h) + (connected ? "" : " " + std::to_string(state)));
}


}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr,
                     "usage: orvo_file_transfer_test_peer TOKEN SERVER USER_UID MACHINE_DATA_DIR RECEIVE_DIR\n");
        return 2;
    }
    g_token = argv[1];
    g_server = argv[2];
    const auto uid = static_cast<uid_t>(std::strtoul(argv[3], nullptr, 10));
    shared::business_state::setMachineDataDirectoryOverride(argv[4]);
    const std::wstring receiveDirectory = std::filesystem::path(argv[5]).wstring();

    g_mainLoop = utils::thread_runtime::createThreadRunner("main loop");
    g_fileRunner = utils::thread_runtime::createThreadRunner("file thread");
    g_mainLoop->start();
    g_fileRunner->start();
    g_portMappingRunner = utils::thread_runtime::createThreadRunner("port mapping");
    g_portMappingRunner->start();
    const auto frameEnvelope = [](std::uint64_t rule, std::uint64_t stream, int type) {
        qz_pb::Message envelope;
        auto* frame = envelope.mutable_port_mapping_frame();
        frame->set_session_id(1);
        frame->set_rule_id(rule);
        frame->set_stream_id(stream);
        frame->set_type(static_cast<qz_pb::PortMappingFrame::FrameType>(type));
        return envelope;
    };
    g_portMapping.setFrameSender(
        [frameEnvelope](std::uint64_t rule, std::uint64_t stream, int type, std::string_view payload) {
            qz_pb::Message envelope = frameEnvelope(rule, stream, type);
            if (!payload.empty()) envelope.mutable_port_mapping_frame()->set_payload(std::string(payload));
            return sendEnvelope(envelope, true);
        },
        // A large read goes out where it is, its envelope's header written
        // into the room in front of it, as the server sends it.
        [](std::uint64_t rule, std::uint64_t stream, std::string& buffer) {
            using shared::port_mapping::kDataFrameHeadroom;
            char* const payload = buffer.data() + kDataFrameHeadroom;
            const std::size_t payloadBytes = buffer.size() - kDataFrameHeadroom;
            const std::size_t header = shared::port_mapping::writeDataFrameHeader(rule, stream, payloadBytes, payload);
            return g_engine->SendFileData(g_session.load(), payload - header,
                                          static_cast<int>(header + payloadBytes)) == 0;
        });
    file_transfer::FileTransferDependencies deps;
    deps.mainLoop = g_mainLoop.get();
    deps.fileRunner = g_fileRunner.get();
    deps.receiveDirectory = [receiveDirectory] { return receiveDirectory; };
    deps.peerFtpLevel = [] { return g_features.peerFileTransferFtp(); };
    deps.peerFtp2Level = [] { return g_features.peerFileTransferFtp2(); };
    file_transfer::prepareFileAccessForUser(deps, uid, {});
    std::promise<void> ready;
    g_mainLoop->postTask([&] {
        g_ftp = std::make_unique<file_transfer::FileTransferFTP>(deps);
        g_ftp->requestSender = [](const qz_pb::RpcRequest& request, bool fileChannel) {
            // The request is lent to the envelope, not copied: a block goes
            // out straight from the task's buffer.
            qz_pb::Message envelope;
            envelope.unsafe_arena_set_allocated_rpc_request(const_cast<qz_pb::RpcRequest*>(&request));
            const bool sent = sendEnvelope(envelope, fileChannel);
            (void)envelope.unsafe_arena_release_rpc_request();
            return sent;
        };
        g_ftp->responseSender = [](const qz_pb::RpcResponse& response) {
            qz_pb::Message envelope;
            *envelope.mutable_rpc_response() = response;
            return sendEnvelope(envelope, false);
        };
        ready.set_value();
    });
    ready.get_future().wait();

    static StreamerControlledCallbacks callbacks = zodizazuvov::testing::quietControlledCallbacks();
    callbacks.onReceiveControlData = onControl;
    callbacks.onReceiveTextData = onData;
    callbacks.onReceiveFileData = onData;
    callbacks.onRoomState = onRoom;
    callbacks.onPeerConnectionState = onPeer;
    callbacks.onReceiveDataChannel = onData;
    g_engine = ExchangeControlledInterface(&callbacks);
    if (!g_engine || g_engine->Initialize("", "streamer-config.json", "file-transfer-peer") != 0) return 1;
    createRoom();
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    g_mainLoop->postTask([] {
        if (g_ftp) g_ftp->onUncontrolled();
        g_ftp.reset();
    });
    g_mainLoop->requestStopAfterDraining(std::chrono::seconds(5));
    g_mainLoop->join();
    g_portMapping.disableAll();
    g_engine->Finalize();
    return 0;
}
