/*
 * Tests the version order, the reading of backend replies, the form in which an offer is stored,
 * and the model's path from request to callback. The first tests call the functions directly with
 * replies built by hand. The fixture tests run a ClientCore on a test GUI thread against a local
 * backend; they create the model there and read results there too, since the callbacks write them
 * on that thread.
 */
#include "client_core/upgrade/model/upgrade_check_model.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <optional>
#include <tuple>

#include "client_core/config/config_store.h"
#include "client_core/main/client_core.h"
#include "client_core/main/test_gui_thread.h"
#include "shared/business/business_api/backend_settings.h"
#include "shared/business/business_api/business_api.h"
#include "shared/business/business_api/zrb_business_records.h"
#include "tests/support/business_backend.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"
#include "utils/log/log_test_util.h"

namespace client_core::upgrade {
namespace {

using shared::business_api::GetUpgradeInfoResponse;
using testing::waitFor;

TEST(UpgradeVersionTest, ComparesPartsAsUnsignedNumbers) {
    struct Case {
        const char* a;
        const char* b;
        int32_t expected;
    };
    // Empty parts are dropped, so "1..2." equals "1.2", whereas a part of 0 counts and puts
    // "1.2.0" above "1.2". The pair around 2147483648 would come out the other way round with
    // signed numbers. In the last case the first part overflows to 0, which makes the two versions
    // equal.
    const std::vector<Case> cases = {
        {"1.2.3", "1.2.3", 0},
        {"1.9.9.9", "2.0.0", -1},
        {"1.10.0", "1.9.0", 1},
        {"1.2", "1.2.0", -1},
        {"1.2.0", "1.2", 1},
        {"1..2.", "1.2", 0},
        {"4294967295.0.0", "4294967294.0.0", 1},
        {"2147483648.0.0", "2147483647.9.9", 1},
        {"1.0.0", "4294967295.0.0", -1},
        {"1.x.0", "1.0.0", 0},  // a part that is no number counts as 0
        {"99999999999.0.0", "0.0.0", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compareVersions(c.a, c.b), c.expected) << c.a << " vs " << c.b;
    }
}

// A complete, successful offer. The texts, version code and change log differ from the defaults,
// so a field that is not copied into the result shows up.
GetUpgradeInfoResponse offer(const std::string& version, const std::string& url = "https://cdn/p.deb") {
    GetUpgradeInfoResponse reply;
    reply.http_code = 200;
    reply.code = 0;
    reply.msg = "ok";
    reply.version_name = version;
    reply.url = url;
    reply.md5 = "0123456789abcdef0123456789abcdef";
    reply.update_type = "UpdateRemind";
    reply.update_prompt_type = "Popup";
    reply.change_logs = {"a", "b"};
    reply.release_type = "beta";
    reply.subtitle = "sub";
    reply.version_code = 77;
    return reply;
}

TEST(UpgradeCheckIntervalTest, ATestBackendIsCheckedEveryMinuteOthersHourly) {
    EXPECT_EQ(UpgradeCheckModel::checkIntervalMs(true), 60'000);
    EXPECT_EQ(UpgradeCheckModel::checkIntervalMs(false), 3'600'000);
}

TEST(UpgradeCheckResultTest, OnlyNewerValidVersionsOfferAPackage) {
    // The running version has four parts, so the offer "1.9.9" is older merely for being shorter.
    UpgradeCheckModel model("1.9.9.9", true);
    struct Case {
        const char* name;
        GetUpgradeInfoResponse reply;
        int32_t code;
        bool offers;
        std::string promptType;
    };
    // The failed replies carry an otherwise good newer version, which checks that the code is
    // looked at before the offer.
    GetUpgradeInfoResponse failed = offer("9.0.0");
    failed.code = -3;
    // A backend failure of -1 gives the same code as a malformed version, so the code alone does
    // not tell a caller which of the two happened.
    GetUpgradeInfoResponse failedByOne = offer("9.0.0");
    failedByOne.code = -1;
    const std::vector<Case> cases = {
        {"newer", offer("2.0.0"), 0, true, "Popup"},
        {"newer beyond 31 bits", offer("4294967295.0.0"), 0, true, "Popup"},
        {"equal", offer("1.9.9.9"), 0, false, "Popup"},
        {"older", offer("1.9.9"), 0, false, "Popup"},
        {"two parts", offer("1.2"), -1, false, ""},
        {"five parts", offer("1.2.3.4.5"), -1, false, ""},
        {"letters", offer("1.a.3"), -1, false, ""},
        {"part beyond 32 bits", offer("4294967296.0.0"), -1, false, ""},
        {"no URL", offer("2.0.0", ""), 0, false, ""},
        {"no version", offer(""), 0, false, ""},
        {"failed check", failed, -3, false, ""},
        {"failed check of code -1", failedByOne, -1, false, ""},
    };
    for (const Case& c : cases) {
        const UpgradeCheckInfo result = model.resultFromReply(kCheckPeriodic, c.reply);
        EXPECT_EQ(result.reason, kCheckPeriodic) << c.name;
        EXPECT_EQ(result.code, c.code) << c.name;
        EXPECT_EQ(result.offersPackage(), c.offers) << c.name;
        EXPECT_EQ(result.updatePromptType, c.promptType) << c.name;
        // Also covers the reply without a version: it does bring a URL, which must not reach the
        // result.
        EXPECT_EQ(result.url.empty(), !c.offers) << c.name;
        if (c.offers) {
            EXPECT_EQ(result.md5, c.reply.md5) << c.name;
            EXPECT_EQ(result.changeLogs, c.reply.change_logs) << c.name;
            const auto fields = std::make_tuple(result.message, result.url, result.version, result.releaseType,
                                                result.subtitle, result.versionCode, result.updateType);
            // The expected texts are those set by offer() above; comparing tuples checks the seven
            // fields in one step.
            EXPECT_EQ(fields, std::make_tuple(std::string("ok"), c.reply.url, c.reply.version_name, std::string("beta"),
                                              std::string("sub"), 77, std::string("UpdateRemind")))
                << c.name;
        } else {
            EXPECT_TRUE(result.md5.empty() && result.changeLogs.empty() && result.message.empty()) << c.name;
        }
    }
}

TEST(UpgradeCheckResultTest, StoredInfoIsTrimmedAndCut) {
    UpgradeCheckInfo result;
    result.md5 = " \t0123456789abcdef0123456789abcdef\r\n";
    result.version = "2.0.0";
    result.url = "https://cdn/p.deb";
    result.releaseType = "beta";
    result.subtitle = "sub";
    result.versionCode = 9;
    result.updateType = "UpdateForce";
    result.updatePromptType = "Popup";
    for (int i = 0; i < 40; ++i) result.changeLogs.push_back("line " + std::to_string(i));
    const auto info = toUpgradeVersionInfo(result);
    EXPECT_TRUE(info.present);
    EXPECT_EQ(std::make_tuple(info.url, info.version, info.releaseType, info.subtitle, info.versionCode, info.updateType,
                              info.updatePromptType),
              std::make_tuple(result.url, result.version, result.releaseType, result.subtitle, 9, result.updateType,
                              result.updatePromptType));
    EXPECT_EQ(info.md5, "0123456789abcdef0123456789abcdef");
    ASSERT_EQ(info.changeLogs.size(), 33u);
    EXPECT_EQ(info.changeLogs.front(), "line 0");
    EXPECT_EQ(info.changeLogs.back(), "line 32");
    // Exactly at the limit nothing may be lost.
    result.changeLogs.resize(33);
    EXPECT_EQ(toUpgradeVersionInfo(result).changeLogs, result.changeLogs) << "33 lines are kept whole";
}

// The model against the local backend: the reply reaches the callback on
// the GUI thread, once per registration.
class UpgradeCheckTest : public ::testing::Test {
protected:
    // The order matters: the data directory is redirected before the core is created, and the
    // backend's settings are written and applied before the API is initialised. The core is made
    // on the GUI thread, where it is used and destroyed later.
    void SetUp() override {
        if (!backend_.ok()) GTEST_SKIP() << backend_.error();
        dataHome_.emplace("XDG_DATA_HOME", dir_.path().string());
        ASSERT_TRUE(backend_.writeClientSettings(dir_ / "backend.ini"));
        ASSERT_TRUE(shared::business_api::applyBackendSettingsFile(dir_ / "backend.ini"));
        shared::business_api::init(false, "system-id", 0, "1.0.0.0", "", dir_ / "cache");
        core_ = gui_.run([&] { return std::make_unique<ClientCore>(&gui_); });
    }
    void TearDown() override {
        // The core is missing when SetUp skipped or failed early, as TearDown runs in those cases
        // too.
        if (core_) {
            gui_.run([&] {
                // The model goes before the core and on the GUI thread, which is where its
                // callbacks run. The API is stopped only afterwards; a reply that still arrives
                // meets a weak callback that has been invalidated.
                model_.reset();
                core_.reset();
                return 0;
            });
        }
        shared::business_api::stop();
        dataHome_.reset();
    }
    // Serves one successful offer under `path`, with only the version chosen by the test. The
    // package address is never fetched here, since these tests stop at the offer.
    void route(const std::string& path, const std::string& version) {
        backend_.setRoutes("{\"" + path + "\":{\"code\":0,\"data\":{\"version_name\":\"" + version +
                           "\",\"url\":\"https://cdn.invalid/p.deb\",\"md5\":\"00112233445566778899aabbccddeeff\","
                           "\"version_code\":7,\"update_type\":\"UpdateForce\",\"change_logs\":[\"x\"]}}}");
    }

    orvo_test::BusinessBackend backend_;
    orvo_test::TempDir dir_;
    std::optional<orvo_test::ScopedEnvironment> dataHome_;
    testing::TestGuiThread gui_;
    std::unique_ptr<ClientCore> core_;
    std::unique_ptr<UpgradeCheckModel> model_;
};

TEST_F(UpgradeCheckTest, RepliesReachTheLastCallbackOfTheirReasonOnce) {
    // Only the manual path gets an offer. The automatic checks below still receive a reply, but
    // one without a package.
    route("/api/v1/release/fetch/update/manual", "1.0.1");
    std::vector<UpgradeCheckInfo> first;
    std::vector<UpgradeCheckInfo> second;
    std::vector<UpgradeCheckInfo> manual;
    // Capturing starts before the requests leave: a fast reply logs at once.
    orvo_test::StderrCapture log;
    // The three checks are made within one task, so the GUI thread cannot handle a reply before
    // the second callback has replaced the first.
    gui_.run([&] {
        model_ = std::make_unique<UpgradeCheckModel>("1.0.0.0", true);
        model_->checkUpdate([&](const UpgradeCheckInfo& r) { first.push_back(r); }, kCheckTriggered, false);
        model_->checkUpdate([&](const UpgradeCheckInfo& r) { second.push_back(r); }, kCheckTriggered, false);
        model_->checkUpdate([&](const UpgradeCheckInfo& r) { manual.push_back(r); }, kCheckManual, true);
        return 0;
    });
    // The sizes are read on the GUI thread because the callbacks change the vectors there; reading
    // them from the test's thread would be a data race.
    ASSERT_TRUE(waitFor([&] { return gui_.run([&] { return second.size() + manual.size() == 2; }); }));
    // Both automatic requests get a reply, and the later one finds its callback already used up.
    // Waiting for that warning makes sure the second reply has been handled before the counts are
    // checked.
    ASSERT_TRUE(waitFor([&] { return log.text().find("could not find callback, upgrade reason:3") != std::string::npos; }));
    gui_.run([&] {
        EXPECT_TRUE(first.empty());
        EXPECT_EQ(second.size(), 1u);
        // A plain return is used because ASSERT macros need a function that returns void, and this
        // one returns a number.
        if (second.empty()) return 0;
        EXPECT_FALSE(second[0].offersPackage()) << "the automatic offer has no route: no package";
        EXPECT_EQ(manual.size(), 1u);
        if (manual.empty()) return 0;
        EXPECT_EQ(manual[0].version, "1.0.1");
        EXPECT_EQ(manual[0].updateType, "UpdateForce");
        EXPECT_EQ(manual[0].md5, "00112233445566778899aabbccddeeff");
        return 0;
    });
}

TEST_F(UpgradeCheckTest, DisabledChecksAnswerAtOnceAndReplyAfterDestructionIsDropped) {
    route("/api/v1/release/fetch/update", "2.0.0");
    int calls = 0;
    gui_.run([&] {
        // Although the route would offer 2.0.0, a model with online checks off answers with an
        // empty result and the reason it was given.
        UpgradeCheckModel offline("1.0.0.0", false);
        offline.checkUpdate(
            [&](const UpgradeCheckInfo& r) {
                ++calls;
                EXPECT_EQ(r.reason, kCheckAtStartup);
                EXPECT_FALSE(r.offersPackage());
            },
            kCheckAtStartup, false);
        // The callback has run before checkUpdate returned, without another turn of the GUI
        // thread.
        EXPECT_EQ(calls, 1);
        model_ = std::make_unique<UpgradeCheckModel>("1.0.0.0", true);
        model_->checkUpdate([&](const UpgradeCheckInfo&) { ++calls; }, kCheckPeriodic, false);
        // Destroyed in the same task that sent the request, so a reply posted to this thread
        // cannot have run yet.
        model_.reset();
        return 0;
    });
    // The request still reaches the backend, but nothing is called.
    ASSERT_TRUE(waitFor([&] {
        for (const auto& line : backend_.requestLog()) {
            if (line.find("/api/v1/release/fetch/update") != std::string::npos) return true;
        }
        return false;
    }));
    gui_.run([] { return 0; });
    // The one call counted is that of the offline model.
    EXPECT_EQ(gui_.run([&] { return calls; }), 1);
}

TEST_F(UpgradeCheckTest, TheLatestOfferIsKeptInTheClientsSettings) {
    UpgradeCheckInfo result;
    result.version = "2.0.0";
    // The trailing line feed must be gone from the stored digest, which shows that saving goes
    // through toUpgradeVersionInfo. No URL is set, and the offer is stored all the same.
    result.md5 = "0123456789abcdef0123456789abcdef\n";
    result.updateType = "UpdateForce";
    gui_.run([&] {
        storeLatestUpgradeInfo(result);
        const auto& stored = core_->configStore()->latestUpgradeInfo();
        EXPECT_TRUE(stored.present);
        EXPECT_EQ(std::make_tuple(stored.version, stored.md5, stored.updateType),
                  std::make_tuple(std::string("2.0.0"), std::string("0123456789abcdef0123456789abcdef"),
                                  std::string("UpdateForce")));
        return 0;
    });
}

TEST_F(UpgradeCheckTest, PromptRuleFollowsTheAutomaticUpdateSetting) {
    struct Case {
        bool always;
        const char* promptType;
        // No value is written to the setting as 0, the same as off; only the failure text shows
        // the difference, as -1.
        std::optional<int> autoUpdate;
        bool expected;
    };
    // With automatic updates on, "Popup" prompts only if `always` is set. "Silent" stays without a
    // prompt even then, and even with automatic updates off.
    const std::vector<Case> cases = {
        {false, "Popup", 1, false}, {false, "Popup", std::nullopt, true}, {false, "Popup", 0, true},
        {true, "", 1, true},        {true, "Silent", std::nullopt, false}, {false, "", 1, false},
    };
    for (const Case& c : cases) {
        gui_.run([&] {
            auto preferences = core_->configStore()->settingCenterPreferences();
            // The setting outlives a case, so each one writes its own value before asking.
            preferences.setAutoUpdate(c.autoUpdate.value_or(0));
            EXPECT_EQ(shouldPromptUpgrade(c.always, c.promptType), c.expected)
                << c.always << " " << c.promptType << " " << c.autoUpdate.value_or(-1);
            return 0;
        });
    }
}

}  // namespace
}  // namespace client_core::upgrade
