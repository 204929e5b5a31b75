// The start-up main() runs after the application is built: the desktop-wide
// key path, the splash of a start by hand (an automatic start at sign-in
// shows none and waits to be asked for a window), the upgrade check that
// lets the core services start, and the first heartbeat once usage reporting
// runs. Each test is a process of its own, so each starts the application
// once.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QSplashScreen>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client_core/login/model/login_model.h"
#include "client_core/main/client_core.h"
#include "client_core/main/ipc_svr_proxy.h"
#include "client_core/model/model_context.h"
#include "client_core/upgrade/coordinator/upgrade_coordinator.h"
#include "client_ui/shell/variants/mainline/application/app_tests/app_test_env.h"
#include "client_ui/shell/variants/mainline/application/application.h"
#include "client_ui/shell/variants/mainline/application/lifecycle/service_control_request.h"
#include "client_ui/shell/variants/mainline/application/session/session_context.h"
#include "client_ui/shell/variants/mainline/application/window/window_manager.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "shared/business/business_state/business_data_paths.h"
#include "shared/business/business_state/user_login.h"
#include "shared/reporting/reporting_client.h"
#include "shared/reporting/reporting_runtime.h"
#include "shared/reporting/reporting_test_hooks.h"

namespace client_ui::mainline {
namespace {

bool startApplication(MarrowApplication* app) {
    int argc = 1;
    char name[] = "orvo";
    char* argv[] = {name, nullptr};
    return app->startup(argc, argv);
}

// The splash stays until the first auto-login result brings up the first
// window, here the login window of a signed-out client.
void announceSignedOut(MarrowApplication* app) {
    auto login = app->clientCore()->modelContext()->loginModel();
    ASSERT_NE(login, nullptr);
    shared::misc::user_login::UserLoginInfo signedOut;
    signedOut.loginType = 1;
    signedOut.serverVersion = shared::business_state::getAppVersion();
    login->onUserLoginInfo(signedOut);
    ASSERT_TRUE(kit_test::waitUntil([&] { return app->windowManager()->loginWindow() != nullptr; }));
}

TEST(Startup, AStartByHandShowsTheSplashUntilTheFirstWindow) {
    if (!mainline_app_test::firstTestOfProcess()) GTEST_SKIP() << "needs an application no test has used yet";
    MarrowApplication* app = MarrowApplication::instance();
    ASSERT_NE(app, nullptr);
    ASSERT_EQ(app->keyboardManager(), nullptr);
    ASSERT_TRUE(startApplication(app));
    EXPECT_NE(app->keyboardManager(), nullptr);
    QSplashScreen* splash = app->windowManager()->splashScreen();
    ASSERT_NE(splash, nullptr);
    EXPECT_TRUE(splash->isVisible());
    EXPECT_TRUE(app->windowManager()->showOnCreate());
    EXPECT_TRUE(kit_test::waitUntil([&] { return app->upgradeCoordinator()->isStartupCompleted(); }));

    ASSERT_NO_FATAL_FAILURE(announceSignedOut(app));
    EXPECT_TRUE(kit_test::waitUntil([&] { return app->windowManager()->loginWindow()->isVisible(); }));
    EXPECT_EQ(app->windowManager()->splashScreen(), nullptr);
}

TEST(Startup, AnAutomaticStartShowsNoSplashAndNoWindowOfItsOwn) {
    if (!mainline_app_test::firstTestOfProcess()) GTEST_SKIP() << "needs an application no test has used yet";
    MarrowApplication* app = MarrowApplication::instance();
    ASSERT_NE(app, nullptr);
    app->sessionContext()->isAutoRun = true;
    ASSERT_TRUE(startApplication(app));
    EXPECT_NE(app->keyboardManager(), nullptr);
    EXPECT_EQ(app->windowManager()->splashScreen(), nullptr);
    EXPECT_FALSE(app->windowManager()->showOnCreate());
    EXPECT_TRUE(kit_test::waitUntil([&] { return app->upgradeCoordinator()->isStartupCompleted(); }));
    ASSERT_NO_FATAL_FAILURE(announceSignedOut(app));
    EXPECT_TRUE(app->windowManager()->loginWindow()->isHidden()) << "the client waits in the tray";
}

bool serverUnreachableBoxShown() {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->objectName() == QLatin1String("ServerUnreachableBox") && top->isVisible()) return true;
    return false;
}

// No server runs for this session here: once the start request's budget is
// spent without a connection, the user is told, in the splash's place.
TEST(Startup, WithNoServerToConnectToTheUserIsToldOnceTheStartBudgetIsSpent) {
    if (!mainline_app_test::firstTestOfProcess()) GTEST_SKIP() << "needs an application no test has used yet";
    MarrowApplication* app = MarrowApplication::instance();
    ASSERT_NE(app, nullptr);
    ASSERT_TRUE(startApplication(app));
    ASSERT_NE(app->windowManager()->splashScreen(), nullptr);
    ASSERT_TRUE(kit_test::waitUntil([&] { return app->upgradeCoordinator()->isStartupCompleted(); }));
    ASSERT_FALSE(app->clientCore()->ipcSvrProxy()->isConnected());
    // A start takes a fraction of the budget: the box is still to come.
    EXPECT_FALSE(serverUnreachableBoxShown()) << "told before the start budget was spent";
    EXPECT_TRUE(kit_test::waitUntil(serverUnreachableBoxShown, ServiceControlRequest::kStartBudgetMs + 30000));
    EXPECT_EQ(app->windowManager()->splashScreen(), nullptr);
}

// An analytics client that starts and keeps the names of the events it is given.
class EventNames : public shared::reporting::detail::ZTallyClient {
public:
    struct Seen {
        std::mutex mutex;
        std::vector<std::string> names;
    };
    explicit EventNames(std::shared_ptr<Seen> seen) : seen_(std::move(seen)) {}
    bool initialize(const shared::reporting::detail::ClientOptions&,
                    const shared::reporting::detail::ClientFields&) override {
        return true;
    }
    void updateContext(const shared::reporting::detail::ClientFields&) override {}
    bool changeUser(const std::string&) override { return true; }
    bool logEvent(const std::string& name, const shared::reporting::detail::ClientFields&) override {
        std::lock_guard lock(seen_->mutex);
        seen_->names.push_back(name);
        return true;
    }
    bool logRawEvent(const std::string&, const std::string&) override { return true; }
    bool flush() override { return true; }

private:
    std::shared_ptr<Seen> seen_;
};

// Once its usage reporting runs, the client says it is alive at once, not
// only half an hour later.
TEST(Startup, AStartWithReportingRunningSendsTheFirstHeartbeat) {
    if (!mainline_app_test::firstTestOfProcess()) GTEST_SKIP() << "needs an application no test has used yet";
    namespace reporting = shared::reporting;
    auto seen = std::make_shared<EventNames::Seen>();
    reporting::testing::setClientFactory([seen] { return std::make_unique<EventNames>(seen); });
    MarrowApplication* app = MarrowApplication::instance();
    ASSERT_NE(app, nullptr);
    app->sessionContext()->isAutoRun = true;
    const bool started = startApplication(app);
    reporting::testing::clearClientFactory();
    ASSERT_TRUE(started);
    ASSERT_TRUE(reporting::isRunning());
    reporting::testing::flush();
    {
        std::lock_guard lock(seen->mutex);
        EXPECT_THAT(seen->names, ::testing::Contains("client_heart_beat"));
    }
    EXPECT_TRUE(kit_test::waitUntil([&] { return app->upgradeCoordinator()->isStartupCompleted(); }));
}

}  // namespace
}  // namespace client_ui::mainline
