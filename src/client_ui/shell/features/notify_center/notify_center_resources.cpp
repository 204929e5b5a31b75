#include "client_ui/shell/features/notify_center/notify_center_resources.h"

#include <QtCore/qglobal.h>

// Q_INIT_RESOURCE names a function of the global namespace.
static void initNotifyCenterResources() { Q_INIT_RESOURCE(notify_center); }

namespace client_ui::notify_center {

void registerNotifyCenterResources() {
    static const bool registered = [] {
        initNotifyCenterResources();
        return true;
    }();
    (void)registered;
}

}  // namespace client_ui::notify_center
