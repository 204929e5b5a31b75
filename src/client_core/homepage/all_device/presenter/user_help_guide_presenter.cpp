#include "client_core/homepage/all_device/presenter/user_help_guide_presenter.h"

#include "shared/business/environment/environment.h"
#include "shared/reporting/reporting_runtime.h"

namespace client_core::all_device::user_help {

UserHelpGuidePresenter::UserHelpGuidePresenter(IUserHelpGuideView* view, std::string loginName)
    : UserHelpGuidePresenter(view, UserHelpGuideInfo{std::move(loginName), shared::environment::isGlobalLanguage()},
                             kProductHomepage) {}

UserHelpGuidePresenter::UserHelpGuidePresenter(IUserHelpGuideView* view, UserHelpGuideInfo info,
                                               std::string homepageUrl)
    : view_(view), guideInfo_(std::move(info)), homepageUrl_(std::move(homepageUrl)) {}

void UserHelpGuidePresenter::reportOnce(bool& reported, const char* pageName) {
    if (reported) return;
    reported = true;
    shared::reporting::reportPageView(pageName, false);
}

void UserHelpGuidePresenter::start() {
    if (view_) view_->showLoginHint(guideInfo_);
    reportOnce(mobileGuideReported_, "newUI_win_guide_mobile");
}

void UserHelpGuidePresenter::onGuidePageShown(int32_t page) {
    if (page == kComputerPage) reportOnce(pcGuideReported_, "newUI_win_guide_pc");
    if (page == kMobilePage) reportOnce(mobileGuideReported_, "newUI_win_guide_mobile");
}

void UserHelpGuidePresenter::onHomepageClicked() {
    if (view_) view_->openHomepage(homepageUrl_);
}

}  // namespace client_core::all_device::user_help
