#include "client_core/login/model/login_model.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client_core/login/model/fake_user_info_api.h"
#include "client_core/login/model/login_identity_store.h"
#include "client_core/main/client_core.h"
#include "client_core/main/ipc_stand_in_server.h"
#include "client_core/main/test_gui_thread.h"
#include "shared/business/business_api/business_test_fixture.h"
#include "shared/business/business_api/network_proxy_manager.h"
#include "shared/business/business_api/zrb_business_entry.h"
#include "shared/business/business_api/zrb_login.h"
#include "shared/business/business_state/business_data_paths.h"
#include "shared/business/business_state/machine_storage_test_server.h"
#include "tests/support/business_exchange.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"
#include "utils/log/log_test_util.h"
#include "utils/string/encoding.h"
#include "utils/system/ini_settings_file.h"

namespace {

using client_core::testing::StandInServer;
using client_core::testing::waitFor;
using shared::business_api::GetUserInfoResponse;
using shared::misc::user_login::UserLoginInfo;

using client_core::testing::FakeUserInfoApi;

GetUserInfoResponse userInfoReply(const std::string& userId, const std::string& nickname, int32_t code = 0) {
    GetUserInfoResponse reply;
    reply.http_code = 200;
    reply.code = code;
    reply.userId = userId;
    reply.nickname = nickname;
    reply.coinBalance = 42;
    reply.isVerifiedRealname = true;
    return reply;
}

UserLoginInfo userRecord(int32_t type, const std::string& userId) {
    UserLoginInfo info;
    info.loginType = type;
    info.loginResultCategory = 1;
    info.isLoginSuccess = true;
    info.isDeviceInited = true;
    info.token = "token-" + userId;
    info.userId = userId;
    info.clientId = "client-1";
    info.deviceId = "device-1";
    info.errorCode = 0;
    return info;
}

// Notification 3 as orvo_server sends it: a successful user record.
std::string recordJson(int type, const std::string& userId, const std::string& nick, const std::string& version) {
    return R"({"cmd":3,"loginType":)" + std::to_string(type) +
           R"(,"loginResultCategory":1,"isLoginSuccess":true,"isDeviceInited":true,"token":"tok","userId":")" +
           userId + R"(","guestToken":"","guestId":"","nickName":")" + nick +
           R"(","clientId":"client-1","deviceId":"device-1","errorMsg":"","serverVersion":")" + version +
           R"(","errorCode":0})";
}

// Records what the model publishes (on the GUI thread).
struct Recorder {
    std::vector<LoginIdentityState> states;
    std::vector<UserLoginInfo> results;
    std::vector<shared::misc::Response> smsCodes;
    std::vector<LoginQrScanStatusResult> scans;
    std::vector<LoginQrCodeRequestResult> qrCodes;
    std::vector<std::string> poboMobiles;
    std::vector<ZoAccTokenCheckResult> zoResults;
    std::vector<GetUserInfoResponse> updates;
    int logouts = 0;

    void onState(const LoginIdentityState& s) { states.push_back(s); }
    void onResult(const UserLoginInfo& r) { results.push_back(r); }
    void onSmsCode(const shared::misc::Response& r) { smsCodes.push_back(r); }
    void onScan(const LoginQrScanStatusResult& r) { scans.push_back(r); }
    void onQrCode(const LoginQrCodeRequestResult& r) { qrCodes.push_back(r); }
    void onPobo(const std::string& m) { poboMobiles.push_back(m); }
    void onZo(const ZoAccTokenCheckResult& r) { zoResults.push_back(r); }
    void onUserInfo(const GetUserInfoResponse& r) { updates.push_back(r); }
    void onLogout() { ++logouts; }

    void attach(LoginModel& model) {
        model.loginIdentityStateChanged.connect(utils::makeSignalSlot<const LoginIdentityState>(this, &Recorder::onState));
        model.loginResult.connect(utils::makeSignalSlot<const UserLoginInfo>(this, &Recorder::onResult));
        model.smsCodeResult.connect(utils::makeSignalSlot<const shared::misc::Response>(this, &Recorder::onSmsCode));
        model.qrScanStatusResult.connect(utils::makeSignalSlot<const LoginQrScanStatusResult>(this, &Recorder::onScan));
        model.qrCodeRequestResult.connect(
            utils::makeSignalSlot<const LoginQrCodeRequestResult>(this, &Recorder::onQrCode));
        model.poboTokenCheckResult.connect(utils::makeSignalSlot<const std::string>(this, &Recorder::onPobo));
        model.zoAccTokenCheckResult.connect(utils::makeSignalSlot<const ZoAccTokenCheckResult>(this, &Recorder::onZo));
        model.userInfoUpdated.connect(utils::makeSignalSlot<const GetUserInfoResponse>(this, &Recorder::onUserInfo));
        model.logoutNotified.connect(utils::makeSignalSlot<>(this, &Recorder::onLogout));
    }
};

