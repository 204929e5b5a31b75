#include "shared/business/feature/feature_ability_config.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <tuple>

#include <nlohmann/json.hpp>

#include "utils/log/log.h"
#include "utils/string/json_utils.h"
#include "utils/string/version.h"

namespace shared::feature_ability {
namespace {

constexpr const char* kTag = "FeatAbility";
constexpr uint32_t kEvery = 100;

pid_t currentThreadId() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

int64_t systemNowSeconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count() / 1000;
}

std::string readText(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

PlatformAbilities parsePlatform(const nlohmann::json& element) {
    PlatformAbilities entry;
    auto platform = element.find("platform");
    int64_t code = 0;
    if (platform != element.end() && platform->is_number_integer()) {
        code = platform->is_number_unsigned() ? static_cast<int64_t>(platform->get<uint64_t>())
                                              : platform->get<int64_t>();
    }
    entry.platform = static_cast<int32_t>(code);
    if (entry.platform <= 0) {
        ORVO_LOG_EVERY(utils::kLogWarn, kTag, kEvery)
            << "feature_config_item result=skipped reason=invalid_platform code=" << entry.platform;
        return entry;  // dropped by the caller as an entry without abilities
    }
    auto abilities = element.find("abilitys");
    if (abilities == element.end() || !abilities->is_array()) return entry;
    for (const auto& item : *abilities) {
        if (!item.is_object()) continue;
        FeatureAbility ability;
        ability.feature = readText(item, "feature");
        const std::string original = readText(item, "original_version");
        if (ability.feature.empty() || original.empty()) continue;
        ability.original_version = parseFeatureVersion(original);
        ability.final_version = parseFeatureVersion(readText(item, "final_version"));
        entry.abilities.try_emplace(ability.feature, std::move(ability));
    }
    return entry;
}

}  // namespace

bool operator<(const FeatureVersion& a, const FeatureVersion& b) {
    return std::tie(a.major, a.minor, a.patch, a.build) < std::tie(b.major, b.minor, b.patch, b.build);
}

bool operator<=(const FeatureVersion& a, const FeatureVersion& b) { return !(b < a); }

FeatureVersion parseFeatureVersion(std::string_view text) {
    if (text.empty()) {
        constexpr uint32_t kMax = 255;
        return {kMax, kMax, kMax, kMax};
    }
    utils::string::VersionNumber parsed;
    if (!utils::string::parseVersion(text, parsed, true)) {
        ORVO_LOG_EVERY(utils::kLogWarn, kTag, kEvery) << "feature_version_parse result=failed reason=invalid_format";
        return {};
    }
    return {parsed.major, parsed.minor, parsed.patch, parsed.build};
}

struct FeatureAbilityConfig::QuerySubject {
    const std::string* feature = nullptr;
    const std::string* version = nullptr;
    size_t featureCount = 0;
};

FeatureAbilityConfig& FeatureAbilityConfig::instance(int32_t role) {
    // Built on first use and destroyed at exit; the magic statics give the
    // call-once guarantee.
    if (role == kRoleControlled) {
        static FeatureAbilityConfig controlled(kRoleControlled);
        return controlled;
    }
    static FeatureAbilityConfig other(role);
    return other;
}

FeatureAbilityConfig::FeatureAbilityConfig(int32_t role, Clock clock)
    : role_(role), ownerThread_(currentThreadId()), clock_(clock ? std::move(clock) : Clock(systemNowSeconds)) {
    ORVO_LOG_INFO(kTag) << "feature_config result=created role=" << role_ << " state=" << state_;
}

int64_t FeatureAbilityConfig::now() const { return clock_(); }

void FeatureAbilityConfig::checkOwnerThread() const {
    if (currentThreadId() != ownerThread_) {
        ORVO_LOG_EVERY(utils::kLogError, kTag, kEvery) << "feature_config_thread result=invalid reason=not_owner_thread";
    }
}

bool FeatureAbilityConfig::parse(const std::string& text) {
    nlohmann::json root;
    std::string error;
    if (!utils::json::parseValue(text, root, error)) {
        ORVO_LOG_WARN(kTag) << "feature_config_parse result=failed reason=invalid_json";
        return false;
    }
    table_.clear();
    if (!root.is_array()) return true;
    for (const auto& element : root) {
        if (!element.is_object()) continue;
        PlatformAbilities entry = parsePlatform(element);
        if (entry.abilities.empty()) {
            ORVO_LOG_EVERY(utils::kLogWarn, kTag, kEvery) << "feature_config_item result=skipped reason=invalid_ability";
            continue;
        }
        const int32_t platform = entry.platform;
        table_.insert_or_assign(platform, std::move(entry));
    }
    return true;
}

bool FeatureAbilityConfig::update(const std::string& text) {
    checkOwnerThread();
    if (text.empty()) {
        ORVO_LOG_WARN(kTag) << "feature_config_update result=rejected reason=empty_payload";
        return false;
    }
    const int32_t previous = state_;
    if (!parse(text)) {
        ORVO_LOG_ERROR(kTag) << "feature_config_update result=failed reason=parse_error";
        return false;
    }
    ORVO_LOG_INFO(kTag) << "feature_config_update result=success role=" << role_ << " previous_state=" << previous
                        << " item_count=" << table_.size();
    lastLoadTime_ = now();
    state_ = kStateOnline;
    return true;
}

bool FeatureAbilityConfig::loadDefault() {
    checkOwnerThread();
    if (state_ == kStateDefault) return true;
    const std::string_view embedded = defaultAbilityText(role_);
    if (embedded.empty()) {
        ORVO_LOG_ERROR(kTag) << "feature_config_default result=failed reason=empty_embedded_config";
        return false;
    }
    const int32_t previous = state_;
    if (!parse(std::string(embedded))) {
        ORVO_LOG_ERROR(kTag) << "feature_config_default result=failed reason=parse_error";
        return false;
    }
    ORVO_LOG_INFO(kTag) << "feature_config_default result=success role=" << role_ << " previous_state=" << previous
                        << " item_count=" << table_.size();
    lastLoadTime_ = now();
    state_ = kStateDefault;
    return true;
}

bool FeatureAbilityConfig::needsReload() const {
    if (state_ == kStateOnline) return false;
    return std::llabs(now() - lastLoadTime_) >= kReloadIntervalSeconds;
}

namespace {

enum class Refusal { InvalidPlatform = 0, PlatformMissing = 1, ConfigEmpty = 2 };

// Counted like the other rate-limited lines, with one counter per query kind
// and reason so that a noisy query does not hide another one.
uint32_t nextRefusalOccurrence(int kind, Refusal reason) {
    static thread_local uint32_t counters[4][3] = {};
    return utils::detail::nextCountedOccurrence(counters[kind][static_cast<int>(reason)], kEvery);
}

}  // namespace

const PlatformAbilities* FeatureAbilityConfig::lookup(int32_t platform, QueryKind kind, const QuerySubject& subject) {
    checkOwnerThread();
    const int k = static_cast<int>(kind);
    auto refuse = [&](Refusal reason, auto&& writeReason) -> const PlatformAbilities* {
        if (!utils::isLogEnabled(utils::kLogWarn)) return nullptr;
        const uint32_t occurrence = nextRefusalOccurrence(k, reason);
        if (occurrence == 0) return nullptr;
        utils::LogLine line(utils::kLogWarn, kTag, __FILE__, __LINE__, occurrence);
        writeReason(line);
        if (subject.feature) line << " feature=" << *subject.feature;
        if (kind == QueryKind::Any || kind == QueryKind::All) line << " feature_count=" << subject.featureCount;
        if (subject.version) line << " target_version=" << *subject.version;
        return nullptr;
    };
    if (platform <= 0) {
        return refuse(Refusal::InvalidPlatform, [&](utils::LogLine& line) {
            line << "feature_query result=rejected reason=invalid_platform platform=" << platform;
        });
    }
    if (state_ == kStateCreated) loadDefault();
    auto found = table_.find(platform);
    if (found == table_.end()) {
        return refuse(Refusal::PlatformMissing, [&](utils::LogLine& line) {
            line << "feature_query result=unsupported reason=platform_missing role=" << role_
                 << " platform=" << platform << " state=" << state_;
        });
    }
    if (found->second.abilities.empty()) {
        return refuse(Refusal::ConfigEmpty, [&](utils::LogLine& line) {
            line << "feature_query result=unsupported reason=config_empty role=" << role_ << " platform=" << platform;
        });
    }
    return &found->second;
}

namespace {

// True when `feature` is listed and the peer version lies in its range.
bool passes(const PlatformAbilities& entry, const std::string& feature, const FeatureVersion& peer) {
    auto it = entry.abilities.find(feature);
    return it != entry.abilities.end() && it->second.original_version <= peer && peer <= it->second.final_version;
}

}  // namespace

bool FeatureAbilityConfig::isFeatureSupported(int32_t platform, const std::string& version,
                                              const std::string& feature) {
    const PlatformAbilities* entry = lookup(platform, QueryKind::Single, {&feature, &version, 0});
    if (!entry || !entry->abilities.count(feature)) return false;
    return passes(*entry, feature, parseFeatureVersion(version));
}

bool FeatureAbilityConfig::isAnyFeatureSupported(int32_t platform, const std::string& version,
                                                 const std::vector<std::string>& features) {
    const PlatformAbilities* entry = lookup(platform, QueryKind::Any, {nullptr, &version, features.size()});
    if (!entry || features.empty()) return false;
    const FeatureVersion peer = parseFeatureVersion(version);
    for (const auto& feature : features) {
        if (passes(*entry, feature, peer)) return true;
    }
    return false;
}

bool FeatureAbilityConfig::areAllFeaturesSupported(int32_t platform, const std::string& version,
                                                   const std::vector<std::string>& features) {
    const PlatformAbilities* entry = lookup(platform, QueryKind::All, {nullptr, &version, features.size()});
    if (!entry) return false;
    if (features.empty()) return true;
    const FeatureVersion peer = parseFeatureVersion(version);
    for (const auto& feature : features) {
        if (!passes(*entry, feature, peer)) return false;
    }
    return true;
}

bool FeatureAbilityConfig::hasFeature(int32_t platform, const std::string& feature) {
    const PlatformAbilities* entry = lookup(platform, QueryKind::Has, {&feature, nullptr, 0});
    return entry && entry->abilities.count(feature) != 0;
}

}  // namespace shared::feature_ability
