#pragma once

// The controller's port-mapping rules of one remote device: the rule record,
// the checks that make a definition valid, rule ids, and the device's rule
// file "<user data>/port_mapping/rule_<device id>.ini" (one "rule_<id>"
// group per rule, in the client's INI layout with UTF-8 values).
//
// An IPv4 target is kept in canonical decimal form ("010" becomes "10"), so
// the host the controlled side connects to is the host the user sees. A
// device id that is not one plain file name names no file: such a device
// keeps no rules.
//
// Threading: the checks are pure; a PortMappingRuleFile is used on one
// thread (the model's); the settings store serialises writers of one file.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "client_core/port_mapping/model/port_mapping_tunnel.h"

namespace port_mapping {

struct PortMappingRuleInfo {
    std::uint64_t id = 0;
    std::string name;
    std::int32_t localPort = 0;
    std::string targetHost;
    std::int32_t targetPort = 0;
    bool active = false;
    std::int32_t status = 0;  // 2 starting, 0 listening, 1 failed
    bool statusKnown = false;
    std::int32_t errorCode = 0;
};

struct PortMappingRule : PortMappingRuleInfo {
    std::string remark;
    std::int32_t order = 0;
    bool activateAfterCreate = false;
};

bool isValidRuleName(const std::string& name);
bool isValidPort(std::int32_t port);
bool isValidTargetHost(const std::string& host);
bool isValidRuleDefinition(const std::string& name, std::int32_t localPort, const std::string& targetHost,
                           std::int32_t targetPort);
// The dotted quad in plain decimal; other hosts unchanged.
std::string canonicalTargetHost(const std::string& host);
std::optional<RuleDefinition> makeRuleDefinition(const PortMappingRule& rule);
std::string ruleGroupName(std::uint64_t id);

class PortMappingRuleFile {
public:
    // The device's file below `userDataDirectory`.
    PortMappingRuleFile(const std::filesystem::path& userDataDirectory, const std::string& deviceId);

    const std::filesystem::path& path() const { return path_; }
    // The device's rules in list order; invalid ones inactive (quarantined).
    std::vector<PortMappingRule> load();
    bool persistRule(const PortMappingRule& rule);
    bool removeRuleGroup(std::uint64_t id);
    // Later than every id loaded or made, and not below the clock in ms.
    std::uint64_t nextRuleId();

private:
    std::filesystem::path path_;
    std::uint64_t lastRuleId_ = 0;
};

}  // namespace port_mapping
