// Power pushes against python3-dbusmock's logind on a private system bus
// and the business backend stand-in, which takes the answers of relayed
// calls.

#include "server_core/business/system_power/system_power_module.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "server_core/business/testing/logind_power_mock.h"
#include "server_core/business/testing/module_test_context.h"
#include "server_core/foundation/messaging/envelope_routing.h"
#include "shared/business/business_api/zrb_request_test_fixture.h"
#include "utils/log/log_test_util.h"

namespace host::business::system_power {
namespace {

using testing::eventually;
using Methods = std::vector<std::string>;

constexpr char kAnswerPath[] = "/api/v1/transport/rpc/response";

class SystemPowerTest : public shared::business_api::testing::RequestTest {
protected:
    void SetUp() override {
        RequestTest::SetUp();
        if (IsSkipped()) return;
        if (const std::string error = logind_.start(); !error.empty()) GTEST_SKIP() << error;
        answerWith(0);
        test_.onMainLoop([this] {
            module_.initialize(test_.context());
            return 0;
        });
    }
    void TearDown() override {
        test_.onMainLoop([this] {
            module_.deinitialize();
            return 0;
        });
        RequestTest::TearDown();
    }
    void answerWith(int code) { script({{kAnswerPath, 200, code, "ok", ""}}); }
    bool push(const std::string& text, bool deinitializeAfter = false) {
        return test_.onMainLoop([&] {
            foundation::PushMessage message{foundation::pushTypeCode("transport_rpc"), text, true};
            const bool handled = module_.onPushMessage(message);
            EXPECT_TRUE(message.forwardToGui) << text;
            if (deinitializeAfter) module_.deinitialize();
            return handled;
        });
    }
    std::vector<orvo_test::RecordedRequest> answers() {
        std::vector<orvo_test::RecordedRequest> found;
        for (const auto& request : orvo_test::recordedRequests(*backend_)) {
            if (request.path == kAnswerPath) found.push_back(request);
        }
        return found;
    }

