// The device initializer against the local business backend: registration
// once a day unless forced, immediate retries, and a new client identity
// when the backend rejects the old one.

#include "server_core/foundation/session/device_initializer.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

#include "server_core/foundation/session/controllable_setting_manager.h"
#include "server_core/foundation/session/controlled_session_services.h"
#include "server_core/foundation/session/login_manager.h"
#include "server_core/foundation/session/session_backend_test.h"
#include "tests/support/wait_for.h"
#include "utils/system/ini_settings_file.h"

namespace host {
namespace {

using namespace std::chrono_literals;
using Outcome = std::pair<InitDeviceResult, int32_t>;

constexpr char kInitPath[] = "/api/v1/device/linux/init";

// Runs the initializer on the runtime's main loop while the test body stays on its own thread.
// Callbacks append to `outcomes_` on that loop, so the tests read and clear the list through
// `runtime_.call` too, which leaves the vector without a lock.
class DeviceInitializerTest : public foundation::testing::SessionBackendTest {
protected:
    void SetUp() override {
        SessionBackendTest::SetUp();
        // The base class may have skipped or failed its own setup, and then the members used below
        // cannot be relied on.
        if (IsSkipped() || HasFatalFailure()) return;
        services_ = std::make_unique<foundation::ControlledSessionServices>(&modules_, data_.get(), nullptr);
        runtime_.call([this] {
            utils::thread_runtime::ILoopRunner& loop = *runtime_.runtime().mainLoop();
            login_ = std::make_unique<LoginManager>(state_, *data_, loop, *services_);
            controllable_ = std::make_unique<ControllableSettingManager>(&loop);
            initializer_ =
                std::make_unique<DeviceInitializer>(state_, *data_, *login_, *services_, *controllable_, loop);
            return 0;
        });
    }
    void TearDown() override {
        if (IsSkipped()) return;
        runtime_.call([this] {
            // Reverse order of construction: the initializer was given references to the login and
            // controllable managers, so it has to go first. This happens on the main loop, where
            // the three were built.
            initializer_.reset();
            controllable_.reset();
            login_.reset();
            return 0;
        });
        SessionBackendTest::TearDown();
    }
    void answer(int code, const std::string& deviceId) {
        // An empty `deviceId` produces an answer without any data, which is how a test gets a
        // reply with code 0 that still names no device.
        backend_->setRoutes(
            orvo_test::routesJson({{kInitPath, 200, code, "ok",
                                    deviceId.empty() ? "" : R"({"alias":"desk","device_id":")" + deviceId + R"("})"}}));
    }
    // Runs ensureInitialized and records every callback; `onFirst` runs
    // inside the first one, on the main loop.
    void ensure(bool force, std::function<void()> onFirst = {}) {
        runtime_.call([this, force, onFirst] {
            initializer_->ensureInitialized(force, [this, onFirst](InitDeviceResult result, int32_t code) {
                // `onFirst` runs before the outcome is recorded, so a test thread waiting for that
                // outcome cannot wake up until `onFirst` has finished.
                if (outcomes_.empty() && onFirst) onFirst();
                outcomes_.emplace_back(result, code);
            });
            return 0;
        });
    }
    bool waitOutcomes(std::size_t count) {
        return orvo_test::waitFor([&] { return runtime_.call([&] { return outcomes_.size() >= count; }); }, 10s);
    }
    std::vector<std::string> clientIds() {
        std::vector<std::string> ids;
        for (const orvo_test::RecordedRequest& request : orvo_test::recordedRequests(*backend_)) {
            // A prefix match, so requests to other endpoints are left out. Every registration
            // attempt adds one entry, retries included, which lets the tests count attempts by the
            // size of the list.
            if (request.path.rfind(kInitPath, 0) != 0) continue;
            ids.push_back(nlohmann::json::parse(request.body, nullptr, false).value("client_id", ""));
        }
        return ids;
    }

