#include "client_core/homepage/help_menu/help_menu_presenter.h"

#include "client_core/feedback/feedback_model.h"
#include "client_core/login/model/login_types.h"
#include "client_core/model/home_upgrade_model.h"
#include "client_core/safe_lock/model/safe_lock_model.h"
#include "shared/reporting/reporting_runtime.h"
#include "utils/string/version.h"

namespace client_core::help_menu {
namespace {

constexpr bool kThreePartsAllowed = true;

auto checkSlot(HelpMenuPresenter* p) {
    return utils::makeSignalSlot<const homepage::upgrade::UpgradeCheckResult>(p, &HelpMenuPresenter::onUpgradeCheckResult);
}
auto tokenSlot(HelpMenuPresenter* p) {
    return utils::makeSignalSlot<const feedback::FeedbackTokenEvent>(p, &HelpMenuPresenter::onFeedbackToken);
}
auto identitySlot(HelpMenuPresenter* p) {
    return utils::makeSignalSlot<const LoginIdentityState>(p, &HelpMenuPresenter::onLoginIdentityChanged);
}

bool isVersion(const std::string& text) { return utils::string::isVersionString(text, kThreePartsAllowed); }

}  // namespace

ClientLockAccess clientLockAccess(const std::shared_ptr<safe_lock::SafeLockModel>& model) {
    if (!model) return {};
    return {[model] { return model->clientLockEnabled(); }, [model] { return model->hasPin(); },
            [model](bool enabled) { model->setClientLockEnabled(enabled); }};
}

HelpMenuPresenter::HelpMenuPresenter(std::shared_ptr<homepage::upgrade::UpgradeModel> upgradeModel,
                                     std::shared_ptr<safe_lock::SafeLockModel> safeLockModel,
                                     feedback::FeedbackModel* feedbackModel)
    : HelpMenuPresenter(std::move(upgradeModel), clientLockAccess(safeLockModel), feedbackModel) {}

HelpMenuPresenter::HelpMenuPresenter(std::shared_ptr<homepage::upgrade::UpgradeModel> upgradeModel,
                                     ClientLockAccess clientLock, feedback::FeedbackModel* feedbackModel)
    : identityState_(LoginIdentityState::kUnlogin),
      clientLock_(std::move(clientLock)),
      feedbackModel_(feedbackModel),
      upgradeModel_(std::move(upgradeModel)) {
    if (upgradeModel_) upgradeModel_->checkResultSignal.connect(checkSlot(this));
    if (feedbackModel_) feedbackModel_->tokenReceived.connect(tokenSlot(this));
}

HelpMenuPresenter::~HelpMenuPresenter() {
    setLoginModel(nullptr);
    if (upgradeModel_) upgradeModel_->checkResultSignal.disconnect(checkSlot(this));
    if (feedbackModel_) feedbackModel_->tokenReceived.disconnect(tokenSlot(this));
}

void HelpMenuPresenter::setLoginModel(ILoginIdentityModel* loginModel) {
    if (loginModel_) loginModel_->loginIdentityStateChanged.disconnect(identitySlot(this));
    loginModel_ = loginModel;
    identityState_ = loginModel_ ? loginModel_->loginIdentityState() : LoginIdentityState::kUnlogin;
    if (loginModel_) loginModel_->loginIdentityStateChanged.connect(identitySlot(this));
}

void HelpMenuPresenter::click(HelpMenuActionId action) {
    if (!view_) return;
    if (identityState_ != LoginIdentityState::kUser) {
        view_->showLoginRequired(action);
        return;
    }
    runAction(action);
}

void HelpMenuPresenter::lockOrSetPin() {
    if (!view_) return;
    if (clientLock_.hasPin && clientLock_.hasPin()) {
        view_->lockClient();
    } else {
        view_->showSetSafeLockPinWindow();
    }
}

void HelpMenuPresenter::runAction(HelpMenuActionId action) {
    switch (action) {
        case HelpMenuActionId::ClientLock:
            if (clientLock_.enabled && clientLock_.enabled()) {
                lockOrSetPin();
            } else if (view_) {
                view_->showEnableClientLockPrompt();
            }
            return;
        case HelpMenuActionId::Feedback:
            shared::reporting::reportFields("click_mine_advice", false);
            if (feedbackModel_) {
                pendingFeedbackId_ = feedbackModel_->fetchThirdFeedbackToken();
                feedbackPending_ = true;
            }
            return;
        case HelpMenuActionId::CustomerService:
            shared::reporting::reportFields("click_mine_cs", false);
            if (view_) view_->openCustomerService();
            return;
        case HelpMenuActionId::AddDeviceGuide:
            shared::reporting::reportFields("click_menu_add_device_guide_newUI", false);
            if (view_) view_->showAddDeviceGuide();
            return;
    }
}

void HelpMenuPresenter::enableClientLock() {
    if (identityState_ != LoginIdentityState::kUser || !view_ || !clientLock_.setEnabled) return;
    clientLock_.setEnabled(true);
    lockOrSetPin();
}

void HelpMenuPresenter::onFeedbackToken(const void*, const feedback::FeedbackTokenEvent& event) {
    if (!feedbackPending_ || event.requestId != pendingFeedbackId_) return;
    feedbackPending_ = false;
    if (view_) view_->openFeedbackPage(event.token, event.context);
}

void HelpMenuPresenter::onLoginIdentityChanged(const void*, const LoginIdentityState& state) {
    identityState_ = state;
    if (state != LoginIdentityState::kUser) feedbackPending_ = false;
}

void HelpMenuPresenter::clickCheckUpdate() {
    if (!view_ || manualCheckInFlight_ || view_->isUpgradeRunning()) return;
    // Without an upgrade model no result will ever come back to clear the
    // mark, so later checks must not wait for one.
    if (!upgradeModel_) return;
    manualCheckInFlight_ = true;
    upgradeModel_->requestManualCheck();
}

void HelpMenuPresenter::onUpgradeCheckResult(const void*, const homepage::upgrade::UpgradeCheckResult& result) {
    manualCheckInFlight_ = false;
    if (!upgradeModel_) return;
    const bool found = !result.version.empty() && !result.detail.empty();
    if (!found && upgradeModel_->latestUpgradeVersion().empty() && view_) view_->showNoUpdateFound();
    shared::reporting::ReportFields fields;
    fields.add("result", found);
    shared::reporting::reportFields("new_upgrade_check_version", std::move(fields), false);
    offerVersion(result.version);
}

void HelpMenuPresenter::offerVersion(const std::string& candidate) {
    if (!view_ || !upgradeModel_) return;
    const std::string latest = upgradeModel_->latestUpgradeVersion();
    std::string offered;
    bool useReadyVersion = false;
    if (!candidate.empty() && isVersion(candidate)) {
        const bool candidateNewer = latest.empty() || !utils::string::versionLessOrEqual(candidate, latest, kThreePartsAllowed);
        offered = candidateNewer ? candidate : latest;
        useReadyVersion = !candidateNewer;
    } else if (!latest.empty()) {
        offered = latest;
        useReadyVersion = true;
    } else {
        upgradeModel_->setNotifiedVersion({});
        view_->notifyManualUpdateFound({});
        return;
    }
    upgradeModel_->setNotifiedVersion(offered);
    view_->notifyManualUpdateFound(offered);
    if (!useReadyVersion) upgradeModel_->syncUpgradeInfoVersion(offered);
    if (auto info = upgradeModel_->upgradeInfoForVersion(offered)) {
        view_->showManualUpdateConfirm(ManualUpdateConfirm{useReadyVersion, offered, *info});
    }
}

std::optional<std::string> HelpMenuPresenter::pendingUpgradeVersion() {
    if (!upgradeModel_) return std::nullopt;
    std::string version = upgradeModel_->notifiedVersion();
    if (version.empty()) return std::nullopt;
    const std::string running = upgradeModel_->currentVersion();
    const bool newer = isVersion(version) && isVersion(running) &&
                       !utils::string::versionLessOrEqual(version, running, kThreePartsAllowed);
    if (!newer) {
        upgradeModel_->clearNotifiedVersion();
        return std::nullopt;
    }
    return utils::string::toThreePartVersion(version);
}

void HelpMenuPresenter::clearNewVersion() {
    if (upgradeModel_) upgradeModel_->clearNotifiedVersion();
}

}  // namespace client_core::help_menu
