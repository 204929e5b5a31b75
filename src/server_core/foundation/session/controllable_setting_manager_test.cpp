#include "server_core/foundation/session/controllable_setting_manager.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "server_core/foundation/connection/runtime_test_thread.h"
#include "shared/business/business_api/backend_settings.h"
#include "shared/business/business_api/business_test_fixture.h"
#include "shared/business/business_api/zrb_business_entry.h"
#include "shared/business/business_state/business_data_paths.h"
#include "tests/support/business_exchange.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"
#include "utils/system/ini_settings_file.h"

namespace host {
namespace {

std::optional<int32_t> storedValue(const std::string& user) {
    return utils::IniSettingsFile(shared::business_state::getBusinessDataPaths().machineDataDirectory /
                                  "user_setting.ini")
        .getInt(user, "allow_same_account_control");
}

class ControllableSettingTest : public shared::business_api::testing::BackendTest {
protected:
    void SetUp() override {
        BackendTest::SetUp();
        if (IsSkipped()) return;
        shared::business_api::BackendSettings settings = shared::business_api::currentBackendSettings();
        settings.productionBaseUrl = backend_->directBaseUrl();
        shared::business_api::setBackendSettings(settings);
        shared::business_api::ZrbBusinessEntry::instance().init(false, "system-id", 0, "4.50.0.7156", "",
                                                                cache_.path());
    }
    void TearDown() override {
        shared::business_api::ZrbBusinessEntry::instance().stop();
        BackendTest::TearDown();
    }
    // Sets the value through the backend and returns the result with the
    // thread the callback ran on.
    std::pair<ControllableResult, std::thread::id> request(ControllableSettingManager& manager, bool value) {
        std::promise<std::pair<ControllableResult, std::thread::id>> done;
        runtime_.call([&] {
            manager.requestSetControllable(value, [&](const ControllableResult& r) {
                done.set_value({r, std::this_thread::get_id()});
            });
            return 0;
        });
        return done.get_future().get();
    }

