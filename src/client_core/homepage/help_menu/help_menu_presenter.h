#pragma once

// The logic behind the home window's help menu. Entries other than the
// update check need a signed-in user; the lock entry becomes the right step
// (offer to turn the lock on, set a PIN, or lock now); the feedback page
// waits for its token; a manual update check decides which version to
// offer: the one just found, or a newer one the upgrade flow already knows.
//
// Threading: GUI thread only; the models emit the check result, the token
// and the sign-in state there.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "client_core/config/upgrade_version_info.h"

class ILoginIdentityModel;
enum class LoginIdentityState : int32_t;

namespace client_core::feedback {
class FeedbackModel;
struct FeedbackContext;
struct FeedbackTokenEvent;
}  // namespace client_core::feedback
namespace client_core::homepage::upgrade {
class UpgradeModel;
struct UpgradeCheckResult;
}  // namespace client_core::homepage::upgrade
namespace client_core::safe_lock {
class SafeLockModel;
}

namespace client_core::help_menu {

enum class HelpMenuActionId : int32_t { ClientLock = 0, Feedback = 1, CustomerService = 2, AddDeviceGuide = 3 };

struct ManualUpdateConfirm {
    bool useReadyVersion = false;  // the version the upgrade flow already knew
    std::string version;
    homepage::upgrade::UpgradeVersionInfo info;
};

class IHelpMenuView {
public:
    virtual ~IHelpMenuView() = default;
    virtual void showLoginRequired(HelpMenuActionId action) = 0;
    virtual void showEnableClientLockPrompt() = 0;
    virtual void showSetSafeLockPinWindow() = 0;
    virtual void lockClient() = 0;
    virtual void openFeedbackPage(const std::string& token, const feedback::FeedbackContext& context) = 0;
    virtual void openCustomerService() = 0;
    virtual void showAddDeviceGuide() = 0;
    virtual void showAbout() = 0;
    virtual void showNoUpdateFound() = 0;
    virtual void showManualUpdateConfirm(const ManualUpdateConfirm& confirm) = 0;
    virtual void notifyManualUpdateFound(const std::string& version) = 0;
    virtual bool isUpgradeRunning() = 0;
};

// The client lock as the menu needs it; empty members mean no lock model.
struct ClientLockAccess {
    std::function<bool()> enabled;
    std::function<bool()> hasPin;
    std::function<void(bool)> setEnabled;
};
ClientLockAccess clientLockAccess(const std::shared_ptr<safe_lock::SafeLockModel>& model);

class HelpMenuPresenter {
public:
    // Any model may be null; the feedback model is not owned.
    HelpMenuPresenter(std::shared_ptr<homepage::upgrade::UpgradeModel> upgradeModel,
                      std::shared_ptr<safe_lock::SafeLockModel> safeLockModel, feedback::FeedbackModel* feedbackModel);
    HelpMenuPresenter(std::shared_ptr<homepage::upgrade::UpgradeModel> upgradeModel, ClientLockAccess clientLock,
                      feedback::FeedbackModel* feedbackModel);
    ~HelpMenuPresenter();
    HelpMenuPresenter(const HelpMenuPresenter&) = delete;
    HelpMenuPresenter& operator=(const HelpMenuPresenter&) = delete;

    void attachView(IHelpMenuView* view) { view_ = view; }
    void detachView() { view_ = nullptr; }
    void setLoginModel(ILoginIdentityModel* loginModel);

    void clickClientLock() { click(HelpMenuActionId::ClientLock); }
    void clickFeedback() { click(HelpMenuActionId::Feedback); }
    void clickCustomerService() { click(HelpMenuActionId::CustomerService); }
    void clickAddDeviceGuide() { click(HelpMenuActionId::AddDeviceGuide); }
    // The entry's action without the sign-in test (after the user signed in).
    void runAction(HelpMenuActionId action);
    void enableClientLock();
    void clickCheckUpdate();
    // The three-part version for the menu's notice, when a newer one is known.
    std::optional<std::string> pendingUpgradeVersion();
    void clearNewVersion();

    void onUpgradeCheckResult(const void* sender, const homepage::upgrade::UpgradeCheckResult& result);
    void onFeedbackToken(const void* sender, const feedback::FeedbackTokenEvent& event);
    void onLoginIdentityChanged(const void* sender, const LoginIdentityState& state);

private:
    void click(HelpMenuActionId action);
    void lockOrSetPin();
    void offerVersion(const std::string& candidate);

    IHelpMenuView* view_ = nullptr;
    ILoginIdentityModel* loginModel_ = nullptr;
    LoginIdentityState identityState_;
    ClientLockAccess clientLock_;
    feedback::FeedbackModel* feedbackModel_;
    uint64_t pendingFeedbackId_ = 0;
    bool feedbackPending_ = false;
    std::shared_ptr<homepage::upgrade::UpgradeModel> upgradeModel_;
    bool manualCheckInFlight_ = false;
};

}  // namespace client_core::help_menu
