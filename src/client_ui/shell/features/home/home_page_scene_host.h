#pragma once

// Turns a navigation route into the page shown in the home content: the
// all-devices page, a device's page (kept when it already shows that
// device), the favourite-devices page and the pages of other window
// families as they arrive. Routes it cannot show are refused.
//
// Threading: GUI thread only.

#include "client_core/homepage/navigation/home_navigation_coordinator.h"

class QString;

namespace client_ui::home {

class HomePageContent;

class HomePageSceneHost : public client_core::navigation::IHomeSceneHost {
public:
    explicit HomePageSceneHost(HomePageContent* content) : content_(content) {}

    bool showRoute(const client_core::navigation::HomeNavigationRequest& request) override;

private:
    bool showDevicePage(const QString& deviceId);
    void showRemoteAssistPage(const client_core::navigation::HomeNavigationRequest& request);

    HomePageContent* content_;
};

}  // namespace client_ui::home