    orvo_test::TempDir cache_{"orvo-cache-"};
    testing::RuntimeThread runtime_;
};

TEST_F(ControllableSettingTest, StoredPerUserAndChangedOnlyWhenTheBackendAccepts) {
    ControllableSettingManager manager(runtime_.runtime().mainLoop());
    ASSERT_TRUE(manager.load("user-a"));
    EXPECT_TRUE(manager.controllable());  // no key: true

    backend_->setRoutes(orvo_test::routesJson({{"/api/v1/device/controllable", 200, 0, "ok", "{}"}}));
    auto [accepted, thread] = request(manager, false);
    EXPECT_EQ(accepted.code, 0);
    EXPECT_FALSE(accepted.controllable);
    EXPECT_EQ(thread, runtime_.mainThreadId());
    EXPECT_FALSE(manager.controllable());
    EXPECT_EQ(storedValue("user-a"), 1);

    backend_->setRoutes(orvo_test::routesJson({{"/api/v1/device/controllable", 200, 5, "no", "{}"}}));
    auto [refused, unused] = request(manager, true);
    EXPECT_EQ(refused.code, 5);
    EXPECT_FALSE(manager.controllable());
    EXPECT_EQ(storedValue("user-a"), 1);

    ASSERT_TRUE(manager.load("user-b"));
    EXPECT_TRUE(manager.controllable());
    ASSERT_TRUE(manager.load("user-a"));
    EXPECT_FALSE(manager.controllable());
}

TEST_F(ControllableSettingTest, AnAnswerThatArrivesAfterAnotherUserSignedInIsKeptForItsOwnUser) {
    ControllableSettingManager manager(runtime_.runtime().mainLoop());
    backend_->setRoutes(orvo_test::routesJson({{"/api/v1/device/controllable", 200, 0, "ok", "{}"}}));
    std::promise<ControllableResult> done;
    runtime_.call([&] {
        manager.load("user-a");
        manager.requestSetControllable(false, [&](const ControllableResult& r) { done.set_value(r); });
        // The answer is posted to this loop, so it is handled after user-b is loaded.
        manager.load("user-b");
        return 0;
    });
    const ControllableResult result = done.get_future().get();
    EXPECT_EQ(result.code, 0);
    EXPECT_FALSE(result.controllable);
    EXPECT_EQ(storedValue("user-a"), 1);
    EXPECT_EQ(storedValue("user-b"), std::nullopt);
    EXPECT_TRUE(runtime_.call([&] { return manager.controllable(); })) << "user-b's value is untouched";
}

TEST_F(ControllableSettingTest, OnlyAStoredTwoReadsAsEnabled) {
    const std::pair<const char*, bool> cases[] = {{"0", false}, {"1", false},  {"2", true},
                                                  {"3", false}, {"-1", false}, {"x2", false}};
    ControllableSettingManager manager(runtime_.runtime().mainLoop());
    for (const auto& [stored, enabled] : cases) {
        utils::IniSettingsFile file(shared::business_state::getBusinessDataPaths().machineDataDirectory /
                                    "user_setting.ini");
        ASSERT_TRUE(file.setValue("user-c", "allow_same_account_control", stored)) << stored;
        ASSERT_TRUE(manager.load("user-c"));
        EXPECT_EQ(manager.controllable(), enabled) << stored;
    }
}

// The value loaded for the signed-in user is what goes to the backend.
TEST_F(ControllableSettingTest, SyncSendsTheLoadedValue) {
    backend_->setRoutes(orvo_test::routesJson({{"/api/v1/device/controllable", 200, 0, "ok", "{}"}}));
    ASSERT_TRUE(utils::IniSettingsFile(shared::business_state::getBusinessDataPaths().machineDataDirectory /
                                       "user_setting.ini")
                    .setValue("user-d", "allow_same_account_control", "1"));
    ControllableSettingManager manager(runtime_.runtime().mainLoop());
    auto sentBodies = [&] {
        std::vector<std::string> bodies;
        for (const orvo_test::RecordedRequest& request : orvo_test::recordedRequests(*backend_)) {
            if (request.path == "/api/v1/device/controllable") bodies.push_back(request.body);
        }
        return bodies;
    };
    for (const auto& [user, body] : {std::pair{"user-d", R"({"controllable":false})"},
                                     std::pair{"user-e", R"({"controllable":true})"}}) {
        SCOPED_TRACE(user);
        const std::size_t before = sentBodies().size();
        runtime_.call([&] {
            manager.load(user);
            manager.syncToRemote();
            return 0;
        });
        ASSERT_TRUE(orvo_test::waitFor([&] { return sentBodies().size() == before + 1; }));
        EXPECT_EQ(sentBodies().back(), body);
    }
}

TEST(ControllableSettingUserIdTest, UserIdsThatCouldBreakTheFileAreRefused) {
    orvo_test::TempDir machine;
    shared::business_state::setMachineDataDirectoryOverride(machine.path());
    ControllableSettingManager manager(nullptr);
    for (const std::string& id :
         std::vector<std::string>{"a]b", "a\nb", "a\rb", std::string("a\x01", 2), "a\x1f", "a\x7f", "", "[global"}) {
        EXPECT_FALSE(manager.load(id)) << id;
        EXPECT_TRUE(manager.controllable()) << "a refused id reads as the default, not the last user's: " << id;
        manager.saveControllable(false);
        EXPECT_FALSE(std::filesystem::exists(machine.path() / "user_setting.ini")) << id;
    }
    EXPECT_TRUE(manager.load("u-1.x@y"));
    EXPECT_TRUE(manager.load("a b")) << "a space is the first byte taken";
    EXPECT_TRUE(manager.load("\xc3\xbc")) << "bytes past ASCII are taken";
    // A refused id after a taken one writes nowhere, not even under the last user.
    EXPECT_FALSE(manager.load("a]b"));
    manager.saveControllable(false);
    EXPECT_FALSE(std::filesystem::exists(machine.path() / "user_setting.ini"));
    shared::business_state::setMachineDataDirectoryOverride({});
}

}  // namespace
}  // namespace host
