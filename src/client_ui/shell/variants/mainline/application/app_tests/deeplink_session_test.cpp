// A deep-link command waiting for the home window belongs to the account
// that was signed in when it came: the login model's notices end that wait
// when another account signs in or the user signs out, never when the same
// account is announced again.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "client_core/login/model/login_model.h"
#include "client_core/homepage/my_device/model/my_device_model.h"
#include "client_core/main/client_core.h"
#include "client_core/model/model_context.h"
#include "client_ui/shell/variants/mainline/application/application.h"
#include "client_ui/shell/variants/mainline/application/command/deeplink_command_dispatcher.h"
#include "client_ui/shell/variants/mainline/application/session/session_context.h"
#include "client_ui/shell/variants/mainline/application/window/window_manager.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "shared/business/business_state/user_login.h"

namespace client_ui::mainline {
namespace {

// A command that waits: a cold start keeps it until the home window asks.
constexpr const char* kWaitingLink = "zoremote://external/home?tab=assist";

class DeeplinkSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        app_ = MarrowApplication::instance();
        ASSERT_NE(app_, nullptr);
        login_ = app_->clientCore()->modelContext()->loginModel();
        ASSERT_NE(login_, nullptr);
        dispatcher_ = app_->deeplinkCommandDispatcher();
        ASSERT_NE(dispatcher_, nullptr);
        signOut();
    }
    void TearDown() override { signOut(); }

    // The notices as the login model raises them.
    void announce(const std::string& userId) {
        shared::misc::user_login::UserLoginInfo info;
        info.userId = userId;
        login_->loginInfoChanged.emit(login_.get(), info);
        ASSERT_TRUE(kit_test::waitUntil([&] { return app_->sessionContext()->deeplinkUserId == userId; }));
    }
    void signOut() {
        login_->logoutNotified.emit(login_.get());
        ASSERT_TRUE(kit_test::waitUntil([&] { return app_->sessionContext()->deeplinkUserId.empty(); }));
    }
    void queueCommand() {
        ASSERT_EQ(dispatcher_->dispatch(kWaitingLink, std::strlen(kWaitingLink), DeeplinkOrigin::ColdStart),
                  DeeplinkDispatchResult::Accepted);
        ASSERT_TRUE(dispatcher_->hasPending());
    }

    MarrowApplication* app_ = nullptr;
    std::shared_ptr<LoginModel> login_;
    DeeplinkCommandDispatcher* dispatcher_ = nullptr;
};

TEST_F(DeeplinkSessionTest, OnlyAnotherAccountOrASignOutEndsTheWaitingCommand) {
    queueCommand();
    announce("u-first");
    EXPECT_TRUE(dispatcher_->hasPending()) << "the first account ends no session";
    announce("u-first");
    EXPECT_TRUE(dispatcher_->hasPending()) << "the same account again ends no session";

    announce("u-other");
    EXPECT_FALSE(dispatcher_->hasPending()) << "another account ends the session";

    queueCommand();
    signOut();
    EXPECT_FALSE(dispatcher_->hasPending()) << "a sign-out ends the session";
}

// The device list's answer is the moment the waiting command is taken up
// again: the client comes forward to run it.
TEST_F(DeeplinkSessionTest, TheDeviceListsAnswerTakesUpTheWaitingCommand) {
    WindowManager* windows = app_->windowManager();
    ASSERT_NE(windows->createHomeWindow(false), nullptr);
    auto devices = app_->clientCore()->modelContext()->myDeviceModel();
    ASSERT_NE(devices, nullptr);
    queueCommand();
    const auto shown = [windows] {
        return windows->homeWindow()->isVisible() || (windows->loginWindow() && windows->loginWindow()->isVisible());
    };
    if (windows->loginWindow()) windows->loginWindow()->hide();
    windows->homeWindow()->hide();
    ASSERT_FALSE(shown());
    devices->queryFinishedSignal.emit(devices.get(), client_core::my_device::MyDeviceQueryFinishedEvent{});
    EXPECT_TRUE(kit_test::waitUntil(shown));
}

}  // namespace
}  // namespace client_ui::mainline
