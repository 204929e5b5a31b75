/*
 * Feeds the upgrade model from two sources: the packages the coordinator has prepared and the
 * record of the last manual check. A check's answer is posted to the GUI thread, stored in that
 * record and then handed to the caller, so the caller can ask at once for the details of the
 * version it was told. Lookups prefer the prepared package and fall back on the record.
 */
#include "client_ui/shell/features/home/home_upgrade_data_port.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "client_core/upgrade/coordinator/upgrade_coordinator.h"
#include "shared/business/business_state/business_data_paths.h"
#include "utils/log/log_line.h"

namespace client_ui::home {
namespace {

using client_core::homepage::upgrade::UpgradeCheckResult;
using client_core::upgrade::UpgradeCheckInfo;

constexpr const char* kTag = "Client.Home";

}  // namespace

client_core::homepage::upgrade::UpgradeVersionInfo toVersionInfo(const UpgradeCheckInfo& info) {
    client_core::homepage::upgrade::UpgradeVersionInfo converted;
    // Absence is expressed by the lookup's nullopt, so every converted record counts as present.
    converted.present = true;
    converted.url = info.url;
    converted.md5 = info.md5;
    converted.version = info.version;
    converted.releaseType = info.releaseType;
    converted.subtitle = info.subtitle;
    converted.versionCode = info.versionCode;
    converted.changeLogs = info.changeLogs;
    converted.updateType = info.updateType;
    converted.updatePromptType = info.updatePromptType;
    return converted;
}

HomeUpgradeDataPort::HomeUpgradeDataPort(QObject* owner, client_core::upgrade::UpgradeCoordinator* coordinator)
    : owner_(owner), coordinator_(coordinator) {}

// The pending answer holds its own reference to the shared record, so storing into it stays valid
// even after this object is destroyed.
void HomeUpgradeDataPort::requestManualCheck(std::function<void(UpgradeCheckResult)> done) {
    if (!done) return;
    if (!coordinator_) {
        ORVO_LOG_WARN(kTag) << "manual_update_check result=empty reason=coordinator_unavailable";
        done(UpgradeCheckResult{});
        return;
    }
    // The answer runs on the GUI thread, also when the owner is gone by then.
    auto answer = [owner = owner_, cached = cachedCheckInfo_, done](const UpgradeCheckInfo& info) {
        QObject* context = QCoreApplication::instance();
        if (!context) return;
        // The owner is tested inside the posted call, on the GUI thread, since it can go away
        // while the call waits in the queue.
        QMetaObject::invokeMethod(
            context,
            [owner, cached, done, info] {
                if (!owner) {
                    ORVO_LOG_INFO(kTag) << "manual_update_check result=empty reason=owner_gone";
                    done(UpgradeCheckResult{});
                    return;
                }
                *cached = info;
                done(UpgradeCheckResult{info.version, info.url});
            },
            Qt::QueuedConnection);
    };
    coordinator_->requestUpdateCheck(std::move(answer));
}

std::string HomeUpgradeDataPort::latestUpgradeVersion() {
    if (!coordinator_) return {};
    const auto prepared = coordinator_->findNewestPreparedPackage();
    return prepared ? prepared->version : std::string();
}

std::string HomeUpgradeDataPort::currentVersion() { return shared::business_state::getAppVersion(); }

// Empties the record when it describes another version: with 2.1 on record, a sync to 2.2 clears
// it, and a later lookup of 2.1 then succeeds only through a prepared package.
void HomeUpgradeDataPort::syncUpgradeInfoVersion(const std::string& version) {
    if (cachedCheckInfo_->version != version) *cachedCheckInfo_ = UpgradeCheckInfo{};
}

std::optional<client_core::homepage::upgrade::UpgradeVersionInfo> HomeUpgradeDataPort::upgradeInfoForVersion(
    const std::string& version) {
    if (coordinator_) {
        if (const auto prepared = coordinator_->findPreparedPackage(version)) return toVersionInfo(*prepared);
    }
    if (cachedCheckInfo_->version == version) return toVersionInfo(*cachedCheckInfo_);
    return std::nullopt;
}

}  // namespace client_ui::home
