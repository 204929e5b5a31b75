#include "client_core/model/home_upgrade_model.h"

namespace client_core::homepage::upgrade {

UpgradeModel::UpgradeModel(std::unique_ptr<IUpgradeDataPort> port) : port_(std::move(port)) {
    if (port_) notifiedVersion_ = port_->initialNotifiedVersion();
}

UpgradeModel::~UpgradeModel() {
    // A check still running in the port must not reach a destroyed model.
    invalidateWeakCallbacks();
}

void UpgradeModel::requestManualCheck() {
    if (!port_) return;
    auto publish = weakCallback([this](UpgradeCheckResult result) { checkResultSignal.emit(nullptr, result); });
    port_->requestManualCheck([publish](UpgradeCheckResult result) { publish(std::move(result)); });
}

void UpgradeModel::setNotifiedVersion(const std::string& version) {
    notifiedVersion_ = version;
    if (port_) port_->notifiedVersionChanged(version);
}

}  // namespace client_core::homepage::upgrade