// A client core on its own GUI thread, the IPC stand-in of orvo_server on a
// real socket, private user and machine data directories, and a login model
// subscribed to the proxy.
class LoginModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        dataHome_.emplace("XDG_DATA_HOME", (dir_ / "data").string());
        std::filesystem::create_directories(dir_ / "machine");
        shared::business_state::setMachineDataDirectoryOverride(dir_ / "machine");
        discovery_.emplace(dir_.path());
        server_ = std::make_unique<StandInServer>(discovery_->discovery());
        core_ = gui_.run([&] { return std::make_unique<client_core::ClientCore>(&gui_); });
        model_ = gui_.run([&] {
            auto model = std::make_unique<LoginModel>("4.50.0", &userInfo_, false);
            recorder_.attach(*model);
            return model;
        });
    }
    void TearDown() override {
        gui_.run([&] {
            model_.reset();
            core_.reset();
            return 0;
        });
        server_.reset();
        shared::business_state::setMachineDataDirectoryOverride({});
        dataHome_.reset();
    }

    void connectToServer() {
        server_->start();
        gui_.run([&] {
            core_->ipcSvrProxy()->connect();
            return 0;
        });
        ASSERT_TRUE(waitFor([&] { return core_->ipcSvrProxy()->isConnected() && server_->connected(); }));
    }
    template <typename F>
    auto onGui(F task) {
        return gui_.run(std::move(task));
    }
    // Waits until the GUI thread has run everything queued so far.
    void drainGui() {
        onGui([] { return 0; });
    }
    void apply(const UserLoginInfo& info) {
        onGui([&] {
            model_->onUserLoginInfo(info);
            return 0;
        });
    }

    orvo_test::TempDir dir_;
    std::optional<orvo_test::ScopedEnvironment> dataHome_;
    std::optional<client_core::testing::TestIpcDiscovery> discovery_;
    client_core::testing::TestGuiThread gui_;
    std::unique_ptr<StandInServer> server_;
    std::unique_ptr<client_core::ClientCore> core_;
    FakeUserInfoApi userInfo_;
    Recorder recorder_;
    std::unique_ptr<LoginModel> model_;
};

TEST_F(LoginModelTest, ServerNotificationsDriveTheIdentity) {
    connectToServer();
    server_->push(R"({"cmd":2,"isDeviceInited":true,"clientId":"client-1","deviceId":"device-1"})");
    ASSERT_TRUE(waitFor([&] { return onGui([&] { return model_->isDeviceReady(); }); }));
    server_->push(recordJson(1, "u1", "Ann Lee", "4.50.0"));
    ASSERT_TRUE(waitFor([&] { return onGui([&] { return recorder_.states.size() == 1; }); }));
    onGui([&] {
        EXPECT_EQ(recorder_.states[0], LoginIdentityState::kUser);
        EXPECT_EQ(model_->userId(), "u1");
        EXPECT_EQ(model_->displayName(), L"Lee");
        EXPECT_TRUE(model_->serverVersionMatches());
        EXPECT_EQ(model_->loginRequestState(), 1);
        return 0;
    });
    auto& entry = shared::business_api::ZrbBusinessEntry::instance();
    EXPECT_EQ(entry.login().snapshot().userId, "u1");
    EXPECT_EQ(entry.identity().deviceId, "device-1");
    EXPECT_EQ(userInfo_.requestCount(), 1u) << "a new user triggers the information query";

    onGui([&] {
        model_->logout();
        return 0;
    });
    EXPECT_TRUE(server_->waitForPayload(R"({"cmd":8})"));
    onGui([&] {
        EXPECT_EQ(recorder_.states.back(), LoginIdentityState::kUnlogin);
        EXPECT_FALSE(model_->isDeviceReady());
        return 0;
    });
    EXPECT_TRUE(entry.login().snapshot().userId.empty());
    server_->push(R"({"cmd":4})");
    ASSERT_TRUE(waitFor([&] { return onGui([&] { return recorder_.logouts == 1; }); }));
    onGui([&] {
        EXPECT_EQ(recorder_.states.size(), 2u) << "an unlogin notice changes nothing more";
        EXPECT_EQ(model_->loginRequestState(), -1);
        return 0;
    });

    // A logout the server announces while signed in signs the client out.
    server_->push(recordJson(1, "u1", "Ann Lee", "4.50.0"));
    ASSERT_TRUE(waitFor([&] { return onGui([&] { return recorder_.states.size() == 3; }); }));
    server_->push(R"({"cmd":4})");
    ASSERT_TRUE(waitFor([&] { return onGui([&] { return recorder_.logouts == 2; }); }));
    onGui([&] {
        EXPECT_EQ(recorder_.states.back(), LoginIdentityState::kUnlogin);
        EXPECT_EQ(model_->userId(), "");
        return 0;
    });
}

