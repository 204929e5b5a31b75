#include "client_ui/shell/variants/mainline/composition/notify_center_setup.h"

#include "client_core/upgrade/coordinator/upgrade_coordinator.h"
#include "client_ui/shell/features/home/home_page_content.h"
#include "client_ui/shell/features/home/home_page_main_window.h"
#include "client_ui/shell/features/notify_center/mainline_notify_center_policy.h"
#include "client_ui/shell/features/notify_center/notify_box_manager.h"
#include "client_ui/shell/variants/mainline/application/application.h"
#include "client_ui/shell/variants/mainline/application/window/window_manager.h"
#include "utils/log/log_line.h"

#include <QPointer>

namespace client_ui::mainline {
namespace {

constexpr const char* kTag = "Client.Notify";

// The home window's own disconnect path, for the controller the notice names.
void disconnectControlledSession(const QString& controllerId) {
    MarrowApplication* app = MarrowApplication::instance();
    WindowManager* windows = app != nullptr ? app->windowManager() : nullptr;
    auto* home = windows != nullptr ? dynamic_cast<home::HomePageMainWindow*>(windows->homeWindow()) : nullptr;
    if (home == nullptr || home->content() == nullptr || !home->content()->isControlledSessionActive()) {
        ORVO_LOG_WARN(kTag) << "controlled_disconnect result=ignored reason=no_controlled_session";
        return;
    }
    home->content()->disconnectController(controllerId);
}

void installUpgrade(const QString& version) {
    MarrowApplication* app = MarrowApplication::instance();
    client_core::upgrade::UpgradeCoordinator* upgrade = app != nullptr ? app->upgradeCoordinator() : nullptr;
    if (upgrade == nullptr) {
        ORVO_LOG_WARN(kTag) << "upgrade_request result=ignored reason=no_coordinator";
        return;
    }
    upgrade->installReadyVersion(version.toStdString(), false);
}

}  // namespace

notify_center::MainlineNotifyCenterPolicy& installNotifyCenterPolicy(MarrowApplication*) {
    static notify_center::MainlineNotifyCenterPolicy policy(
        [](const QString& controllerId) { disconnectControlledSession(controllerId); },
        [](const QString& version) { installUpgrade(version); });
    notify_center::NotifyBoxManager::instance()->setPolicy(&policy);
    return policy;
}

}  // namespace client_ui::mainline
