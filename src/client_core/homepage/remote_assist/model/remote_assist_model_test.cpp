// The remote-assistance control path against the business backend stand-in:
// control mode, join by code and by confirmation, the codes that wait for the
// user or the partner, failures, and the verification time-out.

#include "client_core/homepage/remote_assist/model/remote_assist_model.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "client_core/homepage/remote_assist/model/client_core_backend_test.h"
#include "tests/support/business_exchange.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"
#include "tests/support/xvfb_display.h"

namespace client_core::remote_assist {
namespace {

using namespace std::chrono_literals;

constexpr const char kModePath[] = "/api/v2/room/share/control_mode";
constexpr const char kByCodePath[] = "/api/v2/room/join/share/by_code";
constexpr const char kByConfirmationPath[] = "/api/v2/room/join/share/by_confirmation";
constexpr const char kCancelPath[] = "/api/v2/room/share/cancel_remote_assist";
constexpr const char kRoom[] = R"({"token":"room-tok","signaling_list":["ws://127.0.0.1:1"],"control_id":"c-1",)"
                               R"("publisher_device_id":"pub-9","device_name":"Partner"})";

struct Recorder {
    std::vector<RemoteAssistControlResultReadyEvent> results;
    std::vector<RemoteAssistControlWindowRequestData> windows;

    void attach(RemoteAssistModel& model) {
        model.controlResultReady.connect(
            utils::makeSignalSlot<const RemoteAssistControlResultReadyEvent>(this, &Recorder::onResult));
        model.controlWindowRequested.connect(
            utils::makeSignalSlot<const RemoteAssistControlWindowRequestData>(this, &Recorder::onWindow));
    }
    void onResult(const RemoteAssistControlResultReadyEvent& event) { results.push_back(event); }
    void onWindow(const RemoteAssistControlWindowRequestData& request) { windows.push_back(request); }
};

struct SmartPasteRecorder {
    int rulesChanged = 0;
    std::vector<std::string> texts;

    void attach(RemoteAssistModel& model) {
        model.smartPasteRulesChanged.connect(
            utils::makeSignalSlot<const RemoteAssistSmartPasteRulesChangedEvent>(this, &SmartPasteRecorder::onRules));
        model.smartClipboardTextReady.connect(
            utils::makeSignalSlot<const RemoteAssistSmartClipboardTextReadyEvent>(this, &SmartPasteRecorder::onText));
    }
    void onRules(const RemoteAssistSmartPasteRulesChangedEvent&) { ++rulesChanged; }
    void onText(const RemoteAssistSmartClipboardTextReadyEvent& e) { texts.push_back(e.text); }
};

RemoteAssistControlRequestData request(RemoteAssistControlAction action, const std::string& id,
                                       const std::string& code = "") {
    RemoteAssistControlRequestData r;
    r.action = static_cast<int32_t>(action);
    r.source = static_cast<int32_t>(RemoteAssistControlSource::RemoteAssistPage);
    r.remoteAssistId = id;
    r.verifyCode = code;
    return r;
}

class RemoteAssistModelTest : public testing::ClientCoreBackendTest {
protected:
    void releaseModels() override { model_.reset(); }

    void makeModel(uint32_t timeoutMs = RemoteAssistModel::kVerificationTimeoutMs) {
        gui_.run([&] {
            model_ = std::make_unique<RemoteAssistModel>(timeoutMs);
            recorder_.attach(*model_);
            smartPaste_.attach(*model_);
            return 0;
        });
    }
    bool ask(const RemoteAssistControlRequestData& r) {
        return gui_.run([&] { return model_->requestControl(r); });
    }
    bool waitResults(size_t count, std::chrono::milliseconds limit = 10s) {
        return orvo_test::waitFor([&] { return gui_.run([&] { return recorder_.results.size() >= count; }); }, limit);
    }
    RemoteAssistControlResultReadyEvent result(size_t i) {
        return gui_.run([&] { return recorder_.results.at(i); });
    }
    std::optional<RemoteAssistControlStatus> status(const std::string& id) {
        return gui_.run([&] { return model_->controlStatus(id); });
    }
    std::vector<orvo_test::RecordedRequest> requestsTo(const std::string& path) {
        std::vector<orvo_test::RecordedRequest> found;
        for (auto& r : orvo_test::recordedRequests(*backend_)) {
            if (r.path == path) found.push_back(r);
        }
        return found;
    }