TEST(LoginIdentityStateText, NamesEachStateAndAnUnknownValue) {
    EXPECT_STREQ(loginIdentityStateText(LoginIdentityState::kUnlogin), "unlogin");
    EXPECT_STREQ(loginIdentityStateText(LoginIdentityState::kGuest), "guest");
    EXPECT_STREQ(loginIdentityStateText(LoginIdentityState::kUser), "user");
    EXPECT_STREQ(loginIdentityStateText(static_cast<LoginIdentityState>(9)), "unknown");
}

// The DMI product uuid is read once and then kept.
TEST(LoginModelProductUuid, IsReadOnceAndKept) {
    LoginModel model("1.0", nullptr, true);
    int reads = 0;
    model.setProductUuidReader([&] {
        ++reads;
        return std::string("uuid-1");
    });
    EXPECT_EQ(model.machineProductUuid(), "uuid-1");
    EXPECT_EQ(model.machineProductUuid(), "uuid-1");
    EXPECT_EQ(reads, 1);
}

TEST_F(LoginModelTest, RecordsOfEveryKindAndCategory) {
    struct Case {
        int32_t type;
        int32_t category;
        LoginIdentityState identity;
        size_t results;  // records reaching the login window
    };
    const Case cases[] = {
        {3, 1, LoginIdentityState::kUser, 1},   {5, 1, LoginIdentityState::kUser, 1},
        {6, 2, LoginIdentityState::kGuest, 1},  {7, 2, LoginIdentityState::kGuest, 0},
        {9, 1, LoginIdentityState::kUser, 0},   {3, 3, LoginIdentityState::kUnlogin, 1},
    };
    for (const Case& c : cases) {
        recorder_.results.clear();
        UserLoginInfo info = userRecord(c.type, "u-" + std::to_string(c.type));
        info.loginResultCategory = c.category;
        info.guestId = "g";
        orvo_test::StderrCapture capture;
        apply(info);
        const std::string log = capture.finish();
        onGui([&] {
            EXPECT_EQ(model_->loginIdentityState(), c.identity) << c.type << "/" << c.category;
            EXPECT_EQ(recorder_.results.size(), c.results) << c.type;
            return 0;
        });
        if (c.category == 3) {
            EXPECT_NE(log.find("login_identity result=failed reason=unknown_category category=3"), std::string::npos);
        }
        if (c.type == 9) {
            EXPECT_NE(log.find("login_event result=ignored reason=unknown_type type=9"), std::string::npos);
        }
    }
    // A guest's user id is empty, never the persisted one.
    utils::IniSettingsFile(dir_ / "machine" / "user_info.ini").setValue("General", "userId", "persisted");
    UserLoginInfo guest = userRecord(7, "");
    guest.loginResultCategory = 2;
    apply(guest);
    onGui([&] {
        EXPECT_EQ(model_->userId(), "");
        return 0;
    });
}

TEST_F(LoginModelTest, UserIdBeforeAnyRecordIsThePersistedOne) {
    utils::IniSettingsFile(dir_ / "machine" / "user_info.ini").setValue("General", "userId", "persisted");
    onGui([&] {
        EXPECT_EQ(model_->userId(), "persisted");
        return 0;
    });
}

TEST_F(LoginModelTest, DisplayNameAndVersionMatch) {
    const std::pair<const char*, const wchar_t*> names[] = {
        {"", L"Unknown"}, {"Ann", L"Ann"}, {"a b c", L"b"}, {"a b", L"b"}, {"word ", L""}};
    for (const auto& [nick, shown] : names) {
        UserLoginInfo info = userRecord(3, "u");
        info.nickName = nick;
        apply(info);
        onGui([&] {
            EXPECT_EQ(model_->displayName(), shown) << nick;
            return 0;
        });
    }
    const std::pair<const char*, bool> versions[] = {
        {"4.50.0", true}, {"255.255.255.255", true}, {"4.51.0", false}, {"", false}};
    for (const auto& [server, matches] : versions) {
        UserLoginInfo info = userRecord(1, "u");
        info.serverVersion = server;
        apply(info);
        onGui([&] {
            EXPECT_EQ(model_->serverVersionMatches(), matches) << server;
            return 0;
        });
    }
    auto everyVersion = onGui([&] { return std::make_unique<LoginModel>("255.255.255.255", &userInfo_, true); });
    EXPECT_TRUE(everyVersion->serverVersionMatches());
    onGui([&] {
        everyVersion.reset();
        return 0;
    });
}

