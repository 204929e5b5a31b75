#pragma once

// Test-only: port mapping across the engine stand-in's relay. The server side
// is the server's own chain in this process (engine binding with its room on
// the relay, connection context, streamer dispatcher, the port-mapping
// module); the controller side is the engine's controller table with a
// forwarder that listens on loopback and carries every accepted TCP
// connection as one port-mapping stream, so curl, socat or a test socket
// reach the target through the tunnel.
//
// Threading: frames from the server arrive on the engine's callback thread;
// each stream has one thread reading its local socket. One path per process
// (the engine keeps a single controller table).

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/tcp_socket.h"
#include "server_core/business/port_mapping/port_mapping_module.h"
#include "server_core/foundation/business_modules.h"
#include "server_core/foundation/connection/controlled_connection_context.h"
#include "server_core/foundation/connection/engine_test_peers.h"
#include "server_core/foundation/connection/runtime_test_thread.h"
#include "server_core/foundation/connection/streamer_controlled_wrapper.h"
#include "server_core/foundation/i_controlled_session_control.h"
#include "server_core/foundation/messaging/push_message_dispatcher.h"
#include "server_core/foundation/messaging/streamer_message_dispatcher.h"
#include "server_core/foundation/session/controlled_state.h"
#include "shared/business/port_mapping/data_frame_envelope.h"
#include "shared/business/port_mapping/port_mapping_rule_state.h"
#include "shared/business/business_api/zrb_device_records.h"
#include "shared/protocols/qz_pb/main.pb.h"
#include "tests/support/temp_dir.h"

namespace host::business::port_mapping::testing {

using namespace std::chrono_literals;

// Carries each connection accepted on a loopback port as a stream of rule 1
// to one target; the frames travel on the controller's file-data channel.
// Like the controller's own tunnel it reads up to one whole DATA frame at a
// time and sends it from the read buffer (the envelope's header written in
// front), and writes a received DATA frame's payload from the bytes that
// carried it.
class PortForwarder {
public:
    using Send = std::function<bool(std::string_view message)>;

    PortForwarder(Send send, std::string targetHost, uint16_t targetPort)
        : send_(std::move(send)), targetHost_(std::move(targetHost)), targetPort_(targetPort) {
        listener_.bind("127.0.0.1", 0);
        listener_.listen(16);
        std::string address;
        listener_.localAddress(address, port_);
        acceptor_ = std::thread([this] { acceptLoop(); });
    }
    ~PortForwarder() {
        stopping_ = true;
        ::shutdown(listener_.nativeHandle(), SHUT_RDWR);
        acceptor_.join();
        std::vector<std::thread> readers;
        {
            std::lock_guard lock(mutex_);
            for (auto& [id, stream] : streams_) ::shutdown(stream.fd, SHUT_RDWR);
            readers.swap(readers_);
            changed_.notify_all();  // a stream still waiting for its SYN_ACK gives up
        }
        for (std::thread& reader : readers) reader.join();
        std::lock_guard lock(mutex_);
        for (auto& [id, stream] : streams_) ::close(stream.fd);
    }

    uint16_t port() const { return port_; }

    // One message of the controller's file-data channel from the server.
    void onServerMessage(std::string_view bytes) {
        if (const auto data = shared::port_mapping::readDataFrame(bytes)) {
            std::unique_lock lock(mutex_);
            auto it = streams_.find(data->streamId);
            if (it == streams_.end()) return;
            const int fd = it->second.fd;
            lock.unlock();  // a slow local reader holds only this stream
            sendAll(fd, data->payload);
            return;
        }
        qz_pb::Message message;
        if (!message.ParseFromArray(bytes.data(), static_cast<int>(bytes.size())) || !message.has_port_mapping_frame()) {
            return;
        }
        const qz_pb::PortMappingFrame& frame = message.port_mapping_frame();
        std::unique_lock lock(mutex_);
        auto it = streams_.find(frame.stream_id());
        if (it == streams_.end()) return;
        Stream& stream = it->second;
        switch (frame.type()) {
            case qz_pb::PortMappingFrame::SYN_ACK:
                stream.synAck = frame.payload();
                synAcks_.push_back(frame.payload());
                changed_.notify_all();
                break;
            case qz_pb::PortMappingFrame::DATA: {
                const int fd = stream.fd;
                lock.unlock();  // a slow local reader holds only this stream
                sendAll(fd, frame.payload());
                break;
            }
            case qz_pb::PortMappingFrame::FIN:
                ::shutdown(stream.fd, SHUT_WR);
                break;
            default:
                break;
        }
    }

