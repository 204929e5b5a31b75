#include "client_core/upgrade/presenter/upgrade_prompt_presenter.h"

#include <utility>

#include "shared/reporting/reporting_runtime.h"

namespace client_core::upgrade {

UpgradePromptPresenter::UpgradePromptPresenter(IUpgradePromptView* view, UpgradePromptViewData data)
    : view_(view), data_(std::move(data)) {}

void UpgradePromptPresenter::present() {
    view_->showUpgradeInfo(data_);
    if (data_.entry != 0) shared::reporting::reportPageView("new_upgrade_page_home");
}

void UpgradePromptPresenter::onUpgradeClicked() { view_->requestUpgrade(data_.clickSource, data_.version); }

void UpgradePromptPresenter::onCloseClicked() { view_->requestClose(); }

}  // namespace client_core::upgrade
