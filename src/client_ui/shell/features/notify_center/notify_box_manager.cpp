#include "client_ui/shell/features/notify_center/notify_box_manager.h"

namespace client_ui::notify_center {

INotifyCenterManager* NotifyBoxManager::instance() {
    static NotifyBoxManager* manager = new NotifyBoxManager;
    return manager;
}

}  // namespace client_ui::notify_center