    // The SYN_ACK payloads received so far, oldest first.
    std::vector<std::string> synAcks() {
        std::lock_guard lock(mutex_);
        return synAcks_;
    }

private:
    struct Stream {
        int fd = -1;
        std::optional<std::string> synAck;
    };

    static void sendAll(int fd, std::string_view bytes) {
        for (std::size_t sent = 0; sent < bytes.size();) {
            const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return;
            sent += static_cast<std::size_t>(n);
        }
    }

    bool sendFrame(uint64_t streamId, qz_pb::PortMappingFrame::FrameType type, const std::string& payload) {
        qz_pb::Message message;
        qz_pb::PortMappingFrame* frame = message.mutable_port_mapping_frame();
        frame->set_session_id(1);
        frame->set_rule_id(1);
        frame->set_stream_id(streamId);
        frame->set_type(type);
        if (!payload.empty()) frame->set_payload(payload);
        return send_(message.SerializeAsString());
    }

    void acceptLoop() {
        while (!stopping_) {
            const int fd = ::accept4(listener_.nativeHandle(), nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) return;
            std::lock_guard lock(mutex_);
            const uint64_t id = nextStreamId()++;
            streams_[id].fd = fd;
            readers_.emplace_back([this, id, fd] { carry(id, fd); });
        }
    }

    // Opens the stream, then moves the local bytes to the server until the
    // local side ends.
    void carry(uint64_t id, int fd) {
        sendFrame(id, qz_pb::PortMappingFrame::SYN,
                  R"({"target_host":")" + targetHost_ + R"(","target_port":)" + std::to_string(targetPort_) + "}");
        bool accepted = false;
        {
            std::unique_lock lock(mutex_);
            changed_.wait_for(lock, 20s, [&] { return stopping_ || streams_[id].synAck.has_value(); });
            accepted = streams_[id].synAck.value_or("").find(R"("ok":true)") != std::string::npos;
        }
        if (!accepted) {
            ::shutdown(fd, SHUT_RDWR);
            return;
        }
        sendFrame(id, qz_pb::PortMappingFrame::DATA_ACK, "");
        using shared::port_mapping::kDataFrameHeadroom;
        using shared::port_mapping::kReadChunkBytes;
        const auto buffer = std::make_unique_for_overwrite<char[]>(kDataFrameHeadroom + kReadChunkBytes);
        char* const payload = buffer.get() + kDataFrameHeadroom;
        for (;;) {
            const ssize_t n = ::recv(fd, payload, kReadChunkBytes, 0);
            if (n <= 0) break;
            const auto bytes = static_cast<std::size_t>(n);
            const std::size_t header = shared::port_mapping::writeDataFrameHeader(1, id, bytes, payload);
            if (!send_(std::string_view(payload - header, header + bytes))) break;
        }
        sendFrame(id, qz_pb::PortMappingFrame::FIN, "");
    }

    // Ids stay unique across forwarders: the server keeps rule 1's streams.
    static std::atomic<uint64_t>& nextStreamId() {
        static std::atomic<uint64_t> next{1};
        return next;
    }

