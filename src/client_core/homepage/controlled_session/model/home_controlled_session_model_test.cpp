/*
 * Feeds the controlled-session model from both of its sources and checks which changes it
 * publishes. Raw JSON payloads go through a real PushModel, while device lists are emitted by hand
 * on a real MyDeviceModel's signal. A recorder connected to connectionChanged collects the events
 * in order, so the tests assert on a running event count as well as on the model's queries. The
 * last test needs no model and checks how the control mode and the join type classify a session.
 */
#include "client_core/homepage/controlled_session/model/home_controlled_session_model.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client_core/homepage/my_device/model/my_device_model.h"
#include "client_core/push/push_model.h"
#include "utils/log/log_test_util.h"

namespace client_core::controlled_session {
namespace {

using Event = HomeControlledSessionConnectionChangedEvent;

// Events are stored by value, so a test can still compare an early event after later reports have
// changed the model's session.
struct Recorder {
    std::vector<Event> events;
    void on(const Event& e) { events.push_back(e); }
};

// "device_info_changed" (or another type) for `deviceId` with the given participants JSON.
std::string pushText(const std::string& type, const std::string& deviceId, const std::string& participants) {
    // The participants text is pasted into the array unescaped, so it must be valid JSON, with
    // commas between several entries. An empty text gives an empty array, which is how the tests
    // report that nobody controls the machine.
    return R"({"type":")" + type + R"(","data":{"device_id":")" + deviceId +
           R"(","status":"CONNECTED","participants_info":[)" + participants + "]}}";
}

// A plain remote-control participant: join type 1 is not remote assistance, and the mode nested in
// app_flag is not "second_screen".
const std::string kController =
    R"({"client_id":"c1","device_id":"ctl","alias":"Desk","platform":4,"user_join_type":1,"controlled_time":5,)"
    R"("app_flag":{"control_mode":"remote_control"}})";

class HomeControlledSessionModelTest : public ::testing::Test {
protected:
    HomeControlledSessionModelTest() {
        // The lambda reads machineId_ each time it is called, so a test can change the machine's
        // identity midway without setting a new provider.
        model_.setDeviceIdProvider([this] { return machineId_; });
        model_.attachPush(push_);
        model_.attachMyDevice(myDevice_);
        model_.connectionChanged.connect(utils::makeSignalSlot<const Event>(&recorder_, &Recorder::on));
    }
    // Emits the list signal directly, without any request. The event carries its own local id,
    // which is independent of machineId_.
    void publishList(const std::string& localId, std::vector<my_device::MyDeviceInfo> devices) {
        myDevice_->deviceListChangedSignal.emit(myDevice_.get(),
                                                my_device::MyDeviceDeviceListChangedEvent{localId, std::move(devices)});
    }

    std::string machineId_ = "me";
    std::shared_ptr<push::PushModel> push_ = std::make_shared<push::PushModel>();
    std::shared_ptr<my_device::MyDeviceModel> myDevice_ =
        std::make_shared<my_device::MyDeviceModel>(nullptr, nullptr, my_device::MyDeviceToolOrderRequestEnvironment{},
                                                   nullptr, my_device::WakeDeviceRuntimeEnvironment{});
    Recorder recorder_;
    // Declared last, so it is destroyed first, while the sources, the recorder and the id its
    // provider reads still exist.
    HomeControlledSessionModel model_;
};

// The event count is cumulative: 1 after two equal pushes, 2 once the controlled time changes, and
// 3 when the participants array becomes empty.
TEST_F(HomeControlledSessionModelTest, PushesOfThisMachineStartChangeAndEndTheSession) {
    orvo_test::StderrCapture capture;
    push_->onPushPayload(pushText("device_info_changed", "me", kController));
    push_->onPushPayload(pushText("device_info_changed", "me", kController));
    ASSERT_EQ(recorder_.events.size(), 1u) << "an equal report publishes nothing";
    EXPECT_FALSE(recorder_.events[0].previous);
    ASSERT_TRUE(recorder_.events[0].current);
    // The braces follow the struct's order (device, alias, platform, mode, join type, time), which
    // differs from the order in the JSON.
    EXPECT_EQ(*recorder_.events[0].current, (ControlledSessionInfo{"ctl", "Desk", 4, "remote_control", 1, 5}));
    EXPECT_TRUE(model_.isControlledByRemote());
    EXPECT_FALSE(model_.isSecondScreen());

    std::string later = kController;
    // 19 is the length of the text "controlled_time":5 with its quotes. A new time alone is a
    // change, because the defaulted comparison covers every field.
    later.replace(later.find("\"controlled_time\":5"), 19, "\"controlled_time\":9");
    push_->onPushPayload(pushText("device_info_changed", "me", later));
    ASSERT_EQ(recorder_.events.size(), 2u);
    EXPECT_EQ(recorder_.events[1].previous->controlledTime, 5);
    EXPECT_EQ(recorder_.events[1].current->controlledTime, 9);
    // The second entry is a remote-assistance participant, so the model would publish a change if
    // it looked past the first one.
    push_->onPushPayload(pushText("device_info_changed", "me",
                                  later + R"(,{"client_id":"c2","alias":"Other","device_id":"ctl-2","user_join_type":2})"));
    EXPECT_EQ(recorder_.events.size(), 2u) << "the first participant is the session; the others do not count";
    EXPECT_EQ(model_.session()->deviceId, "ctl");

    // These pushes carry empty participant lists and would end the session if the type or the
    // device id were not checked.
    for (const char* type : {"device_binded", "device_unbind"}) push_->onPushPayload(pushText(type, "me", ""));
    push_->onPushPayload(pushText("device_info_changed", "other", ""));
    EXPECT_EQ(recorder_.events.size(), 2u) << "other kinds and devices are ignored";

    push_->onPushPayload(pushText("device_info_changed", "me", ""));
    ASSERT_EQ(recorder_.events.size(), 3u);
    EXPECT_FALSE(recorder_.events[2].current);
    EXPECT_FALSE(model_.isConnected());
    const std::string log = capture.finish();
    EXPECT_NE(log.find("controlled_session_state result=changed connected=1 user_join_type=1 has_control_mode=1 "
                       "platform=4"),
              std::string::npos);
    // The new session is empty at this point, so the join type in the log line has to come from
    // the previous one.
    EXPECT_NE(log.find("controlled_session_state result=changed connected=0 user_join_type=1 has_control_mode=1"),
              std::string::npos)
        << "a disconnect logs the session that ended";
    // Clearing when there is no session compares empty with empty, so it counts as an equal
    // report.
    model_.clearSession();
    EXPECT_EQ(recorder_.events.size(), 3u);
}