TEST_F(LoginModelTest, UserInformationQueriesCoalesceAndFollowTheAccount) {
    apply(userRecord(3, "u1"));
    ASSERT_EQ(userInfo_.requestCount(), 1u);
    std::vector<std::string> calls;
    onGui([&] {
        model_->queryUserInfo([&](const GetUserInfoResponse& r) { calls.push_back("A" + std::to_string(r.code)); });
        model_->queryUserInfo([&](const GetUserInfoResponse& r) { calls.push_back("B" + std::to_string(r.code)); });
        model_->refreshUserInfo();
        EXPECT_EQ(model_->coinBalance(), 0);
        EXPECT_FALSE(model_->isRealNameVerified());
        return 0;
    });
    EXPECT_EQ(userInfo_.requestCount(), 1u) << "coalesced into the query in flight";
    userInfo_.answer(0, userInfoReply("u1", "first"));
    ASSERT_TRUE(waitFor([&] { return userInfo_.requestCount() == 2; })) << "the refresh asks again";
    drainGui();
    EXPECT_TRUE(calls.empty()) << "the superseded reply reaches nobody";
    userInfo_.answer(1, userInfoReply("u1", "Ann Lee"));
    ASSERT_TRUE(waitFor([&] { return onGui([&] { return calls.size() == 2; }); }));
    onGui([&] {
        EXPECT_EQ(calls, (std::vector<std::string>{"A0", "B0"}));
        EXPECT_EQ(model_->coinBalance(), 42);
        EXPECT_TRUE(model_->isRealNameVerified());
        EXPECT_EQ(model_->displayName(), L"Lee");
        EXPECT_EQ(recorder_.updates.size(), 1u);
        model_->queryUserInfo([&](const GetUserInfoResponse&) { calls.push_back("C"); });
        return 0;
    });

    // Another account signs in while a query of the first is on its way.
    ASSERT_EQ(userInfo_.requestCount(), 3u);
    orvo_test::StderrCapture capture;
    apply(userRecord(3, "u2"));
    ASSERT_EQ(userInfo_.requestCount(), 4u) << "the new account's query goes out at once";
    userInfo_.answer(2, userInfoReply("u1", "late"));
    drainGui();
    drainGui();
    const std::string log = capture.finish();
    EXPECT_NE(log.find("user_info_query result=discarded reason=account_changed dropped_count=1"), std::string::npos);
    EXPECT_NE(log.find("user_info_query result=discarded reason=stale_generation"), std::string::npos);
    onGui([&] {
        EXPECT_EQ(calls.size(), 2u);
        EXPECT_EQ(model_->coinBalance(), 0);
        return 0;
    });

    // With nothing in flight a refresh asks at once.
    userInfo_.answer(3, userInfoReply("u2", "Bo Chen"));
    ASSERT_TRUE(waitFor([&] { return onGui([&] { return model_->displayName() == L"Chen"; }); }));
    onGui([&] {
        model_->refreshUserInfo();
        return 0;
    });
    EXPECT_EQ(userInfo_.requestCount(), 5u);
}

TEST_F(LoginModelTest, UserInformationOfAnotherAccountIsAFailure) {
    apply(userRecord(3, "u1"));
    GetUserInfoResponse received;
    const struct {
        std::string replyUser;
        int32_t code;
    } cases[] = {{"", -1}, {"other", -1}};
    for (size_t i = 0; i < 2; ++i) {
        onGui([&] {
            model_->queryUserInfo([&](const GetUserInfoResponse& r) { received = r; });
            return 0;
        });
        userInfo_.answer(i, userInfoReply(cases[i].replyUser, "nick"));
        ASSERT_TRUE(waitFor([&] { return onGui([&] { return received.code == cases[i].code; }); }));
        EXPECT_EQ(received.msg, "user_id_mismatch");
        received = {};
    }
    EXPECT_TRUE(recorder_.updates.empty());

    // A guest's information is taken without the check.
    UserLoginInfo guest = userRecord(7, "");
    guest.loginResultCategory = 2;
    apply(guest);
    onGui([&] {
        model_->queryUserInfo({});
        return 0;
    });
    userInfo_.answer(2, userInfoReply("", "guest nick"));
    ASSERT_TRUE(waitFor([&] { return onGui([&] { return recorder_.updates.size() == 1; }); }));
}

// A user sign-in whose record names no user can match no reply: one
// without a user id is a mismatch too.
TEST_F(LoginModelTest, ASignInWithoutAUserIdTakesNoUserInformation) {
    apply(userRecord(3, ""));
    ASSERT_EQ(userInfo_.requestCount(), 1u);
    GetUserInfoResponse received;
    onGui([&] {
        model_->queryUserInfo([&](const GetUserInfoResponse& r) { received = r; });
        return 0;
    });
    userInfo_.answer(0, userInfoReply("", "nick"));
    ASSERT_TRUE(waitFor([&] { return onGui([&] { return !received.msg.empty(); }); }));
    EXPECT_EQ(received.code, -1);
    EXPECT_EQ(received.msg, "user_id_mismatch");
    EXPECT_TRUE(recorder_.updates.empty());
}

