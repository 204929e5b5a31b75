#pragma once

// The controlled machine's side of one port-mapping rule: answers a SYN by
// connecting to the target it names (10 s limit) and replying SYN_ACK,
// waits for the controller to confirm each stream (DATA or DATA_ACK within
// 60 s), and runs the rule's io thread, which moves bytes between the
// target connections and DATA frames.
//
// Threading: onFrame runs on the routing thread under the service's frame
// mutex and blocks there during a SYN's connect. One io thread per started rule
// does all stream socket I/O. start and stop come from the service; stop
// joins the io thread. Lock order: pending mutex, then the streams mutex,
// then a stream's own mutex.

#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "shared/business/port_mapping/port_mapping_rule_state.h"

namespace port_mapping {

inline constexpr int kServerProtocolVersion = 1;
inline constexpr int kTargetConnectTimeoutMs = 10000;
inline constexpr std::chrono::seconds kHandshakeTimeout{60};
inline constexpr int kIoWaitMs = 1000;

// The target a SYN names. parseSynRequest reads the payload strictly: a JSON
// object with an optional 32-bit "version" (1 when absent or null), a string
// "target_host" and an unsigned "target_port" no larger than 65535.
struct SynRequest {
    std::int32_t version = 1;
    std::string host;
    std::uint64_t port = 0;
};
bool parseSynRequest(const std::string& payload, SynRequest& request);

// The SYN_ACK payload: "ok", "version" and, when not empty, "error".
std::string synAckPayload(bool ok, int version, const std::string& error);

class ServerRuleState final : public shared::port_mapping::RuleStateBase {
public:
    // A stream whose SYN_ACK the controller has not confirmed after
    // `handshakeTimeout` gets a FIN and its target connection is closed.
    ServerRuleState(std::uint64_t ruleId, shared::port_mapping::SendFunction send,
                    shared::port_mapping::DataSendFunction sendData = {},
                    std::chrono::nanoseconds handshakeTimeout = kHandshakeTimeout);
    ~ServerRuleState() override;

    bool start() override;
    void stop() override;
    void onFrame(qz_pb::PortMappingFrame& frame) override;
    // Same thread and lock as onFrame.
    void onData(std::uint64_t streamId, std::string_view payload) override;
    // Also wakes a frame waiting for room in a stream not taken over yet.
    void abandonQueueWaits() override;
    // The streams holding a target connection: connected and waiting for the
    // io thread, or taken over and not yet reaped.
    std::size_t heldStreams();

private:
    bool hasPendingStream(std::uint64_t streamId);
    bool deliverToPendingStream(qz_pb::PortMappingFrame& frame);
    void handleSyn(const qz_pb::PortMappingFrame& frame);
    void sendSynAck(std::uint64_t streamId, bool ok, int version, const std::string& error);
    void markHandshakeSeen(std::uint64_t streamId);
    void expireHandshakes();
    void takeOverPendingStreams();
    void runIoLoop();
    void ioPass(std::string& buffer);

    const std::chrono::nanoseconds handshakeTimeout_;
    std::thread ioThread_;
    std::mutex pendingMutex_;
    std::list<std::shared_ptr<shared::port_mapping::StreamState>> pending_;
};

}  // namespace port_mapping
