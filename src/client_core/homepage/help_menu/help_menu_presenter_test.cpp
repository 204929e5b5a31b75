#include "client_core/homepage/help_menu/help_menu_presenter.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client_core/config/config_store.h"
#include "client_core/feedback/feedback_model.h"
#include "client_core/login/model/login_types.h"
#include "client_core/main/client_core.h"
#include "client_core/main/test_gui_thread.h"
#include "client_core/model/home_upgrade_model.h"
#include "client_core/safe_lock/model/safe_lock_model.h"
#include "shared/reporting/reporting_test_hooks.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

namespace client_core::help_menu {
namespace {

using homepage::upgrade::UpgradeCheckResult;
using homepage::upgrade::UpgradeVersionInfo;

struct ScriptedPort : homepage::upgrade::IUpgradeDataPort {
    std::string running = "4.50.0.7156";
    std::string latest;
    std::vector<std::function<void(UpgradeCheckResult)>> checks;
    std::vector<std::string> synced;
    void requestManualCheck(std::function<void(UpgradeCheckResult)> done) override { checks.push_back(std::move(done)); }
    std::string latestUpgradeVersion() override { return latest; }
    std::string initialNotifiedVersion() override { return {}; }
    std::string currentVersion() override { return running; }
    void notifiedVersionChanged(const std::string&) override {}
    void syncUpgradeInfoVersion(const std::string& version) override { synced.push_back(version); }
    std::optional<UpgradeVersionInfo> upgradeInfoForVersion(const std::string& version) override {
        UpgradeVersionInfo info;
        info.present = true;
        info.version = version;
        return info;
    }
};

struct RecordingView : IHelpMenuView {
    std::vector<std::string> calls;
    std::vector<ManualUpdateConfirm> confirms;
    bool upgradeRunning = false;
    void showLoginRequired(HelpMenuActionId a) override { calls.push_back("login:" + std::to_string(int(a))); }
    void showEnableClientLockPrompt() override { calls.push_back("enable_lock_prompt"); }
    void showSetSafeLockPinWindow() override { calls.push_back("set_pin"); }
    void lockClient() override { calls.push_back("lock"); }
    void openFeedbackPage(const std::string& token, const feedback::FeedbackContext&) override {
        calls.push_back("feedback:" + token);
    }
    void openCustomerService() override { calls.push_back("customer_service"); }
    void showAddDeviceGuide() override { calls.push_back("guide"); }
    void showAbout() override { calls.push_back("about"); }
    void showNoUpdateFound() override { calls.push_back("no_update"); }
    void showManualUpdateConfirm(const ManualUpdateConfirm& c) override { confirms.push_back(c); }
    void notifyManualUpdateFound(const std::string& v) override { calls.push_back("found:" + v); }
    bool isUpgradeRunning() override { return upgradeRunning; }
};

struct FakeLogin : ILoginIdentityModel {
    LoginIdentityState state = LoginIdentityState::kGuest;
    LoginIdentityState loginIdentityState() const override { return state; }
    void change(LoginIdentityState next) {
        state = next;
        loginIdentityStateChanged.emit(this, next);
    }
};

class HelpMenuPresenterTest : public ::testing::Test {
protected:
    HelpMenuPresenterTest() {
        shared::reporting::testing::setReportCallHook([this](shared::reporting::testing::ReportCall call) {
            std::lock_guard lock(mutex_);
            reports_.push_back(std::move(call));
        });
        auto port = std::make_unique<ScriptedPort>();
        port_ = port.get();
        upgrade_ = std::make_shared<homepage::upgrade::UpgradeModel>(std::move(port));
        feedback::FeedbackModel::Dependencies dependencies;
        dependencies.fetchToken = [](std::function<void(feedback::FeedbackTokenResult)>) {};
        feedbackModel_ = std::make_unique<feedback::FeedbackModel>(dependencies);
        ClientLockAccess lock{[this] { return lockEnabled_; }, [this] { return hasPin_; },
                              [this](bool on) { lockEnabled_ = on; }};
        presenter_ = std::make_unique<HelpMenuPresenter>(upgrade_, lock, feedbackModel_.get());
        presenter_->attachView(&view_);
        presenter_->setLoginModel(&login_);
    }
    ~HelpMenuPresenterTest() override { shared::reporting::testing::clearReportCallHook(); }

