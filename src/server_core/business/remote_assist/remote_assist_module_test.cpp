/*
 * Runs the module with a real code holder on the test runtime, between a recording connection, a
 * fixed product and the fixture's backend and IPC recorder. Tests send commands through ipc and
 * pushes through push, both of which run on the runtime loop and return when the module is done.
 * They then check the last or counted GUI notifications, the request bodies sent to the backend
 * and what the connection was told. Backend replies and new codes arrive later, so these are
 * waited for; signIn does that for the first code and precedes most tests.
 */
#include "server_core/business/remote_assist/remote_assist_module.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "server_core/business/remote_assist/remote_assist_test_support.h"
#include "server_core/business/testing/controller_connection_stub.h"
#include "server_core/foundation/i_product_context.h"
#include "server_core/foundation/messaging/envelope_routing.h"
#include "shared/business/business_state/business_data.h"
#include "shared/protocols/qz_pb/main.pb.h"
#include "shared/reporting/reporting_test_hooks.h"
#include "utils/log/log_test_util.h"
#include "utils/string/digest.h"

namespace host::business::remote_assist {
namespace {

// Keeps what the module tells the connection, so that tests can read it back, and lets them set
// the handle and join type directly.
class RecordingConnection final : public host::business::testing::ControlledConnectionStub {
public:
    foundation::IConnectionContext* currentConnection() override { return nullptr; }
    uint32_t currentHandle() const override { return handle; }
    // Handle 0 stands for no controller and is never current, even while the stored handle is 0.
    bool isCurrentHandle(uint32_t h) const override { return h != 0 && h == handle; }
    bool setJoinType(int32_t type) override {
        joinTypes.push_back(type);
        // Compared before join is overwritten. Setting 0 never counts as a change: from 0, the
        // calls 1, 1, 2, 0 answer true, false, true, false.
        const bool changed = type != 0 && type != join;
        join = type;
        return changed;
    }
    int32_t joinType() const override { return join; }
    void setAssistanceControllable(bool controllable) override { assistanceControllable = controllable; }
    bool sendCustomData(uint32_t h, qz_pb::Message& message) override {
        // The message belongs to the caller and is gone after the call, so its bytes are stored.
        sent.emplace_back(h, message.SerializeAsString());
        return true;
    }
    bool sendBinaryData(uint32_t, uint64_t, const uint8_t*) override { return true; }

