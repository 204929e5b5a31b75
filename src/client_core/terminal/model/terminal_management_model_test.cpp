#include "client_core/terminal/model/terminal_management_model.h"

#include <gtest/gtest.h>

#include <limits>

#include "client_core/terminal/tests/management_fixture.h"

namespace terminal_management {
namespace {

using shared::terminal::FrameType;
using testing::sessionJson;

// Records every signal of a model.
struct Recorder {
    explicit Recorder(TerminalManagementModel& model) {
        model.connectionReady.connect(utils::makeSignalSlot<>(this, &Recorder::ready));
        model.environmentChecked.connect(utils::makeSignalSlot<const TerminalEnvironmentResult>(this, &Recorder::env));
        model.sessionsChanged.connect(utils::makeSignalSlot<>(this, &Recorder::changed));
        model.sessionListUpdated.connect(utils::makeSignalSlot<const TerminalSessionListEvent>(this, &Recorder::list));
        model.unlockFinished.connect(utils::makeSignalSlot<const TerminalUnlockResult>(this, &Recorder::unlock));
        model.renameFinished.connect(utils::makeSignalSlot<const TerminalRenameEvent>(this, &Recorder::rename));
        model.killFinished.connect(utils::makeSignalSlot<const TerminalKillEvent>(this, &Recorder::kill));
        model.connectionClosed.connect(utils::makeSignalSlot<const TerminalClosedEvent>(this, &Recorder::closed));
    }
    void ready() { ++readyCount; }
    void env(const TerminalEnvironmentResult& r) { environments.push_back(r.status); }
    void changed() { ++changedCount; }
    void list(const TerminalSessionListEvent& e) { lists.push_back(e.ok); }
    void unlock(const TerminalUnlockResult& r) { unlocks.push_back(r.status); }
    void rename(const TerminalRenameEvent& e) { renames.push_back(e); }
    void kill(const TerminalKillEvent& e) { kills.push_back(e); }
    void closed(const TerminalClosedEvent& e) { closes.push_back(e); }

    int readyCount = 0;
    int changedCount = 0;
    std::vector<TerminalEnvironmentStatus> environments;
    std::vector<bool> lists;
    std::vector<TerminalUnlockStatus> unlocks;
    std::vector<TerminalRenameEvent> renames;
    std::vector<TerminalKillEvent> kills;
    std::vector<TerminalClosedEvent> closes;
};

class TerminalManagementModelTest : public ::testing::Test {
protected:
    testing::ManagementFixture device_;
    std::unique_ptr<TerminalManagementModel> model_ = device_.makeModel();
    Recorder signals_{*model_};

