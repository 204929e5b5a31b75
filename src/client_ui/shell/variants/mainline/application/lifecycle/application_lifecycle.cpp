#include "client_ui/shell/variants/mainline/application/lifecycle/application_lifecycle.h"

#include <QCoreApplication>

#include "client_ui/shell/support/common/file_cache.h"
#include "client_ui/shell/variants/mainline/application/application.h"
#include "client_ui/shell/variants/mainline/application/window/window_manager.h"
#include "utils/log/log_line.h"

namespace client_ui::mainline {

void ApplicationLifecycle::quit() {
    ORVO_LOG_INFO("Client.Core") << "Quit application";
    if (WindowManager* windows = application_ ? application_->windowManager() : nullptr) {
        windows->closeSessionWindows();
        windows->destroyTray();
    }
    client_ui::common::releaseSharedNetworkAccessManager();
    QCoreApplication::quit();
}

}  // namespace client_ui::mainline
