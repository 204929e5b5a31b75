/*
 * Runs each distinct registration function once, under the lock, so a caller racing the first
 * returns only when it has finished.
 */
#include "client_ui/uikit/utils/resource_registration.h"

#include <mutex>
#include <set>

namespace ui_kit {

void registerResourcesOnce(ResourceRegistration registration) {
    static std::mutex mutex;
    static std::set<ResourceRegistration> registered;
    std::lock_guard<std::mutex> lock(mutex);
    if (registered.insert(registration).second) registration();
}

}  // namespace ui_kit
