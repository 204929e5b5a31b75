// The orderly end of the mainline application after its event loop: the
// upgrade coordinator, deep links, the core's subscriptions, the local
// commands, the windows and finally the client core, the business API and
// the reporting.

#include "client_core/main/client_core.h"
#include "client_core/upgrade/coordinator/upgrade_coordinator.h"
#include "client_ui/shell/variants/mainline/application/application.h"
#include "client_ui/shell/variants/mainline/application/command/deeplink_command_dispatcher.h"
#include "client_ui/shell/variants/mainline/application/command/deeplink_command_handler.h"
#include "client_ui/shell/variants/mainline/application/command/launch_command_controller.h"
#include "client_ui/shell/variants/mainline/application/window/window_manager.h"
#include "shared/business/business_api/business_api.h"
#include "shared/crash_reporting/crash_reporting.h"
#include "shared/reporting/reporting_runtime.h"
#include "utils/log/log_line.h"

namespace client_ui::mainline {

void MarrowApplication::shutdown() {
    ORVO_LOG_INFO("Client.Core") << "Action: ZoGuestStop, Status: Start";
    upgradeCoordinator_.reset();
    if (deeplinkCommandDispatcher_) deeplinkCommandDispatcher_->onSessionEnded();
    if (deeplinkCommandHandler_) deeplinkCommandHandler_->stop();
    unsubscribeCoreEvents();
    if (launchCommandController_) launchCommandController_->stop();
    if (windowManager_) windowManager_->reset();
    removeKeyboard();
    if (clientCore_) {
        if (!clientCore_->stop()) {
            ORVO_LOG_ERROR("Client.Core") << "Action: ZoGuestStop, Status: Failed, Reason: ClientCoreUninitTimeout";
        }
        clientCore_.reset();
        // The business API's HTTP worker and report timer end here rather
        // than run on into exit(), where a transfer still under way meets
        // the TLS library after that library's exit handler has freed it.
        shared::business_api::stop();
        shared::crash_reporting::close();
        shared::reporting::uninit();
    }
    ORVO_LOG_INFO("Client.Core") << "Action: ZoGuestStop, Status: Success";
}

}  // namespace client_ui::mainline