    void SetUp() override { ASSERT_TRUE(model_->attach()); }
};

TEST_F(TerminalManagementModelTest, AttachFailsWithTheRegistrysReason) {
    device_.host->device.status = "OFFLINE";
    auto other = std::make_unique<TerminalManagementModel>("dev-2", &device_.registry, device_.post());
    EXPECT_FALSE(other->attach());
    EXPECT_FALSE(other->isAttached());
    TerminalManagementModel orphan("dev-1", nullptr, nullptr);
    EXPECT_FALSE(orphan.attach());
    EXPECT_FALSE(orphan.requestSessionList());
    EXPECT_EQ(signals_.readyCount, 1);
}

TEST_F(TerminalManagementModelTest, SessionListAnswersAreTakenWholeOrNotAtAll) {
    struct Case {
        const char* name;
        std::string payload;
        bool ok;
    };
    const std::vector<Case> cases = {
        {"two sessions", "[" + sessionJson(4294967295u, "a") + "," + sessionJson(2, "b", "exited") + "]", true},
        {"state stopped", "[" + sessionJson(3, "a") + "," + sessionJson(4, "b", "stopped") + "]", false},
        {"empty name", "[" + sessionJson(3, "") + "]", false},
        {"session id 0", "[" + sessionJson(0, "a") + "]", false},
        {"session id above 32 bits",
         R"([{"session_id":4294967296,"name":"a","shell":"bash","state":"running","last_active_ms":1,"created_at_ms":1}])",
         false},
        {"missing member", R"([{"session_id":3,"name":"a","state":"running","last_active_ms":1,"created_at_ms":1}])",
         false},
        {"not an array", R"({"session_id":3})", false},
        {"empty array", "[]", true},
    };
    std::vector<TerminalSessionInfo> last;
    for (const Case& c : cases) {
        const std::size_t before = signals_.lists.size();
        ASSERT_TRUE(model_->requestSessionList()) << c.name;
        device_.answer(FrameType::list_sessions_resp, c.payload);
        ASSERT_EQ(signals_.lists.size(), before + 1) << c.name;
        EXPECT_EQ(signals_.lists.back(), c.ok) << c.name;
        if (c.ok) {
            std::vector<TerminalSessionInfo> parsed;
            std::string error;
            ASSERT_TRUE(parseSessionList(c.payload, parsed, error));
            last = parsed;
        }
        EXPECT_EQ(model_->sessions(), last) << c.name;
    }
    EXPECT_TRUE(model_->sessions().empty());
}

// Each member of a session record is read as itself; a missing, null or
// mistyped member refuses the whole list.
TEST(TerminalSessionList, EveryMemberIsRequiredAndOfItsType) {
    std::vector<TerminalSessionInfo> sessions;
    std::string error;
    ASSERT_TRUE(parseSessionList(
        R"([{"session_id":7,"name":"work","shell":"zsh","state":"detached","last_active_ms":18446744073709551615,"created_at_ms":3},)"
        R"({"session_id":8,"name":"b","shell":"","state":"exited","last_active_ms":0,"created_at_ms":4},)"
        R"({"session_id":9,"name":"c","shell":"sh","state":"running","last_active_ms":1,"created_at_ms":2}])",
        sessions, error))
        << error;
    using S = TerminalSessionState;
    EXPECT_EQ(sessions, (std::vector<TerminalSessionInfo>{{7, "work", "zsh", S::Detached, 18446744073709551615u, 3},
                                                          {8, "b", "", S::Exited, 0, 4},
                                                          {9, "c", "sh", S::Running, 1, 2}}));

    const nlohmann::json good = nlohmann::json::parse(testing::sessionJson(3, "a"));
    const struct {
        const char* member;
        nlohmann::json value;  // null: the member is left out
    } refused[] = {
        {"session_id", nullptr},     {"session_id", "3"},
        {"session_id", -3},          {"session_id", 3.5},
        {"name", nullptr},           {"name", 5},
        {"shell", nullptr},          {"shell", false},
        {"state", nullptr},          {"state", 1},
        {"state", "Running"},        {"state", ""},
        {"last_active_ms", nullptr}, {"last_active_ms", "5"},
        {"last_active_ms", -1},      {"created_at_ms", nullptr},
        {"created_at_ms", "1000"},   {"created_at_ms", -1},
    };
    for (const auto& c : refused) {
        for (const bool present : {true, false}) {
            if (!present && !c.value.is_null()) continue;
            nlohmann::json item = good;
            if (present) {
                item[c.member] = c.value;
            } else {
                item.erase(c.member);
            }
            std::vector<TerminalSessionInfo> kept = {{1, "kept", "sh", S::Running, 0, 0}};
            std::string why;
            EXPECT_FALSE(parseSessionList("[" + item.dump() + "]", kept, why)) << item.dump();
            EXPECT_FALSE(why.empty()) << item.dump();
            EXPECT_EQ(kept.size(), 1u) << "a refused list leaves the last one";
        }
    }
}

TEST(TerminalSessionList, AListLongerThanAnyServerKeepsIsRefused) {
    const auto listOf = [](std::size_t count) {
        std::string payload = "[";
        for (std::size_t i = 1; i <= count; ++i)
            payload += (i > 1 ? "," : "") + testing::sessionJson(static_cast<uint32_t>(i), "s" + std::to_string(i));
        return payload + "]";
    };
    std::vector<TerminalSessionInfo> sessions;
    std::string error;
    ASSERT_TRUE(parseSessionList(listOf(kMaxListedSessions), sessions, error)) << error;
    EXPECT_EQ(sessions.size(), kMaxListedSessions);
    EXPECT_FALSE(parseSessionList(listOf(kMaxListedSessions + 1), sessions, error));
    EXPECT_EQ(error, "too many sessions");
    EXPECT_EQ(sessions.size(), kMaxListedSessions) << "a refused list leaves the last one";
}

TEST_F(TerminalManagementModelTest, ListRequestsCoalesceIntoOneMoreAfterAnswerOrTimeout) {
    ASSERT_TRUE(model_->requestSessionList());
    ASSERT_TRUE(model_->requestSessionList());
    ASSERT_TRUE(model_->requestSessionList());
    EXPECT_EQ(device_.framesOfType(FrameType::list_sessions_req), 1u);
    device_.answer(FrameType::list_sessions_resp, "[]");
    EXPECT_EQ(device_.framesOfType(FrameType::list_sessions_req), 2u);
    ASSERT_TRUE(model_->requestSessionList());
    device_.host->advance(TerminalManagementModel::kListTimeoutMs);
    EXPECT_EQ(signals_.lists, (std::vector<bool>{true, false}));
    EXPECT_EQ(device_.framesOfType(FrameType::list_sessions_req), 3u);
    device_.host->advance(TerminalManagementModel::kListTimeoutMs);
    EXPECT_EQ(signals_.lists, (std::vector<bool>{true, false, false}));
    EXPECT_EQ(device_.framesOfType(FrameType::list_sessions_req), 3u);
}

TEST_F(TerminalManagementModelTest, DetachSilencesPendingRequests) {
    ASSERT_TRUE(model_->requestSessionList());
    ASSERT_TRUE(model_->requestSessionList());  // a follow-up waits for the answer
    const auto request = device_.lastFrame();
    model_->detach();
    device_.host->link->deliverFrame(10, request.session_id, "[]");
    device_.host->advance(TerminalManagementModel::kListTimeoutMs * 2);
    EXPECT_TRUE(signals_.lists.empty());
    EXPECT_FALSE(model_->requestSessionList());

    // Attached again, the follow-up asked for before the detach is gone.
    ASSERT_TRUE(model_->attach());
    ASSERT_TRUE(model_->requestSessionList());
    const std::size_t sent = device_.framesOfType(FrameType::list_sessions_req);
    device_.answer(FrameType::list_sessions_resp, "[]");
    EXPECT_EQ(signals_.lists, std::vector<bool>{true});
    EXPECT_EQ(device_.framesOfType(FrameType::list_sessions_req), sent);
}

TEST_F(TerminalManagementModelTest, ThirdWrongPasswordInARowExhaustsTheAttempts) {
    const std::vector<int> codes = {1, 1, 0, 1, 1, 1, 7};
    for (int code : codes) {
        ASSERT_TRUE(model_->unlock("pa\"ss"));
        EXPECT_FALSE(model_->unlock("again"));  // one at a time
        EXPECT_EQ(nlohmann::json::parse(device_.lastFrame().payload), nlohmann::json({{"password", "pa\"ss"}}));
        device_.answerUnlock(code);
    }
    using S = TerminalUnlockStatus;
    EXPECT_EQ(signals_.unlocks, (std::vector<S>{S::WrongPassword, S::WrongPassword, S::Unlocked, S::WrongPassword,
                                                S::WrongPassword, S::AttemptsExhausted, S::Failed}));
    ASSERT_TRUE(model_->unlock("late"));
    device_.host->advance(TerminalManagementModel::kUnlockTimeoutMs);
    EXPECT_EQ(signals_.unlocks.back(), S::Failed);
    const std::size_t count = signals_.unlocks.size();
    device_.answerUnlock(0);  // after its time-out
    EXPECT_EQ(signals_.unlocks.size(), count);
}

TEST_F(TerminalManagementModelTest, EnvironmentAndRenameAnswersNeedCodeAndText) {
    struct EnvCase {
        int32_t code;
        const char* text;
        TerminalEnvironmentStatus status;
    };
    using E = TerminalEnvironmentStatus;
    // Locked first: once a check said "ok", the shared grant hides the lock.
    for (const EnvCase& c : std::vector<EnvCase>{{2, "device_locked", E::DeviceLocked},
                                                 {0, "ok", E::Ready},
                                                 {2, "device_locked", E::Ready},
                                                 {3, "device_not_logged_in", E::NotLoggedIn},
                                                 {4, "device_not_logged_in", E::NotLoggedInLocalOnly},
                                                 {5, "terminal_component_unavailable", E::ComponentUnavailable},
                                                 {2, "ok", E::CheckFailed},
                                                 {3, "ok", E::CheckFailed},
                                                 {4, "ok", E::CheckFailed},
                                                 {5, "ok", E::CheckFailed},
                                                 {7, "device_not_logged_in", E::CheckFailed},
                                                 {0, "OK", E::CheckFailed},
                                                 {6, "environment_check_failed", E::CheckFailed}}) {
        ASSERT_TRUE(model_->checkEnvironment());
        EXPECT_FALSE(model_->checkEnvironment());
        device_.answerLastRequest(c.code, c.text);
        EXPECT_EQ(signals_.environments.back(), c.status) << c.code << " " << c.text;
    }
    struct RenameCase {
        int32_t code;
        const char* text;
        TerminalRenameStatus status;
    };
    using R = TerminalRenameStatus;
    for (const RenameCase& c : std::vector<RenameCase>{{0, "ok", R::Applied},
                                                       {2, "session_not_found", R::SessionGone},
                                                       {3, "session_name_conflict", R::NameConflict},
                                                       {4, "session_ended", R::SessionGone},
                                                       {3, "ok", R::Failed},
                                                       {2, "ok", R::Failed},
                                                       {4, "ok", R::Failed},
                                                       {5, "session_ended", R::Failed}}) {
        ASSERT_TRUE(model_->renameSession(9, "n"));
        device_.answerLastRequest(c.code, c.text);
        ASSERT_FALSE(signals_.renames.empty());
        EXPECT_EQ(signals_.renames.back().session_id, 9u);
        EXPECT_EQ(signals_.renames.back().status, c.status) << c.code << " " << c.text;
    }
    EXPECT_FALSE(model_->renameSession(0, "n"));
}

// An unlock or kill answer needs a 32-bit "code" and a string "message".
TEST_F(TerminalManagementModelTest, UnlockAndKillAnswersWithoutBothMembersFail) {
    using S = TerminalUnlockStatus;
    const struct {
        const char* payload;
        S unlock;
        int32_t killCode;
    } cases[] = {
        {R"({"code":0,"message":"ok"})", S::Unlocked, 0},
        {R"({"code":1,"message":"password_error"})", S::WrongPassword, 1},
        {R"({"code":0})", S::Failed, -1},
        {R"({"message":"ok"})", S::Failed, -1},
        {R"({"code":null,"message":"ok"})", S::Failed, -1},
        {R"({"code":"0","message":"ok"})", S::Failed, -1},
        {R"({"code":0,"message":null})", S::Failed, -1},
        {R"({"code":0,"message":0})", S::Failed, -1},
        {R"({"code":4294967296,"message":"ok"})", S::Failed, -1},
        {R"([0,"ok"])", S::Failed, -1},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(model_->unlock("p")) << c.payload;
        device_.answer(FrameType::unlock_resp, c.payload);
        ASSERT_FALSE(signals_.unlocks.empty());
        EXPECT_EQ(signals_.unlocks.back(), c.unlock) << c.payload;
        ASSERT_TRUE(model_->killSession(6)) << c.payload;
        device_.answer(FrameType::kill_session_resp, c.payload);
        ASSERT_FALSE(signals_.kills.empty());
        EXPECT_EQ(signals_.kills.back().session_id, 6u);
        EXPECT_EQ(signals_.kills.back().code, c.killCode) << c.payload;
    }
    EXPECT_EQ(signals_.unlocks.size(), std::size(cases));
    EXPECT_EQ(signals_.kills.size(), std::size(cases));
}

// An answer completes a request only when it names that request (and, for a
// rename, its session); others are left for the request's own answer.
TEST_F(TerminalManagementModelTest, AnswersCompleteOnlyTheRequestTheyName) {
    ASSERT_TRUE(model_->renameSession(9, "n"));
    const int64_t renameId = device_.host->link->sentMessages().back().rpc_request().request_header().request_id();
    ASSERT_TRUE(model_->checkEnvironment());
    const int64_t checkId = device_.host->link->sentMessages().back().rpc_request().request_header().request_id();
    namespace fakes = terminal_connection::testing;
    model_->onTerminalMessage(fakes::renameAnswer(renameId, 8, 0, "ok"));
    model_->onTerminalMessage(fakes::renameAnswer(checkId, 9, 0, "ok"));
    model_->onTerminalMessage(fakes::checkEnvAnswer(renameId, 0, "ok"));
    qz_pb::Message headerless = fakes::checkEnvAnswer(checkId, 0, "ok");
    headerless.mutable_rpc_response()->clear_response_header();
    model_->onTerminalMessage(headerless);
    EXPECT_TRUE(signals_.renames.empty());
    EXPECT_TRUE(signals_.environments.empty());
    model_->onTerminalMessage(fakes::renameAnswer(renameId, 9, 3, "session_name_conflict"));
    model_->onTerminalMessage(fakes::checkEnvAnswer(checkId, 0, "ok"));
    ASSERT_EQ(signals_.renames.size(), 1u);
    EXPECT_EQ(signals_.renames[0].status, TerminalRenameStatus::NameConflict);
    EXPECT_EQ(signals_.environments, std::vector<TerminalEnvironmentStatus>{TerminalEnvironmentStatus::Ready});
    // A failure report of one kind does not end a request of the other.
    ASSERT_TRUE(model_->renameSession(9, "m"));
    const int64_t nextRename = device_.host->link->sentMessages().back().rpc_request().request_header().request_id();
    model_->onTerminalRequestFailed({nextRename, 1, 1});
    EXPECT_EQ(signals_.renames.size(), 1u);
    model_->onTerminalRequestFailed({nextRename, 2, 1});
    ASSERT_EQ(signals_.renames.size(), 2u);
    EXPECT_EQ(signals_.renames[1].status, TerminalRenameStatus::Failed);
    model_->onTerminalRequestFailed({nextRename, 2, 1});
    EXPECT_EQ(signals_.renames.size(), 2u) << "a request that has ended fails no more";
}

// A second request of a kind waits for the first one's answer; answers and
// failure reports nobody waits for change nothing.
TEST_F(TerminalManagementModelTest, OneRequestOfAKindAtATimeAndUnaskedAnswersAreDropped) {
    EXPECT_TRUE(model_->attach());
    EXPECT_TRUE(model_->isAttached());
    ASSERT_TRUE(model_->killSession(3));
    EXPECT_FALSE(model_->killSession(4));
    EXPECT_EQ(device_.framesOfType(FrameType::kill_session_req), 1u);
    ASSERT_TRUE(model_->renameSession(9, "n"));
    EXPECT_FALSE(model_->renameSession(8, "m"));
    ASSERT_TRUE(model_->checkEnvironment());
    EXPECT_EQ(device_.host->link->sentMessages().size(), 2u);
    const int64_t checkId = device_.host->link->sentMessages().back().rpc_request().request_header().request_id();
    model_->onTerminalRequestFailed({checkId + 1, 1, 1});
    model_->onTerminalRequestFailed({checkId + 1, 2, 1});
    EXPECT_TRUE(signals_.environments.empty());
    EXPECT_TRUE(signals_.renames.empty());
    model_->onTerminalRequestFailed({checkId, 1, 1});
    EXPECT_EQ(signals_.environments, std::vector<TerminalEnvironmentStatus>{TerminalEnvironmentStatus::CheckFailed});
    device_.answer(FrameType::kill_session_resp, R"({"code":0,"message":"ok"})");
    device_.answer(FrameType::kill_session_resp, R"({"code":0,"message":"ok"})");
    ASSERT_EQ(signals_.kills.size(), 1u);
    EXPECT_EQ(signals_.kills[0].session_id, 3u);

    ASSERT_TRUE(model_->requestSessionList());
    device_.answer(FrameType::list_sessions_resp, "[]");
    device_.answer(FrameType::list_sessions_resp, "[" + sessionJson(3, "a") + "]");
    EXPECT_EQ(signals_.lists, std::vector<bool>{true});
    EXPECT_TRUE(model_->sessions().empty());
}

// Requests go out only over an attached connection, for a real session,
// and one unlock at a time.
TEST_F(TerminalManagementModelTest, RequestsNeedAnAttachedConnectionASessionAndNoneOfTheirKindPending) {
    EXPECT_FALSE(model_->renameSession(0, "n"));
    EXPECT_FALSE(model_->killSession(0));
    ASSERT_TRUE(model_->unlock("p"));
    EXPECT_FALSE(model_->unlock("q"));
    EXPECT_EQ(device_.framesOfType(FrameType::unlock_req), 1u);
    EXPECT_EQ(device_.framesOfType(FrameType::kill_session_req), 0u);
    EXPECT_TRUE(device_.host->link->sentMessages().empty());
    device_.answerUnlock(0);
    EXPECT_EQ(signals_.unlocks, std::vector<TerminalUnlockStatus>{TerminalUnlockStatus::Unlocked});

    model_->detach();
    const std::size_t frames = device_.host->link->sentFrames().size();
    EXPECT_FALSE(model_->unlock("p"));
    EXPECT_FALSE(model_->renameSession(9, "n"));
    EXPECT_FALSE(model_->killSession(3));
    EXPECT_EQ(device_.host->link->sentFrames().size(), frames);
    EXPECT_TRUE(device_.host->link->sentMessages().empty());
}

// A request that cannot be sent is refused and leaves nothing pending: the
// same request goes out once sending works again.
TEST_F(TerminalManagementModelTest, ARequestThatCannotBeSentIsRefusedAndNotLeftPending) {
    device_.host->link->refuseSends = true;
    EXPECT_FALSE(model_->requestSessionList());
    EXPECT_FALSE(model_->checkEnvironment());
    EXPECT_FALSE(model_->unlock("p"));
    EXPECT_FALSE(model_->renameSession(9, "n"));
    EXPECT_FALSE(model_->killSession(3));
    device_.host->link->refuseSends = false;
    EXPECT_TRUE(model_->requestSessionList());
    EXPECT_TRUE(model_->checkEnvironment());
    EXPECT_TRUE(model_->unlock("p"));
    EXPECT_TRUE(model_->renameSession(9, "n"));
    EXPECT_TRUE(model_->killSession(3));
    EXPECT_EQ(device_.host->link->sentFrames().size(), 3u);
    EXPECT_EQ(device_.host->link->sentMessages().size(), 2u);
    // Without a running client there is no connection to attach to.
    TerminalManagementModel unattached("dev-1");
    EXPECT_FALSE(unattached.attach());
}

// The time-out of an answered request does not end the next one; the next
// one's own time-out does, once.
TEST_F(TerminalManagementModelTest, OnlyARequestsOwnTimeOutEndsIt) {
    const uint32_t unlockHalf = TerminalManagementModel::kUnlockTimeoutMs / 2;
    ASSERT_TRUE(model_->unlock("p"));
    device_.answerUnlock(1);
    device_.host->advance(unlockHalf);
    ASSERT_TRUE(model_->unlock("p"));
    device_.host->advance(unlockHalf + 1);
    EXPECT_EQ(signals_.unlocks, std::vector<TerminalUnlockStatus>{TerminalUnlockStatus::WrongPassword});
    device_.host->advance(TerminalManagementModel::kUnlockTimeoutMs);
    EXPECT_EQ(signals_.unlocks,
              (std::vector<TerminalUnlockStatus>{TerminalUnlockStatus::WrongPassword, TerminalUnlockStatus::Failed}));

    const uint32_t killHalf = TerminalManagementModel::kKillTimeoutMs / 2;
    ASSERT_TRUE(model_->killSession(3));
    device_.answer(FrameType::kill_session_resp, R"({"code":0,"message":"ok"})");
    device_.host->advance(killHalf);
    ASSERT_TRUE(model_->killSession(4));
    device_.host->advance(killHalf + 1);
    ASSERT_EQ(signals_.kills.size(), 1u);
    device_.host->advance(TerminalManagementModel::kKillTimeoutMs);
    ASSERT_EQ(signals_.kills.size(), 2u);
    EXPECT_EQ(signals_.kills[1].session_id, 4u);
    EXPECT_EQ(signals_.kills[1].code, -1);
}

TEST_F(TerminalManagementModelTest, UnansweredRequestsFailThroughTheConnection) {
    ASSERT_TRUE(model_->checkEnvironment());
    ASSERT_TRUE(model_->renameSession(5, "x"));
    device_.host->advance(8000);
    ASSERT_EQ(signals_.renames.size(), 1u);
    EXPECT_EQ(signals_.renames[0].status, TerminalRenameStatus::Failed);
    EXPECT_TRUE(signals_.environments.empty());
    device_.host->advance(8000);
    EXPECT_EQ(signals_.environments, std::vector<TerminalEnvironmentStatus>{TerminalEnvironmentStatus::CheckFailed});
}

TEST_F(TerminalManagementModelTest, KillAnswersCarryTheDevicesCodeOrMinusOne) {
    EXPECT_FALSE(model_->killSession(0));
    EXPECT_EQ(device_.framesOfType(FrameType::kill_session_req), 0u);
    ASSERT_TRUE(model_->killSession(4294967295u));
    EXPECT_EQ(device_.lastFrame().payload, R"({"session_id":4294967295})");
    device_.answer(FrameType::kill_session_resp, R"({"code":404,"message":"session_not_found"})");
    ASSERT_TRUE(model_->killSession(3));
    device_.answer(FrameType::kill_session_resp, "garbage");
    ASSERT_TRUE(model_->killSession(4));
    device_.host->advance(TerminalManagementModel::kKillTimeoutMs);
    ASSERT_EQ(signals_.kills.size(), 3u);
    EXPECT_EQ(signals_.kills[0].session_id, 4294967295u);
    EXPECT_EQ(signals_.kills[0].code, 404);
    EXPECT_EQ(signals_.kills[1].code, -1);
    EXPECT_EQ(signals_.kills[2].session_id, 4u);
    EXPECT_EQ(signals_.kills[2].code, -1);
}

TEST_F(TerminalManagementModelTest, AnUnavailablePeerClosesWithItsCodeAndRejectReason) {
    device_.host->link->sink->onConnectFailed({"dev-1", 5, 9});
    ASSERT_EQ(signals_.closes.size(), 1u);
    EXPECT_EQ(signals_.closes[0].message, "Peer unavailable");
    EXPECT_EQ(signals_.closes[0].code, 5);
    EXPECT_EQ(signals_.closes[0].reject_reason, 9);
    EXPECT_FALSE(model_->isAttached());
}

TEST_F(TerminalManagementModelTest, RequestIdsWrapToOneAndClosingDetaches) {
    model_->setNextRequestId(std::numeric_limits<int64_t>::max());
    ASSERT_TRUE(model_->checkEnvironment());
    device_.answerLastRequest(0, "ok");
    // Past the largest id the next is 1: a request id of 0 or below would be refused.
    ASSERT_TRUE(model_->renameSession(2, "n"));
    device_.answerLastRequest(0, "ok");
    EXPECT_EQ(signals_.renames.size(), 1u);
    device_.announceSessionsChanged();
    EXPECT_EQ(signals_.changedCount, 1);

    device_.registry.removeDevice("dev-1");
    ASSERT_EQ(signals_.closes.size(), 1u);
    EXPECT_EQ(signals_.closes[0].message, "Peer disconnected");
    EXPECT_FALSE(model_->isAttached());
}

}  // namespace
}  // namespace terminal_management