    testing::LogindPowerMock logind_;
    testing::ModuleTestContext test_;
    SystemPowerModule module_;
};

TEST_F(SystemPowerTest, DeviceRebootNeedsADataObjectAndRebootsAtOnce) {
    EXPECT_FALSE(push(R"({"type":"device_reboot"})"));
    EXPECT_FALSE(push(R"({"type":"device_reboot","data":[1]})"));
    EXPECT_TRUE(logind_.calls().empty());
    EXPECT_TRUE(push(R"({"type":"device_reboot","data":{}})"));
    EXPECT_EQ(logind_.methods(), Methods{"Reboot"});
}

TEST_F(SystemPowerTest, ShutdownWithoutAnswerPowersOffAtOnce) {
    std::size_t powerOffs = 0;
    for (const char* need : {"", R"(,"need_response":false)", R"(,"need_response":null)"}) {
        EXPECT_TRUE(push(std::string(R"({"type":"transport_rpc","data":{"p":"shutdown","call_id":"c1")") + need +
                         "}}"))
            << need;
        EXPECT_EQ(logind_.methods(), Methods(++powerOffs, "PowerOff")) << need;
    }
    EXPECT_TRUE(answers().empty());
}

// An acknowledgement the backend refuses, by its code or by its HTTP
// status, never powers off.
TEST_F(SystemPowerTest, RefusedAcknowledgementsNeverPowerOff) {
    struct Case {
        const char* fault;
        int status;
        const char* logged;
    } cases[] = {
        {R"({"/api/v1/transport/rpc/response":{"kind":"code","code":5,"count":-1}})", 200,
         "shutdown_rpc result=not_acknowledged code=5 "},
        {R"({"/api/v1/transport/rpc/response":{"kind":"status","status":500,"count":-1}})", 200,
         "shutdown_rpc result=not_acknowledged code=-1 "},
        {"{}", 202, "shutdown_rpc result=not_acknowledged code=202 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        backend_->setFaults(c.fault);
        script({{kAnswerPath, c.status, 0, "ok", ""}});
        orvo_test::StderrCapture capture;
        EXPECT_TRUE(push(R"({"type":"transport_rpc","data":{"p":"shutdown","call_id":"r1","need_response":true}})"));
        EXPECT_TRUE(eventually([&] { return capture.text().find(c.logged) != std::string::npos; }))
            << capture.text();
        // The refusal was handled on the main loop; nothing came of it.
        test_.onMainLoop([] { return 0; });
        EXPECT_TRUE(logind_.calls().empty());
    }
}

TEST_F(SystemPowerTest, AnsweredShutdownPowersOffOnlyAfterTheBackendAcknowledged) {
    // The backend refuses the first answer only: the refusal is taken when
    // that request arrives, so it cannot also reach the second one.
    backend_->setFaults(R"({"/api/v1/transport/rpc/response":{"kind":"code","code":5,"count":1}})");
    EXPECT_TRUE(push(R"({"type":"transport_rpc","data":{"p":"shutdown","call_id":"c2","need_response":true}})"));
    ASSERT_TRUE(eventually([this] { return answers().size() == 1; }));
    const nlohmann::json body = nlohmann::json::parse(answers()[0].body);
    EXPECT_EQ(body["call_id"], "c2");
    EXPECT_EQ(body["code"], 0);
    EXPECT_EQ(body["msg"], "ok");
    EXPECT_EQ(body["data"], nlohmann::json({{"shutdown_state", true}}));

    EXPECT_TRUE(push(R"({"type":"transport_rpc","data":{"p":"shutdown","call_id":"c3","need_response":true}})"));
    ASSERT_TRUE(eventually([this] { return logind_.methods() == Methods{"PowerOff"}; }));
    // The refused answer never powered off: one PowerOff, for c3.
    EXPECT_EQ(answers().size(), 2u);
}

TEST_F(SystemPowerTest, ShutdownIsAbandonedWhenTheModuleGoesBeforeTheAcknowledgement) {
    EXPECT_TRUE(push(R"({"type":"transport_rpc","data":{"p":"shutdown","need_response":true}})", true));
    ASSERT_TRUE(eventually([this] { return answers().size() == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the acknowledgement has been handled
    EXPECT_TRUE(logind_.calls().empty());
}

TEST_F(SystemPowerTest, FirmwareRebootAnswersAndRebootsWithoutWaiting) {
    // Unasked, no answer goes (the asked one after it is the only answer).
    EXPECT_TRUE(push(R"({"type":"transport_rpc","data":{"p":"reboot_bios","call_id":"b0","need_response":false}})"));
    EXPECT_EQ(logind_.methods(), (Methods{"SetRebootToFirmwareSetup", "Reboot"}));
    EXPECT_TRUE(push(R"({"type":"transport_rpc","data":{"p":"reboot_bios","call_id":"b1","need_response":true}})"));
    EXPECT_EQ(logind_.methods(),
              (Methods{"SetRebootToFirmwareSetup", "Reboot", "SetRebootToFirmwareSetup", "Reboot"}));
    EXPECT_TRUE(logind_.firmwareFlag());
    ASSERT_TRUE(eventually([this] { return answers().size() == 1; }));
    const nlohmann::json body = nlohmann::json::parse(answers()[0].body);
    EXPECT_EQ(body["call_id"], "b1");
    EXPECT_FALSE(body.contains("data") && !body["data"].is_null() && !body["data"].empty()) << body.dump();
}

TEST_F(SystemPowerTest, MalformedOrOtherCallsDoNothing) {
    for (const char* text : {
             R"({"type":"transport_rpc","data":{"p":"hibernate"}})",
             R"({"type":"transport_rpc","data":{"p":"reboot"}})",
             R"({"type":"transport_rpc","data":{"p":"reboot_bios_now"}})",
             R"({"type":"transport_rpc","data":{"p":"shutdown_now"}})",
             R"({"type":"device_shutdown","data":{"p":"shutdown"}})",
             R"({"type":"transport_rpc","data":{"p":"shutdown","need_response":"yes"}})",
             R"({"type":"transport_rpc","data":{"p":5}})",
             R"({"type":"transport_rpc","data":{"p":"shutdown","call_id":[]}})",
             R"({"type":7,"data":{}})",
             R"({"data":{}})",
             "[",
         }) {
        EXPECT_FALSE(push(text)) << text;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(logind_.calls().empty());
    EXPECT_TRUE(answers().empty());
}

}  // namespace
}  // namespace host::business::system_power
