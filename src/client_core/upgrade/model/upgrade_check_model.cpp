/*
 * Fetches an upgrade offer from the business backend, judges it against the running version and
 * hands the outcome to the callback registered for the check's reason. A reply travels from the
 * API's thread to the GUI thread, where resultFromReply turns it into a result and dispatch finds
 * the callback. Because the callback map is touched on the GUI thread alone, it needs no lock. The
 * free functions compare versions, decide on prompting and save an offer in the configuration
 * store.
 */
#include "client_core/upgrade/model/upgrade_check_model.h"

#include <algorithm>
#include <charconv>

#include "client_core/config/config_store.h"
#include "client_core/config/preference_facades.h"
#include "client_core/main/client_core.h"
#include "client_core/main/ipc_svr_proxy.h"
#include "shared/business/business_api/business_api.h"
#include "shared/business/business_api/zrb_business_records.h"
#include "utils/log/log.h"
#include "utils/string/string_utils.h"
#include "utils/string/version.h"

namespace client_core::upgrade {
namespace {

constexpr const char* kTag = "Client.Upgrade";
// Longer change logs are cut at the end: of 40 lines, the first 33 are stored.
constexpr std::size_t kMaxStoredChangeLogLines = 33;

// "1.x.0" becomes {1, 0, 0}. A number beyond 32 bits, such as 99999999999, also turns into 0 and
// does not wrap around.
std::vector<uint32_t> versionParts(std::string_view text) {
    std::vector<uint32_t> parts;
    for (const std::string& part : utils::string::split(text, ".")) {
        uint32_t value = 0;
        const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
        // The end check is needed because from_chars stops at the first character that is no
        // digit: "1a" would otherwise pass as 1.
        if (error != std::errc() || end != part.data() + part.size()) value = 0;
        parts.push_back(value);
    }
    return parts;
}

}  // namespace

int32_t compareVersions(std::string_view a, std::string_view b) {
    const std::vector<uint32_t> left = versionParts(a);
    const std::vector<uint32_t> right = versionParts(b);
    for (std::size_t i = 0;; ++i) {
        // Both length checks come before the parts are read, which keeps the indexes in range and
        // ends the loop. A version that is a prefix of the other is the lower one, so "1.2" comes
        // before "1.2.0".
        if (i == left.size()) return i == right.size() ? 0 : -1;
        if (i == right.size()) return 1;
        if (right[i] < left[i]) return 1;
        if (left[i] < right[i]) return -1;
    }
}

bool shouldPromptUpgrade(bool always, const std::string& updatePromptType) {
    // The prompt type is tested first, so `always` overrides the user's setting but not a type
    // such as "Silent".
    if (updatePromptType != "Popup" && !updatePromptType.empty()) return false;
    if (always) return true;
    ClientCore* core = ClientCore::instance();
    config::ConfigStore* config = core ? core->configStore() : nullptr;
    // Without a core or a configuration store, automatic updates count as off and the prompt may
    // show.
    return !(config && config->settingCenterPreferences().autoUpdate());
}

// The reason, code and message concern a single check and are not carried over.
homepage::upgrade::UpgradeVersionInfo toUpgradeVersionInfo(const UpgradeCheckInfo& result) {
    homepage::upgrade::UpgradeVersionInfo info;
    info.present = true;
    info.url = result.url;
    info.md5 = utils::string::trimCopy(result.md5, " \t\r\n");
    info.version = result.version;
    info.releaseType = result.releaseType;
    info.subtitle = result.subtitle;
    info.versionCode = result.versionCode;
    info.changeLogs.assign(result.changeLogs.begin(),
                           result.changeLogs.begin() +
                               static_cast<std::ptrdiff_t>(std::min(result.changeLogs.size(), kMaxStoredChangeLogLines)));
    info.updateType = result.updateType;
    info.updatePromptType = result.updatePromptType;
    return info;
}

void storeLatestUpgradeInfo(const UpgradeCheckInfo& result) {
    ClientCore* core = ClientCore::instance();
    if (core && core->configStore()) core->configStore()->setLatestUpgradeInfo(toUpgradeVersionInfo(result));
}

UpgradeCheckModel::UpgradeCheckModel(std::string currentVersion, bool onlineCheckEnabled)
    : currentVersion_(std::move(currentVersion)), onlineCheckEnabled_(onlineCheckEnabled) {}

// Must happen here, while the members still exist: the base class is destroyed after them, and a
// callback running in between would use a dead map.
UpgradeCheckModel::~UpgradeCheckModel() { invalidateWeakCallbacks(); }

void UpgradeCheckModel::checkUpdate(Callback callback, int32_t reason, bool manual) {
    // Registered before the request leaves, so that a reply finds it. After two checks with one
    // reason, the first reply takes the newer callback and the second finds none.
    callbacks_[reason] = std::move(callback);
    if (!onlineCheckEnabled_) {
        ORVO_LOG_INFO(kTag) << "Online update check disabled, returning no update needed";
        UpgradeCheckInfo empty;
        // dispatch looks the callback up by this field; the default 0 would miss it.
        empty.reason = reason;
        dispatch(empty);
        return;
    }
    auto received = weakCallback([this, reason](const shared::business_api::GetUpgradeInfoResponse& reply) {
        ClientCore* core = ClientCore::instance();
        if (!core) return;
        // The reply is captured by value, as the reference ends with this call. The second weak
        // callback covers a model destroyed between posting and running the task.
        core->postMainThreadTask(weakCallback([this, reason, reply] { onReply(reason, reply); }));
    });
    const auto deliver = [received](const shared::business_api::GetUpgradeInfoResponse& reply) { received(reply); };
    if (manual) {
        shared::business_api::requestManualUpgradeInfo(deliver);
    } else {
        shared::business_api::requestUpgradeInfo(deliver);
    }
}

// The order of the tests sets what a caller sees: a failure keeps only its code, a missing version
// or URL is an empty result with code 0, and a malformed version gives -1. Only a newer version
// fills in the package fields.
UpgradeCheckInfo UpgradeCheckModel::resultFromReply(int32_t reason,
                                                    const shared::business_api::GetUpgradeInfoResponse& reply) const {
    UpgradeCheckInfo result;
    result.reason = reason;
    if (reply.code < 0) {
        result.code = reply.code;
        return result;
    }
    if (reply.version_name.empty() || reply.url.empty()) return result;
    if (!utils::string::isVersionString(reply.version_name, true)) {
        result.code = -1;
        return result;
    }
    // An equal or older version offers nothing but passes on the prompt type. The comparison
    // relies on the format check above, since compareVersions would quietly read bad parts as 0.
    if (compareVersions(currentVersion_, reply.version_name) >= 0) {
        result.updatePromptType = reply.update_prompt_type;
        return result;
    }
    result.code = reply.code;
    result.message = reply.msg;
    result.url = reply.url;
    result.md5 = reply.md5;
    result.version = reply.version_name;
    result.releaseType = reply.release_type;
    result.subtitle = reply.subtitle;
    result.versionCode = reply.version_code;
    result.changeLogs = reply.change_logs;
    result.updateType = reply.update_type;
    result.updatePromptType = reply.update_prompt_type;
    return result;
}

void UpgradeCheckModel::onReply(int32_t reason, const shared::business_api::GetUpgradeInfoResponse& reply) {
    // Logs whether a URL and a version are present, not their text.
    ORVO_LOG_INFO(kTag) << "upgrade_query_response result=received reason=" << reason
                        << " http_code=" << reply.http_code << " code=" << reply.code
                        << " package_url_present=" << !reply.url.empty()
                        << " version_present=" << !reply.version_name.empty()
                        << " current_version=" << currentVersion_;
    dispatch(resultFromReply(reason, reply));
}

void UpgradeCheckModel::dispatch(const UpgradeCheckInfo& result) {
    const auto found = callbacks_.find(result.reason);
    if (found == callbacks_.end()) {
        ORVO_LOG_WARN(kTag) << "could not find callback, upgrade reason:" << result.reason;
        return;
    }
    // Moved out and erased before the call, because the callback may start another check with the
    // same reason. Erasing afterwards would remove that new registration.
    Callback callback = std::move(found->second);
    callbacks_.erase(found);
    callback(result);
}

void UpgradeCheckModel::notifyInstallReady() {
    ORVO_LOG_INFO(kTag) << "upgrade_install stage=ready";
    ClientCore* core = ClientCore::instance();
    if (core && core->ipcSvrProxy()) core->ipcSvrProxy()->acquireReleaseDecompressed();
}

}  // namespace client_core::upgrade
