#pragma once

// The upgrade prompt's view interface and its small presenter: the prompt
// widget implements the view, owns the presenter and forwards its two
// buttons to it.
//
// Threading: GUI thread only.

#include <string>

#include "client_core/upgrade/model/upgrade_flow_host.h"

namespace client_core::upgrade {

class IUpgradePromptView {
public:
    virtual ~IUpgradePromptView() = default;
    // Fills the prompt: message, versions, change log.
    virtual void showUpgradeInfo(const UpgradePromptViewData& data) = 0;
    // The user chose to upgrade.
    virtual void requestUpgrade(const std::string& clickSource, const std::string& toVersion) = 0;
    // The user closed the prompt.
    virtual void requestClose() = 0;
};

class UpgradePromptPresenter {
public:
    // The view outlives the presenter (it owns it).
    UpgradePromptPresenter(IUpgradePromptView* view, UpgradePromptViewData data);

    // Shows the data; a prompt other than the start page's (entry not 0)
    // also reports its page view.
    void present();
    void onUpgradeClicked();
    void onCloseClicked();
    const std::string& version() const { return data_.version; }
    const UpgradePromptViewData& data() const { return data_; }

private:
    IUpgradePromptView* view_;
    UpgradePromptViewData data_;
};

}  // namespace client_core::upgrade
