#pragma once

// The state behind the home window's title bar: the message center's
// unread count on the badge, and an upgrade button shown while a client
// version newer than the running one is known (offered for a manual update)
// or prepared (ready to install). Clicks on the upgrade, account and help
// buttons return what the view is to do.
//
// Threading: GUI thread only; the message center model publishes its count
// there and the view is called synchronously.

#include <cstdint>
#include <memory>
#include <string>

class ILoginIdentityModel;

namespace client_core::homepage::upgrade {
class UpgradeModel;
}
namespace client_core::message_center {
class MessageCenterModel;
}

namespace client_core::title_bar {

enum class HomeUpgradeButtonKind : int32_t { Hidden = 0, UpdateAvailable = 1, UpgradeReady = 2 };

struct HomeUpgradeButtonState {
    bool visible = false;
    std::string version;
    HomeUpgradeButtonKind kind = HomeUpgradeButtonKind::Hidden;

    bool operator==(const HomeUpgradeButtonState&) const = default;
};

enum class HomeTitleBarActionKind : int32_t {
    None = 0,
    ShowAccount = 1,
    ShowHelpMenu = 2,
    ManualUpdate = 4,
    InstallUpgrade = 5,
};

struct HomeTitleBarAction {
    HomeTitleBarActionKind kind = HomeTitleBarActionKind::None;
    std::string version;
    std::string clickSource;

    bool operator==(const HomeTitleBarAction&) const = default;
};

class IHomePageTitleView {
public:
    virtual ~IHomePageTitleView() = default;
    virtual void setUnreadMessageCount(int count) = 0;
    virtual void setUpgradeButton(HomeUpgradeButtonState state) = 0;
};

class HomeTitleBarPresenter {
public:
    explicit HomeTitleBarPresenter(std::shared_ptr<homepage::upgrade::UpgradeModel> upgradeModel);
    ~HomeTitleBarPresenter();
    HomeTitleBarPresenter(const HomeTitleBarPresenter&) = delete;
    HomeTitleBarPresenter& operator=(const HomeTitleBarPresenter&) = delete;

    void setLoginModel(ILoginIdentityModel* loginModel) { loginModel_ = loginModel; }
    void attachMessageCenterModel(std::shared_ptr<message_center::MessageCenterModel> model);
    void attachView(IHomePageTitleView* view);
    void detachView() { view_ = nullptr; }

    void onUnreadCountChanged(const void* sender, const int& count);
    void refreshUpgradeButton();
    void onManualUpdateFound(const std::string& version);
    void onUpgradeHidden();
    void onUpgradeReady(const std::string& version);

    HomeTitleBarAction onUpgradeButtonClicked() const;
    HomeTitleBarAction onAccountClicked() const;
    HomeTitleBarAction onHelpClicked() const;
    bool messageCenterRequiresLogin() const;

private:
    bool isNewerThanRunning(const std::string& version) const;
    void pushUpgradeButton();

    IHomePageTitleView* view_ = nullptr;
    ILoginIdentityModel* loginModel_ = nullptr;
    std::shared_ptr<homepage::upgrade::UpgradeModel> upgradeModel_;
    std::shared_ptr<message_center::MessageCenterModel> messageCenterModel_;
    std::string version_;
    HomeUpgradeButtonKind kind_ = HomeUpgradeButtonKind::Hidden;
};

}  // namespace client_core::title_bar