    std::vector<std::string> reportNames() {
        std::lock_guard lock(mutex_);
        std::vector<std::string> names;
        for (const auto& r : reports_) names.push_back(r.name);
        return names;
    }
    void token(uint64_t id, const std::string& value) {
        feedback::FeedbackTokenEvent event;
        event.requestId = id;
        event.token = value;
        feedbackModel_->tokenReceived.emit(feedbackModel_.get(), event);
    }
    void finishCheck(const std::string& version, const std::string& detail) {
        auto done = port_->checks.back();
        done(UpgradeCheckResult{version, detail});
    }

    std::mutex mutex_;
    std::vector<shared::reporting::testing::ReportCall> reports_;
    ScriptedPort* port_ = nullptr;
    std::shared_ptr<homepage::upgrade::UpgradeModel> upgrade_;
    std::unique_ptr<feedback::FeedbackModel> feedbackModel_;
    bool lockEnabled_ = false;
    bool hasPin_ = false;
    RecordingView view_;
    FakeLogin login_;
    std::unique_ptr<HelpMenuPresenter> presenter_;
};

TEST_F(HelpMenuPresenterTest, EntriesNeedASignedInUser) {
    presenter_->clickClientLock();
    presenter_->clickFeedback();
    presenter_->clickCustomerService();
    presenter_->clickAddDeviceGuide();
    EXPECT_EQ(view_.calls, (std::vector<std::string>{"login:0", "login:1", "login:2", "login:3"}));
    EXPECT_TRUE(reportNames().empty());

    login_.change(LoginIdentityState::kUser);
    view_.calls.clear();
    presenter_->runAction(HelpMenuActionId::CustomerService);
    presenter_->clickAddDeviceGuide();
    EXPECT_EQ(view_.calls, (std::vector<std::string>{"customer_service", "guide"}));
    EXPECT_EQ(reportNames(), (std::vector<std::string>{"click_mine_cs", "click_menu_add_device_guide_newUI"}));

    login_.change(LoginIdentityState::kGuest);
    view_.calls.clear();
    presenter_->clickCustomerService();
    EXPECT_EQ(view_.calls, std::vector<std::string>{"login:2"}) << "signed out again";
}

TEST_F(HelpMenuPresenterTest, LockEntryTakesTheNextStep) {
    login_.change(LoginIdentityState::kUser);
    presenter_->clickClientLock();
    presenter_->enableClientLock();
    EXPECT_TRUE(lockEnabled_);
    hasPin_ = true;
    presenter_->clickClientLock();
    EXPECT_EQ(view_.calls, (std::vector<std::string>{"enable_lock_prompt", "set_pin", "lock"}));

    HelpMenuPresenter withoutLock(nullptr, ClientLockAccess{}, nullptr);
    withoutLock.attachView(&view_);
    withoutLock.runAction(HelpMenuActionId::ClientLock);
    EXPECT_EQ(view_.calls.back(), "enable_lock_prompt");
}

TEST_F(HelpMenuPresenterTest, OnlyTheLastFeedbackRequestOpensThePage) {
    login_.change(LoginIdentityState::kUser);
    presenter_->clickFeedback();
    presenter_->clickFeedback();
    token(1, "first");
    token(2, "second");
    token(2, "again");
    EXPECT_EQ(view_.calls, std::vector<std::string>{"feedback:second"});

    presenter_->clickFeedback();
    login_.change(LoginIdentityState::kUnlogin);
    token(3, "after_sign_out");
    EXPECT_EQ(view_.calls.size(), 1u);

    login_.change(LoginIdentityState::kUser);
    presenter_->clickFeedback();
    login_.change(LoginIdentityState::kGuest);
    login_.change(LoginIdentityState::kUser);
    token(4, "after_guest");
    EXPECT_EQ(view_.calls.size(), 1u) << "a guest in between drops the request";
    EXPECT_EQ(reportNames(), (std::vector<std::string>(4, "click_mine_advice")));
}

TEST_F(HelpMenuPresenterTest, ManualCheckOffersTheNewestKnownVersion) {
    presenter_->clickCheckUpdate();
    presenter_->clickCheckUpdate();
    ASSERT_EQ(port_->checks.size(), 1u) << "one check at a time";
    finishCheck("", "");
    EXPECT_EQ(view_.calls, (std::vector<std::string>{"no_update", "found:"}));
    ASSERT_EQ(reports_.size(), 1u);
    EXPECT_EQ(reports_[0].name, "new_upgrade_check_version");
    EXPECT_EQ(reports_[0].fields.entries().at(0).value, shared::reporting::ReportValue(false));

    view_.upgradeRunning = true;
    presenter_->clickCheckUpdate();
    EXPECT_EQ(port_->checks.size(), 1u) << "not while the upgrade program runs";
    view_.upgradeRunning = false;

    port_->latest = "4.52.0";
    presenter_->clickCheckUpdate();
    EXPECT_EQ(port_->checks.size(), 2u) << "the first result ended the first check";
    finishCheck("4.51.0", "notes");
    ASSERT_EQ(view_.confirms.size(), 1u);
    EXPECT_TRUE(view_.confirms[0].useReadyVersion);
    EXPECT_EQ(view_.confirms[0].version, "4.52.0");
    EXPECT_TRUE(port_->synced.empty()) << "only a version the check found is noted";

    presenter_->clickCheckUpdate();
    EXPECT_EQ(port_->checks.size(), 3u);
    finishCheck("4.53.0.10", "notes");
    EXPECT_FALSE(view_.confirms.back().useReadyVersion);
    EXPECT_EQ(port_->synced, std::vector<std::string>{"4.53.0.10"});
    EXPECT_EQ(presenter_->pendingUpgradeVersion(), "4.53.0");

    upgrade_->setNotifiedVersion("4.50.0.7156");
    EXPECT_EQ(presenter_->pendingUpgradeVersion(), std::nullopt);
    EXPECT_EQ(upgrade_->notifiedVersion(), "") << "the running version is cleared";
}

// What a finished check offers: the found version when it is newer than the
// one already downloaded, the downloaded one otherwise; "no update" only when
// the check found none and nothing was downloaded before.
TEST_F(HelpMenuPresenterTest, ACheckResultOffersTheNewerOfTheFoundAndDownloadedVersions) {
    struct Row {
        std::string latest, version, detail;
        std::vector<std::string> calls;
        std::optional<std::pair<bool, std::string>> confirm;  // ready version, version
        std::vector<std::string> synced;
        bool reported;
    };
    const std::vector<Row> rows = {
        {"", "4.51.0", "", {"no_update", "found:4.51.0"}, std::pair{false, "4.51.0"}, {"4.51.0"}, false},
        {"", "", "notes", {"no_update", "found:"}, std::nullopt, {}, false},
        {"", "not-a-version", "notes", {"found:"}, std::nullopt, {}, true},
        {"4.52.0", "", "", {"found:4.52.0"}, std::pair{true, "4.52.0"}, {}, false},
        {"4.52.0", "bad", "notes", {"found:4.52.0"}, std::pair{true, "4.52.0"}, {}, true},
        {"4.52.0", "4.52.0", "notes", {"found:4.52.0"}, std::pair{true, "4.52.0"}, {}, true},
        {"4.52.0", "4.52.1", "notes", {"found:4.52.1"}, std::pair{false, "4.52.1"}, {"4.52.1"}, true},
    };
    for (const Row& row : rows) {
        const std::string name = row.latest + "/" + row.version + "/" + row.detail;
        view_.calls.clear();
        view_.confirms.clear();
        port_->synced.clear();
        port_->latest = row.latest;
        presenter_->clickCheckUpdate();
        finishCheck(row.version, row.detail);
        EXPECT_EQ(view_.calls, row.calls) << name;
        ASSERT_EQ(view_.confirms.size(), row.confirm ? 1u : 0u) << name;
        if (row.confirm) {
            EXPECT_EQ(view_.confirms[0].useReadyVersion, row.confirm->first) << name;
            EXPECT_EQ(view_.confirms[0].version, row.confirm->second) << name;
        }
        EXPECT_EQ(port_->synced, row.synced) << name;
        EXPECT_EQ(upgrade_->notifiedVersion(), row.calls.back().substr(6)) << name;
        std::lock_guard lock(mutex_);
        ASSERT_FALSE(reports_.empty());
        EXPECT_EQ(reports_.back().fields.entries().at(0).value, shared::reporting::ReportValue(row.reported)) << name;
    }
}

// The title bar's new-version mark: only a version newer than the running
// one, in three parts; anything else is cleared.
TEST_F(HelpMenuPresenterTest, APendingVersionIsOnlyOneNewerThanTheRunningOne) {
    struct Row {
        std::string notified, running;
        std::optional<std::string> pending;
    };
    const std::vector<Row> rows = {
        {"4.53.0.10", "4.50.0.7156", "4.53.0"},       {"4.50.1", "4.50.0.7156", "4.50.1"},
        {"4.50.0.7156", "4.50.0.7156", std::nullopt}, {"4.49.9", "4.50.0.7156", std::nullopt},
        {"bad", "4.50.0.7156", std::nullopt},         {"4.53.0", "bad", std::nullopt},
    };
    for (const Row& row : rows) {
        port_->running = row.running;
        upgrade_->setNotifiedVersion(row.notified);
        EXPECT_EQ(presenter_->pendingUpgradeVersion(), row.pending) << row.notified << " over " << row.running;
        EXPECT_EQ(upgrade_->notifiedVersion(), row.pending ? row.notified : "") << row.notified;
    }
    upgrade_->setNotifiedVersion("");
    EXPECT_EQ(presenter_->pendingUpgradeVersion(), std::nullopt);
    upgrade_->setNotifiedVersion("4.60.0");
    presenter_->clearNewVersion();
    EXPECT_EQ(upgrade_->notifiedVersion(), "");
    HelpMenuPresenter withoutModel(nullptr, ClientLockAccess{}, nullptr);
    EXPECT_EQ(withoutModel.pendingUpgradeVersion(), std::nullopt);
}

// Turning the lock on is for a signed-in user only; without a PIN source the
// lock asks for a PIN.
TEST_F(HelpMenuPresenterTest, TheLockIsTurnedOnOnlyForASignedInUser) {
    presenter_->enableClientLock();
    EXPECT_FALSE(lockEnabled_);
    EXPECT_TRUE(view_.calls.empty());

    bool enabled = false;
    HelpMenuPresenter noPinSource(
        nullptr, ClientLockAccess{[&] { return enabled; }, {}, [&](bool on) { enabled = on; }}, nullptr);
    noPinSource.attachView(&view_);
    noPinSource.setLoginModel(&login_);
    login_.change(LoginIdentityState::kUser);
    noPinSource.enableClientLock();
    EXPECT_TRUE(enabled);
    noPinSource.runAction(HelpMenuActionId::ClientLock);
    EXPECT_EQ(view_.calls, (std::vector<std::string>{"set_pin", "set_pin"}));
    noPinSource.clickCheckUpdate();  // no upgrade model: nothing to wait for

    HelpMenuPresenter noSetter(nullptr, ClientLockAccess{[] { return false; }, [] { return true; }, {}}, nullptr);
    noSetter.attachView(&view_);
    noSetter.setLoginModel(&login_);
    noSetter.enableClientLock();
    EXPECT_EQ(view_.calls.size(), 2u) << "nothing to turn the lock on with";
}

// The menu's access to the client lock of a signed-in user.
TEST(ClientLockAccessTest, ComesFromTheModelGivenAndIsEmptyWithoutOne) {
    const ClientLockAccess none = clientLockAccess(nullptr);
    EXPECT_FALSE(none.enabled || none.hasPin || none.setEnabled);

    orvo_test::TempDir dir;
    const orvo_test::ScopedEnvironment dataHome("XDG_DATA_HOME", (dir / "data").string());
    client_core::testing::TestGuiThread gui;
    auto core = gui.run([&] { return std::make_unique<ClientCore>(&gui); });
    core->configStore()->setUserIdProvider([] { return std::string("u1"); });
    auto model = std::make_shared<safe_lock::SafeLockModel>();
    model->onLoginIdentityChanged("u1", true);
    const ClientLockAccess access = clientLockAccess(model);
    ASSERT_TRUE(access.enabled && access.hasPin && access.setEnabled);
    EXPECT_FALSE(access.hasPin());
    access.setEnabled(true);
    EXPECT_TRUE(model->clientLockEnabled());
    EXPECT_TRUE(access.enabled());
    access.setEnabled(false);
    EXPECT_FALSE(model->clientLockEnabled());
    EXPECT_FALSE(access.enabled());
    gui.run([&] {
        model.reset();
        core.reset();
        return 0;
    });
}

}  // namespace
}  // namespace client_core::help_menu
