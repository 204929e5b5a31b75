#include "client_core/homepage/title_bar/home_title_bar_presenter.h"

#include <memory>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "client_core/homepage/message_center/model/message_center_model.h"
#include "client_core/login/model/login_types.h"
#include "client_core/model/home_upgrade_model.h"
#include "shared/reporting/reporting_test_hooks.h"

namespace client_core::title_bar {
namespace {

using homepage::upgrade::IUpgradeDataPort;
using homepage::upgrade::UpgradeCheckResult;
using homepage::upgrade::UpgradeVersionInfo;

struct StubPort : IUpgradeDataPort {
    std::string running = "4.50.0.7156";
    void requestManualCheck(std::function<void(UpgradeCheckResult)>) override {}
    std::string latestUpgradeVersion() override { return {}; }
    std::string initialNotifiedVersion() override { return {}; }
    std::string currentVersion() override { return running; }
    void notifiedVersionChanged(const std::string&) override {}
    void syncUpgradeInfoVersion(const std::string&) override {}
    std::optional<UpgradeVersionInfo> upgradeInfoForVersion(const std::string&) override { return {}; }
};

struct RecordingView : IHomePageTitleView {
    std::vector<int> counts;
    std::vector<HomeUpgradeButtonState> buttons;
    void setUnreadMessageCount(int count) override { counts.push_back(count); }
    void setUpgradeButton(HomeUpgradeButtonState state) override { buttons.push_back(std::move(state)); }
};

struct FakeLogin : ILoginIdentityModel {
    LoginIdentityState state = LoginIdentityState::kGuest;
    LoginIdentityState loginIdentityState() const override { return state; }
};

class HomeTitleBarPresenterTest : public ::testing::Test {
protected:
    HomeTitleBarPresenterTest() {
        shared::reporting::testing::setReportCallHook([this](shared::reporting::testing::ReportCall call) {
            std::lock_guard lock(mutex_);
            reports_.push_back(call.name);
        });
        presenter_.attachView(&view_);
    }
    ~HomeTitleBarPresenterTest() override { shared::reporting::testing::clearReportCallHook(); }

    HomeUpgradeButtonState lastButton() const { return view_.buttons.empty() ? HomeUpgradeButtonState{} : view_.buttons.back(); }

