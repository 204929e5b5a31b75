#include "server_core/business/remote_assist/remote_assist_code.h"

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "server_core/business/remote_assist/remote_assist_test_support.h"
#include "shared/business/business_state/machine_storage.h"
#include "shared/business/environment/environment.h"
#include "tests/support/child_process.h"
#include "utils/string/digest.h"
#include "utils/string/encoding.h"
#include "utils/log/log_test_util.h"
#include "utils/system/ini_settings_file.h"

namespace host {
namespace {

using testing::RemoteAssistFixture;

constexpr char kOwnProcessVariable[] = "ORVO_REMOTE_ASSIST_OWN_PROCESS";

class RemoteAssistCodeTest : public RemoteAssistFixture {
protected:
    // Some of the holder's behaviour is once per process: only the process's
    // first sign-in keeps a stored code as it is, and the install channel is
    // read once. A test of it begins with this: true in a child run of the
    // test, which does the checks; in the test program itself it runs that
    // child and takes its result, and the test returns, leaving the
    // program's own sign-ins and channel to the other tests.
    bool inProcessOfItsOwn() {
        if (std::getenv(kOwnProcessVariable) != nullptr) return true;
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::string name = std::string(test->test_suite_name()) + "." + test->name();
        orvo_test::ProcessOptions options;
        options.environment[kOwnProcessVariable] = "1";
        // The child runs this one test whatever shard the program is: with
        // the sharding variables it could pick none and still exit 0.
        options.environment["GTEST_TOTAL_SHARDS"] = std::nullopt;
        options.environment["GTEST_SHARD_INDEX"] = std::nullopt;
        options.environment["GTEST_SHARD_STATUS_FILE"] = std::nullopt;
        options.timeout = std::chrono::seconds(60);
        const orvo_test::ProcessResult child = orvo_test::runProcess(
            {std::filesystem::read_symlink("/proc/self/exe").string(), "--gtest_filter=" + name, "--gtest_repeat=1",
             "--gtest_color=no", "--gtest_brief=0"},
            options);
        EXPECT_EQ(child.exitCode, 0) << child.out << child.err;
        // Exit 0 alone would also be a child that ran no test at all; the
        // flags above keep the line it must print plain, whatever the
        // environment asks of the output.
        EXPECT_NE(child.out.find("[       OK ] " + name), std::string::npos) << child.out << child.err;
        return false;
    }
    std::unique_ptr<RemoteAssistCode> makeHolder() {
        return runtime_.call([this] {
            return std::make_unique<RemoteAssistCode>(
                context_, [this] { return clock_.load(); }, defaultCodeRandomSources());
        });
    }
    void destroy(std::unique_ptr<RemoteAssistCode>& holder) {
        runtime_.call([&] {
            holder.reset();
            return 0;
        });
    }
    // Signs in and waits for the notification that ends the sign-in chain.
    nlohmann::json signIn(RemoteAssistCode& holder, const std::string& user) {
        const std::size_t before = ipc_.count(12);
        holder.setKey(user);  // re-posts itself to the main loop
        EXPECT_TRUE(orvo_test::waitFor([&] { return ipc_.count(12) > before; }, std::chrono::seconds(15)));
        // The chain ends in one main-loop task, which may notify twice (a
        // renewal after loading); a task queued behind it sees the end.
        runtime_.call([] { return 0; });
        return ipc_.last(12);
    }
    // Auto-off: the code is kept until it is changed by hand.
    void turnRenewalOff(RemoteAssistCode& holder) {
        runtime_.call([&] {
            RemoteAssistSettingInfo change;
            change.operation = kOperationApply;
            change.modify_type = kModifyRefreshType;
            change.refresh_type = kRefreshAutoOff;
            holder.setRemoteAssistConfig(change);
            return 0;
        });
    }
    utils::IniSettingsFile file() { return utils::IniSettingsFile(machine_ / "remote_assist_code.ini"); }

