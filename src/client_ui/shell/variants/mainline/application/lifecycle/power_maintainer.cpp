#include "client_ui/shell/variants/mainline/application/lifecycle/power_maintainer.h"

#include "client_core/config/config_store.h"
#include "client_core/main/client_core.h"
#include "platform/power_inhibitor_linux.h"
#include "utils/log/log_line.h"

namespace client_ui::mainline {
namespace {
constexpr const char* kTag = "Client.Power";
constexpr int kRefreshIntervalMs = 45000;
}  // namespace

PowerMaintainer::PowerMaintainer() : inhibitor_(std::make_unique<platform::PowerInhibitor>()) {
    refreshTimer_.setInterval(kRefreshIntervalMs);
    QObject::connect(&refreshTimer_, &QTimer::timeout, [this] {
        readSetting();
        apply("refresh", false);
    });
}

PowerMaintainer::~PowerMaintainer() {
    refreshTimer_.stop();
    inhibitor_.reset();
}

void PowerMaintainer::start() {
    readSetting();
    apply("start", true);
    refreshTimer_.start();
}

void PowerMaintainer::onConnectionChanged(bool connected) {
    connected_ = connected;
    readSetting();
    apply("connection_changed", true);
}

void PowerMaintainer::onPreventSleepChanged(bool enabled) {
    enabled_ = enabled;
    apply("setting_changed", true);
}

void PowerMaintainer::readSetting() {
    client_core::ClientCore* core = client_core::ClientCore::instance();
    enabled_ = !core || !core->configStore() || core->configStore()->settingCenterPreferences().preventSleep() == 1;
}

void PowerMaintainer::apply(const char* trigger, bool logSuccess) {
    const bool displayRequired = connected_ && enabled_;
    const bool ok = inhibitor_->update(enabled_, displayRequired);
    if (ok) {
        if (logSuccess) {
            ORVO_LOG_INFO(kTag) << "power_maintenance result=applied trigger=" << trigger << " enabled=" << enabled_
                                << " connected=" << connected_ << " display_required=" << displayRequired;
        }
        return;
    }
    static thread_local uint64_t failures = 0;
    ++failures;
    if (failures == 1 || failures % 20 == 0) {
        ORVO_LOG_WARN(kTag) << "power_maintenance result=retry_pending trigger=" << trigger << " enabled=" << enabled_
                            << " connected=" << connected_ << " display_required=" << displayRequired
                            << " [n=" << failures << "]";
    }
}

}  // namespace client_ui::mainline
