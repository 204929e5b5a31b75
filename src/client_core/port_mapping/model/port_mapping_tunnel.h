#pragma once

// The controller's running side of port mapping for one device connection.
// A GuestRuleState listens on 127.0.0.1:<local port> for one rule and runs
// one loop thread that accepts local connections, performs the controller's
// half of each stream's handshake (SYN, then DATA_ACK after an accepting
// SYN_ACK; the local connection is not read before that) and moves bytes
// between the connections and the session. A PortMappingTunnel owns the
// rule states of one connection, draws stream ids for all of them from one
// counter, routes incoming frames by rule id and re-publishes rule status.
//
// Threading: applyRules, removeRule and invalidate come from the model's
// thread; onMessage from the connection's receiving thread; each running
// rule has its own loop thread. Frames are handled one at a time under the
// frame mutex, each holding a reference to its rule, so no rule goes while
// a frame uses it. A frame may wait there for a slow local client (a full
// queue), so a rule taken out first abandons such waits, and neither
// starting nor removing one rule takes the frame mutex. Lock order:
// frame mutex, rules mutex, a rule's streams mutex, a stream's outbound
// mutex; loop threads take neither tunnel mutex, and stop() (which joins a
// loop) is never called under one. Status events are emitted on the thread
// that starts the rule, inside the rules mutex: subscribers re-post them.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shared/business/port_mapping/port_mapping_rule_state.h"
#include "utils/thread_runtime/signal.h"

namespace qz_pb {
class Message;
}

namespace port_mapping {

using shared::port_mapping::RuleStatusNotify;

struct RuleDefinition {
    std::uint64_t id = 0;
    std::string targetHost;
    std::uint16_t targetPort = 0;
    std::uint16_t localPort = 0;
    bool active = true;
};

inline constexpr std::chrono::nanoseconds kHandshakeLimit{29999999999};
inline constexpr int kLoopWaitMs = 1000;
// While the session refuses read data nothing wakes the loop when it takes
// data again, so the retry comes this soon.
inline constexpr int kRefusedDataRetryMs = 5;

class GuestRuleState final : public shared::port_mapping::RuleStateBase {
public:
    // A stream whose SYN has no answer after `handshakeLimit` gets a FIN
    // and its local client is closed.
    GuestRuleState(std::uint64_t ruleId, const RuleDefinition& definition, shared::port_mapping::SendFunction send,
                   shared::port_mapping::DataSendFunction sendData, std::atomic<std::uint64_t>* streamIdCounter,
                   std::chrono::nanoseconds handshakeLimit = kHandshakeLimit);
    ~GuestRuleState() override;

    utils::Signal<const RuleStatusNotify> statusChanged;

    // Reports its outcome on statusChanged before it returns.
    bool start() override;
    void stop() override;
    void onFrame(qz_pb::PortMappingFrame& frame) override;

private:
    void notifyStatus(std::int32_t status, std::int32_t code);
    bool failStart(const char* stage, std::int32_t code, int error);
    void runLoop();
    void loopPass(std::string& buffer);
    void acceptConnection();
    void expireHandshakes();
    void handleSynAck(const qz_pb::PortMappingFrame& frame);

    const std::string targetHost_;
    const std::uint16_t targetPort_;
    const std::uint16_t localPort_;
    const std::chrono::nanoseconds handshakeLimit_;
    platform::TcpListener listener_;
    std::thread loopThread_;
    std::atomic<std::uint64_t>* streamIdCounter_;
};

class PortMappingTunnel {
public:
    // `sendData`, when given, takes the large DATA frames read from local
    // connections with their buffers (see DataSendFunction). Every rule's
    // streams wait `handshakeLimit` for the answer to their SYN.
    explicit PortMappingTunnel(shared::port_mapping::SendFunction send,
                               shared::port_mapping::DataSendFunction sendData = {},
                               std::chrono::nanoseconds handshakeLimit = kHandshakeLimit);
    ~PortMappingTunnel();
    PortMappingTunnel(const PortMappingTunnel&) = delete;
    PortMappingTunnel& operator=(const PortMappingTunnel&) = delete;

    utils::Signal<const RuleStatusNotify> ruleStatusChanged;

    void applyRules(const std::vector<RuleDefinition>& rules);
    void removeRule(std::uint64_t ruleId);
    // Final: stops and deletes every rule; later calls and frames do nothing.
    void invalidate();
    void onMessage(const qz_pb::Message& message);
    bool isValid() const { return valid_.load(); }

private:
    void onRuleStatus(const RuleStatusNotify& status) { ruleStatusChanged.emit(this, status); }
    void stopAll();

    shared::port_mapping::SendFunction send_;
    shared::port_mapping::DataSendFunction sendData_;
    const std::chrono::nanoseconds handshakeLimit_;
    std::atomic<bool> valid_{true};
    std::atomic<std::uint64_t> nextStreamId_{1};
    std::mutex frameMutex_;
    std::mutex rulesMutex_;  // guards rules_
    // Shared with the frame being handled, so that a rule can be taken out
    // without waiting for a frame of another rule.
    std::map<std::uint64_t, std::shared_ptr<GuestRuleState>> rules_;
};

}  // namespace port_mapping