    uint32_t handle = 0;
    int32_t join = 0;
    // The full history tells a connection that was never called from one that was set to 0, which
    // join alone cannot.
    std::vector<int32_t> joinTypes;
    // Empty until the module first sets it, so a test can tell "not set" from false.
    std::optional<bool> assistanceControllable;
    std::vector<std::pair<uint32_t, std::string>> sent;
};

// Gives the module a BusinessData whose device id and token the tests choose.
class FixedProduct final : public foundation::IProductContext {
public:
    shared::business_state::BusinessData* businessData() override { return &data_; }

private:
    shared::business_state::BusinessData data_;
};

class RemoteAssistModuleTest : public host::testing::RemoteAssistFixture {
protected:
    void SetUp() override {
        RemoteAssistFixture::SetUp();
        // A skip in the base SetUp only returns from that function, so without this check the rest
        // would run on a fixture that is not set up.
        if (IsSkipped()) return;
        // The second argument adds a backend reply for the connect id, which the room tests expect
        // to see as "123456789".
        setEntropies("v1", {{"v1", {{"e1", "entropy-one"}}}},
                     {{"/api/v1/guest/share/info", 200, 0, "ok", R"({"connect_id":"123456789"})"}});
        // Made after the fixture moved the machine data directory into its
        // temporary folder: the store reads its path when it is built.
        product_ = std::make_unique<FixedProduct>();
        product_->businessData()->setDeviceId("this-device");
        // The context is filled before the holder and the module are built from it, as both are
        // given the same context object.
        context_.connection = &connection_;
        context_.product = product_.get();
        runtime_.call([this] {
            code_ = std::make_shared<RemoteAssistCode>(context_);
            module_ = std::make_unique<RemoteAssistModule>(code_);
            module_->initialize(context_);
            return 0;
        });
    }
    void TearDown() override {
        // The module is missing when SetUp was skipped or stopped early, and then there is nothing
        // to take down on the loop.
        if (module_) {
            runtime_.call([this] {
                // The module lets go of the context first, then it and the holder are destroyed on
                // the loop, while the connection and product they point to are still alive as
                // members.
                module_->deinitialize();
                module_.reset();
                code_.reset();
                return 0;
            });
        }
        RemoteAssistFixture::TearDown();
    }
    // The result is the module's "consumed" answer, which is true for a malformed payload as well.
    bool ipc(int32_t cmd, const std::string& payload) {
        return runtime_.call([&] { return module_->onIpcMessage({cmd, 0, payload, false}); });
    }
    // Offers the push to the module as the dispatcher would; returns
    // (consumed, forward flag).
    std::pair<bool, bool> push(const nlohmann::json& push) {
        foundation::PushMessage message;
        message.text = push.dump();
        // A push whose type is missing or not text keeps the default type code. It is still handed
        // to the module, which is how the malformed cases get past the routing.
        if (push.is_object() && push.contains("type") && push["type"].is_string()) {
            message.typeCode = foundation::pushTypeCode(push["type"].get<std::string>());
        }
        return runtime_.call([&] {
            const bool consumed = module_->onPushMessage(message);
            // Both values are read on the loop after the module has seen the message, so a change
            // it made to the forward flag would show.
            return std::make_pair(consumed, message.forwardToGui);
        });
    }
    void signIn() {
        const std::size_t before = ipc_.count(12);
        runtime_.call([this] {
            module_->onLoginStateChanged(true, "ignored", "this-device");
            return 0;
        });
        // Two new notifications are needed, hence more than before + 1: the first is published by
        // the sign-in hook without a key, and a later one follows once the key is set.
        ASSERT_TRUE(orvo_test::waitFor([&] { return ipc_.count(12) > before + 1; }, std::chrono::seconds(15)));
        // An empty call returns only after the loop has reached it, so the work that sent the last
        // notification has finished by then.
        runtime_.call([] { return 0; });
    }

