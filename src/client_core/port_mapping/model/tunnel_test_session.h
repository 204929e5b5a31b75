#pragma once

// For tests and benchmarks: a tunnel joined to the controlled side's real
// port-mapping rule states (its service), each direction of the session
// delivering its frames in order on a thread of its own, as the network
// would. With a window, a sender waits while that many payload bytes are
// on their way in its direction, as a sender on a real connection does.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "client_core/port_mapping/model/port_mapping_tunnel.h"
#include "server_core/business/port_mapping/port_mapping_service.h"
#include "shared/protocols/qz_pb/main.pb.h"
#include "utils/thread_runtime/thread_runner.h"

namespace port_mapping::testing {

using namespace std::chrono_literals;
using shared::port_mapping::kDataFrameHeadroom;

class TunnelSession {
public:
    explicit TunnelSession(std::size_t windowBytes = 0) : toServerWindow_(windowBytes), toControllerWindow_(windowBytes) {
        toServer_->start();
        toController_->start();
        service_.setFrameSender([this](std::uint64_t rule, std::uint64_t stream, int type, std::string_view payload) {
            auto message = std::make_shared<qz_pb::Message>();
            fill(*message->mutable_port_mapping_frame(), rule, stream, type, payload);
            if (!toControllerWindow_.take(payload.size())) return false;
            return toController_->postTask([this, message, size = payload.size()] {
                if (auto tunnel = tunnel_) tunnel->onMessage(*message);
                toControllerWindow_.give(size);
            });
        });
        // A frame's payload is copied into a kept buffer, as a connection
        // serialises a frame into the buffer it sends from; a large read
        // goes as the connection sends it, its envelope's header written in
        // front of it, and the controlled side handles it in those bytes.
        tunnel_ = std::make_shared<PortMappingTunnel>(
            [this](std::uint64_t rule, std::uint64_t stream, int type, std::string_view payload) {
                std::shared_ptr<qz_pb::PortMappingFrame> frame = spareFrame(rule, stream, type);
                frame->mutable_payload()->assign(payload);
                return toServer(std::move(frame));
            },
            [this](std::uint64_t rule, std::uint64_t stream, std::string& buffer) {
                char* const payload = buffer.data() + shared::port_mapping::kDataFrameHeadroom;
                const std::size_t payloadBytes = buffer.size() - shared::port_mapping::kDataFrameHeadroom;
                const std::size_t header =
                    shared::port_mapping::writeDataFrameHeader(rule, stream, payloadBytes, payload);
                auto bytes = std::make_shared<std::string>(spareBuffer());
                bytes->swap(buffer);
                if (toServerBytes(bytes, kDataFrameHeadroom - header, payloadBytes)) return true;
                bytes->swap(buffer);
                return false;
            });
        tunnel_->ruleStatusChanged.connect(utils::makeSignalSlot<const RuleStatusNotify>(this, &TunnelSession::onStatus));
    }
    ~TunnelSession() {
        tunnel_->invalidate();
        toServer_->requestStopAfterDraining(5s);
        toServer_->join();
        toController_->requestStopAfterDraining(5s);
        toController_->join();
        tunnel_.reset();
        service_.disableAll();
    }

    PortMappingTunnel& tunnel() { return *tunnel_; }
    std::vector<RuleStatusNotify> statuses() {
        std::lock_guard lock(mutex_);
        return statuses_;
    }

private:
    // Frames that arrived come back for the next ones, their payloads
    // keeping the room of a buffer the receiver has written out.
    std::shared_ptr<qz_pb::PortMappingFrame> spareFrame(std::uint64_t rule, std::uint64_t stream, int type) {
        std::shared_ptr<qz_pb::PortMappingFrame> frame;
        {
            std::lock_guard lock(mutex_);
            if (!spareFrames_.empty()) {
                frame = std::move(spareFrames_.back());
                spareFrames_.pop_back();
            }
        }
        if (!frame) frame = std::make_shared<qz_pb::PortMappingFrame>();
        fill(*frame, rule, stream, type, {});
        frame->mutable_payload()->clear();
        return frame;
    }
    bool toServer(std::shared_ptr<qz_pb::PortMappingFrame> frame) {
        const std::size_t size = frame->payload().size();
        if (!toServerWindow_.take(size)) return false;
        if (toServer_->postTask([this, frame, size] {
                service_.handleFrame(*frame);
                toServerWindow_.give(size);
                std::lock_guard lock(mutex_);
                if (spareFrames_.size() < kSpareFrames) spareFrames_.push_back(frame);
            })) {
            return true;
        }
        toServerWindow_.give(size);
        return false;
    }

