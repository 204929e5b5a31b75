#include "client_core/homepage/title_bar/home_title_bar_presenter.h"

#include "client_core/homepage/message_center/model/message_center_model.h"
#include "client_core/login/model/login_types.h"
#include "client_core/model/home_upgrade_model.h"
#include "shared/reporting/reporting_runtime.h"
#include "utils/string/version.h"

namespace client_core::title_bar {
namespace {

constexpr bool kThreePartsAllowed = true;

auto countSlot(HomeTitleBarPresenter* presenter) {
    return utils::makeSignalSlot<const int>(presenter, &HomeTitleBarPresenter::onUnreadCountChanged);
}

}  // namespace

HomeTitleBarPresenter::HomeTitleBarPresenter(std::shared_ptr<homepage::upgrade::UpgradeModel> upgradeModel)
    : upgradeModel_(std::move(upgradeModel)) {}

HomeTitleBarPresenter::~HomeTitleBarPresenter() {
    if (messageCenterModel_) messageCenterModel_->unreadCountChanged.disconnect(countSlot(this));
}

void HomeTitleBarPresenter::attachMessageCenterModel(std::shared_ptr<message_center::MessageCenterModel> model) {
    if (messageCenterModel_) messageCenterModel_->unreadCountChanged.disconnect(countSlot(this));
    messageCenterModel_ = std::move(model);
    if (!messageCenterModel_) return;
    messageCenterModel_->unreadCountChanged.connect(countSlot(this));
    if (view_) view_->setUnreadMessageCount(messageCenterModel_->unreadCount());
}

void HomeTitleBarPresenter::attachView(IHomePageTitleView* view) {
    view_ = view;
    if (view_ && messageCenterModel_) view_->setUnreadMessageCount(messageCenterModel_->unreadCount());
}

void HomeTitleBarPresenter::onUnreadCountChanged(const void*, const int& count) {
    if (view_) view_->setUnreadMessageCount(count);
}

bool HomeTitleBarPresenter::isNewerThanRunning(const std::string& version) const {
    if (!upgradeModel_ || version.empty()) return false;
    const std::string running = upgradeModel_->currentVersion();
    return utils::string::isVersionString(version, kThreePartsAllowed) &&
           utils::string::isVersionString(running, kThreePartsAllowed) &&
           !utils::string::versionLessOrEqual(version, running, kThreePartsAllowed);
}

void HomeTitleBarPresenter::pushUpgradeButton() {
    if (view_) view_->setUpgradeButton(HomeUpgradeButtonState{!version_.empty(), version_, kind_});
}

void HomeTitleBarPresenter::refreshUpgradeButton() {
    const std::string known = upgradeModel_ ? upgradeModel_->notifiedVersion() : std::string();
    if (known.empty()) {
        pushUpgradeButton();
        return;
    }
    onManualUpdateFound(known);
}

void HomeTitleBarPresenter::onManualUpdateFound(const std::string& version) {
    if (!isNewerThanRunning(version)) {
        if (upgradeModel_) upgradeModel_->clearNotifiedVersion();
        version_.clear();
        kind_ = HomeUpgradeButtonKind::Hidden;
    } else if (version_.empty() || !utils::string::versionLessOrEqual(version, version_, kThreePartsAllowed)) {
        version_ = version;
        kind_ = HomeUpgradeButtonKind::UpdateAvailable;
    }
    pushUpgradeButton();
}

void HomeTitleBarPresenter::onUpgradeHidden() {
    version_.clear();
    kind_ = HomeUpgradeButtonKind::Hidden;
    pushUpgradeButton();
}

void HomeTitleBarPresenter::onUpgradeReady(const std::string& version) {
    if (!isNewerThanRunning(version)) return;
    const bool storedIsNewer = !version_.empty() &&
                               utils::string::versionLessOrEqual(version, version_, kThreePartsAllowed) &&
                               version != version_;
    if (!storedIsNewer) {
        version_ = version;
        kind_ = HomeUpgradeButtonKind::UpgradeReady;
    }
    pushUpgradeButton();
    if (kind_ == HomeUpgradeButtonKind::UpgradeReady && version_ == version) {
        shared::reporting::reportPageView("new_upgrade_button_ready", false);
    }
}

HomeTitleBarAction HomeTitleBarPresenter::onUpgradeButtonClicked() const {
    switch (kind_) {
        case HomeUpgradeButtonKind::UpgradeReady:
            return {HomeTitleBarActionKind::InstallUpgrade, version_, "click_upgrade_home_page"};
        case HomeUpgradeButtonKind::UpdateAvailable: return {HomeTitleBarActionKind::ManualUpdate, version_, {}};
        case HomeUpgradeButtonKind::Hidden: break;
    }
    return {};
}

HomeTitleBarAction HomeTitleBarPresenter::onAccountClicked() const {
    shared::reporting::reportFields("click_mine_account", false);
    return {HomeTitleBarActionKind::ShowAccount, {}, {}};
}

HomeTitleBarAction HomeTitleBarPresenter::onHelpClicked() const { return {HomeTitleBarActionKind::ShowHelpMenu, {}, {}}; }

bool HomeTitleBarPresenter::messageCenterRequiresLogin() const {
    return !loginModel_ || loginModel_->loginIdentityState() != LoginIdentityState::kUser;
}

}  // namespace client_core::title_bar