TEST_F(HomeControlledSessionModelTest, TheMachineIdDecidesWhosePushCounts) {
    // The second push has an empty device id too. Two empty ids must not count as a match, or a
    // machine without an id would take over somebody's session.
    machineId_ = "";
    push_->onPushPayload(pushText("device_info_changed", "me", kController));
    push_->onPushPayload(pushText("device_info_changed", "", kController));
    EXPECT_TRUE(recorder_.events.empty()) << "no id, no session";
    machineId_ = "guest_anonymous_id";
    push_->onPushPayload(pushText("device_info_changed", "anyone", kController));
    EXPECT_EQ(recorder_.events.size(), 1u);
    model_.detachPush();
    // With the id "me" this empty report would end the session if the push source were still
    // attached.
    machineId_ = "me";
    push_->onPushPayload(pushText("device_info_changed", "me", ""));
    EXPECT_EQ(recorder_.events.size(), 1u) << "detached";
}

TEST_F(HomeControlledSessionModelTest, DeviceListsOfThisMachineDecideToo) {
    my_device::MyDeviceInfo me;
    me.deviceId = "me";
    // 0xD800 is half of a surrogate pair and has no valid encoding on its own. It makes the alias
    // conversion fail, which must cost only the alias and not the whole session.
    me.participants.push_back({"c", "ctl", std::wstring(1, wchar_t(0xD800)), "second_screen", 1, 0, 3, -1});
    my_device::MyDeviceInfo nameless = me;
    nameless.deviceId.clear();
    // The nameless entry equals the empty local id as a string, so a plain comparison would
    // wrongly find this machine in the list.
    publishList("", {me, nameless});
    publishList("me", {});
    EXPECT_TRUE(recorder_.events.empty()) << "no machine id, or this machine not listed";
    publishList("me", {me});
    ASSERT_EQ(recorder_.events.size(), 1u);
    EXPECT_EQ(*recorder_.events[0].current, (ControlledSessionInfo{"ctl", "", 1, "second_screen", 0, 3}))
        << "an alias that cannot be encoded is empty";
    EXPECT_TRUE(model_.isSecondScreen());
    EXPECT_FALSE(model_.isControlledByRemote());
    const auto controller = me.participants;
    // Being listed without participants is a report that nobody is connected, so it ends the
    // session.
    me.participants.clear();
    publishList("me", {me});
    EXPECT_EQ(recorder_.events.size(), 2u);
    EXPECT_FALSE(model_.isConnected());

    model_.detachMyDevice();
    me.participants = controller;
    publishList("me", {me});
    EXPECT_EQ(recorder_.events.size(), 2u) << "detached";
}

TEST_F(HomeControlledSessionModelTest, AMissingAppFlagIsRemoteControlWithoutMode) {
    orvo_test::StderrCapture capture;
    // The entry has no app_flag, platform or controlled time and is still accepted. Its mode stays
    // empty, so join type 2 alone makes it remote assistance.
    push_->onPushPayload(pushText("device_info_changed", "me",
                                  R"({"client_id":"c1","alias":"A","device_id":"ctl","user_join_type":2})"));
    EXPECT_TRUE(model_.isControlledByRemote());
    EXPECT_TRUE(model_.session()->isRemoteAssist());
    EXPECT_NE(capture.finish().find("has_control_mode=0"), std::string::npos);
}

TEST(ControlledSessionInfoTest, ASecondScreenIsNeverRemoteAssistance) {
    struct Case {
        const char* controlMode;
        int32_t joinType;
        bool secondScreen, remoteAssist;
    } const cases[] = {
        {"second_screen", 2, true, false}, {"second_screen", 1, true, false}, {"remote_control", 2, false, true},
        {"", 2, false, true},              {"", 1, false, false},             {"second_screen ", 2, false, true},
        {"", 0, false, false},             {"", 3, false, false},
    };
    // The mode is compared exactly: "second_screen " with a trailing space is no second screen, so
    // with join type 2 it counts as remote assistance. With the exact text the second screen wins
    // over the join type.
    for (const Case& c : cases) {
        ControlledSessionInfo info;
        info.controlMode = c.controlMode;
        info.userJoinType = c.joinType;
        EXPECT_EQ(info.isSecondScreen(), c.secondScreen) << c.controlMode << " " << c.joinType;
        EXPECT_EQ(info.isRemoteAssist(), c.remoteAssist) << c.controlMode << " " << c.joinType;
    }
}

}  // namespace
}  // namespace client_core::controlled_session
