#include "client_core/port_mapping/model/port_mapping_rules.h"

#include <algorithm>
#include <charconv>
#include <chrono>

#include "utils/log/log.h"
#include "utils/string/string_utils.h"
#include "utils/system/file_names.h"
#include "utils/system/settings_store.h"

namespace port_mapping {

namespace {

constexpr const char* kTag = "Client.PortMap";

bool isWhiteSpace(char32_t c) {
    return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

// The value of one dotted-quad part, read as a standard integer parser
// does (an optional minus sign, digits, leading zeros allowed).
std::optional<int> ipv4Part(const std::string& part) {
    if (part.empty()) return std::nullopt;
    long value = 0;
    const char* begin = part.data();
    const char* end = part.data() + part.size();
    const auto [next, error] = std::from_chars(begin, end, value);
    if (error != std::errc() || next != end || value < 0 || value > 255) {
        // "-0" reads as 0 too.
        if (!(part.size() >= 2 && part[0] == '-' && part.find_first_not_of('0', 1) == std::string::npos)) {
            return std::nullopt;
        }
        value = 0;
    }
    return static_cast<int>(value);
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}

bool validGroups(const std::string& run, std::size_t& count) {
    count = 0;
    if (run.empty()) return true;
    for (const std::string& group : split(run, ':')) {
        if (group.empty() || group.size() > 4 || group.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
            return false;
        }
        ++count;
    }
    return true;
}

bool isValidIpv6(const std::string& host) {
    if (host.size() < 2) return false;
    const std::size_t doubleColon = host.find("::");
    if (doubleColon == std::string::npos) {
        std::size_t count = 0;
        return validGroups(host, count) && count == 8;
    }
    if (host.find("::", doubleColon + 1) != std::string::npos) return false;
    std::size_t before = 0;
    std::size_t after = 0;
    return validGroups(host.substr(0, doubleColon), before) && validGroups(host.substr(doubleColon + 2), after) &&
           before + after < 8;
}

bool readActive(const std::optional<std::string>& value) {
    if (!value) return true;
    std::string text = *value;
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return !(text.empty() || text == "0" || text == "false");
}

std::optional<std::uint64_t> groupRuleId(const std::string& group) {
    if (group.rfind("rule_", 0) != 0 || group.size() == 5) return std::nullopt;
    const std::string digits = group.substr(5);
    // Only the spelling ruleGroupName writes: "rule_05" would name rule 5 twice.
    if (digits.find_first_not_of("0123456789") != std::string::npos || digits[0] == '0') return std::nullopt;
    std::uint64_t id = 0;
    const auto [next, error] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
    if (error != std::errc() || next != digits.data() + digits.size() || id == 0) return std::nullopt;
    return id;
}

}  // namespace

bool isValidRuleName(const std::string& name) {
    std::wstring points;
    if (!utils::string::utf8ToWide(name, points) || points.empty()) return false;
    std::size_t units = 0;
    bool visible = false;
    for (wchar_t wide : points) {
        const auto c = static_cast<char32_t>(wide);
        units += c > 0xffff ? 2 : 1;
        visible = visible || !isWhiteSpace(c);
    }
    return units <= 32 && visible;
}

bool isValidPort(std::int32_t port) { return port >= 1 && port <= 65535; }

bool isValidTargetHost(const std::string& host) {
    if (host.empty()) return false;
    if (host.find('.') != std::string::npos) {
        const auto parts = split(host, '.');
        return parts.size() == 4 && std::all_of(parts.begin(), parts.end(), [](const std::string& part) {
                   return ipv4Part(part).has_value();
               });
    }
    return isValidIpv6(host);
}

bool isValidRuleDefinition(const std::string& name, std::int32_t localPort, const std::string& targetHost,
                           std::int32_t targetPort) {
    return isValidRuleName(name) && isValidPort(localPort) && isValidTargetHost(targetHost) && isValidPort(targetPort);
}

std::string canonicalTargetHost(const std::string& host) {
    if (host.find('.') == std::string::npos || !isValidTargetHost(host)) return host;
    std::string canonical;
    for (const std::string& part : split(host, '.')) {
        if (!canonical.empty()) canonical += '.';
        canonical += std::to_string(*ipv4Part(part));
    }
    return canonical;
}

std::optional<RuleDefinition> makeRuleDefinition(const PortMappingRule& rule) {
    if (!isValidRuleDefinition(rule.name, rule.localPort, rule.targetHost, rule.targetPort)) return std::nullopt;
    RuleDefinition definition;
    definition.id = rule.id;
    definition.targetHost = canonicalTargetHost(rule.targetHost);
    definition.targetPort = static_cast<std::uint16_t>(rule.targetPort);
    definition.localPort = static_cast<std::uint16_t>(rule.localPort);
    definition.active = rule.active;
    return definition;
}

std::string ruleGroupName(std::uint64_t id) { return "rule_" + std::to_string(id); }

PortMappingRuleFile::PortMappingRuleFile(const std::filesystem::path& userDataDirectory, const std::string& deviceId) {
    const std::filesystem::path name = "rule_" + deviceId + ".ini";
    if (!deviceId.empty() && deviceId.find('\0') == std::string::npos &&
        utils::isSafeFileName(std::filesystem::path(deviceId))) {
        path_ = userDataDirectory / "port_mapping" / name;
    } else {
        ORVO_LOG_WARN(kTag) << "port_mapping_rule_file result=unavailable reason=unsafe_device_id";
    }
}

std::vector<PortMappingRule> PortMappingRuleFile::load() {
    std::vector<std::pair<std::string, PortMappingRule>> loaded;
    if (path_.empty()) return {};
    utils::SettingsStore store(path_, true);
    std::vector<std::string> groups = store.childGroups();
    std::sort(groups.begin(), groups.end());
    for (const std::string& group : groups) {
        const auto id = groupRuleId(group);
        if (!id) continue;
        PortMappingRule rule;
        rule.id = *id;
        rule.name = store.getString(group, "name").value_or("");
        rule.localPort = store.getInt(group, "localPort").value_or(0);
        rule.targetHost = store.getString(group, "targetHost").value_or("");
        rule.targetPort = store.getInt(group, "targetPort").value_or(0);
        rule.remark = store.getString(group, "remark").value_or("");
        rule.active = readActive(store.getString(group, "active"));
        rule.order = store.getInt(group, "order").value_or(0);
        if (!isValidRuleDefinition(rule.name, rule.localPort, rule.targetHost, rule.targetPort)) {
            ORVO_LOG_WARN(kTag) << "[PM] quarantined invalid persisted rule, rule_id=" << rule.id;
            rule.active = false;
        }
        lastRuleId_ = std::max(lastRuleId_, rule.id);
        loaded.emplace_back(group, std::move(rule));
    }
    std::stable_sort(loaded.begin(), loaded.end(),
                     [](const auto& a, const auto& b) { return a.second.order < b.second.order; });
    std::vector<PortMappingRule> rules;
    for (auto& [group, rule] : loaded) rules.push_back(std::move(rule));
    return rules;
}

bool PortMappingRuleFile::persistRule(const PortMappingRule& rule) {
    if (path_.empty()) return false;
    utils::SettingsStore store(path_, true);
    return store.replaceGroup(ruleGroupName(rule.id), {{"name", rule.name},
                                                      {"localPort", rule.localPort},
                                                      {"targetHost", canonicalTargetHost(rule.targetHost)},
                                                      {"targetPort", rule.targetPort},
                                                      {"remark", rule.remark},
                                                      {"active", rule.active},
                                                      {"order", rule.order}});
}

bool PortMappingRuleFile::removeRuleGroup(std::uint64_t id) {
    if (path_.empty()) return false;
    utils::SettingsStore store(path_, true);
    if (!store.hasChildKeys(ruleGroupName(id))) return true;
    store.removeGroup(ruleGroupName(id));
    store.dropCache();
    return !store.hasChildKeys(ruleGroupName(id));
}

std::uint64_t PortMappingRuleFile::nextRuleId() {
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    const std::uint64_t clock = now < 2 ? 1 : static_cast<std::uint64_t>(now);
    lastRuleId_ = std::max(clock, lastRuleId_ + 1);
    return lastRuleId_;
}

}  // namespace port_mapping