    RecordingConnection connection_;
    std::unique_ptr<FixedProduct> product_;
    std::shared_ptr<RemoteAssistCode> code_;
    std::unique_ptr<RemoteAssistModule> module_;
};

TEST_F(RemoteAssistModuleTest, RegistersItsPushesAndCommands) {
    const auto pushes = module_->pushMessageTypes();
    std::vector<int32_t> registered(pushes.begin(), pushes.end());
    std::vector<int32_t> expected;
    for (const char* type : {"device_unbind", "device_info_changed", "device_binded", "get_control_mode",
                             "remote_control_by_confirmation", "remote_control",
                             "remote_control_by_confirmation_cancel"}) {
        expected.push_back(static_cast<int32_t>(foundation::pushTypeCode(type)));
    }
    // The order of registration has no meaning for pushes, so both lists are sorted before they
    // are compared.
    std::sort(registered.begin(), registered.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(registered, expected);
    const auto commands = module_->ipcMessageTypes();
    EXPECT_EQ(std::vector<int32_t>(commands.begin(), commands.end()), (std::vector<int32_t>{21, 22, 32}));
    // 23 lies between the registered commands 22 and 32 and must be left to others.
    EXPECT_FALSE(ipc(23, "{}"));
}

// Follows one assistance request through the kind that asks for confirmation and password: mode
// query, request to the user, answers, then withdrawal.
TEST_F(RemoteAssistModuleTest, ConfirmationRequestReachesTheGuiAndTheAnswerTheBackend) {
    signIn();
    const char* kConfirm = "/api/v1/guest/room/share/confirmation";
    // The user asks for confirmation by this machine.
    ASSERT_TRUE(ipc(21, R"({"refresh_type":6,"enable_remote_assist":1,"code":"","remote_device_id":"",
        "modify_type":32,"operation":2,"verify_type":0,"connect_type":2,"customize_code":""})"));
    EXPECT_EQ(ipc_.last(12)["connect_type"], 2);
    // The flag comes from enable_remote_assist in the request just sent; before it the optional
    // was empty or set by nobody in this test.
    EXPECT_EQ(connection_.assistanceControllable, true);

    // Consumed by the module, with the forward flag left as it was.
    EXPECT_EQ(push({{"type", "get_control_mode"}, {"data", {{"control_id", "ctl-1"}}}}), std::make_pair(true, true));
    ASSERT_TRUE(waitForRequest("/api/v1/guest/room/share/upload_control_mode"));
    EXPECT_EQ(
        bodiesFor("/api/v1/guest/room/share/upload_control_mode").back(),
        (nlohmann::json{{"control_id", "ctl-1"}, {"allow_control", true}, {"control_mode", "password_confirmation"}}));

    push({{"type", "remote_control_by_confirmation"}, {"data", {{"control_id", "ctl-2"}, {"name", "Ana ☕"}}}});
    // The name goes from UTF-8 to wide text and back, so the cup sign checks that characters
    // beyond ASCII survive.
    EXPECT_EQ(ipc_.last(28), (nlohmann::json{{"control_id", "ctl-2"}, {"control_name", "Ana ☕"}}));

    // An answer for another controller is refused; the right one passes.
    ASSERT_TRUE(ipc(32, R"({"control_id":"ctl-other","allow":1})"));
    ASSERT_TRUE(waitForRequest(kConfirm));
    EXPECT_EQ(bodiesFor(kConfirm).back(),
              (nlohmann::json{{"control_id", "ctl-other"}, {"allow_control", false}, {"need_password", false}}));
    // Here allow is a JSON boolean, where the answer before used the integer 1; both forms must be
    // understood.
    ASSERT_TRUE(ipc(32, R"({"control_id":"ctl-2","allow":true})"));
    // One confirmation request is already recorded, so the count of 2 is needed to wait for the
    // second and not match the first.
    ASSERT_TRUE(waitForRequest(kConfirm, 2));
    EXPECT_EQ(bodiesFor(kConfirm).back(),
              (nlohmann::json{{"control_id", "ctl-2"}, {"allow_control", true}, {"need_password", true}}));

    push({{"type", "remote_control_by_confirmation_cancel"}, {"data", {{"control_id", "ctl-x"}}}});
    EXPECT_EQ(ipc_.count(29), 0u) << "another controller's cancellation is ignored";
    push({{"type", "remote_control_by_confirmation_cancel"}, {"data", {{"control_id", "ctl-2"}}}});
    EXPECT_EQ(ipc_.last(29), (nlohmann::json{{"control_id", "ctl-2"}}));

    // The verification kind is taken from its own field; the connect type stays.
    ASSERT_TRUE(ipc(21, R"({"refresh_type":6,"enable_remote_assist":1,"code":"","remote_device_id":"",
        "modify_type":16,"operation":2,"verify_type":2,"connect_type":1,"customize_code":"pin-4"})"));
    EXPECT_EQ(ipc_.last(12)["verify_type"], 2);
    EXPECT_EQ(ipc_.last(12)["connect_type"], 2);
}

// Asked by confirmation alone, the answer is taken as the user gave it: only
// the kind with a password checks it against the controller that asked.
TEST_F(RemoteAssistModuleTest, ConfirmationAloneTakesTheAnswerItIsGiven) {
    signIn();
    const char* kConfirm = "/api/v1/guest/room/share/confirmation";
    ASSERT_TRUE(ipc(21, R"({"refresh_type":6,"enable_remote_assist":1,"code":"","remote_device_id":"",
        "modify_type":32,"operation":2,"verify_type":0,"connect_type":1,"customize_code":""})"));
    push({{"type", "remote_control_by_confirmation"}, {"data", {{"control_id", "ctl-2"}, {"name", "Ana"}}}});
    ASSERT_TRUE(ipc(32, R"({"control_id":"ctl-other","allow":1})"));
    ASSERT_TRUE(waitForRequest(kConfirm));
    EXPECT_EQ(bodiesFor(kConfirm).back(),
              (nlohmann::json{{"control_id", "ctl-other"}, {"allow_control", true}, {"need_password", false}}));
}

// Each request shown to the user is a box of its own in the GUI: a
// controller that withdraws its request closes its box even after another
// controller has asked since, and a withdrawn or answered box stays closed.
TEST_F(RemoteAssistModuleTest, AWithdrawnRequestClosesItsBoxAfterLaterRequests) {
    signIn();
    push({{"type", "remote_control_by_confirmation"}, {"data", {{"control_id", "ctl-1"}, {"name", "Ann"}}}});
    push({{"type", "remote_control_by_confirmation"}, {"data", {{"control_id", "ctl-2"}, {"name", "Bo"}}}});
    push({{"type", "remote_control_by_confirmation"}, {"data", {{"control_id", "ctl-3"}, {"name", "Cy"}}}});
    // Asking for the control mode opens no box, so the count of notification 28 stays at three
    // although a fourth controller has been in touch.
    push({{"type", "get_control_mode"}, {"data", {{"control_id", "ctl-4"}}}});
    EXPECT_EQ(ipc_.count(28), 3u);

    push({{"type", "remote_control_by_confirmation_cancel"}, {"data", {{"control_id", "ctl-1"}}}});
    ASSERT_EQ(ipc_.count(29), 1u) << "the first box is withdrawn";
    EXPECT_EQ(ipc_.last(29), (nlohmann::json{{"control_id", "ctl-1"}}));
    // Repeats the cancellation of ctl-1, then answers ctl-2 and cancels it as well. If either box
    // were still held as open, the count of notification 29 would pass 1.
    push({{"type", "remote_control_by_confirmation_cancel"}, {"data", {{"control_id", "ctl-1"}}}});
    ASSERT_TRUE(ipc(32, R"({"control_id":"ctl-2","allow":0})"));
    push({{"type", "remote_control_by_confirmation_cancel"}, {"data", {{"control_id", "ctl-2"}}}});
    EXPECT_EQ(ipc_.count(29), 1u) << "a withdrawn or answered box is not withdrawn again";
    // ctl-3 stayed open through all of this and must still close, which shows that closing one box
    // leaves the others alone.
    push({{"type", "remote_control_by_confirmation_cancel"}, {"data", {{"control_id", "ctl-3"}}}});
    EXPECT_EQ(ipc_.last(29), (nlohmann::json{{"control_id", "ctl-3"}}));
}

// With assistance off, the backend still gets an answer to each question, but the answer is a
// refusal and the user sees nothing.
TEST_F(RemoteAssistModuleTest, ControlIsRefusedWhileRemoteAssistanceIsOff) {
    signIn();
    const char* kConfirm = "/api/v1/guest/room/share/confirmation";
    const char* kMode = "/api/v1/guest/room/share/upload_control_mode";
    ASSERT_TRUE(ipc(21, R"({"refresh_type":6,"enable_remote_assist":0,"code":"","remote_device_id":"",
        "modify_type":33,"operation":2,"verify_type":0,"connect_type":2,"customize_code":""})"));
    EXPECT_EQ(ipc_.last(12)["enable_remote_assist"], false);

    push({{"type", "get_control_mode"}, {"data", {{"control_id", "ctl-1"}}}});
    ASSERT_TRUE(waitForRequest(kMode));
    // The mode is reported as set even though control is refused: connect_type 2 still reads
    // "password_confirmation" beside allow_control false.
    EXPECT_EQ(
        bodiesFor(kMode).back(),
        (nlohmann::json{{"control_id", "ctl-1"}, {"allow_control", false}, {"control_mode", "password_confirmation"}}));

    push({{"type", "remote_control_by_confirmation"}, {"data", {{"control_id", "ctl-2"}, {"name", "Ana"}}}});
    ASSERT_TRUE(waitForRequest(kConfirm));
    // need_password is false here although the kind asks for one, because a refusal leaves nothing
    // to verify.
    EXPECT_EQ(bodiesFor(kConfirm).back(),
              (nlohmann::json{{"control_id", "ctl-2"}, {"allow_control", false}, {"need_password", false}}));
    EXPECT_EQ(ipc_.count(28), 0u) << "the user is not asked";
}

// The id is fetched when the room becomes ready and dropped when the room is lost, without a
// second request.
TEST_F(RemoteAssistModuleTest, RoomReadyFetchesTheConnectIdOnce) {
    signIn();
    runtime_.call([this] {
        module_->onRoomStateChanged(1);
        return 0;
    });
    ASSERT_TRUE(orvo_test::waitFor([&] { return ipc_.last(12)["remote_device_id"] == "123456789"; }));
    runtime_.call([this] {
        module_->onRoomStateChanged(0);
        return 0;
    });
    // No wait is needed: the empty id is published within the hook's own call, unlike the id
    // above, which waits for a backend reply.
    EXPECT_EQ(ipc_.last(12)["remote_device_id"], "") << "the room is lost";
    EXPECT_EQ(bodiesFor("/api/v1/guest/share/info").size(), 1u);
}

// The connect id asked for while one device was signed in is that sign-in's:
// its reply, back after the next sign-in, is not the next device's id, which
// the next room asks for anew.
TEST_F(RemoteAssistModuleTest, AConnectIdAnsweredAfterTheNextSignInIsNotKept) {
    signIn();
    std::atomic<bool> replied{false};
    // All three steps run in one loop call, so the reply cannot be handled between the request and
    // the next sign-in. In separate calls it could arrive first and the case would not be tested.
    const std::size_t before = runtime_.call([&] {
        code_->setRoomReady(true);
        code_->getRemoteDeiviceId([&] { replied = true; });
        module_->onLoginStateChanged(true, "ignored", "next-device");  // before the reply is handled
        // Counted after the second sign-in has published, so the wait below looks for
        // notifications that come later.
        return ipc_.count(12);
    });
    // The callback proves the old reply was handled before the new room is announced; otherwise
    // the stale id could still arrive later unseen.
    ASSERT_TRUE(orvo_test::waitFor([&] { return replied.load(); }));
    ASSERT_TRUE(orvo_test::waitFor([&] { return ipc_.count(12) > before + 1; }, std::chrono::seconds(15)));
    runtime_.call([this] {
        module_->onRoomStateChanged(1);
        return 0;
    });
    // The first request is the direct one above and the second comes from the new room. A kept
    // stale id would leave the count at 1.
    EXPECT_TRUE(orvo_test::waitFor([&] { return bodiesFor("/api/v1/guest/share/info").size() == 2; }))
        << "the next sign-in asks for its own connect id";
    EXPECT_TRUE(orvo_test::waitFor([&] { return ipc_.last(12)["remote_device_id"] == "123456789"; }));
}

TEST_F(RemoteAssistModuleTest, VerificationPushUploadsTheSign) {
    signIn();
    const std::string code = ipc_.last(12)["code"];
    push({{"type", "remote_control"}, {"data", {{"control_id", "ctl-3"}, {"salt", "s4lt"}}}});
    ASSERT_TRUE(waitForRequest("/api/v1/guest/room/share/upload/sign"));
    // The sign is the SHA-256 hex of the salt followed by the code, in that order; the code is the
    // one last shown to the GUI.
    EXPECT_EQ(bodiesFor("/api/v1/guest/room/share/upload/sign").back()["sign"],
              utils::string::sha256Hex("s4lt" + code));

    // Kept after a session of the user's own; renewed after a
    // remote-assistance session ends (the default type).
    connection_.join = 1;
    runtime_.call([this] {
        module_->onControlledSessionEnd();
        return 0;
    });
    EXPECT_EQ(ipc_.last(12)["code"], code);
    connection_.join = 2;
    runtime_.call([this] {
        module_->onControlledSessionEnd();
        return 0;
    });
    // Only the join type differs from the round before, so the new code is due to the assistance
    // session alone.
    EXPECT_NE(ipc_.last(12)["code"], code);
}

// The GUI is told the settings when it becomes ready, not when it goes away
// nor on a sign-out notice that is no sign-in.
TEST_F(RemoteAssistModuleTest, TheSettingsGoToTheGuiWhenItBecomesReady) {
    signIn();
    const std::size_t before = ipc_.count(12);
    runtime_.call([this] {
        module_->onUiReadyChanged(false);
        module_->onLoginStateChanged(false, "ignored", "other-device");
        return 0;
    });
    EXPECT_EQ(ipc_.count(12), before);
    runtime_.call([this] {
        module_->onUiReadyChanged(true);
        return 0;
    });
    EXPECT_EQ(ipc_.count(12), before + 1);
}

TEST_F(RemoteAssistModuleTest, ParticipantUpdatesSetTheJoinType) {
    // Builds a device push with one participant. The device argument is the machine the push is
    // about, while a device_id inside the participant is the controller's.
    const auto info = [](const nlohmann::json& participant, const char* type = "device_info_changed",
                         const char* device = "this-device") {
        return nlohmann::json{{"type", type}, {"data", {{"device_id", device}, {"participants_info", {participant}}}}};
    };
    push(info({{"user_join_type", 2}, {"platform", 4}, {"device_id", "ctl-dev"}}, "device_info_changed", "other"));
    // The history is checked because join starts at 0 and would look the same after a wrong call
    // with 0.
    EXPECT_TRUE(connection_.joinTypes.empty()) << "a push for another device";
    push(info({{"user_join_type", 2}, {"platform", 4}}));
    EXPECT_EQ(connection_.join, 2);
    // No setting was sent in this test, so the value true comes from the holder's starting
    // settings.
    EXPECT_EQ(connection_.assistanceControllable, true);
    push(info({{"user_join_type", 7}}));
    EXPECT_EQ(connection_.join, 0) << "an invalid type counts as none";
    for (const int pastAnEnd : {3, -1}) {
        // Sets 2 again before each bad type, so that the 0 checked afterwards comes from that type
        // and not from the round before.
        push(info({{"user_join_type", 2}}));
        push(info({{"user_join_type", pastAnEnd}}));
        EXPECT_EQ(connection_.join, 0) << pastAnEnd << " is past the types 0 to 2";
    }
    // The first value false means not consumed, so the dispatcher goes on; the forward flag stays
    // true.
    EXPECT_EQ(push(info({{"user_join_type", 1}}, "device_unbind")), std::make_pair(false, true))
        << "left to the dispatcher's own unbinding";
    // Although the push is passed on, its join type was recorded first.
    EXPECT_EQ(connection_.join, 1);

    // The controller's platform is reported by name; numbers without one are "unknown".
    // Which numbers the filter keeps (51 but not 50 or 52) does not show here:
    // every number the filter keeps beyond 1 to 5, and the 0 it makes of the
    // rest, are all reported as "unknown".
    const std::pair<int, const char*> platforms[] = {
        {1, "Windows"},  {2, "Android"},  {3, "iOS"},     {4, "MacOS"},   {5, "AndroidTV"},
        {8, "unknown"},  {6, "unknown"},  {0, "unknown"}, {9, "unknown"}, {50, "unknown"},
        {51, "unknown"}, {52, "unknown"}, {-1, "unknown"}};
    int join = 1;
    for (const auto& [platform, name] : platforms) {
        // A report needs a changed join type, so the type alternates. The unbind push left 1 on
        // the connection, so the first round sends 2, the next 1, and so on.
        join = join == 1 ? 2 : 1;
        // A new capture for each round keeps one platform's log line from satisfying the check of
        // the next.
        orvo_test::StderrCapture capture;
        push(info({{"user_join_type", join}, {"platform", platform}}));
        EXPECT_NE(capture.finish().find(std::string("remote_assist_control_event platform=") + name + " state="),
                  std::string::npos)
            << platform;
    }
}

// The "event_controlled" reports of the test, each as field name -> text.
class ControlEventRecorder {
public:
    ControlEventRecorder() {
        // The hook captures this, so it must be cleared before the recorder dies, which the
        // destructor does.
        shared::reporting::testing::setReportCallHook([this](shared::reporting::testing::ReportCall call) {
            if (call.name != "event_controlled") return;
            std::map<std::string, std::string> fields;
            for (const auto& field : call.fields.entries()) {
                // Text is kept as it is and booleans become "true" or "false". A field of another
                // kind is left out and would show as missing when compared.
                if (const auto* text = std::get_if<std::string>(&field.value)) fields[field.name] = *text;
                if (const auto* flag = std::get_if<bool>(&field.value)) fields[field.name] = *flag ? "true" : "false";
            }
            // Reports are recorded while the module works on the runtime, and take is called from
            // the test's thread, so the list is guarded.
            std::lock_guard lock(mutex_);
            events_.push_back(std::move(fields));
        });
    }
    ~ControlEventRecorder() { shared::reporting::testing::clearReportCallHook(); }
    std::vector<std::map<std::string, std::string>> take() {
        std::lock_guard lock(mutex_);
        // Hands over the events and leaves the list empty, so each step sees only its own reports.
        return std::exchange(events_, {});
    }

private:
    std::mutex mutex_;
    std::vector<std::map<std::string, std::string>> events_;
};

// A controller's join is reported when a device update changes it (or names
// a type past 0 to 2), not on binding nor when it stays the same; the report
// names the kind, the platform, the controller and whether this side is
// signed in, and for assistance the mode.
TEST_F(RemoteAssistModuleTest, ControlEventsAreReportedWhenAnUpdateChangesTheJoin) {
    using Fields = std::map<std::string, std::string>;
    // The expected mode is asked from the holder itself, so the test does not depend on which mode
    // is the starting one.
    const std::string mode = runtime_.call([this] { return code_->getRemoteAssistMode(); });
    // The steps build on each other, since the join type left by one is where the next begins.
    // Binding sets 1 unreported, the update to 1 changes nothing, 2 and then 1 are changes, 7 is
    // reported as "Unknown" and recorded as 0, and the last 0 is no change.
    struct Step {
        const char* type;
        nlohmann::json participant;
        const char* token;
        std::optional<Fields> reported;
    } steps[] = {
        {"device_binded", {{"user_join_type", 1}, {"platform", 1}}, "", std::nullopt},
        {"device_info_changed", {{"user_join_type", 1}, {"platform", 1}}, "", std::nullopt},
        {"device_info_changed",
         {{"user_join_type", 2}, {"platform", 4}, {"device_id", "ctl-b"}},
         "",
         Fields{{"control_type", "others_asis"},
                {"controller_platform_new", "MacOS"},
                {"controller_device_id", "ctl-b"},
                {"assistance_control_mode", mode},
                {"controlled_is_login", "false"}}},
        {"device_info_changed",
         {{"user_join_type", 1}, {"platform", 2}},
         "token",
         Fields{{"control_type", "self"},
                {"controller_platform_new", "Android"},
                {"controller_device_id", ""},
                {"controlled_is_login", "true"}}},
        {"device_info_changed",
         {{"user_join_type", 7}, {"platform", 3}},
         "",
         Fields{{"control_type", "Unknown"},
                {"controller_platform_new", "iOS"},
                {"controller_device_id", ""},
                {"controlled_is_login", "false"}}},
        {"device_info_changed", {{"user_join_type", 0}}, "", std::nullopt},
    };
    ControlEventRecorder recorder;
    for (const Step& step : steps) {
        // Set before the push, as the module reads the token while it builds the report.
        product_->businessData()->setToken(step.token);
        push({{"type", step.type},
              {"data", {{"device_id", "this-device"}, {"participants_info", {step.participant}}}}});
        const auto events = recorder.take();
        if (!step.reported) {
            EXPECT_TRUE(events.empty()) << step.type << " " << step.participant.dump();
            continue;
        }
        // Exactly one event is required, which also makes the index below valid.
        ASSERT_EQ(events.size(), 1u) << step.participant.dump();
        EXPECT_EQ(events[0], *step.reported) << step.participant.dump();
    }
}

TEST_F(RemoteAssistModuleTest, MalformedInputIsLoggedAndConsumed) {
    struct Case {
        // Each payload has one defect and is otherwise complete, so a failure points to a single
        // check. The out-of-range case uses 5000000000, above the int32 limit of 2147483647.
        const char* name;
        int32_t cmd;
        const char* payload;
    } commands[] = {
        {"not json", 21, "{"},
        {"missing customize_code", 21, R"({"refresh_type":6,"enable_remote_assist":1,"code":"","remote_device_id":"",
            "modify_type":32,"operation":2,"verify_type":0,"connect_type":1})"},
        {"enable out of range", 21, R"({"refresh_type":6,"enable_remote_assist":5000000000,"code":"",
            "remote_device_id":"","modify_type":32,"operation":2,"verify_type":0,"connect_type":1,"customize_code":""})"},
        {"code not text", 21, R"({"refresh_type":6,"enable_remote_assist":1,"code":["1"],"remote_device_id":"",
            "modify_type":32,"operation":2,"verify_type":0,"connect_type":1,"customize_code":""})"},
        {"customize_code null", 21, R"({"refresh_type":6,"enable_remote_assist":1,"code":"","remote_device_id":"",
            "modify_type":32,"operation":2,"verify_type":0,"connect_type":1,"customize_code":null})"},
        {"switch without enabled", 22, R"({"on":1})"},
        {"answer with null id", 32, R"({"control_id":null,"allow":1})"},
    };
    signIn();
    for (const Case& c : commands) EXPECT_TRUE(ipc(c.cmd, c.payload)) << c.name;
    // The settings payloads with readable JSON ask for connect_type 1, so 0 shows that none was
    // applied in part.
    EXPECT_EQ(ipc_.last(12)["connect_type"], 0) << "nothing was applied";
    EXPECT_TRUE(connection_.sent.empty());

    // The device_info_changed cases carry no device_id in data, so they pass the check for this
    // machine and reach the reading of participants. The case with an empty salt is well formed
    // and is refused by the explicit check instead of an exception.
    const nlohmann::json pushes[] = {
        nlohmann::json::array(),
        {{"type", 5}},
        {{"type", "remote_control"}, {"data", {{"control_id", "c"}}}},
        {{"type", "remote_control"}, {"data", {{"control_id", "c"}, {"salt", ""}}}},
        {{"type", "get_control_mode"}, {"data", "text"}},
        {{"type", "device_info_changed"}, {"data", {{"participants_info", {5}}}}},
        {{"type", "device_info_changed"}, {"data", {{"participants_info", {{{"user_join_type", "x"}}}}}}},
        {{"type", "unknown_type"}},
    };
    for (const nlohmann::json& p : pushes) EXPECT_TRUE(push(p).first) << p.dump();
    // Two of the pushes ask for verification, one without a salt and one with an empty salt;
    // neither may lead to a sign.
    EXPECT_TRUE(bodiesFor("/api/v1/guest/room/share/upload/sign").empty());
}

