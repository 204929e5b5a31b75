#pragma once

// Records transport events as short words ("connected", "recv:x",
// "new:linux-1", "data:linux-1:x", ...) and lets a test wait for them.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "shared/protocols/ipc/ipc_transport.h"

namespace orvo_test {

class EventRecorder : public shared::ipc::IpcTransportEvents {
public:
    void onClientConnected() override { add("connected"); }
    void onClientDisconnected() override { add("disconnected"); }
    void onClientError(shared::ipc::LocalSocketError error) override {
        add("error:" + std::to_string(static_cast<int>(error)));
    }
    void onClientRecvData(const std::string& payload) override { add("recv:" + payload); }
    void onServerNewConnection(const std::string& id) override { add("new:" + id); }
    void onServerConnectionClose(const std::string& id) override { add("close:" + id); }
    void onServerRecvData(const std::string& id, const std::string& payload) override {
        add("data:" + id + ":" + payload);
    }
    void onServerSignatureVerificationFailed() override { add("signature"); }

    // True once `event` was recorded (within 5 s).
    bool waitFor(const std::string& event) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(5), [&] {
            return std::find(events_.begin(), events_.end(), event) != events_.end();
        });
    }

    std::vector<std::string> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }

    void clear() {
        std::lock_guard lock(mutex_);
        events_.clear();
    }

private:
    void add(std::string event) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> events_;
};

}  // namespace orvo_test
