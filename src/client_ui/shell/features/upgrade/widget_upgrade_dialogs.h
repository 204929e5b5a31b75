#pragma once

// The upgrade flow's dialogs as the client shows them: the upgrade prompt
// for the start-up prompt and the install confirmation, the notification
// centre's result card, and the kit's command boxes for the start-up retry
// question and the forced-update notice. GUI thread only.

#include "client_core/upgrade/coordinator/upgrade_dialogs.h"

#include <memory>

namespace client_ui::upgrade {

std::unique_ptr<client_core::upgrade::IUpgradeDialogs> makeWidgetUpgradeDialogs();

}  // namespace client_ui::upgrade
