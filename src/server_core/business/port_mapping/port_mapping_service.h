#pragma once

// The registry of the controller's port-mapping rules on this machine: routes
// each incoming frame to its rule's state, creating the state at the rule's
// first SYN (at most kMaxRuleStates rules and kMaxStreams target
// connections), and disables every rule when the controller session ends.
//
// Threading: handleFrame may be called from any thread; the frame mutex
// serialises all routing, including the blocking connect of a SYN (up to
// 10 s) and a DATA frame waiting for room in a full queue (up to 30 s). A
// rule is taken out only under the frame mutex, so no rule goes while a
// frame uses it; disableAll first tells the rules to abandon such waits
// (under the rules mutex alone), then takes them under both and stops them
// (which joins their io threads) under neither. Lock order: frame mutex,
// rules mutex, then a rule's own.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>

#include "server_core/business/port_mapping/server_rule_state.h"

namespace qz_pb {
class PortMappingFrame;
}

namespace port_mapping {

// Rule states kept at once. Each holds an io thread and a socket pair for
// as long as the session lasts, and a SYN of a few bytes makes one, so a
// controller sending SYNs for ever new rule ids would end with the
// server's threads and descriptors. A controller keeps at most 50 rules;
// this leaves room for rules deleted and made again during one session.
inline constexpr std::size_t kMaxRuleStates = 128;
// The "error" of the SYN_ACK that refuses a SYN for a new rule past them.
inline constexpr char kRuleLimitError[] = "too many port-mapping rules";
// Target connections held at once over all rules. Each is a descriptor of
// this process from its SYN on, so SYNs alone could take every descriptor
// the server has; a browser opens a few per host it reaches. With the
// rules' socket pairs this stays within the 1024 descriptors a service is
// given by default.
inline constexpr std::size_t kMaxStreams = 512;
inline constexpr char kStreamLimitError[] = "too many port-mapping streams";

class PortMappingService {
public:
    PortMappingService() = default;
    ~PortMappingService();
    PortMappingService(const PortMappingService&) = delete;
    PortMappingService& operator=(const PortMappingService&) = delete;

    // `dataSender`, when given, takes the large DATA frames read from target
    // connections with their buffers (see DataSendFunction).
    void setFrameSender(shared::port_mapping::SendFunction sender,
                        shared::port_mapping::DataSendFunction dataSender = {});
    void handleFrame(qz_pb::PortMappingFrame& frame);
    // A DATA frame given by its fields, its payload a view valid during the
    // call (see RuleStateBase::onData); routed as handleFrame routes.
    void handleData(std::uint64_t ruleId, std::uint64_t streamId, std::string_view payload);
    void disableAll();
    std::size_t ruleCount();

private:
    // The SYN_ACK error that refuses a SYN, or null when it may be handled;
    // called under the rules mutex.
    const char* synRefusal(bool newRule);

    std::mutex frameMutex_;
    std::mutex rulesMutex_;  // guards the senders and rules_
    shared::port_mapping::SendFunction sender_;
    shared::port_mapping::DataSendFunction dataSender_;
    std::map<std::uint64_t, std::unique_ptr<ServerRuleState>> rules_;
};

}  // namespace port_mapping
