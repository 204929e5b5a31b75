#pragma once

// Installs the client's notification policy in the notification box
// manager once at start-up: disconnecting the controller goes to the home
// window's controlled-session notice, an upgrade asked for by the upgrade
// box goes to the upgrade coordinator. Extra content makers (the drop
// overlay and its confirmation) are registered on the same policy.
//
// Threading: GUI thread only.

#include <functional>

class QString;
class QWidget;

namespace client_ui::notify_center {
class MainlineNotifyCenterPolicy;
}

namespace client_ui::mainline {

class MarrowApplication;

// The policy lives until the process ends; the first call makes and
// installs it.
notify_center::MainlineNotifyCenterPolicy& installNotifyCenterPolicy(MarrowApplication* application);

}  // namespace client_ui::mainline
