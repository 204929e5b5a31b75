#pragma once

// Asks the business backend whether a newer client package exists and turns
// the reply into one UpgradeCheckInfo; the upgrade presenter decides what to
// do with it. Also holds the small rules of the upgrade: version order,
// whether a prompt may show, the periodic check interval, and the notice to
// orvo_server that an installation is ready.
//
// Threading: created, used and destroyed on the GUI thread; every callback
// runs there, at most once. Replies arrive on the business API's thread and
// are posted to the GUI thread; those that arrive after destruction are
// dropped.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "client_core/config/upgrade_version_info.h"
#include "utils/thread_runtime/weak_callback.h"

namespace shared::business_api {
struct GetUpgradeInfoResponse;
}

namespace client_core::upgrade {

// Why a check was made.
enum CheckReason : int32_t {
    kCheckAtStartup = 1,
    kCheckPeriodic = 2,
    kCheckTriggered = 3,
    kCheckManual = 4,
};

struct UpgradeCheckInfo {
    int32_t reason = 0;
    int32_t code = 0;  // negative: the check failed; -1 also for a bad version text
    std::string message;
    std::string url;
    std::string md5;
    std::string version;
    std::string releaseType;
    std::string subtitle;
    int32_t versionCode = 0;
    std::vector<std::string> changeLogs;
    std::string updateType;  // "UpdateForce", "UpdateDaily", "UpdateRemind"
    std::string updatePromptType;

    bool offersPackage() const { return !version.empty() && !url.empty(); }
};

class UpgradeCheckModel : public utils::thread_runtime::WeakCallbackOwner {
public:
    using Callback = std::function<void(const UpgradeCheckInfo&)>;

    UpgradeCheckModel(std::string currentVersion, bool onlineCheckEnabled);
    ~UpgradeCheckModel();
    UpgradeCheckModel(const UpgradeCheckModel&) = delete;
    UpgradeCheckModel& operator=(const UpgradeCheckModel&) = delete;

    // Registers `callback` for `reason` (replacing an earlier one, uncalled)
    // and asks the backend: the manual offer when `manual`, else the
    // automatic one. With online checks off the callback runs at once with
    // an empty result.
    void checkUpdate(Callback callback, int32_t reason, bool manual);

    // The reply as the check reads it (exposed for tests): the result for
    // `reason` against the running version.
    UpgradeCheckInfo resultFromReply(int32_t reason, const shared::business_api::GetUpgradeInfoResponse& reply) const;

    static int64_t checkIntervalMs(bool testEnvironment) { return testEnvironment ? 60000 : 3600000; }
    // Tells orvo_server that a prepared installation is ready.
    static void notifyInstallReady();

private:
    void onReply(int32_t reason, const shared::business_api::GetUpgradeInfoResponse& reply);
    void dispatch(const UpgradeCheckInfo& result);

    std::string currentVersion_;
    bool onlineCheckEnabled_;
    std::map<int32_t, Callback> callbacks_;
};

// -1, 0 or 1 as `a` is lower, equal or higher than `b`. Parts are compared
// as unsigned 32-bit numbers; a part that is no such number counts as 0.
int32_t compareVersions(std::string_view a, std::string_view b);

// A prompt may show for prompt type "Popup" or empty, when `always` or the
// user's automatic updates are off.
bool shouldPromptUpgrade(bool always, const std::string& updatePromptType);

// What the configuration store keeps of a result.
homepage::upgrade::UpgradeVersionInfo toUpgradeVersionInfo(const UpgradeCheckInfo& result);
void storeLatestUpgradeInfo(const UpgradeCheckInfo& result);

}  // namespace client_core::upgrade
