#pragma once

// Shows navigation requests through the home window's scene host and
// remembers the route last shown. Falling back to another page when the
// host refuses one is the caller's decision.
//
// Threading: GUI thread only; the host is called synchronously.

#include <optional>

#include "client_core/homepage/navigation/home_navigation.h"

namespace client_core::navigation {

// Implemented by the home window: swaps the page in its content area.
class IHomeSceneHost {
public:
    virtual ~IHomeSceneHost() = default;
    // True when the page of the request is now shown.
    virtual bool showRoute(const HomeNavigationRequest& request) = 0;
};

class HomeNavigationCoordinator {
public:
    // The host is not owned; it outlives the coordinator.
    explicit HomeNavigationCoordinator(IHomeSceneHost* host) : host_(host) {}

    HomeNavigationResult navigate(HomeNavigationRequest request);
    void clear();
    bool hasCurrentRoute() const { return currentRoute_.has_value(); }
    const std::optional<HomeNavigationRoute>& currentRoute() const { return currentRoute_; }

private:
    IHomeSceneHost* host_;
    std::optional<HomeNavigationRoute> currentRoute_;
};

}  // namespace client_core::navigation
