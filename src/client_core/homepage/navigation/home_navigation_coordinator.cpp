#include "client_core/homepage/navigation/home_navigation_coordinator.h"

#include <utility>

#include "utils/log/log.h"

namespace client_core::navigation {
namespace {
constexpr const char* kTag = "Client.Home";
}

HomeNavigationResult HomeNavigationCoordinator::navigate(HomeNavigationRequest request) {
    if (!host_ || !host_->showRoute(request)) {
        ORVO_LOG_WARN(kTag) << "home_navigation result=rejected route=" << logName(request.kind)
                            << " reason=" << logName(request.trigger);
        return HomeNavigationResult::Rejected;
    }
    ORVO_LOG_INFO(kTag) << "home_navigation result=navigated route=" << logName(request.kind)
                        << " reason=" << logName(request.trigger);
    currentRoute_ = std::move(static_cast<HomeNavigationRoute&>(request));
    return HomeNavigationResult::Navigated;
}

void HomeNavigationCoordinator::clear() {
    ORVO_LOG_INFO(kTag) << "home_navigation result=cleared had_route=" << (currentRoute_ ? 1 : 0);
    currentRoute_.reset();
}

}  // namespace client_core::navigation
