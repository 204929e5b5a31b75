#pragma once

// The registry of the controller's port-mapping rules on this machine: routes
// each incoming frame to its rule's state, creating the state at the rule's
// first SYN, and disables every rule when the controller session ends.
//
// Threading: handleFrame may be called from any thread; one mutex serialises
// all routing, including the blocking connect of a SYN (up to 10 s).
// disableAll holds the mutex only to take the rules, then stops them (which
// joins their io threads) without it.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "shared/business/port_mapping/port_mapping_rule_state.h"

namespace qz_pb {
class PortMappingFrame;
}

namespace port_mapping {

class PortMappingService {
public:
    PortMappingService() = default;
    ~PortMappingService();
    PortMappingService(const PortMappingService&) = delete;
    PortMappingService& operator=(const PortMappingService&) = delete;

    void setFrameSender(shared::port_mapping::SendFunction sender);
    void handleFrame(qz_pb::PortMappingFrame& frame);
    void disableAll();
    std::size_t ruleCount();

private:
    std::mutex mutex_;
    shared::port_mapping::SendFunction sender_;
    std::map<std::uint64_t, std::unique_ptr<shared::port_mapping::RuleStateBase>> rules_;
};

}  // namespace port_mapping