    Send send_;
    std::string targetHost_;
    uint16_t targetPort_;
    platform::TcpListener listener_{platform::SocketFamily::IPv4};
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<uint64_t, Stream> streams_;
    std::vector<std::thread> readers_;
    std::vector<std::string> synAcks_;
};

// The session's part in the test: the controller connects once and stays.
class FixedSessionControl final : public foundation::IControlledSessionControl {
public:
    void completeDeviceInitialization() override {}
    void onConnectionClosed() override {}
    void onControllerConnected(uint32_t) override {}
    void onControllerDisconnected(uint32_t) override {}
};

// The server's chain with its room on a relay of its own, and a controller
// joined to it; `ready` once the controller's session is up.
class PortMappingRelayPath {
public:
    PortMappingRelayPath() {
        auto module = std::make_unique<PortMappingModule>();
        modules_.add(std::move(module));
        if (!relay_.ready() || !wrapper_.initialize(logs_.path().string(), "port-mapping")) return;
        wrapper_.setRuntime(&runtime_.runtime());
        connection_ = std::make_unique<foundation::ControlledConnectionContext>(&state_, &sessionControl_, &wrapper_,
                                                                                runtime_.runtime().mainLoop());
        dispatcher_ = std::make_unique<foundation::StreamerMessageDispatcher>(&modules_, &state_, &pushes_, nullptr,
                                                                              &runtime_.runtime());
        wrapper_.fileDataReceived.connect(utils::makeSignalSlot<const foundation::ConnectionData>(
            dispatcher_.get(), &foundation::StreamerMessageDispatcher::onFileData));
        context_.runtime = &runtime_.runtime();
        context_.controlledState = &state_;
        context_.connection = connection_.get();
        context_.streaming = &wrapper_;
        shared::business_api::RoomResponse room;
        room.token = "port-mapping";
        room.signaling_list = {relay_.address()};
        room.ws_connect_timeout_ms = 3000;
        const uint32_t handle = runtime_.call([&] {
            const uint32_t created = wrapper_.createRoom(room);
            connection_->start();
            modules_.attach(&context_);
            state_.setLoggedIn(true);
            state_.setDeviceInitialized(true);
            state_.applyRoomState(2);
            state_.setControlled(true);
            state_.setCurrentHandle(created);
            return created;
        });
        if (handle == 0) return;
        host::testing::TestController::fileDataSink() = [this](SessionHandle_t, std::string_view bytes) {
            std::lock_guard lock(forwarderMutex_);
            if (forwarder_) forwarder_->onServerMessage(bytes);
        };
        controllerHandle_ = controller_.join("port-mapping", relay_.address());
        if (controllerHandle_ == 0) return;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (controller_.start(controllerHandle_, "options") != 0) {
            if (std::chrono::steady_clock::now() > deadline) return;
            std::this_thread::sleep_for(20ms);
        }
        ready_ = host::testing::TestController::lines()
                     .waitFor("peer " + std::to_string(controllerHandle_) + " 5")
                     .has_value();
    }
    ~PortMappingRelayPath() {
        closeForwarder();
        runtime_.call([&] {
            modules_.detach();
            connection_.reset();
            wrapper_.finalize();
            return 0;
        });
        wrapper_.clearRuntime();
        runtime_.drain();
        host::testing::TestController::fileDataSink() = nullptr;
    }

    bool ready() const { return ready_; }

    // A loopback port whose connections the tunnel carries to the target.
    PortForwarder& forwardTo(const std::string& host, uint16_t port) {
        closeForwarder();
        auto forwarder = std::make_unique<PortForwarder>(
            [this](std::string_view message) {
                const auto deadline = std::chrono::steady_clock::now() + 10s;
                while (controller_->SendCustomData(controllerHandle_, message.data(),
                                                 static_cast<int>(message.size())) != 0) {
                    if (std::chrono::steady_clock::now() > deadline) return false;
                    std::this_thread::yield();
                }
                return true;
            },
            host, port);
        std::lock_guard lock(forwarderMutex_);
        forwarder_ = std::move(forwarder);
        return *forwarder_;
    }
    // The controller session ends (every rule closes) or comes back.
    void setControlled(bool controlled) {
        runtime_.call([&] {
            state_.setControlled(controlled);
            modules_.dispatchControlledState(state_.sessionPhase());
            return 0;
        });
    }

private:
    void closeForwarder() {
        std::unique_ptr<PortForwarder> old;
        {
            std::lock_guard lock(forwarderMutex_);
            old = std::move(forwarder_);
        }
    }

    orvo_test::TempDir logs_{"orvo-port-mapping-relay-"};
    host::testing::RelayProcess relay_;
    host::testing::RuntimeThread runtime_;
    host::ControlledWrapper wrapper_;
    foundation::ControlledState state_;
    foundation::BusinessModules modules_;
    foundation::PushMessageDispatcher pushes_{&modules_};
    FixedSessionControl sessionControl_;
    std::unique_ptr<foundation::ControlledConnectionContext> connection_;
    std::unique_ptr<foundation::StreamerMessageDispatcher> dispatcher_;
    foundation::BusinessContext context_;
    host::testing::TestController controller_;
    SessionHandle_t controllerHandle_ = 0;
    std::mutex forwarderMutex_;
    std::unique_ptr<PortForwarder> forwarder_;
    bool ready_ = false;
};

}  // namespace host::business::port_mapping::testing
