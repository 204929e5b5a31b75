#pragma once

// What the port-mapping window shows and the view interface it implements
// for its presenter. Plain values and an interface; the window owns the
// presenter, the presenter never owns the view.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "client_core/port_mapping/model/port_mapping_rules.h"

namespace port_mapping {

enum class PortMappingViewStatus : std::int32_t {
    Connecting = 0,
    Connected = 1,
    ConnectFailed = 2,
    DeviceOffline = 3,
    Disconnected = 4,
};

struct PortMappingViewState {
    std::string title;
    PortMappingViewStatus status = PortMappingViewStatus::Connecting;
    std::vector<PortMappingRuleInfo> rules;  // in the model's list order
};

// The rule editor's fields.
struct PortMappingRuleDraft {
    std::string name;
    std::int32_t localPort = 0;
    std::string targetHost;
    std::int32_t targetPort = 0;

    bool operator==(const PortMappingRuleDraft&) const = default;
};

struct PortMappingRuleValidation {
    bool nameInvalid = false;
    bool localPortInvalid = false;
    bool targetHostInvalid = false;
    bool targetPortInvalid = false;

    bool operator==(const PortMappingRuleValidation&) const = default;
};

// Called by the presenter on the GUI thread only. Every box that asks the
// user something answers through the presenter operation named beside it.
class IPortMappingView {
public:
    virtual ~IPortMappingView() = default;

    virtual void render(const PortMappingViewState& state) = 0;
    // Empty: a new rule; else the fields of the rule being edited.
    virtual void openRuleEditor(const std::optional<PortMappingRuleDraft>& draft) = 0;
    virtual void showRuleValidation(const PortMappingRuleValidation& validation) = 0;
    virtual void closeRuleEditor() = 0;
    virtual void showOperationFailed() = 0;
    virtual void showRuleLimitReached(std::int32_t maximum) = 0;
    // Confirmed: deleteRule(ruleId).
    virtual void confirmDeleteRule(std::uint64_t ruleId, const std::string& ruleName) = 0;
    // Confirmed: takeOverConfirmed(). The wording differs when the other
    // session is a second screen.
    virtual void confirmTakeOver(bool secondScreen) = 0;
    // Confirmed: disableConfirmed().
    virtual void confirmDisablePortForwarding() = 0;
    // Closed: connectionLostAcknowledged().
    virtual void showConnectionLost() = 0;
    // Close for good; the window then calls windowClosing().
    virtual void closeWindow() = 0;
};

}  // namespace port_mapping
