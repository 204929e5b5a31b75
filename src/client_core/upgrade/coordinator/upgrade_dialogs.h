#pragma once

// The few dialogs of the upgrade flow. The client gives the coordinator its
// widgets (the upgrade prompt, the result card, the kit's command boxes);
// tests give recording stand-ins.
//
// Threading: GUI thread only.

#include <functional>
#include <string>

#include "client_core/upgrade/model/upgrade_flow_host.h"

class QWidget;

namespace client_core::upgrade {

class IUpgradeDialogs {
public:
    virtual ~IUpgradeDialogs() = default;
    // True when the user wants to download and restart now.
    virtual bool confirmInstall(QWidget* parent, const std::string& version) = 0;
    // The start-up prompt of a forced update; `answer` (true = upgrade) is
    // called once, later.
    virtual void showStartupPrompt(const UpgradePromptViewData& data, std::function<void(bool)> answer) = 0;
    // The start-up installation failed: true = try again, false = quit.
    virtual bool askRetryAfterStartupFailure() = 0;
    // The notification centre's upgrade result card. On success it shows
    // `text`, or "V" and `version` when `text` is empty; on failure a fixed
    // failure text.
    virtual void showResultCard(bool success, const std::string& text, const std::string& version) = 0;
};

}  // namespace client_core::upgrade