    Recorder recorder_;
    SmartPasteRecorder smartPaste_;
    std::unique_ptr<RemoteAssistModel> model_;
};

// The road of the page: the mode asks for a code, a wrong code brings the
// code prompt again, the right one connects and requests the window.
TEST_F(RemoteAssistModelTest, ByCodeAWrongCodeWaitsForTheUserAndTheRightOneConnects) {
    makeModel();
    backend_->setRoutes(orvo_test::routesJson(
        {{kModePath, 200, 0, "ok", R"({"can_remote_control":true,"control_mode":"by_code"})"},
         {kByCodePath, 200, 1131, "wrong code", "{}"}}));
    EXPECT_FALSE(ask(request(RemoteAssistControlAction::Start, ""))) << "an empty id starts nothing";
    EXPECT_FALSE(ask(request(static_cast<RemoteAssistControlAction>(9), "123456789"))) << "an unknown action";
    EXPECT_FALSE(status("123456789").has_value());
    EXPECT_TRUE(ask(request(RemoteAssistControlAction::Start, "123456789")));
    EXPECT_FALSE(ask(request(RemoteAssistControlAction::Start, "123456789"))) << "an attempt is running";
    ASSERT_TRUE(waitResults(1));
    EXPECT_EQ(result(0).stage, 1);
    EXPECT_EQ(result(0).code, 1133);
    EXPECT_EQ(result(0).source, 0);
    EXPECT_EQ(status("123456789")->state, 2) << "verifying";
    EXPECT_FALSE(ask(request(RemoteAssistControlAction::Start, "123456789"))) << "no code: nothing happens";

    EXPECT_FALSE(ask(request(RemoteAssistControlAction::SubmitVerifyCode, "123456789", "0000")));
    ASSERT_TRUE(waitResults(2));
    EXPECT_EQ(result(1).stage, 3);
    EXPECT_EQ(result(1).code, 1131);
    EXPECT_EQ(result(1).message, "wrong code");
    EXPECT_EQ(status("123456789")->state, 2) << "the password prompt comes back";

    backend_->setRoutes(orvo_test::routesJson({{kByCodePath, 200, 0, "ok", kRoom}}));
    EXPECT_FALSE(ask(request(RemoteAssistControlAction::Start, "123456789", "4321")));
    ASSERT_TRUE(waitResults(3));
    EXPECT_EQ(result(2).stage, 4);
    EXPECT_EQ(result(2).code, 0);
    const auto joins = requestsTo(kByCodePath);
    ASSERT_EQ(joins.size(), 2u);
    EXPECT_EQ(joins[1].body, R"({"connect_code":"4321","connect_id":"123456789"})");
    gui_.run([&] {
        EXPECT_EQ(model_->controlStatus("123456789")->state, 5);
        EXPECT_EQ(model_->controlStatus("123456789")->errorCode, 0);
        if (recorder_.windows.size() != 1) return ADD_FAILURE() << "one window request", 0;
        const auto& window = recorder_.windows[0];
        EXPECT_EQ(window.remoteAssistId, "123456789");
        EXPECT_EQ(window.verifyCode, "4321");
        EXPECT_EQ(window.options.login.token, "room-tok");
        EXPECT_EQ(window.options.publisher_device_id, "pub-9");
        EXPECT_EQ(window.options.control_id, "c-1");
        return 0;
    });
    EXPECT_FALSE(ask(request(RemoteAssistControlAction::Start, "123456789"))) << "a connected partner is not restarted";
}

// The partner's confirmation: asked for by the control mode (empty control
// id) or by the connect reply 1136 (its control id).
TEST_F(RemoteAssistModelTest, ConfirmationIsAskedWithTheControlIdThatLedToIt) {
    makeModel();
    struct Case {
        const char* id;
        const char* mode;
        std::string code;
        int firstStage;
        std::string sentBody;
    };
    const Case cases[] = {
        {"100000001", "by_confirmation", "", 3, R"({"connect_id":"100000001","control_id":""})"},
        {"100000002", "by_code", "77", 3, R"({"connect_id":"100000002","control_id":"ctl-7"})"},
    };
    size_t seen = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        backend_->setRoutes(orvo_test::routesJson(
            {{kModePath, 200, 0, "ok", std::string(R"({"can_remote_control":true,"control_mode":")") + c.mode + "\"}"},
             {kByCodePath, 200, 1136, "confirm", R"({"control_id":"ctl-7"})"},
             {kByConfirmationPath, 200, 0, "ok", kRoom}}));
        EXPECT_TRUE(ask(request(RemoteAssistControlAction::Start, c.id, c.code)));
        ASSERT_TRUE(waitResults(seen + 2));
        EXPECT_EQ(result(seen).stage, c.firstStage);
        EXPECT_EQ(result(seen).code, 1136);
        EXPECT_EQ(result(seen + 1).stage, 4);
        seen += 2;
        const auto confirms = requestsTo(kByConfirmationPath);
        ASSERT_FALSE(confirms.empty());
        EXPECT_EQ(confirms.back().body, c.sentBody);
        EXPECT_EQ(status(c.id)->state, 5);
    }
}

// Failure codes end the attempt (1120 included, now that it is delivered),
// and the confirmation's 1133 waits for a code instead.
TEST_F(RemoteAssistModelTest, FailureCodesEndTheAttemptAndStayReadable) {
    makeModel();
    struct Case {
        const char* id;
        std::vector<orvo_test::ScriptedReply> routes;
        const char* code;
        int stage, eventCode, state, errorCode;
    };
    const Case cases[] = {
        {"200000001", {{kModePath, 200, 2002, "no such id"}}, "", 1, 2002, 6, 119},
        {"200000006", {{kModePath, 200, -3, "below zero"}}, "", 1, -3, 6, 119},
        {"200000002", {{kModePath, 200, 0, "ok", R"({"can_remote_control":true,"control_mode":"by_code"})"}, {kByCodePath, 200, 1120, "expired"}},
         "1", 3, 1120, 6, 119},
        {"200000003", {{kModePath, 200, 0, "ok", R"({"can_remote_control":true,"control_mode":"by_confirmation"})"},
                       {kByConfirmationPath, 200, 1133, "code please"}},
         "", 2, 1133, 2, 0},
        {"200000004", {{kModePath, 200, 0, "ok", R"({"can_remote_control":true,"control_mode":"by_code"})"}, {kByCodePath, 200, 118, "late"}},
         "1", 3, 118, 6, 118},
        {"200000005", {{kModePath, 200, 0, "ok", R"({"can_remote_control":true,"control_mode":"by_confirmation"})"},
                       {kByConfirmationPath, 200, 1134, "refused"}},
         "", 2, 1134, 6, 119},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        backend_->setRoutes(orvo_test::routesJson(c.routes));
        const size_t before = gui_.run([&] { return recorder_.results.size(); });
        EXPECT_TRUE(ask(request(RemoteAssistControlAction::Start, c.id, c.code)));
        ASSERT_TRUE(orvo_test::waitFor([&] {
            return gui_.run([&] {
                for (size_t i = before; i < recorder_.results.size(); ++i) {
                    if (recorder_.results[i].stage == c.stage) return true;
                }
                return false;
            });
        }, 10s));
        const auto last = result(gui_.run([&] { return recorder_.results.size(); }) - 1);
        EXPECT_EQ(last.code, c.eventCode);
        const auto s = status(c.id);
        ASSERT_TRUE(s.has_value());
        EXPECT_EQ(s->state, c.state);
        EXPECT_EQ(s->errorCode, c.errorCode);
        if (c.state == 6) { EXPECT_FALSE(s->finishedAt.empty()); }
    }
    gui_.run([&] {
        model_->discardControlRequest("200000001");
        EXPECT_EQ(model_->controlStatus("200000001")->state, 6) << "a discarded failure stays readable";
        model_->discardControlRequest("200000003");
        EXPECT_FALSE(model_->controlStatus("200000003").has_value());
        EXPECT_EQ(model_->controlStatuses().size(), 5u);
        return 0;
    });
    EXPECT_TRUE(ask(request(RemoteAssistControlAction::Start, "200000001"))) << "a failed partner starts afresh";
    EXPECT_FALSE(ask(request(RemoteAssistControlAction::Cancel, "200000001")));
    EXPECT_TRUE(orvo_test::waitFor([&] { return !requestsTo(kCancelPath).empty(); }, 10s));
    EXPECT_EQ(requestsTo(kCancelPath).front().body, R"({"connect_id":"200000001"})");
    EXPECT_FALSE(status("200000001").has_value());

    // A code submitted for a failed partner that then connects leaves no
    // trace of the failure.
    backend_->setRoutes(orvo_test::routesJson({{kByCodePath, 200, 0, "ok", kRoom}}));
    EXPECT_FALSE(ask(request(RemoteAssistControlAction::SubmitVerifyCode, "200000002", "2")));
    ASSERT_TRUE(orvo_test::waitFor([&] { return gui_.run([&] { return recorder_.windows.size() == 1; }); }, 10s));
    const auto connected = status("200000002");
    ASSERT_TRUE(connected.has_value());
    EXPECT_EQ(connected->state, 5);
    EXPECT_EQ(connected->errorCode, 0);
    EXPECT_EQ(connected->errorMessage, "");
    EXPECT_EQ(connected->finishedAt, "");
}

// Every attempt that connects by code has its time-out, also one whose code
// was submitted without a start; a reply after the time-out changes nothing.
TEST_F(RemoteAssistModelTest, EveryConnectingAttemptTimesOut) {
    makeModel(400);
    backend_->setRoutes(orvo_test::routesJson({{kByCodePath, 200, 0, "ok", kRoom}}));
    backend_->setFaults(std::string(R"({")") + kByCodePath + R"(":{"kind":"delay","delay_ms":1500,"count":1}})");
    EXPECT_FALSE(ask(request(RemoteAssistControlAction::SubmitVerifyCode, "300000001", "5")));
    EXPECT_EQ(status("300000001")->state, 3);
    EXPECT_FALSE(status("300000001")->startedAt.empty());
    ASSERT_TRUE(waitResults(1));
    EXPECT_EQ(result(0).stage, 5);
    EXPECT_EQ(result(0).code, 118);
    EXPECT_EQ(result(0).message, "Remote assist verification timed out");
    EXPECT_EQ(result(0).source, 0) << "the time-out goes to the page that asked";
    EXPECT_EQ(status("300000001")->errorCode, 118);
    ASSERT_TRUE(orvo_test::waitFor([&] { return !requestsTo(kByCodePath).empty(); }, 5s));
    // The delayed reply has been answered by now; give its delivery time.
    EXPECT_FALSE(orvo_test::waitFor([&] { return gui_.run([&] { return recorder_.results.size() > 1; }); }, 2500ms));
    EXPECT_EQ(status("300000001")->state, 6);
    gui_.run([&] { return recorder_.windows.empty() ? 0 : (ADD_FAILURE() << "no window after a time-out", 0); });

    // A code submitted after the time-out ran is a new attempt with its own.
    backend_->setFaults(std::string(R"({")") + kByCodePath + R"(":{"kind":"delay","delay_ms":1500,"count":1}})");
    EXPECT_FALSE(ask(request(RemoteAssistControlAction::SubmitVerifyCode, "300000001", "6")));
    ASSERT_TRUE(waitResults(2));
    EXPECT_EQ(result(1).stage, 5);
    EXPECT_EQ(result(1).code, 118);
}

// The time-out counts from the start: a code the user types in later does
// not begin it again. The code goes in seconds after the start, and its
// reply is late enough that only a time-out begun again would let it through.
TEST_F(RemoteAssistModelTest, ACodeTypedInLaterKeepsTheTimeOutOfTheStart) {
    makeModel(6000);
    backend_->setRoutes(orvo_test::routesJson(
        {{kModePath, 200, 0, "ok", R"({"can_remote_control":true,"control_mode":"by_code"})"},
         {kByCodePath, 200, 0, "ok", kRoom}}));
    const auto begun = std::chrono::steady_clock::now();
    EXPECT_TRUE(ask(request(RemoteAssistControlAction::Start, "310000001")));
    ASSERT_TRUE(waitResults(1));
    ASSERT_EQ(result(0).code, 1133);
    ASSERT_TRUE(orvo_test::waitFor([&] { return std::chrono::steady_clock::now() - begun >= 2s; }, 10s));
    backend_->setFaults(std::string(R"({")") + kByCodePath + R"(":{"kind":"delay","delay_ms":5000,"count":1}})");
    EXPECT_FALSE(ask(request(RemoteAssistControlAction::SubmitVerifyCode, "310000001", "5")));
    ASSERT_TRUE(waitResults(2, 20s));
    EXPECT_EQ(result(1).stage, 5) << "timed out, counted from the start";
    gui_.run([&] { return recorder_.windows.empty() ? 0 : (ADD_FAILURE() << "no window after a time-out", 0); });
}

// A connected attempt keeps its state when its time-out comes due. A second
// attempt, armed later with the same time-out, marks when the first one's ran.
TEST_F(RemoteAssistModelTest, AConnectedAttemptOutlivesItsTimeOut) {
    makeModel(300);
    backend_->setRoutes(orvo_test::routesJson(
        {{kModePath, 200, 0, "ok", R"({"can_remote_control":true,"control_mode":"by_code"})"},
         {kByCodePath, 200, 0, "ok", kRoom}}));
    EXPECT_TRUE(ask(request(RemoteAssistControlAction::Start, "500000001", "5")));
    ASSERT_TRUE(orvo_test::waitFor([&] { return gui_.run([&] { return recorder_.windows.size() == 1; }); }, 10s));
    backend_->setFaults(std::string(R"({")") + kByCodePath + R"(":{"kind":"delay","delay_ms":1500,"count":1}})");
    EXPECT_FALSE(ask(request(RemoteAssistControlAction::SubmitVerifyCode, "500000002", "5")));
    ASSERT_TRUE(orvo_test::waitFor([&] {
        return gui_.run([&] {
            for (const auto& r : recorder_.results) {
                if (r.remoteAssistId == "500000002" && r.stage == 5) return true;
            }
            return false;
        });
    }, 10s));
    gui_.run([&] {
        for (const auto& r : recorder_.results) {
            EXPECT_FALSE(r.remoteAssistId == "500000001" && r.stage == 5) << "the connected attempt timed out";
        }
        EXPECT_EQ(model_->controlStatus("500000001")->state, 5);
        EXPECT_EQ(model_->controlStatus("500000001")->errorCode, 0);
        return 0;
    });
}

// An attempt that failed keeps its failure when its time-out comes due.
TEST_F(RemoteAssistModelTest, AFailedAttemptKeepsItsFailurePastItsTimeOut) {
    makeModel(300);
    backend_->setRoutes(orvo_test::routesJson({{kModePath, 200, 2002, "no such id"}, {kByCodePath, 200, 0, "ok", kRoom}}));
    EXPECT_TRUE(ask(request(RemoteAssistControlAction::Start, "600000001")));
    ASSERT_TRUE(waitResults(1));
    EXPECT_EQ(status("600000001")->state, 6);
    backend_->setFaults(std::string(R"({")") + kByCodePath + R"(":{"kind":"delay","delay_ms":1500,"count":1}})");
    EXPECT_FALSE(ask(request(RemoteAssistControlAction::SubmitVerifyCode, "600000002", "5")));
    ASSERT_TRUE(orvo_test::waitFor([&] {
        return gui_.run([&] {
            for (const auto& r : recorder_.results) {
                if (r.remoteAssistId == "600000002" && r.stage == 5) return true;
            }
            return false;
        });
    }, 10s));
    gui_.run([&] {
        for (const auto& r : recorder_.results) {
            EXPECT_FALSE(r.remoteAssistId == "600000001" && r.stage == 5) << "the failed attempt timed out";
        }
        EXPECT_EQ(model_->controlStatus("600000001")->state, 6);
        EXPECT_EQ(model_->controlStatus("600000001")->errorCode, 119);
        EXPECT_EQ(model_->controlStatus("600000001")->errorMessage, "no such id");
        return 0;
    });
}

TEST(RemoteAssistGuideTest, WithoutAClientCoreTheGuideWasNeverShown) {
    RemoteAssistModel model;
    model.setRemoteAssistGuideShown();
    model.setRemoteAssistGuideStep(2);
    EXPECT_FALSE(model.remoteAssistGuideState().shown);
    EXPECT_EQ(model.remoteAssistGuideState().step, -1);
}

TEST_F(RemoteAssistModelTest, GuideStateReadsAndWritesTheGlobalPreferences) {
    makeModel();
    gui_.run([&] {
        EXPECT_FALSE(model_->remoteAssistGuideState().shown);
        EXPECT_EQ(model_->remoteAssistGuideState().step, -1);
        model_->setRemoteAssistGuideStep(-3);
        EXPECT_EQ(model_->remoteAssistGuideState().step, -1) << "a negative step is not written";
        model_->setRemoteAssistGuideStep(2);
        model_->setRemoteAssistGuideShown();
        EXPECT_TRUE(model_->remoteAssistGuideState().shown);
        EXPECT_EQ(model_->remoteAssistGuideState().step, 2);
        model_->setRemoteAssistGuideStep(0);
        EXPECT_EQ(model_->remoteAssistGuideState().step, 0) << "the first step is written";
        return 0;
    });
}

}  // namespace
}  // namespace client_core::remote_assist

namespace client_core::remote_assist {
namespace {

std::string configureReply(const std::string& document) {
    nlohmann::json item = {{"version", "1"}, {"status", 0}, {"data", document}};
    return nlohmann::json({{"remote_assist_smart_paste_rule", item}}).dump();
}

// The backend's rule document is asked for once; only a bad or empty answer
// lets a retry ask again, and only good rules replace the built-in one.
TEST_F(RemoteAssistModelTest, SmartPasteRulesAreAskedOnceAndAgainOnlyAfterABadAnswer) {
    constexpr const char kPath[] = "/api/v1/tool/configures_with_version";
    makeModel();
    backend_->setRoutes(orvo_test::routesJson({{kPath, 200, 0, "ok", configureReply(R"({"smart_paste_rules":[]})")}}));
    auto sent = [&] { return requestsTo(kPath).size(); };
    gui_.run([&] {
        model_->retrySmartPasteRules();  // nothing asked yet: asks
        model_->requestSmartPasteRules();
        return 0;
    });
    ASSERT_TRUE(orvo_test::waitFor([&] { return sent() == 1; }, 10s));
    // Retries ask again once an (empty) answer is in, until rules come.
    auto retryUntil = [&](const std::function<bool()>& done) {
        return orvo_test::waitFor([&] {
            if (done()) return true;
            gui_.run([&] { return model_->retrySmartPasteRules(), 0; });
            return false;
        }, 10s, 50ms);
    };
    ASSERT_TRUE(retryUntil([&] { return sent() >= 2; })) << "an empty answer allows a retry";
    gui_.run([&] {
        EXPECT_EQ(smartPaste_.rulesChanged, 0) << "an empty document keeps the built-in rule";
        EXPECT_EQ(model_->smartPasteRules().size(), 1u);
        return 0;
    });
    const std::string rules = R"J({"smart_paste_rules":[{"device_id_pattern":"ID#([0-9]{9})"}]})J";
    backend_->setRoutes(orvo_test::routesJson({{kPath, 200, 0, "ok", configureReply(rules)}}));
    ASSERT_TRUE(retryUntil([&] { return gui_.run([&] { return smartPaste_.rulesChanged == 1; }); }));
    const size_t asked = sent();
    gui_.run([&] {
        EXPECT_EQ(model_->smartPasteRules().size(), 1u);
        const auto match = model_->matchSmartPasteText("ID#123456789", "");
        EXPECT_EQ(match ? match->deviceId : "", "123456789");
        model_->retrySmartPasteRules();
        model_->requestSmartPasteRules();
        EXPECT_TRUE(model_->isSmartPasteEnabled()) << "on while never set";
        model_->setSmartPasteEnabled(false);
        EXPECT_FALSE(model_->isSmartPasteEnabled());
        return 0;
    });
    EXPECT_FALSE(orvo_test::waitFor([&] { return sent() > asked; }, 500ms)) << "good rules are not asked again";
}

// Rules in an answer with an HTTP or business error are not taken, and a
// retry may ask again.
TEST_F(RemoteAssistModelTest, SmartPasteRulesInAFailedAnswerAreNotTaken) {
    constexpr const char kPath[] = "/api/v1/tool/configures_with_version";
    const std::string rules = R"J({"smart_paste_rules":[{"device_id_pattern":"ID#([0-9]{9})"}]})J";
    const struct {
        int http;
        int code;
    } cases[] = {{200, 7}, {500, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.http) + " " + std::to_string(c.code));
        makeModel();
        backend_->setRoutes(orvo_test::routesJson({{kPath, c.http, c.code, "x", configureReply(rules)}}));
        const size_t before = requestsTo(kPath).size();
        gui_.run([&] { return model_->requestSmartPasteRules(), 0; });
        ASSERT_TRUE(orvo_test::waitFor(
            [&] {
                if (requestsTo(kPath).size() >= before + 2) return true;
                gui_.run([&] { return model_->retrySmartPasteRules(), 0; });
                return false;
            },
            10s, 50ms))
            << "a failed answer allows a retry";
        gui_.run([&] {
            EXPECT_EQ(smartPaste_.rulesChanged, 0);
            EXPECT_FALSE(model_->matchSmartPasteText("ID#123456789", "").has_value());
            return 0;
        });
    }
}

// The clipboard text is read from the X clipboard for smart paste; an empty
// clipboard brings no event.
TEST_F(RemoteAssistModelTest, ClipboardTextIsReadForSmartPaste) {
    orvo_test::XvfbDisplay display;
    if (!display.ok()) GTEST_SKIP() << display.error();
    display.exportDisplay();
    makeModel();
    gui_.run([&] { return model_->requestSmartClipboardText(), 0; });
    EXPECT_FALSE(orvo_test::waitFor([&] { return gui_.run([&] { return !smartPaste_.texts.empty(); }); }, 2500ms));
    const std::string text = "设备ID：123456789 设备验证码：ab12cd";
    const auto file = cache_.writeFile("clip.txt", text);
    orvo_test::BackgroundProcess owner({"xclip", "-selection", "clipboard", "-quiet", "-i", file.string()});
    ASSERT_TRUE(orvo_test::waitFor([&] {
        return orvo_test::runProcess({"xclip", "-selection", "clipboard", "-o"}, {.timeout = 5s}).out == text;
    }, 10s));
    gui_.run([&] { return model_->requestSmartClipboardText(), 0; });
    ASSERT_TRUE(orvo_test::waitFor([&] { return gui_.run([&] { return !smartPaste_.texts.empty(); }); }, 10s));
    gui_.run([&] {
        EXPECT_EQ(smartPaste_.texts.front(), text);
        const auto match = model_->matchSmartPasteText(smartPaste_.texts.front(), "");
        EXPECT_EQ(match ? match->verificationCode : "", "ab12cd");
        return 0;
    });
}

}  // namespace
}  // namespace client_core::remote_assist