TEST_F(LoginModelTest, PhoneHistoryKeepsTheFiveNewest) {
    onGui([&] {
        for (int i = 1; i <= 6; ++i) model_->addRecentPhone("+86 10" + std::to_string(i));
        model_->addRecentPhone("+86 104");
        // The oldest goes before the insertion, so a number already held
        // among five leaves four.
        EXPECT_EQ(model_->recentPhones(), (std::vector<std::wstring>{L"+86 104", L"+86 106", L"+86 105", L"+86 103"}));
        model_->removeRecentPhone(L"+86 103");
        return 0;
    });
    const auto keys = utils::IniSettingsFile(loginPhoneHistoryPath()).listKeys("RecentPhones");
    EXPECT_EQ(keys.size(), 3u);
    auto reloaded = onGui([&] { return std::make_unique<LoginModel>("v", &userInfo_, true); });
    onGui([&] {
        EXPECT_EQ(reloaded->recentPhones(), (std::vector<std::wstring>{L"+86 104", L"+86 106", L"+86 105"}));
        reloaded.reset();
        return 0;
    });
}

TEST_F(LoginModelTest, PhoneHistoryFileEntriesAreReadLeniently) {
    const auto path = loginPhoneHistoryPath();
    std::filesystem::create_directories(path.parent_path());
    {
        std::ofstream out(path);
        out << "[RecentPhones]\n+86 1=100\n+=5\n+86 2=abc\n+86 3=100\n+86 4=-5\n+86 5=-\n+86 6=\n"
            << "+86 7=99999999999999999999\n+86 8=7x\n";
    }
    orvo_test::StderrCapture capture;
    auto phones = onGui([&] { return model_->recentPhones(); });
    EXPECT_EQ(phones, (std::vector<std::wstring>{L"+86 1", L"+86 4"}));
    const std::string log = capture.finish();
    EXPECT_EQ(log.find("recent_phone_load result=ignored reason=invalid_entry"),
              log.rfind("recent_phone_load result=ignored reason=invalid_entry"));
    EXPECT_NE(log.find("recent_phone_load result=ignored reason=invalid_entry"), std::string::npos);
}

TEST_F(LoginModelTest, AnOverlongHistoryFileLoadsOnlyTheFiveNewest) {
    const auto path = loginPhoneHistoryPath();
    std::filesystem::create_directories(path.parent_path());
    {
        std::ofstream out(path);
        out << "[RecentPhones]\n";
        for (int i = 1; i <= 40; ++i) out << "+86 " << i << "=" << i << "\n";
    }
    onGui([&] {
        EXPECT_EQ(model_->recentPhones(),
                  (std::vector<std::wstring>{L"+86 40", L"+86 39", L"+86 38", L"+86 37", L"+86 36"}));
        model_->addRecentPhone("+86 41");
        EXPECT_EQ(model_->recentPhones(),
                  (std::vector<std::wstring>{L"+86 41", L"+86 40", L"+86 39", L"+86 38", L"+86 37"}));
        return 0;
    });
}

TEST_F(LoginModelTest, NoUserDataDirectoryMeansNoHistoryFile) {
    const orvo_test::ScopedEnvironment noDataHome("XDG_DATA_HOME", std::nullopt);
    const orvo_test::ScopedEnvironment noHome("HOME", std::nullopt);
    EXPECT_TRUE(loginPhoneHistoryPath().empty());
    onGui([&] {
        model_->addRecentPhone("+1 5");
        EXPECT_EQ(model_->recentPhones(), std::vector<std::wstring>{L"+1 5"});
        return 0;
    });
}

// The identity file's protected values go through the machine storage
// service; the stand-in needs root.
TEST_F(LoginModelTest, ProtectedIdentityValuesWinOverPlainOnes) {
    if (::geteuid() != 0) GTEST_SKIP() << "the machine storage service answers root clients only";
    shared::business_state::testing::MachineStorageTestServer storage;
    ASSERT_TRUE(storage.ok());
    utils::IniSettingsFile file(dir_ / "machine" / "user_info.ini");
    const std::string sealed = shared::business_state::testing::MachineStorageTestServer::seal(2, "", "device-sealed");
    file.setValue("General", "deviceId_v2", utils::string::base64Encode(sealed, true));
    file.setValue("General", "deviceId", "device-plain");
    EXPECT_EQ(readLoginIdentityValue("deviceId"), "device-sealed");

    file.setValue("General", "deviceId_v2", "not*base64");
    orvo_test::StderrCapture capture;
    EXPECT_EQ(readLoginIdentityValue("deviceId"), "device-plain");
    EXPECT_NE(capture.finish().find("login_identity_store result=failed reason=decrypt"), std::string::npos);
    EXPECT_EQ(readLoginIdentityValue("uuid"), "");
}