    std::string spareBuffer() {
        std::lock_guard lock(mutex_);
        if (spareBuffers_.empty()) return {};
        std::string buffer = std::move(spareBuffers_.back());
        spareBuffers_.pop_back();
        return buffer;
    }
    // Sends the envelope that starts at `offset` of `bytes`.
    bool toServerBytes(std::shared_ptr<std::string> bytes, std::size_t offset, std::size_t payloadBytes) {
        if (!toServerWindow_.take(payloadBytes)) return false;
        if (toServer_->postTask([this, bytes, offset, payloadBytes] {
                const std::string_view envelope = std::string_view(*bytes).substr(offset);
                if (const auto data = shared::port_mapping::readDataFrame(envelope)) {
                    service_.handleData(data->ruleId, data->streamId, data->payload);
                }
                toServerWindow_.give(payloadBytes);
                std::lock_guard lock(mutex_);
                if (spareBuffers_.size() < kSpareFrames) spareBuffers_.push_back(std::move(*bytes));
            })) {
            return true;
        }
        toServerWindow_.give(payloadBytes);
        return false;
    }

    // Payload bytes in flight in one direction; 0 bytes means no limit.
    class Window {
    public:
        explicit Window(std::size_t bytes) : limit_(bytes) {}
        bool take(std::size_t bytes) {
            if (limit_ == 0) return true;
            std::unique_lock lock(mutex_);
            if (!room_.wait_for(lock, 1s, [&] { return inFlight_ == 0 || inFlight_ + bytes <= limit_; })) return false;
            inFlight_ += bytes;
            return true;
        }
        void give(std::size_t bytes) {
            if (limit_ == 0) return;
            {
                std::lock_guard lock(mutex_);
                inFlight_ -= bytes;
            }
            room_.notify_all();
        }

    private:
        const std::size_t limit_;
        std::mutex mutex_;
        std::condition_variable room_;
        std::size_t inFlight_ = 0;
    };

    static void fill(qz_pb::PortMappingFrame& frame, std::uint64_t rule, std::uint64_t stream, int type,
                     std::string_view payload) {
        frame.set_session_id(1);
        frame.set_rule_id(rule);
        frame.set_stream_id(stream);
        frame.set_type(static_cast<qz_pb::PortMappingFrame::FrameType>(type));
        if (!payload.empty()) frame.set_payload(std::string(payload));
    }
    void onStatus(const RuleStatusNotify& status) {
        std::lock_guard lock(mutex_);
        statuses_.push_back(status);
    }

    std::unique_ptr<utils::thread_runtime::IThreadRunner> toServer_ =
        utils::thread_runtime::createThreadRunner("to controlled");
    std::unique_ptr<utils::thread_runtime::IThreadRunner> toController_ =
        utils::thread_runtime::createThreadRunner("to controller");
    Window toServerWindow_;
    Window toControllerWindow_;
    ::port_mapping::PortMappingService service_;
    std::shared_ptr<PortMappingTunnel> tunnel_;
    static constexpr std::size_t kSpareFrames = 16;
    std::mutex mutex_;  // guards statuses_, spareFrames_ and spareBuffers_
    std::vector<RuleStatusNotify> statuses_;
    std::vector<std::shared_ptr<qz_pb::PortMappingFrame>> spareFrames_;
    std::vector<std::string> spareBuffers_;
};

}  // namespace port_mapping::testing