    std::shared_ptr<homepage::upgrade::UpgradeModel> upgrade_ =
        std::make_shared<homepage::upgrade::UpgradeModel>(std::make_unique<StubPort>());
    RecordingView view_;
    HomeTitleBarPresenter presenter_{upgrade_};
    std::mutex mutex_;
    std::vector<std::string> reports_;
};

TEST_F(HomeTitleBarPresenterTest, OnlyNewerVersionsShowTheButton) {
    using K = HomeUpgradeButtonKind;
    presenter_.onManualUpdateFound("4.51.0");
    EXPECT_EQ(lastButton(), (HomeUpgradeButtonState{true, "4.51.0", K::UpdateAvailable}));
    upgrade_->setNotifiedVersion("4.50.0.7156");
    presenter_.onManualUpdateFound("4.50.0.7156");
    EXPECT_EQ(lastButton(), (HomeUpgradeButtonState{false, "", K::Hidden}));
    EXPECT_EQ(upgrade_->notifiedVersion(), "") << "the running version is no news";
    presenter_.onManualUpdateFound("4.51");
    EXPECT_EQ(lastButton(), (HomeUpgradeButtonState{false, "", K::Hidden}));

    presenter_.onManualUpdateFound("4.52.0");
    presenter_.onManualUpdateFound("4.51.5");
    EXPECT_EQ(lastButton(), (HomeUpgradeButtonState{true, "4.52.0", K::UpdateAvailable})) << "an older find keeps it";
    presenter_.onUpgradeReady("4.51.0");
    EXPECT_EQ(lastButton(), (HomeUpgradeButtonState{true, "4.52.0", K::UpdateAvailable})) << "the newer one stays";
    EXPECT_TRUE(reports_.empty());
    presenter_.onUpgradeReady("4.52.0");
    EXPECT_EQ(lastButton(), (HomeUpgradeButtonState{true, "4.52.0", K::UpgradeReady}));
    EXPECT_EQ(reports_, std::vector<std::string>{"new_upgrade_button_ready"});
    presenter_.onUpgradeReady("4.51.0");
    EXPECT_EQ(lastButton(), (HomeUpgradeButtonState{true, "4.52.0", K::UpgradeReady}));
    EXPECT_EQ(reports_, std::vector<std::string>{"new_upgrade_button_ready"}) << "an older ready version is not reported";
    presenter_.onManualUpdateFound("4.52.0");
    EXPECT_EQ(lastButton(), (HomeUpgradeButtonState{true, "4.52.0", K::UpgradeReady})) << "found again, still ready";
    EXPECT_EQ(presenter_.onUpgradeButtonClicked(),
              (HomeTitleBarAction{HomeTitleBarActionKind::InstallUpgrade, "4.52.0", "click_upgrade_home_page"}));

    const size_t pushes = view_.buttons.size();
    presenter_.onUpgradeReady("4.49.0");
    EXPECT_EQ(view_.buttons.size(), pushes) << "an older prepared version changes nothing";

    presenter_.onUpgradeHidden();
    EXPECT_EQ(presenter_.onUpgradeButtonClicked(), HomeTitleBarAction{});
    upgrade_->setNotifiedVersion("4.53.0");
    presenter_.refreshUpgradeButton();
    EXPECT_EQ(lastButton(), (HomeUpgradeButtonState{true, "4.53.0", K::UpdateAvailable}));
    EXPECT_EQ(presenter_.onUpgradeButtonClicked(), (HomeTitleBarAction{HomeTitleBarActionKind::ManualUpdate, "4.53.0", ""}));
    presenter_.onManualUpdateFound("4.54.0");
    EXPECT_EQ(lastButton(), (HomeUpgradeButtonState{true, "4.54.0", K::UpdateAvailable})) << "a newer find replaces it";
}

TEST_F(HomeTitleBarPresenterTest, ButtonsAndBadge) {
    EXPECT_EQ(presenter_.onAccountClicked().kind, HomeTitleBarActionKind::ShowAccount);
    EXPECT_EQ(presenter_.onAccountClicked().kind, HomeTitleBarActionKind::ShowAccount);
    EXPECT_EQ(presenter_.onHelpClicked().kind, HomeTitleBarActionKind::ShowHelpMenu);
    EXPECT_NE(presenter_.onHelpClicked().kind, presenter_.onAccountClicked().kind) << "the view tells them apart";
    {
        std::lock_guard lock(mutex_);
        reports_.clear();
    }
    presenter_.onAccountClicked();
    presenter_.onAccountClicked();
    EXPECT_EQ(reports_, (std::vector<std::string>{"click_mine_account", "click_mine_account"}));

    EXPECT_TRUE(presenter_.messageCenterRequiresLogin());
    FakeLogin login;
    presenter_.setLoginModel(&login);
    EXPECT_TRUE(presenter_.messageCenterRequiresLogin()) << "guests sign in first";
    login.state = LoginIdentityState::kUser;
    EXPECT_FALSE(presenter_.messageCenterRequiresLogin());

    auto messages = std::make_shared<message_center::MessageCenterModel>(message_center::MessageCenterModel::Dependencies{});
    presenter_.attachMessageCenterModel(messages);
    messages->unreadCountChanged.emit(messages.get(), 5);
    presenter_.attachMessageCenterModel(nullptr);
    messages->unreadCountChanged.emit(messages.get(), 6);
    EXPECT_EQ(view_.counts, (std::vector<int>{0, 5})) << "the current count at attachment, then each change";

    // A view attached after the model gets the current count; a detached
    // view hears nothing more.
    presenter_.attachMessageCenterModel(messages);
    RecordingView second;
    presenter_.attachView(&second);
    EXPECT_EQ(second.counts, std::vector<int>{0});
    presenter_.detachView();
    messages->unreadCountChanged.emit(messages.get(), 7);
    presenter_.onUpgradeHidden();
    EXPECT_EQ(second.counts, std::vector<int>{0});
    EXPECT_TRUE(second.buttons.empty());
}

}  // namespace
}  // namespace client_core::title_bar