    std::atomic<int64_t> clock_{1'700'000'000};
};

TEST_F(RemoteAssistCodeTest, CodeIsMadeSealedStoredAndSurvivesARestartUnderItsEntropy) {
    setEntropies("v1", {{"v1", {{"e1", "entropy-one"}}}});
    auto holder = makeHolder();
    const nlohmann::json first = signIn(*holder, "user-1");
    const std::string code = first["code"];
    ASSERT_EQ(code.size(), 8u);
    EXPECT_EQ(first["refresh_type"], 6) << "the default renewal: after each remote session";
    EXPECT_EQ(first["modify_type"], 31);
    EXPECT_EQ(first["remote_device_id"], "") << "the room is not ready";

    // Sealed in the user's section, root-only.
    const std::optional<std::string> stored = file().getValue("user-1", "code");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->find(code), std::string::npos);
    EXPECT_EQ(file().getValue("user-1", "id"), "e1");
    EXPECT_EQ(file().getValue("user-1", "version"), "v1");
    EXPECT_TRUE(file().getValue("user-1", "last_refresh_time_v2"));
    EXPECT_FALSE(file().getValue("user-1", "last_refresh_time"));
    // No customized code: neither it nor its verification kind is stored.
    EXPECT_FALSE(file().getValue("user-1", "customize_code"));
    EXPECT_FALSE(file().getValue("user-1", "verify_type_v2"));
    struct stat info {};
    ASSERT_EQ(::stat((machine_ / "remote_assist_code.ini").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(info.st_uid, 0u);

    // Auto-off keeps the code across a restart, even as a second sign-in.
    turnRenewalOff(*holder);
    destroy(holder);
    holder = makeHolder();
    const nlohmann::json restarted = signIn(*holder, "user-1");
    EXPECT_EQ(restarted["code"], code);
    EXPECT_EQ(restarted["refresh_type"], kRefreshAutoOff);

    // The backend drops the entropy the section was sealed under: the old
    // values no longer open and a new code is made under a new candidate.
    destroy(holder);
    setEntropies("v2", {{"v2", {{"e2", "entropy-two"}}}, {"v1", {{"e9", "entropy-nine"}}}});
    holder = makeHolder();
    const nlohmann::json resealed = signIn(*holder, "user-1");
    EXPECT_NE(resealed["code"], code);
    EXPECT_EQ(resealed["code"].get<std::string>().size(), 8u);
    EXPECT_EQ(file().getValue("user-1", "id"), "e2");
    EXPECT_EQ(file().getValue("user-1", "version"), "v2");
    destroy(holder);
}

// A section sealed under an older version whose list still holds its
// candidate stays under that candidate; one not listed there takes a new
// candidate of the current version.
TEST_F(RemoteAssistCodeTest, ASectionOfAnOlderVersionKeepsACandidateItsListStillHolds) {
    setEntropies("v1", {{"v1", {{"e1", "entropy-one"}}}});
    auto holder = makeHolder();
    const std::string first = signIn(*holder, "user-1")["code"];
    turnRenewalOff(*holder);  // the next sign-in keeps the code
    destroy(holder);
    ASSERT_EQ(file().getValue("user-1", "id"), "e1");

    setEntropies("v2", {{"v2", {{"e2", "entropy-two"}}}, {"v1", {{"e0", "entropy-zero"}, {"e1", "entropy-one"}}}});
    holder = makeHolder();
    const std::string code = signIn(*holder, "user-1")["code"];
    destroy(holder);
    EXPECT_EQ(code, first);
    EXPECT_EQ(file().getValue("user-1", "id"), "e1");
    EXPECT_EQ(file().getValue("user-1", "version"), "v1");
    const std::string sealed = utils::string::base64Decode(file().getValue("user-1", "code").value_or(""));
    std::string plain;
    EXPECT_TRUE(shared::business_state::decryptWithMachineStorage(shared::service_control::kStorageScopeRemoteAssist,
                                                                  sealed, "entropy-one", plain));
    EXPECT_EQ(plain, code);
}

// Signing in the user already signed in does nothing: no backend query, no
// new code. Another user's sign-in behind it is the witness.
TEST_F(RemoteAssistCodeTest, SigningInTheSignedInUserAgainIsANoOp) {
    setEntropies("v1", {{"v1", {{"e1", "entropy-one"}}}});
    const std::string path = "/api/v1/tool/configures_with_version";
    auto holder = makeHolder();
    signIn(*holder, "user-1");
    const std::size_t queries = bodiesFor(path).size();
    const std::optional<std::string> sealed = file().getValue("user-1", "code");
    runtime_.call([&] {
        holder->setKey("user-1");
        return 0;
    });
    signIn(*holder, "user-2");
    EXPECT_EQ(bodiesFor(path).size(), 2 * queries);
    EXPECT_EQ(file().getValue("user-1", "code"), sealed) << "the code is kept";
    destroy(holder);
}

// From the process's second sign-in on, a stored code is renewed after it
// is loaded. The second holder's sign-in is never the process's first,
// however many sign-ins other tests made before it.
TEST_F(RemoteAssistCodeTest, ASecondSignInOfTheProcessRenewsTheStoredCode) {
    setEntropies("v1", {{"v1", {{"e1", "entropy-one"}}}});
    auto holder = makeHolder();
    const std::string first = signIn(*holder, "user-1")["code"];
    destroy(holder);
    holder = makeHolder();
    const std::string second = signIn(*holder, "user-1")["code"];
    EXPECT_EQ(second.size(), 8u);
    EXPECT_NE(second, first);
    destroy(holder);
}

TEST_F(RemoteAssistCodeTest, WithoutCandidatesTheCodeIsSealedUnderTheInstallationsFallback) {
    const std::string named = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
    struct Case {
        const char* setting;
        std::string sealedUnder;
    } cases[] = {
        {"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d", named},
        {"not-a-guid", kDefaultFallbackEntropy},
        {"", kDefaultFallbackEntropy},
        // One slip each from the layout: upper case, a letter past 'f', a
        // digit in a dash's place, a dash in a digit's place, one short, one long.
        {"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D", kDefaultFallbackEntropy},
        {"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4g", kDefaultFallbackEntropy},
        {"0a1b2c3d04e5f-4a6b-8c7d-9e0f1a2b3c4d", kDefaultFallbackEntropy},
        {"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c-d", kDefaultFallbackEntropy},
        {"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4", kDefaultFallbackEntropy},
        {"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d0", kDefaultFallbackEntropy},
    };
    setEntropies("v1", {{"v1", {}}});
    int n = 0;
    for (const Case& c : cases) {
        ASSERT_TRUE(utils::IniSettingsFile(machine_ / "install_config.ini")
                        .setValue("Server", "remote_assist_fallback_entropy", c.setting));
        const std::string user = "user-" + std::to_string(++n);
        auto holder = makeHolder();
        const std::string code = signIn(*holder, user)["code"];
        destroy(holder);
        const std::string sealed = utils::string::base64Decode(file().getValue(user, "code").value_or(""));
        for (const std::string& entropy : {named, std::string(kDefaultFallbackEntropy)}) {
            std::string plain;
            const bool opened = shared::business_state::decryptWithMachineStorage(
                shared::service_control::kStorageScopeRemoteAssist, sealed, entropy, plain);
            EXPECT_EQ(opened && plain == code, entropy == c.sealedUnder) << c.setting << " opened with " << entropy;
        }
    }
}

TEST_F(RemoteAssistCodeTest, OlderPlainSettingsAreReadAndSealedAtTheNextSave) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> stored;
        int32_t refreshType;
        bool enabled;
        int32_t connectType;
        int32_t verifyType = 0;
    } cases[] = {
        {"plain values", {{"refresh_type", "2"}, {"enable_remote", "0"}, {"connect_type", "1"}}, 2, false, 1},
        {"digits then letters", {{"refresh_type", "3abc"}}, 3, true, 0},
        {"refresh type 7", {{"refresh_type", "7"}}, 6, true, 0},
        {"refresh type 1", {{"refresh_type", "1"}}, 6, true, 0},
        {"enable written as a word", {{"enable_remote", "true"}}, 6, false, 0},
        {"connect type 2", {{"connect_type", "2"}}, 6, true, 2},
        {"connect type 3", {{"connect_type", "3"}}, 6, true, 0},
        {"connect type -1", {{"connect_type", "-1"}}, 6, true, 0},
        {"connect type 5", {{"connect_type", "5"}}, 6, true, 0},
        {"connect type without digits", {{"connect_type", "x"}}, 6, true, 0},
        {"verify type 2", {{"verify_type", "2"}}, 6, true, 0, 2},
        {"verify type 3", {{"verify_type", "3"}}, 6, true, 0, 0},
        {"verify type -1", {{"verify_type", "-1"}}, 6, true, 0, 0},
        {"verify type without digits", {{"verify_type", "x"}}, 6, true, 0, 0},
    };
    setEntropies("v1", {{"v1", {{"e1", "entropy-one"}}}});
    int n = 0;
    for (const Case& c : cases) {
        const std::string user = "user-" + std::to_string(++n);
        for (const auto& [key, value] : c.stored) ASSERT_TRUE(file().setValue(user, key, value));
        auto holder = makeHolder();
        const nlohmann::json info = signIn(*holder, user);
        EXPECT_EQ(info["refresh_type"], c.refreshType) << c.name;
        EXPECT_EQ(info["enable_remote_assist"], c.enabled) << c.name;
        EXPECT_EQ(info["connect_type"], c.connectType) << c.name;
        EXPECT_EQ(info["verify_type"], c.verifyType) << c.name;
        EXPECT_EQ(info["code"].get<std::string>().size(), 8u) << c.name << ": no stored code, one is made";
        // The save that stored the new code sealed the settings.
        for (const char* key : {"refresh_type", "enable_remote", "connect_type"}) {
            EXPECT_FALSE(file().getValue(user, key)) << c.name << " " << key;
            EXPECT_TRUE(file().getValue(user, std::string(key) + "_v2")) << c.name << " " << key;
        }
        destroy(holder);
    }
}

// Only a stored connection kind outside 0..2 is reported as replaced.
TEST_F(RemoteAssistCodeTest, OnlyAConnectKindOutOfRangeIsLoggedAsReplaced) {
    setEntropies("v1", {{"v1", {{"e1", "entropy-one"}}}});
    int n = 0;
    for (const auto& [stored, replaced] : {std::pair{"0", false}, {"2", false}, {"3", true}, {"-1", true}}) {
        const std::string user = "user-" + std::to_string(++n);
        ASSERT_TRUE(file().setValue(user, "connect_type", stored));
        orvo_test::StderrCapture capture;
        auto holder = makeHolder();
        signIn(*holder, user);
        destroy(holder);
        const std::string logged = capture.finish();
        EXPECT_EQ(logged.find("remote_assist_connect_type result=degraded reason=invalid_value") != std::string::npos,
                  replaced)
            << stored;
    }
}

// On a support channel the code is renewed hourly unless the user chose
// otherwise; the choice is read the same way. The channel is read once per
// process, so the test runs in a process of its own.
TEST_F(RemoteAssistCodeTest, SupportChannelRenewsHourlyByDefault) {
    if (!inProcessOfItsOwn()) return;
    ASSERT_TRUE(utils::IniSettingsFile(machine_ / "install_config.ini").setValue("Install", "Channel", "support1"));
    ASSERT_EQ(shared::environment::getInstallChannel(), "support1") << "the channel was read before it was set";
    setEntropies("v1", {{"v1", {{"e1", "entropy-one"}}}});
    const std::pair<const char*, int> cases[] = {{nullptr, kRefreshOneHour},
                                                 {"6", kRefreshAfterEachRemote},
                                                 {"2", kRefreshAutoOff},
                                                 {"7", kRefreshOneHour}};
    int n = 0;
    for (const auto& [stored, expected] : cases) {
        const std::string user = "user-" + std::to_string(++n);
        if (stored) {
            ASSERT_TRUE(file().setValue(user, "refresh_type", stored));
        }
        auto holder = makeHolder();
        EXPECT_EQ(signIn(*holder, user)["refresh_type"], expected) << (stored ? stored : "none");
        destroy(holder);
    }
}

TEST_F(RemoteAssistCodeTest, StoredTimesAfter2038StayValid) {
    clock_ = 2'200'000'000;  // 2039
    setEntropies("v1", {{"v1", {{"e1", "entropy-one"}}}});
    auto holder = makeHolder();
    const nlohmann::json first = signIn(*holder, "user-1");
    turnRenewalOff(*holder);
    destroy(holder);
    clock_ += 100;
    holder = makeHolder();
    // A last refresh time read as invalid (zero) would renew even an
    // auto-off code.
    EXPECT_EQ(signIn(*holder, "user-1")["code"], first["code"]);
    destroy(holder);
}

// A last renewal stored as far back as the number allows is long overdue:
// an hourly code is renewed at the first sign-in of the process, not left
// until a later one.
TEST_F(RemoteAssistCodeTest, ALastRenewalFarInThePastRenewsAnHourlyCode) {
    if (!inProcessOfItsOwn()) return;
    setEntropies("v1", {{"v1", {{"e1", "entropy-one"}}}});
    std::string sealed;
    ASSERT_TRUE(shared::business_state::encryptWithMachineStorage(shared::service_control::kStorageScopeRemoteAssist,
                                                                  "ABCD2345", "entropy-one", sealed));
    const std::pair<const char*, std::string> stored[] = {{"code", utils::string::base64Encode(sealed, true)},
                                                          {"id", "e1"},
                                                          {"version", "v1"},
                                                          {"refresh_type", "3"},
                                                          {"last_refresh_time", "-9223372036854775808"}};
    for (const auto& [key, value] : stored) ASSERT_TRUE(file().setValue("user-1", key, value));
    auto holder = makeHolder();
    const nlohmann::json info = signIn(*holder, "user-1");
    EXPECT_EQ(info["refresh_type"], kRefreshOneHour);
    EXPECT_EQ(info["code"].get<std::string>().size(), 8u);
    EXPECT_NE(info["code"], "ABCD2345");
    destroy(holder);
}

// A last renewal stored in the future (a clock set back since) counts from
// the time it is read: the hourly code is renewed an hour later, not only
// once the clock has caught up with the stored time. Only the process's
// first sign-in keeps the stored code to renew.
TEST_F(RemoteAssistCodeTest, ALastRenewalInTheFutureCountsFromNow) {
    if (!inProcessOfItsOwn()) return;
    setEntropies("v1", {{"v1", {{"e1", "entropy-one"}}}});
    std::string sealed;
    ASSERT_TRUE(shared::business_state::encryptWithMachineStorage(shared::service_control::kStorageScopeRemoteAssist,
                                                                  "ABCD2345", "entropy-one", sealed));
    const std::pair<const char*, std::string> stored[] = {
        {"code", utils::string::base64Encode(sealed, true)}, {"id", "e1"}, {"version", "v1"},
        {"refresh_type", std::to_string(kRefreshOneHour)}, {"last_refresh_time", std::to_string(clock_ + 86400)}};
    for (const auto& [key, value] : stored) ASSERT_TRUE(file().setValue("user-1", key, value));
    auto holder = makeHolder();
    EXPECT_EQ(signIn(*holder, "user-1")["code"], "ABCD2345");
    const auto renew = [&] { return runtime_.call([&] { return holder->refreshCodeIfNeeded(kRefreshOneHour); }); };
    clock_ += 3599;
    EXPECT_FALSE(renew());
    clock_ += 1;
    EXPECT_TRUE(renew());
    EXPECT_NE(ipc_.last(12)["code"], "ABCD2345");
    destroy(holder);
}

TEST_F(RemoteAssistCodeTest, PeriodicRenewalFollowsTheClock) {
    setEntropies("v1", {{"v1", {{"e1", "entropy-one"}}}});
    auto holder = makeHolder();
    std::string code = signIn(*holder, "user-1")["code"];
    const auto renew = [&](int32_t type) { return runtime_.call([&] { return holder->refreshCodeIfNeeded(type); }); };
    const std::pair<int32_t, int64_t> periods[] = {
        {kRefreshOneHour, 3600}, {kRefreshTwelveHours, 43200}, {kRefreshTwentyFourHours, 86400}};
    for (const auto& [type, period] : periods) {
        runtime_.call([&, type = type] {
            RemoteAssistSettingInfo change;
            change.operation = kOperationApply;
            change.modify_type = kModifyRefreshType;
            change.refresh_type = static_cast<uint32_t>(type);
            holder->setRemoteAssistConfig(change);
            return 0;
        });
        clock_ += period - 1;
        EXPECT_FALSE(renew(type)) << type;
        EXPECT_EQ(ipc_.last(12)["code"], code) << type;
        clock_ += 1;
        EXPECT_TRUE(renew(type)) << type << ": exactly one period renews";
        const std::string renewed = ipc_.last(12)["code"];
        EXPECT_NE(renewed, code) << type;
        code = renewed;
    }
    EXPECT_FALSE(renew(kRefreshAutoOff));
    EXPECT_FALSE(renew(kRefreshAfterEachRemote));
    EXPECT_FALSE(renew(kRefreshNone));
    EXPECT_EQ(ipc_.last(12)["code"], code);
    EXPECT_TRUE(renew(kRefreshImmediate));
    EXPECT_NE(ipc_.last(12)["code"], code);
    destroy(holder);
}

TEST_F(RemoteAssistCodeTest, SettingsApplyOnlyTheFieldsTheirBitsName) {
    setEntropies("v1", {{"v1", {{"e1", "entropy-one"}}}});
    struct Case {
        const char* name;
        int32_t operation;
        int32_t modifyType;
        uint32_t refreshType;
        const char* code;
        bool enable;
        int32_t expectedRefresh;  // the default is 6, after each remote session
        bool expectedEnable;
        bool codeTaken;
        const char* log;
    } cases[] = {
        {"refresh type 2", kOperationApply, kModifyRefreshType, 2, "", true, 2, true, false, ""},
        {"refresh type 1 refused", kOperationApply, kModifyRefreshType, 1, "", true, 6, true, false,
         "Invalid refresh type to set: 1"},
        {"refresh type 0 refused", kOperationApply, kModifyRefreshType, 0, "", true, 6, true, false,
         "Invalid refresh type to set: 0"},
        {"code", kOperationApply, kModifyCode, 2, "ABCD1234", false, 6, true, true, ""},
        {"enable only", kOperationApply, kModifyEnable, 2, "ABCD1234", false, 6, false, false, ""},
        {"every bit, renew without apply", kOperationRenew, 63, 2, "ABCD1234", false, 6, true, false, ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        auto holder = makeHolder();
        const std::string code = signIn(*holder, "user-" + std::to_string(++n))["code"];
        orvo_test::StderrCapture capture;
        const nlohmann::json info = runtime_.call([&] {
            RemoteAssistSettingInfo change;
            change.operation = c.operation;
            change.modify_type = c.modifyType;
            change.refresh_type = c.refreshType;
            change.code = c.code;
            change.enable_remote_assist = c.enable;
            holder->setRemoteAssistConfig(change);
            holder->publishRemoteAssistInfo();
            return ipc_.last(12);
        });
        EXPECT_NE(capture.finish().find(c.log), std::string::npos) << c.name;
        EXPECT_EQ(info["refresh_type"], c.expectedRefresh) << c.name;
        EXPECT_EQ(info["enable_remote_assist"], c.expectedEnable) << c.name;
        if (c.codeTaken) {
            EXPECT_EQ(info["code"], c.code) << c.name;
        } else if (c.operation & kOperationRenew) {
            EXPECT_NE(info["code"], code) << c.name << ": renewed";
        } else {
            EXPECT_EQ(info["code"], code) << c.name;
        }
        destroy(holder);
    }
}

TEST(RemoteAssistControlModeTest, NamesEachConnectType) {
    const std::pair<int32_t, const char*> cases[] = {
        {0, "by_password"}, {1, "by_confirmation"}, {2, "password_confirmation"}, {3, ""}, {-1, ""}};
    for (const auto& [type, text] : cases) EXPECT_EQ(controlModeText(type), text) << type;
}

TEST_F(RemoteAssistCodeTest, VerificationUploadsSaltedSignsOfTheCodes) {
    setEntropies("v1", {{"v1", {{"e1", "entropy-one"}}}});
    auto holder = makeHolder();
    const std::string code = signIn(*holder, "user-1")["code"];
    const std::string path = "/api/v1/guest/room/share/upload/sign";

    runtime_.call([&] {
        holder->verify("salt-1", "control-1");
        return 0;
    });
    ASSERT_TRUE(waitForRequest(path));
    nlohmann::json body = bodiesFor(path).back();
    EXPECT_EQ(body["sign"], utils::string::sha256Hex("salt-1" + code));
    EXPECT_FALSE(body.contains("backup_sign"));
    EXPECT_EQ(body["control_id"], "control-1");
    EXPECT_EQ(body["control_mode"], "by_password");
    EXPECT_EQ(body["can_remote_control"], true);
    EXPECT_EQ(body["need_confirmation"], false);

    // Both codes, and the machine refusing remote control.
    runtime_.call([&] {
        RemoteAssistSettingInfo change;
        change.operation = kOperationApply;
        change.modify_type = kModifyVerify | kModifyEnable | kModifyConnectType;
        change.verify_type = 2;
        change.customize_code = "MINE42";
        change.connect_type = 2;
        change.enable_remote_assist = false;
        holder->setRemoteAssistConfig(change);
        holder->verify("salt-2", "control-2");
        return 0;
    });
    ASSERT_TRUE(waitForRequest(path, 2));
    body = bodiesFor(path).back();
    EXPECT_EQ(body["sign"], utils::string::sha256Hex("salt-2" + code));
    EXPECT_EQ(body["backup_sign"], utils::string::sha256Hex("salt-2MINE42"));
    EXPECT_EQ(body["can_remote_control"], false);
    EXPECT_EQ(body["need_confirmation"], true);
    EXPECT_EQ(body["control_mode"], "password_confirmation");

    // Turning the second code off keeps the one set before, whatever the change carries.
    runtime_.call([&] {
        RemoteAssistSettingInfo change;
        change.operation = kOperationApply;
        change.modify_type = kModifyVerify;
        change.verify_type = 0;
        change.customize_code = "OTHER7";
        holder->setRemoteAssistConfig(change);
        holder->publishRemoteAssistInfo();
        return 0;
    });
    EXPECT_EQ(ipc_.last(12)["customize_code"], "MINE42");
    EXPECT_EQ(ipc_.last(12)["verify_type"], 0);

    // The code alone signs while the second code is off; the second code
    // alone signs when it is the only one, asked by confirmation.
    runtime_.call([&] {
        holder->verify("salt-3", "control-3");
        return 0;
    });
    ASSERT_TRUE(waitForRequest(path, 3));
    body = bodiesFor(path).back();
    EXPECT_EQ(body["sign"], utils::string::sha256Hex("salt-3" + code));
    EXPECT_FALSE(body.contains("backup_sign"));
    runtime_.call([&] {
        RemoteAssistSettingInfo change;
        change.operation = kOperationApply;
        change.modify_type = kModifyVerify | kModifyConnectType;
        change.verify_type = 1;
        change.customize_code = "MINE42";
        change.connect_type = 1;
        holder->setRemoteAssistConfig(change);
        holder->verify("salt-4", "control-4");
        return 0;
    });
    ASSERT_TRUE(waitForRequest(path, 4));
    body = bodiesFor(path).back();
    EXPECT_EQ(body["sign"], utils::string::sha256Hex("salt-4MINE42"));
    EXPECT_FALSE(body.contains("backup_sign"));
    EXPECT_EQ(body["control_mode"], "by_confirmation");
    EXPECT_EQ(body["need_confirmation"], true);
    destroy(holder);
}

// A controller's verification with no code to sign, after the sign-out or
// with a second code asked for but never set, uploads nothing; the next
// one with a code does.
TEST_F(RemoteAssistCodeTest, AVerificationWithoutItsCodeUploadsNoSign) {
    setEntropies("v1", {{"v1", {{"e1", "entropy-one"}}}});
    auto holder = makeHolder();
    const std::string path = "/api/v1/guest/room/share/upload/sign";
    signIn(*holder, "user-1");
    runtime_.call([&] {
        RemoteAssistSettingInfo change;
        change.operation = kOperationApply;
        change.modify_type = kModifyVerify;
        change.verify_type = 1;
        holder->setRemoteAssistConfig(change);
        holder->verify("salt-unset", "control-1");
        change.verify_type = 0;
        holder->setRemoteAssistConfig(change);
        holder->setKey("");
        holder->verify("salt-out", "control-2");
        return 0;
    });
    const std::string code = signIn(*holder, "user-1")["code"];
    ASSERT_FALSE(code.empty());
    runtime_.call([&] {
        holder->verify("salt-in", "control-3");
        return 0;
    });
    ASSERT_TRUE(waitForRequest(path));
    const std::vector<nlohmann::json> bodies = bodiesFor(path);
    ASSERT_EQ(bodies.size(), 1u) << "only the verification with a code uploads";
    EXPECT_EQ(bodies[0]["sign"], utils::string::sha256Hex("salt-in" + code));
    EXPECT_EQ(bodies[0]["control_id"], "control-3");
    destroy(holder);
}

// A controller's request to be let in is shown to the local user; only a
// cancel of that same request takes it away again.
TEST_F(RemoteAssistCodeTest, OnlyACancelOfTheShownRequestTakesItAway) {
    setEntropies("v1", {{"v1", {{"e1", "entropy-one"}}}});
    auto holder = makeHolder();
    signIn(*holder, "user-1");
    runtime_.call([&] {
        holder->respControlByConfirm("control-1", L"Ann");
        holder->cancelControlRequest("control-other");
        holder->cancelControlRequest("");
        return 0;
    });
    EXPECT_EQ(ipc_.last(28), (nlohmann::json{{"control_id", "control-1"}, {"control_name", "Ann"}}));
    EXPECT_EQ(ipc_.count(29), 0u) << "another request's cancel leaves the shown one";
    runtime_.call([&] {
        holder->cancelControlRequest("control-1");
        holder->cancelControlRequest("control-1");
        return 0;
    });
    EXPECT_EQ(ipc_.count(29), 1u) << "the request is gone after its first cancel";
    EXPECT_EQ(ipc_.last(29), (nlohmann::json{{"control_id", "control-1"}}));
    destroy(holder);
}

TEST_F(RemoteAssistCodeTest, SignOutClearsTheCodeAndRefusesSettings) {
    setEntropies("v1", {{"v1", {{"e1", "entropy-one"}}}});
    auto holder = makeHolder();
    signIn(*holder, "user-1");
    runtime_.call([&] {
        holder->setKey("");
        holder->publishRemoteAssistInfo();
        return 0;
    });
    EXPECT_EQ(ipc_.last(12)["code"], "");
    EXPECT_TRUE(file().getValue("user-1", "code")) << "the section outlives the sign-out";
    const std::size_t before = ipc_.count(12);
    runtime_.call([&] {
        RemoteAssistSettingInfo change;
        change.operation = kOperationApply;
        change.modify_type = kModifyConnectType;
        change.connect_type = 1;
        holder->setRemoteAssistConfig(change);
        return 0;
    });
    EXPECT_EQ(ipc_.count(12), before + 1);
    EXPECT_EQ(ipc_.last(12)["connect_type"], 0) << "nothing applied without a user";

    // A user id that could break the file's lines is never a section.
    runtime_.call([&] {
        holder->setKey("evil]\n[user-1");
        return 0;
    });
    EXPECT_FALSE(file().getValue("evil]\n[user-1", "code"));
    destroy(holder);
}

}  // namespace
}  // namespace host
