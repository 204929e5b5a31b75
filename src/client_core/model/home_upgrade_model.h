#pragma once

// The home page's view of the application's upgrade machinery: forwards to a
// data port that the home window supplies, keeps the version last announced
// as new, and publishes the result of a manual update check.
//
// Threading: no lock of its own; used on the GUI thread, where the home
// window's port also delivers the manual-check result.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "client_core/config/upgrade_version_info.h"
#include "utils/thread_runtime/signal.h"
#include "utils/thread_runtime/weak_callback.h"

namespace client_core::homepage::upgrade {

struct UpgradeCheckResult {
    std::string version;  // the version the check found
    std::string detail;   // the port's second text
};

class IUpgradeDataPort {
public:
    virtual ~IUpgradeDataPort() = default;
    // Calls `done` once with the result.
    virtual void requestManualCheck(std::function<void(UpgradeCheckResult)> done) = 0;
    virtual std::string latestUpgradeVersion() = 0;
    virtual std::string initialNotifiedVersion() = 0;
    virtual std::string currentVersion() = 0;
    virtual void notifiedVersionChanged(const std::string& version) = 0;
    virtual void syncUpgradeInfoVersion(const std::string& version) = 0;
    virtual std::optional<UpgradeVersionInfo> upgradeInfoForVersion(const std::string& version) = 0;
};

class UpgradeModel : public utils::thread_runtime::WeakCallbackOwner {
public:
    explicit UpgradeModel(std::unique_ptr<IUpgradeDataPort> port);
    ~UpgradeModel();

    utils::Signal<const UpgradeCheckResult> checkResultSignal;

    // Without a port nothing happens and nothing is published.
    void requestManualCheck();
    std::string latestUpgradeVersion() const { return port_ ? port_->latestUpgradeVersion() : std::string(); }
    std::string currentVersion() const { return port_ ? port_->currentVersion() : std::string(); }
    const std::string& notifiedVersion() const { return notifiedVersion_; }
    void setNotifiedVersion(const std::string& version);
    void clearNotifiedVersion() { setNotifiedVersion(std::string()); }
    void syncUpgradeInfoVersion(const std::string& version) {
        if (port_) port_->syncUpgradeInfoVersion(version);
    }
    std::optional<UpgradeVersionInfo> upgradeInfoForVersion(const std::string& version) const {
        return port_ ? port_->upgradeInfoForVersion(version) : std::nullopt;
    }

private:
    std::unique_ptr<IUpgradeDataPort> port_;
    std::string notifiedVersion_;
};

}  // namespace client_core::homepage::upgrade
