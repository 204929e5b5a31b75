#pragma once

// Which client versions of a peer carry a named feature, per device
// platform. Role 0 ("controlled") describes controlled devices and is asked
// on the controller side; role 1 ("controller") describes controller
// clients. Each role's table starts from a default compiled into the program
// and may be replaced by the backend's copy ("controlled_ability_map",
// "controller_ability_map").
//
// Configuration text: a JSON array of {"platform": int, "abilitys": [{"feature",
// "original_version", "final_version"}]}; an empty final version means no
// end. A peer version is three or four dotted parts; empty reads as
// 255.255.255.255, anything invalid as 0.0.0.0.
//
// Threading: `instance` is safe from any thread. Every other operation is
// meant for the owner thread (the one that built the object) and takes no
// lock; a call from another thread is logged and still carried out.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace shared::feature_ability {

struct FeatureVersion {
    uint32_t major = 0;
    uint32_t minor = 0;
    uint32_t patch = 0;
    uint32_t build = 0;
};
bool operator<(const FeatureVersion& a, const FeatureVersion& b);
bool operator<=(const FeatureVersion& a, const FeatureVersion& b);

// Empty text: the greatest version; invalid text: 0.0.0.0 with a warning.
FeatureVersion parseFeatureVersion(std::string_view text);

struct FeatureAbility {
    std::string feature;
    FeatureVersion original_version;
    FeatureVersion final_version;
};

struct PlatformAbilities {
    int32_t platform = 0;
    std::unordered_map<std::string, FeatureAbility> abilities;
};

class FeatureAbilityConfig {
public:
    static constexpr int32_t kRoleControlled = 0;
    static constexpr int32_t kRoleController = 1;
    static constexpr int32_t kStateCreated = 0;
    static constexpr int32_t kStateDefault = 2;
    static constexpr int32_t kStateOnline = 3;
    static constexpr int64_t kReloadIntervalSeconds = 21600;

    // Role 0 has its own object; every other role shares a second one, which
    // keeps the role of its first caller.
    static FeatureAbilityConfig& instance(int32_t role);

    // Seconds since the Unix epoch; tests pass their own clock.
    using Clock = std::function<int64_t()>;
    explicit FeatureAbilityConfig(int32_t role, Clock clock = {});

    bool update(const std::string& text);
    bool loadDefault();

    bool isFeatureSupported(int32_t platform, const std::string& version, const std::string& feature);
    bool isAnyFeatureSupported(int32_t platform, const std::string& version, const std::vector<std::string>& features);
    bool areAllFeaturesSupported(int32_t platform, const std::string& version,
                                 const std::vector<std::string>& features);
    bool hasFeature(int32_t platform, const std::string& feature);
    bool needsReload() const;

    int32_t role() const { return role_; }
    int32_t state() const { return state_; }
    int64_t lastLoadTime() const { return lastLoadTime_; }

private:
    enum class QueryKind { Single, Any, All, Has };
    struct QuerySubject;

    bool parse(const std::string& text);
    void checkOwnerThread() const;
    const PlatformAbilities* lookup(int32_t platform, QueryKind kind, const QuerySubject& subject);
    int64_t now() const;

    int32_t role_;
    pid_t ownerThread_;
    int64_t lastLoadTime_ = 0;
    int32_t state_ = kStateCreated;
    std::unordered_map<int32_t, PlatformAbilities> table_;
    Clock clock_;
};

// The embedded default text of a role; empty for roles without one.
std::string_view defaultAbilityText(int32_t role);

}  // namespace shared::feature_ability
