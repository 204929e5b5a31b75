#pragma once

// Test-only: the controller end of a port-mapping session. It is the current
// connection (handle 5) while `active`, keeps every frame sent to it but
// DATA, and collects or counts the DATA bytes; while `refuseSends` it takes
// nothing and reports each send as failed.
//
// Threading: frames arrive on the routing thread and the rules' io threads;
// every reader takes the mutex.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "server_core/business/testing/controller_connection_stub.h"
#include "shared/protocols/qz_pb/main.pb.h"

namespace host::business::port_mapping::testing {

class TestController final : public host::business::testing::ControllerStub {
public:
    uint32_t handle() const override { return 5; }
    bool isControllable() const override { return true; }
    bool sendFileData(qz_pb::Message& message) override {
        if (refuseSends || !message.has_port_mapping_frame()) return false;
        const qz_pb::PortMappingFrame& frame = message.port_mapping_frame();
        std::lock_guard lock(mutex);
        if (frame.session_id() != 1) malformed = true;
        if (frame.type() == qz_pb::PortMappingFrame::DATA) {
            dataBytes += frame.payload().size();
            if (keepData) data += frame.payload();
        } else {
            frames.push_back(frame);
        }
        changed.notify_all();
        return true;
    }
    // Serialised frames (the DATA frames read from target connections).
    bool sendFileData(std::string_view bytes) override {
        qz_pb::Message message;
        return message.ParseFromArray(bytes.data(), static_cast<int>(bytes.size())) && sendFileData(message);
    }
    foundation::IConnectionContext* currentConnection() override { return active ? this : nullptr; }
    uint32_t currentHandle() const override { return 5; }
    bool isCurrentHandle(uint32_t h) const override { return h == 5; }

    std::vector<qz_pb::PortMappingFrame> framesOf(int type) {
        std::lock_guard lock(mutex);
        std::vector<qz_pb::PortMappingFrame> result;
        for (const auto& f : frames) {
            if (f.type() == type) result.push_back(f);
        }
        return result;
    }
    std::size_t receivedBytes() {
        std::lock_guard lock(mutex);
        return dataBytes;
    }
    template <typename Predicate>
    void waitUntil(Predicate predicate) {
        std::unique_lock lock(mutex);
        changed.wait(lock, predicate);
    }

    std::atomic<bool> active{true};
    std::atomic<bool> refuseSends{false};
    bool keepData = true;
    std::mutex mutex;
    std::condition_variable changed;
    bool malformed = false;
    std::vector<qz_pb::PortMappingFrame> frames;
    std::string data;
    std::size_t dataBytes = 0;
};

}  // namespace host::business::port_mapping::testing
