#pragma once

// The home page's upgrade data: manual update checks through the
// application's upgrade coordinator, the version it has prepared, and the
// record of the last check. The upgrade model owns it.
//
// A manual check always answers its caller exactly once: with the result,
// or with an empty result when there is no coordinator or the owner went
// away before the result came (a caller waiting for an answer would
// otherwise never check again).
//
// Threading: GUI thread; a result reported from another thread is posted
// to the GUI thread first.

#include <QPointer>
#include <QObject>

#include "client_core/model/home_upgrade_model.h"
#include "client_core/upgrade/model/upgrade_check_model.h"

namespace client_core::upgrade {
class UpgradeCoordinator;
}

namespace client_ui::home {

client_core::homepage::upgrade::UpgradeVersionInfo toVersionInfo(const client_core::upgrade::UpgradeCheckInfo& info);

class HomeUpgradeDataPort : public client_core::homepage::upgrade::IUpgradeDataPort {
public:
    // Neither is owned; either may be null or go away first.
    HomeUpgradeDataPort(QObject* owner, client_core::upgrade::UpgradeCoordinator* coordinator);

    void requestManualCheck(std::function<void(client_core::homepage::upgrade::UpgradeCheckResult)> done) override;
    std::string latestUpgradeVersion() override;
    std::string initialNotifiedVersion() override { return {}; }
    std::string currentVersion() override;
    void notifiedVersionChanged(const std::string&) override {}
    void syncUpgradeInfoVersion(const std::string& version) override;
    std::optional<client_core::homepage::upgrade::UpgradeVersionInfo> upgradeInfoForVersion(
        const std::string& version) override;

private:
    QPointer<QObject> owner_;
    QPointer<client_core::upgrade::UpgradeCoordinator> coordinator_;
    // Shared with the checks in flight, which outlive nothing but this.
    std::shared_ptr<client_core::upgrade::UpgradeCheckInfo> cachedCheckInfo_ =
        std::make_shared<client_core::upgrade::UpgradeCheckInfo>();
};

}  // namespace client_ui::home