// The requests before a login, against the local business backend.
class LoginRequestsTest : public shared::business_api::testing::BackendTest {
protected:
    void SetUp() override {
        BackendTest::SetUp();
        if (IsSkipped()) return;
        // The phone history of an SMS login goes below the user's data directory.
        dataHome_.emplace("XDG_DATA_HOME", (dir_ / "data").string());
        shared::business_api::NetworkProxyManager::instance().getConfig(true);
        entry().init(false, "system-id", 0, "4.50.0.7156", "", cache_.path());
        discovery_.emplace(dir_.path());
        server_ = std::make_unique<StandInServer>(discovery_->discovery());
        core_ = gui_.run([&] { return std::make_unique<client_core::ClientCore>(&gui_); });
        model_ = gui_.run([&] {
            auto model = std::make_unique<LoginModel>("4.50.0", &userInfo_, false);
            recorder_.attach(*model);
            return model;
        });
        server_->start();
        gui_.run([&] {
            core_->ipcSvrProxy()->connect();
            return 0;
        });
        ASSERT_TRUE(waitFor([&] { return core_->ipcSvrProxy()->isConnected() && server_->connected(); }));
    }
    void TearDown() override {
        if (core_) {
            gui_.run([&] {
                model_.reset();
                core_.reset();
                return 0;
            });
        }
        server_.reset();
        entry().stop();
        dataHome_.reset();
        BackendTest::TearDown();
    }
    static shared::business_api::ZrbBusinessEntry& entry() {
        return shared::business_api::ZrbBusinessEntry::instance();
    }
    template <typename F>
    auto onGui(F task) {
        return gui_.run(std::move(task));
    }
    void deviceReady() {
        onGui([&] {
            model_->onIpcDeviceInited({true, "client-1", "device-1"});
            return 0;
        });
    }
    void script(const std::vector<orvo_test::ScriptedReply>& replies) {
        backend_->setRoutes(orvo_test::routesJson(replies));
    }

    orvo_test::TempDir dir_;
    orvo_test::TempDir cache_;
    std::optional<orvo_test::ScopedEnvironment> dataHome_;
    std::optional<client_core::testing::TestIpcDiscovery> discovery_;
    client_core::testing::TestGuiThread gui_;
    std::unique_ptr<StandInServer> server_;
    std::unique_ptr<client_core::ClientCore> core_;
    FakeUserInfoApi userInfo_;
    Recorder recorder_;
    std::unique_ptr<LoginModel> model_;
};

TEST_F(LoginRequestsTest, SmsCodeThenLoginThroughTheServer) {
    onGui([&] {
        model_->requestSmsCode("86", "");
        model_->requestSmsCode("86", "13800000000");
        return 0;
    });
    ASSERT_TRUE(server_->waitForPayload(R"({"cmd":7})")) << "without a device the server retries its set-up";
    onGui([&] {
        ASSERT_EQ(recorder_.smsCodes.size(), 1u);
        EXPECT_EQ(recorder_.smsCodes[0].httpCode, -1);
        EXPECT_EQ(recorder_.smsCodes[0].code, -1);
    });

    deviceReady();
    script({{"/api/v1/security/mobile/code", 200, 0, "sent"}});
    onGui([&] {
        model_->requestSmsCode("86", "13800000000");
        return 0;
    });
    ASSERT_TRUE(waitFor([&] { return onGui([&] { return recorder_.smsCodes.size() == 2; }); }));
    onGui([&] {
        EXPECT_EQ(recorder_.smsCodes[1].httpCode, 200);
        EXPECT_EQ(recorder_.smsCodes[1].code, 0);
        // The code page shows where the code went.
        EXPECT_EQ(model_->smsCountryCodeText(), L"+86");
        EXPECT_EQ(model_->smsPhoneText(), L"13800000000");
        EXPECT_FALSE(model_->loginBySms("+86", "13800000000", "1234")) << "a plus sign is a different country code";
        EXPECT_TRUE(model_->loginBySms("86", "13800000000", "1234"));
        EXPECT_EQ(model_->loginRequestState(), 0);
        return 0;
    });
    ASSERT_TRUE(server_->waitForPayload(R"({"cmd":4,"code":"1234","country_code":"86","phone_number":"13800000000"})"));
    server_->push(recordJson(2, "u1", "", ""));
    ASSERT_TRUE(waitFor([&] { return onGui([&] { return recorder_.results.size() == 1; }); }));
    onGui([&] {
        EXPECT_EQ(model_->loginIdentityState(), LoginIdentityState::kUser);
        EXPECT_EQ(model_->recentPhones(), std::vector<std::wstring>{L"+86 13800000000"});
        server_->clear();
        EXPECT_TRUE(model_->loginBySms("86", "13800000000", "1234")) << "the request's number was used up";
        ASSERT_EQ(recorder_.results.size(), 2u);
        EXPECT_EQ(recorder_.results[1].loginType, 2);
        EXPECT_FALSE(recorder_.results[1].isLoginSuccess);
    });
    onGui([] { return 0; });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (const std::string& sent : server_->received()) EXPECT_EQ(sent.find("\"cmd\":4"), std::string::npos) << sent;
}