TEST_F(RemoteAssistModuleTest, FileTransferSwitchGoesToTheController) {
    ASSERT_TRUE(ipc(22, R"({"enabled":1})"));
    // The handle is still 0, so the switch is consumed and dropped. The count of 1 after the next
    // switch shows that it was not kept for the controller that came later.
    EXPECT_TRUE(connection_.sent.empty()) << "no controller";
    connection_.handle = 7;
    ASSERT_TRUE(ipc(22, R"({"enabled":true})"));
    ASSERT_EQ(connection_.sent.size(), 1u);
    qz_pb::Message message;
    ASSERT_TRUE(message.ParseFromString(connection_.sent[0].second));
    EXPECT_EQ(connection_.sent[0].first, 7u);
    EXPECT_TRUE(message.system_state_change().remote_assist_file_transfer_state().enabled());
    ASSERT_TRUE(ipc(22, R"({"enabled":0})"));
    ASSERT_EQ(connection_.sent.size(), 2u);
    // Parsing clears the message first, so reusing the object does not carry over the true read
    // before.
    ASSERT_TRUE(message.ParseFromString(connection_.sent[1].second));
    EXPECT_FALSE(message.system_state_change().remote_assist_file_transfer_state().enabled());
}

}  // namespace
}  // namespace host::business::remote_assist