    std::unique_ptr<foundation::ControlledSessionServices> services_;
    std::unique_ptr<LoginManager> login_;
    std::unique_ptr<ControllableSettingManager> controllable_;
    std::unique_ptr<DeviceInitializer> initializer_;
    std::vector<Outcome> outcomes_;
};

TEST_F(DeviceInitializerTest, ARegistrationIsNotRepeatedOnTheSameDayUnlessForced) {
    answer(0, "dev-1");
    runtime_.call([this] {
        // Starts from the opposite value, so finding true afterwards proves that the registration
        // changed it.
        state_.setControllable(false);
        return 0;
    });
    ensure(false);
    ASSERT_TRUE(waitOutcomes(1));
    // Nobody logged in: the machine registers as controllable, and says so.
    EXPECT_TRUE(runtime_.call([this] { return state_.controllable(); }));
    const std::vector<orvo_test::RecordedRequest> requests = orvo_test::recordedRequests(*backend_);
    ASSERT_FALSE(requests.empty());
    // The fallback is false, so a body without the member fails the check instead of passing by
    // default.
    EXPECT_EQ(nlohmann::json::parse(requests.back().body, nullptr, false).value("controllable", false), true);
    EXPECT_EQ(runtime_.call([this] { return outcomes_; }), (std::vector<Outcome>{{InitDeviceResult::Success, 0}}));
    EXPECT_EQ(runtime_.call([this] { return data_->getDeviceId(true); }), "dev-1");
    EXPECT_EQ(runtime_.call([this] { return login_->loginInfo().deviceId; }), "dev-1");

    // The second call still reports an outcome, but the request count stays at 1: the callback
    // comes without a new registration. The forced call then raises the count to 2.
    ensure(false);
    ASSERT_TRUE(waitOutcomes(2));
    EXPECT_EQ(clientIds().size(), 1u) << "answered at once";
    ensure(true);
    ASSERT_TRUE(waitOutcomes(3));
    EXPECT_EQ(clientIds().size(), 2u);
}

TEST_F(DeviceInitializerTest, ThreeFailuresInARowGiveUpAndAMissingDeviceIdIsAFailure) {
    struct Case {
        int code;
        std::string deviceId;
        int32_t reported;
    };
    // The first case passes the backend's own code 7 through. The second has a successful code but
    // no device id, and is reported as 1002.
    for (const Case& c : {Case{7, "dev-1", 7}, Case{0, "", 1002}}) {
        SCOPED_TRACE(c.reported);
        // Recorded requests pile up across the cases, so each case counts its three attempts from
        // this starting point.
        const std::size_t before = clientIds().size();
        runtime_.call([this] {
            outcomes_.clear();
            return 0;
        });
        answer(c.code, c.deviceId);
        ensure(true);
        ASSERT_TRUE(waitOutcomes(1));
        // Three attempts produce a single outcome: the failures that lead to a retry are not
        // reported.
        EXPECT_EQ(runtime_.call([this] { return outcomes_; }),
                  (std::vector<Outcome>{{InitDeviceResult::Failed, c.reported}}));
        EXPECT_EQ(clientIds().size() - before, 3u);
        EXPECT_FALSE(runtime_.call([this] { return state_.isDeviceInitialized(); }));
    }
}

TEST_F(DeviceInitializerTest, ARejectedIdentityIsReplacedAndTheDeviceRegistersAgain) {
    answer(1006, "");
    // The backend accepts the machine again once it has a new identity.
    ensure(true, [this] { answer(0, "dev-2"); });
    ASSERT_TRUE(waitOutcomes(2));
    EXPECT_EQ(runtime_.call([this] { return outcomes_; }),
              (std::vector<Outcome>{{InitDeviceResult::IdentityReset, 1006}, {InitDeviceResult::Success, 0}}));
    const std::vector<std::string> ids = clientIds();
    // Three requests stand against two outcomes: the rejected one carries the old identity, and
    // the two after it share the new one.
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_NE(ids[0], ids[1]);
    EXPECT_EQ(ids[1], ids[2]);
    EXPECT_TRUE(runtime_.call([this] { return state_.isDeviceInitialized(); }));
}

// The signed-in user's stored "not controllable" is sent only while the
// sign-in holds a token; a sign-in whose answer carried none registers the
// machine as controllable.
TEST_F(DeviceInitializerTest, OnlyASignInWithATokenSendsTheUsersControllableSetting) {
    ASSERT_TRUE(utils::IniSettingsFile(shared::business_state::getBusinessDataPaths().machineDataDirectory /
                                       "user_setting.ini")
                    .setValue("u1", "allow_same_account_control", "1"));
    // The stored setting is the same in both rounds; only the token in the sign-in answer differs.
    // With "ut" the request must say false, with an empty token true.
    for (const auto& [token, controllable] : {std::pair{"ut", false}, std::pair{"", true}}) {
        SCOPED_TRACE(std::string("token '") + token + "'");
        backend_->setRoutes(orvo_test::routesJson(
            {{"/api/v1/login/by_pobo_token", 200, 0, "ok", std::string(R"({"token":")") + token + R"(","user_id":"u1","nickname":"n"})"},
             {kInitPath, 200, 0, "ok", R"({"alias":"desk","device_id":"dev-1"})"}}));
        runtime_.call([this] {
            outcomes_.clear();
            login_->loginByPoboToken("pt");
            return 0;
        });
        // In the second round the user id is already "u1" from the first, so it is the token
        // changing from "ut" to empty that shows the new answer has been handled.
        ASSERT_TRUE(orvo_test::waitFor(
            [&] {
                return runtime_.call([&] { return login_->loginInfo().userId == "u1" && login_->loginInfo().token == token; });
            },
            10s));
        // Forced, because the second round registers again on the same day.
        ensure(true);
        ASSERT_TRUE(waitOutcomes(1));
        const std::vector<orvo_test::RecordedRequest> requests = orvo_test::recordedRequests(*backend_);
        ASSERT_FALSE(requests.empty());
        // The fallback is the opposite of the expected value, so a missing member fails in both
        // rounds.
        EXPECT_EQ(nlohmann::json::parse(requests.back().body, nullptr, false).value("controllable", !controllable),
                  controllable);
    }
}

TEST(MachineDescriptionTest, ControlCharactersOtherThanTabAndLineEndsAreRemoved) {
    // The cases sit on the edges of the removed ranges: 0x1f and 0x7f go, while 0x20, 0x7e and
    // bytes from 0x80 up stay, so UTF-8 text survives. The explicit length 3 keeps the embedded
    // NUL, and the split literals stop "b" from being read as another hex digit of the escape.
    const std::pair<std::string, std::string> cases[] = {
        {"Intel(R) Core(TM) i7", "Intel(R) Core(TM) i7"},
        {"a\tb\nc\rd", "a\tb\nc\rd"},
        {std::string("a\0b", 3), "ab"},
        {"a\x01\x08\x0b\x0c\x1f"
         "b",
         "ab"},
        {"a\x7f"
         "b",
         "ab"},
        {"a\x20\x7e\x80\xc3\xa9"
         "b",
         "a\x20\x7e\x80\xc3\xa9"
         "b"},
        {"", ""},
    };
    for (const auto& [text, kept] : cases) EXPECT_EQ(withoutControlCharacters(text), kept) << text;
}

}  // namespace
}  // namespace host