// Each other way of signing in goes to orvo_server as its own request once
// the device is ready, and counts as the sign-in in progress.
TEST_F(LoginRequestsTest, TokenQrAndAutomaticSignInsGoToTheServer) {
    deviceReady();
    struct Case {
        std::function<void(LoginModel&)> signIn;
        std::string sent;
    };
    const Case cases[] = {
        {[](LoginModel& m) { m.loginByPoboToken("pt"); }, R"({"cmd":1,"token":"pt"})"},
        {[](LoginModel& m) { m.loginByZoToken("zt"); }, R"({"cmd":2,"token":"zt"})"},
        {[](LoginModel& m) { m.loginByQrCode("qt", "https://j"); }, R"({"cmd":6,"jump_url":"https://j","token":"qt"})"},
        {[](LoginModel& m) { m.requestAutoLogin(); }, R"({"cmd":5})"},
    };
    for (const Case& c : cases) {
        onGui([&] {
            c.signIn(*model_);
            EXPECT_EQ(model_->loginRequestState(), 0) << c.sent;
            return 0;
        });
        EXPECT_TRUE(server_->waitForPayload(c.sent)) << c.sent;
    }
}

TEST_F(LoginRequestsTest, QrCodeAndScanStatusReplies) {
    // A code needs its token, its jump address and a zero code.
    struct QrCase {
        int code;
        const char* body;
        bool success;
    };
    const QrCase qrCases[] = {
        {0, R"({"token":"","qrcode_jump_url":"https://j"})", false},
        {0, R"({"token":"t","qrcode_jump_url":""})", false},
        {7, R"({"token":"t","qrcode_jump_url":"https://j"})", false},
        {0, R"({"token":"t","qrcode_jump_url":"https://j"})", true},
    };
    for (const QrCase& c : qrCases) {
        script({{"/api/v1/qrcode/gen/login", 200, c.code, "ok", c.body}});
        const size_t before = recorder_.qrCodes.size();
        onGui([&] {
            model_->requestQrCode(9);
            return 0;
        });
        ASSERT_TRUE(waitFor([&] { return onGui([&] { return recorder_.qrCodes.size() == before + 1; }); }));
        EXPECT_EQ(recorder_.qrCodes.back().success, c.success) << c.body << " " << c.code;
        EXPECT_EQ(recorder_.qrCodes.back().requestId, 9u);
    }
    EXPECT_EQ(recorder_.qrCodes[0].jumpUrl, "https://j");
    EXPECT_EQ(recorder_.qrCodes.back().credential, "t");

    struct Case {
        int code;
        std::string status;
        LoginQrScanStatus expected;
    };
    const Case cases[] = {
        {1190, "2", LoginQrScanStatus::kExpired}, {0, "0", LoginQrScanStatus::kFailed},
        {0, "5", LoginQrScanStatus::kFailed},     {0, "2", LoginQrScanStatus::kScannedAwaitingConfirm},
        {0, "4", LoginQrScanStatus::kConfirmed},  {0, "1", LoginQrScanStatus::kWaitingScan},
        {0, "3", LoginQrScanStatus::kCanceled},   {500, "1", LoginQrScanStatus::kFailed}};
    for (const Case& c : cases) {
        script({{"/api/v1/qrcode/login/status", 200, c.code, "m", R"({"status":)" + c.status + "}"}});
        const size_t before = recorder_.scans.size();
        onGui([&] {
            model_->queryQrScanStatus(3, "https://j", "tok", LoginQrScanStatus::kExpired);
            return 0;
        });
        ASSERT_TRUE(waitFor([&] { return onGui([&] { return recorder_.scans.size() == before + 1; }); }));
        EXPECT_EQ(recorder_.scans.back().status, c.expected) << c.code << "/" << c.status;
        EXPECT_EQ(recorder_.scans.back().requestId, 3u);
    }
    const auto log = backend_->requestLog();
    EXPECT_NE(log.back().find("login_status\\\":1"), std::string::npos) << "an expired code polls as waiting";

    // A poll whose reply cannot be read still answers the code it was made
    // for, so the window can show the failure instead of waiting forever.
    orvo_test::ScriptedReply unreadable{"/api/v1/qrcode/login/status", 502};
    unreadable.raw = "<html>bad gateway</html>";
    script({unreadable});
    const size_t beforeUnreadable = recorder_.scans.size();
    onGui([&] {
        model_->queryQrScanStatus(5, "https://j", "tok", LoginQrScanStatus::kWaitingScan);
        return 0;
    });
    ASSERT_TRUE(waitFor([&] { return onGui([&] { return recorder_.scans.size() == beforeUnreadable + 1; }); }));
    EXPECT_EQ(recorder_.scans.back().status, LoginQrScanStatus::kFailed);
    EXPECT_EQ(recorder_.scans.back().jumpUrl, "https://j");

    // The status the client polls with: the one it shows, one up, up to a
    // confirmed code; an expired or failed one polls as waiting.
    const std::pair<LoginQrScanStatus, int> polled[] = {
        {LoginQrScanStatus::kWaitingScan, 1}, {LoginQrScanStatus::kScannedAwaitingConfirm, 2},
        {LoginQrScanStatus::kCanceled, 3},    {LoginQrScanStatus::kConfirmed, 4},
        {LoginQrScanStatus::kFailed, 1},
    };
    for (const auto& [shown, sent] : polled) {
        script({{"/api/v1/qrcode/login/status", 200, 0, "m", R"({"status":1})"}});
        const size_t before = recorder_.scans.size();
        onGui([&, shown = shown] {
            model_->queryQrScanStatus(4, "https://j", "tok", shown);
            return 0;
        });
        ASSERT_TRUE(waitFor([&] { return onGui([&] { return recorder_.scans.size() == before + 1; }); }));
        EXPECT_NE(backend_->requestLog().back().find("login_status\\\":" + std::to_string(sent)), std::string::npos)
            << static_cast<int>(shown) << ": " << backend_->requestLog().back();
    }
}

TEST_F(LoginRequestsTest, AccountTokenChecks) {
    onGui([&] {
        model_->checkPoboToken("");
        model_->checkPoboToken("tok");  // before the device is ready: none, and a new device set-up
        model_->checkZoAccToken("t", static_cast<ZoAccTokenCheckContext>(7));
        return 0;
    });
    // One device set-up request for each check that found no device.
    ASSERT_TRUE(waitFor([&] {
        const auto all = server_->received();
        return std::count(all.begin(), all.end(), std::string(R"({"cmd":7})")) == 2;
    }));
    onGui([&] {
        EXPECT_EQ(recorder_.poboMobiles, (std::vector<std::string>{"", ""}));
        ASSERT_EQ(recorder_.zoResults.size(), 1u);
        EXPECT_EQ(static_cast<int>(recorder_.zoResults[0].context), 7);
    });
    EXPECT_EQ(zoAccTokenCheckContextText(static_cast<ZoAccTokenCheckContext>(7)), "Unknown(7)");

    deviceReady();
    script({{"/api/v1/login/check_pobo_token", 200, 2001, "bad", R"({"mobile":"138"})"}});
    orvo_test::StderrCapture capture;
    onGui([&] {
        model_->checkPoboToken("tok");
        return 0;
    });
    ASSERT_TRUE(waitFor([&] { return onGui([&] { return recorder_.poboMobiles.size() == 3; }); }));
    EXPECT_EQ(recorder_.poboMobiles[2], "138") << "the mobile is published also when the check failed";
    EXPECT_NE(capture.finish().find("account_token_check result=failed type=pobo http_code=200 code=2001 has_mobile=1"),
              std::string::npos);
}

// The other account's token check, once the device is ready: the mobile it
// answers is published with the context that asked, a refusal publishes none.
TEST_F(LoginRequestsTest, OtherAccountTokenChecksAnswerTheContextThatAsked) {
    deviceReady();
    onGui([&] {
        model_->checkZoAccToken("", ZoAccTokenCheckContext::ApplicationStartup);
        return 0;
    });
    onGui([&] {
        ASSERT_EQ(recorder_.zoResults.size(), 1u) << "an empty token is answered at once";
        EXPECT_EQ(recorder_.zoResults[0].context, ZoAccTokenCheckContext::ApplicationStartup);
        EXPECT_EQ(recorder_.zoResults[0].mobile, "");
    });
    struct Case {
        int32_t code;
        ZoAccTokenCheckContext context;
        std::string mobile;
        const char* logged;
    };
    const Case cases[] = {
        {0, ZoAccTokenCheckContext::RunningApplicationLaunch, "139",
         "account_token_check result=success type=zo context=RunningApplicationLaunch http_code=200"},
        {2001, ZoAccTokenCheckContext::ApplicationStartup, "137",
         "account_token_check result=failed type=zo context=ApplicationStartup http_code=200 code=2001 has_mobile=1"},
        {0, ZoAccTokenCheckContext::ApplicationStartup, "",
         "account_token_check result=failed type=zo context=ApplicationStartup http_code=200 code=0 has_mobile=0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        script({{"/api/v1/login/check_zo_token", 200, c.code, "m", R"({"mobile":")" + c.mobile + R"("})"}});
        const size_t before = onGui([&] { return recorder_.zoResults.size(); });
        orvo_test::StderrCapture capture;
        onGui([&, context = c.context] {
            model_->checkZoAccToken("zt", context);
            return 0;
        });
        ASSERT_TRUE(waitFor([&] { return onGui([&] { return recorder_.zoResults.size() == before + 1; }); }));
        onGui([&] {
            EXPECT_EQ(recorder_.zoResults.back().context, c.context);
            EXPECT_EQ(recorder_.zoResults.back().mobile, c.mobile);
        });
        EXPECT_NE(capture.finish().find(c.logged), std::string::npos);
    }
    EXPECT_NE(backend_->requestLog().back().find("zt"), std::string::npos) << "the token is what is checked";
}

}  // namespace
