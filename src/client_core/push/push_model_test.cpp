#include "client_core/push/push_model.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client_core/main/client_core.h"
#include "client_core/main/ipc_stand_in_server.h"
#include "client_core/main/test_gui_thread.h"
#include "tests/support/temp_dir.h"
#include "utils/log/log_test_util.h"

namespace client_core::push {
namespace {

struct Recorder {
    std::vector<DeviceChangedEvent> devices;
    std::vector<DevicePreferencesChangedEvent> preferences;
    std::vector<TerminalUpgradeEvent> upgrades;
    std::vector<ReleaseUpdateEvent> releases;
    std::vector<PushParseFailedEvent> failures;
    const void* sender = nullptr;

    void onDevice(const void* from, const DeviceChangedEvent& e) {
        sender = from;
        devices.push_back(e);
    }
    void onPreferences(const DevicePreferencesChangedEvent& e) { preferences.push_back(e); }
    void onUpgrade(const TerminalUpgradeEvent& e) { upgrades.push_back(e); }
    void onRelease(const ReleaseUpdateEvent& e) { releases.push_back(e); }
    void onFailure(const PushParseFailedEvent& e) { failures.push_back(e); }

    void attach(PushModel& model) {
        model.deviceChanged.connect(utils::makeSignalSlot<const DeviceChangedEvent>(this, &Recorder::onDevice));
        model.devicePreferencesChanged.connect(
            utils::makeSignalSlot<const DevicePreferencesChangedEvent>(this, &Recorder::onPreferences));
        model.terminalUpgrade.connect(utils::makeSignalSlot<const TerminalUpgradeEvent>(this, &Recorder::onUpgrade));
        model.releaseUpdate.connect(utils::makeSignalSlot<const ReleaseUpdateEvent>(this, &Recorder::onRelease));
        model.parseFailed.connect(utils::makeSignalSlot<const PushParseFailedEvent>(this, &Recorder::onFailure));
    }
    void clear() {
        devices.clear();
        preferences.clear();
        upgrades.clear();
        releases.clear();
        failures.clear();
    }
    size_t total() const {
        return devices.size() + preferences.size() + upgrades.size() + releases.size() + failures.size();
    }
};

class PushModelTest : public ::testing::Test {
protected:
    PushModelTest() { recorder_.attach(model_); }

    // The parse-failure reason of `payload`, or "" when it was not a failure.
    std::string failureOf(const std::string& payload) {
        recorder_.clear();
        model_.onPushPayload(payload);
        return recorder_.failures.empty() ? std::string() : recorder_.failures.back().reason;
    }
    DeviceChangedEvent deviceOf(const std::string& data, const char* type = "device_info_changed") {
        recorder_.clear();
        model_.onPushPayload(std::string(R"({"type":")") + type + R"(","data":)" + data + "}");
        EXPECT_EQ(recorder_.devices.size(), 1u)
            << data << (recorder_.failures.empty() ? "" : recorder_.failures[0].reason);
        return recorder_.devices.empty() ? DeviceChangedEvent{} : recorder_.devices[0];
    }

    PushModel model_;
    Recorder recorder_;
};

TEST_F(PushModelTest, BrokenMessagesFailWithTheFieldsName) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "Failed to parse JSON"},
        {"[]", "JSON root is not an object"},
        {R"({"data":{}})", "JSON field 'type' is missing or null"},
        {R"({"type":"device_unbind"})", "push data is not an object"},
        {R"({"type":"device_unbind","data":[1]})", "push data is not an object"},
        {R"({"type":"device_binded","data":{"alias":"x"}})", "JSON field 'device_id' is missing or null"},
        {R"({"type":"device_binded","data":{"device_id":"d","support_wol":2}})",
         "JSON field 'support_wol' cannot be converted to a boolean"},
        {R"({"type":"device_binded","data":{"device_id":"d","alias":{}}})", "JSON field 'alias' is not a string"},
        {R"({"type":"device_binded","data":{"device_id":"d","participants_info":[{"alias":"a","client_id":"c"},5]}})",
         "participants_info item is not an object"},
        {R"({"type":"device_binded","data":{"device_id":"d","participants_info":[{"client_id":"c"}]}})",
         "JSON field 'alias' is missing or null"},
        {R"({"type":"device_binded","data":{"device_id":"d","participants_info":[{"alias":"a","client_id":"c","user_join_type":3000000000}]}})",
         "JSON field 'user_join_type' is outside the target integer range"},
        {R"({"type":"device_binded","data":{"device_id":"d","update_started_at":"soon"}})",
         "JSON field 'update_started_at' cannot be converted to an int64"},
        {R"({"type":"device_preferences_changed","data":{"device_id":"d","device_preferences":{"tools":{"sequence":["a",1]}}}})",
         "JSON field 'sequence' contains a non-string item"},
        {R"({"type":"device_preferences_changed","data":{"device_id":"d","device_preferences":{"tools":[]}}})",
         "JSON field 'tools' is not an object"},
        {R"({"type":"device_preferences_changed","data":{"device_id":"d","device_preferences":{"tools":{"sequence":{}}}}})",
         "JSON field 'sequence' is not an array"},
        {R"({"type":"fetch_release_update","data":{"scene":null}})", "JSON field 'scene' is missing or null"},
        {R"({"type":"fetch_release_update","data":{"type":null}})", "JSON field 'type' is missing or null"},
        {R"({"type":"fetch_release_update","data":{"extra":null}})", "JSON field 'extra' is missing or null"},
        {R"({"type":"fetch_release_update","data":{"type":"soon"}})",
         "JSON field 'type' cannot be converted to an int64"},
        {R"({"type":"fetch_release_update","data":{"extra":[]}})", "JSON field 'extra' is not a string"},
        {R"({"type":"terminal_upgrade","data":{}})", "JSON field 'type' is missing or null"},
        {R"({"type":"terminal_upgrade","data":{"type":"silent_upgrade","participants_info":[]}})",
         "JSON field 'server_id' is missing or null"},
        {R"({"type":"terminal_upgrade","data":{"type":"silent_upgrade","server_id":"s","participants_info":[5]}})",
         "participants_info item is not an object"},
        {R"({"type":"terminal_upgrade","data":{"type":"silent_upgrade","server_id":"s","result":{},)"
         R"("participants_info":[]}})",
         "JSON field 'result' cannot be converted to an int64"},
        {R"({"type":"device_preferences_changed","data":{"device_preferences":{"tools":{"sequence":[]}}}})",
         "JSON field 'device_id' is missing or null"},
        {R"({"type":"device_preferences_changed","data":{"device_id":"d"}})",
         "JSON field 'device_preferences' is missing or null"},
        {R"({"type":"device_binded","data":{"device_id":"d","controllable":"maybe"}})",
         "JSON field 'controllable' cannot be converted to a boolean"},
        {R"({"type":"device_binded","data":{"device_id":"d","controlled_support":[]}})",
         "JSON field 'controlled_support' cannot be converted to a boolean"},
        {R"({"type":"device_binded","data":{"device_id":"d","platform":"x"}})",
         "JSON field 'platform' cannot be converted to an int64"},
        {R"({"type":"device_binded","data":{"device_id":"d","participants_info":[{"alias":"a"}]}})",
         "JSON field 'client_id' is missing or null"},
    };
    for (const auto& [payload, reason] : cases) EXPECT_EQ(failureOf(payload), reason) << payload;
    failureOf(R"({"data":{}})");
    EXPECT_EQ(recorder_.failures[0].type, "");
    failureOf(R"({"type":"device_unbind"})");
    EXPECT_EQ(recorder_.failures[0].type, "device_unbind");
    EXPECT_EQ(recorder_.failures[0].payload, R"({"type":"device_unbind"})");
}

TEST_F(PushModelTest, UnsupportedTypesAreDroppedSilently) {
    for (const char* payload : {R"({"type":"message_center_user_push","data":5})", R"({"type":5,"data":{}})",
                                R"({"type":"Device_binded"})"}) {
        orvo_test::StderrCapture capture;
        EXPECT_EQ(failureOf(payload), "");
        EXPECT_EQ(recorder_.total(), 0u) << payload;
        EXPECT_NE(capture.finish().find("message_push result=ignored reason=unsupported_type"), std::string::npos);
    }
}

TEST_F(PushModelTest, DeviceRecordsAreReadLeniently) {
    const std::pair<const char*, DeviceChangeKind> kinds[] = {{"device_binded", DeviceChangeKind::Bound},
                                                              {"device_unbind", DeviceChangeKind::Unbound},
                                                              {"device_info_changed", DeviceChangeKind::InfoChanged}};
    for (const auto& [type, kind] : kinds) EXPECT_EQ(deviceOf(R"({"device_id":"d"})", type).changeKind, kind) << type;
    EXPECT_EQ(deviceOf(R"({"device_id":"d","platform":null})").platform, 1);
    EXPECT_EQ(deviceOf(R"({"device_id":"d","platform":7})").platform, 0);
    EXPECT_EQ(deviceOf(R"({"device_id":"d","platform":"8"})").platform, 8);
    EXPECT_TRUE(deviceOf(R"({"device_id":"d","platform":51,"controllable":false})").controllable);
    EXPECT_FALSE(deviceOf(R"({"device_id":"d","platform":1,"controllable":"false"})").controllable);
    EXPECT_TRUE(deviceOf(R"({"device_id":"d","support_wol":"1"})").supportWol);
    EXPECT_TRUE(deviceOf(R"({"device_id":"d","participants_info":{"alias":"a"}})").participants.empty());
    const auto flagless =
        deviceOf(R"({"device_id":"d","participants_info":[{"alias":"a","client_id":"c","app_flag":"view"}]})");
    ASSERT_EQ(flagless.participants.size(), 1u);
    EXPECT_EQ(flagless.participants[0].controlMode, "") << "an app flag that is no object holds no mode";
    const auto full = deviceOf(R"({"device_id":12,"status":"CONNECTED","alias":true,"update_started_at":"17",)"
                               R"("wallpaper_url":"w","version_name":"v",)"
                               R"("participants_info":[{"alias":"a","client_id":"c","device_id":"pd","platform":99,)"
                               R"("user_join_type":"7","app_flag":{"control_mode":"view"}}]})",
                               "device_unbind");
    EXPECT_EQ(full.changeKind, DeviceChangeKind::Unbound);
    EXPECT_EQ(full.deviceId, "12");
    EXPECT_EQ(full.alias, "true");
    EXPECT_EQ(full.status, "CONNECTED");
    EXPECT_EQ(full.wallpaperUrl, "w");
    EXPECT_EQ(full.versionName, "v");
    EXPECT_EQ(full.updateStartedAt, 17);
    ASSERT_EQ(full.participants.size(), 1u);
    EXPECT_EQ(full.participants[0].alias, "a");
    EXPECT_EQ(full.participants[0].clientId, "c");
    EXPECT_EQ(full.participants[0].deviceId, "pd");
    EXPECT_EQ(full.participants[0].platform, 0);
    EXPECT_EQ(full.participants[0].userJoinType, 7);
    EXPECT_EQ(full.participants[0].controlMode, "view");
    EXPECT_EQ(recorder_.sender, &model_);
}

TEST_F(PushModelTest, PlatformsOutsideTheKnownOnesReadAsZero) {
    struct Case {
        int platform;
        int read;
    };
    const Case cases[] = {{-1, 0}, {0, 0}, {1, 1}, {2, 2},  {3, 3},  {4, 4},   {5, 5}, {6, 0},
                          {7, 0},  {8, 8}, {9, 9}, {10, 0}, {50, 0}, {51, 51}, {52, 0}};
    for (const Case& c : cases) {
        const std::string platform = std::to_string(c.platform);
        EXPECT_EQ(deviceOf(R"({"device_id":"d","platform":)" + platform + "}").platform, c.read) << c.platform;
        const auto withParticipant = deviceOf(R"({"device_id":"d","participants_info":[{"alias":"a","client_id":"c",)"
                                              R"("platform":)" +
                                              platform + "}]}");
        ASSERT_EQ(withParticipant.participants.size(), 1u);
        EXPECT_EQ(withParticipant.participants[0].platform, c.read) << c.platform;
    }
}

TEST_F(PushModelTest, IntegerFieldsKeepToTheirTypesRange) {
    struct Case {
        const char* value;
        int32_t read;  // when taken
        bool taken;
    };
    const Case cases[] = {
        {"2147483647", 2147483647, true},
        {"2147483648", 0, false},
        {"-2147483648", INT32_MIN, true},
        {"-2147483649", 0, false},
        {"true", 1, true},
        {"false", 0, true},
        {"\"12\"", 12, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const std::string payload =
            std::string(R"({"type":"device_binded","data":{"device_id":"d","participants_info":[{"alias":"a",)") +
            R"("client_id":"c","controlled_time":)" + c.value + "}]}}";
        const std::string failure = failureOf(payload);
        if (!c.taken) {
            EXPECT_EQ(failure, "JSON field 'controlled_time' is outside the target integer range");
            continue;
        }
        EXPECT_EQ(failure, "");
        ASSERT_EQ(recorder_.devices.size(), 1u);
        ASSERT_EQ(recorder_.devices[0].participants.size(), 1u);
        EXPECT_EQ(recorder_.devices[0].participants[0].controlledTime, c.read);
        EXPECT_EQ(recorder_.devices[0].participants[0].userJoinType, 0);
    }
}

TEST_F(PushModelTest, AbsentFlagsKeepTheirDefaults) {
    const DeviceChangedEvent plain = deviceOf(R"({"device_id":"d"})");
    EXPECT_FALSE(plain.supportWol);
    EXPECT_TRUE(plain.controllable);
    EXPECT_FALSE(plain.controlledSupport);
    EXPECT_EQ(plain.updateStartedAt, 0);
    const DeviceChangedEvent nulls =
        deviceOf(R"({"device_id":"d","support_wol":null,"controllable":null,"controlled_support":null})");
    EXPECT_FALSE(nulls.supportWol);
    EXPECT_TRUE(nulls.controllable);
    EXPECT_FALSE(nulls.controlledSupport);
    const DeviceChangedEvent set =
        deviceOf(R"({"device_id":"d","support_wol":true,"controllable":false,"controlled_support":"true"})");
    EXPECT_TRUE(set.supportWol);
    EXPECT_FALSE(set.controllable);
    EXPECT_TRUE(set.controlledSupport);
}

TEST_F(PushModelTest, OtherEventKinds) {
    orvo_test::StderrCapture capture;
    model_.onPushPayload(R"({"type":"device_preferences_changed","data":{"device_id":"","device_preferences":)"
                         R"({"tools":{"sequence":[]}}}})");
    model_.onPushPayload(R"({"type":"device_preferences_changed","data":{"device_id":"d2","device_preferences":)"
                         R"({"tools":{"sequence":["files","chat"]}}}})");
    model_.onPushPayload(R"({"type":"terminal_upgrade","data":{"type":"silent_upgrade","server_id":"s"}})");
    model_.onPushPayload(R"({"type":"terminal_upgrade","data":{"type":"silent_upgrade","server_id":"s","result":"3",)"
                         R"("participants_info":[{"client_id":"c1"},{}]}})");
    model_.onPushPayload(R"({"type":"terminal_upgrade","data":{"type":"manual","participants_info":[5]}})");
    model_.onPushPayload(R"({"type":"terminal_upgrade","data":{"type":"silent","participants_info":[5]}})");
    model_.onPushPayload(R"({"type":"terminal_upgrade","data":{"type":"silent_upgrade","server_id":"s2","result":null,)"
                         R"("participants_info":[]}})");
    model_.onPushPayload(R"({"type":"fetch_release_update","data":{"scene":"Force","type":"2","extra":"abc"}})");
    model_.onPushPayload(R"({"type":"fetch_release_update","data":{}})");
    const std::string log = capture.finish();
    ASSERT_EQ(recorder_.preferences.size(), 2u);
    EXPECT_TRUE(recorder_.preferences[0].sequence.empty());
    EXPECT_EQ(recorder_.preferences[1].deviceId, "d2");
    EXPECT_EQ(recorder_.preferences[1].sequence, (std::vector<std::string>{"files", "chat"}));
    ASSERT_EQ(recorder_.upgrades.size(), 5u);
    EXPECT_EQ(recorder_.upgrades[0].serverId, "") << "without participants nothing more is read";
    EXPECT_FALSE(recorder_.upgrades[0].hasParticipantsInfo);
    EXPECT_EQ(recorder_.upgrades[1].serverId, "s");
    EXPECT_TRUE(recorder_.upgrades[1].hasParticipantsInfo);
    EXPECT_EQ(recorder_.upgrades[1].result, 3);
    EXPECT_EQ(recorder_.upgrades[3].type, "silent") << "only a silent upgrade reads its participants";
    EXPECT_EQ(recorder_.upgrades[4].serverId, "s2");
    EXPECT_EQ(recorder_.upgrades[4].result, 0) << "a null result is no result";
    ASSERT_EQ(recorder_.upgrades[1].participants.size(), 2u);
    EXPECT_EQ(recorder_.upgrades[1].participants[0].clientId, "c1");
    EXPECT_EQ(recorder_.upgrades[2].type, "manual");
    ASSERT_EQ(recorder_.releases.size(), 2u);
    EXPECT_EQ(recorder_.releases[0].scene, "Force");
    EXPECT_EQ(recorder_.releases[0].triggerType, 2);
    EXPECT_EQ(recorder_.releases[0].extra, "abc");
    EXPECT_EQ(recorder_.releases[1].triggerType, 0);
    EXPECT_EQ(recorder_.releases[1].scene, "");
    EXPECT_NE(log.find("scene=unknown trigger_type=2 extra_bytes=3"), std::string::npos);
    EXPECT_NE(log.find("extra_bytes=0"), std::string::npos);
    EXPECT_NE(log.find("device_preferences_push result=accepted device_present=0 tool_count=0"), std::string::npos);
    EXPECT_NE(log.find("device_preferences_push result=accepted device_present=1 tool_count=2"), std::string::npos);
    EXPECT_TRUE(recorder_.failures.empty());
}

TEST_F(PushModelTest, ReleaseScenesAreLoggedByTheirKnownNames) {
    const std::pair<const char*, const char*> scenes[] = {
        {"force", "force"}, {"function", "function"}, {"remind", "remind"}, {"Force", "unknown"}, {"", "unknown"}};
    for (const auto& [scene, logged] : scenes) {
        orvo_test::StderrCapture capture;
        model_.onPushPayload(std::string(R"({"type":"fetch_release_update","data":{"scene":")") + scene + "\"}}");
        EXPECT_NE(capture.finish().find(std::string(" scene=") + logged + " trigger_type=0"), std::string::npos)
            << scene;
    }
}

TEST_F(PushModelTest, ASubscriberThatThrowsKeepsTheEventFromNobody) {
    struct Thrower {
        void onDevice(const DeviceChangedEvent&) { throw std::runtime_error("subscriber failed"); }
    } thrower;
    PushModel model;
    model.deviceChanged.connect(utils::makeSignalSlot<const DeviceChangedEvent>(&thrower, &Thrower::onDevice));
    Recorder after;
    after.attach(model);
    model.onPushPayload(R"({"type":"device_info_changed","data":{"device_id":"d"}})");
    EXPECT_EQ(after.devices.size(), 1u);
    EXPECT_TRUE(after.failures.empty()) << "a subscriber's failure is no parse failure";
}

TEST_F(PushModelTest, SlotsDisconnectedDuringPublicationAreSkipped) {
    struct Disconnector {
        PushModel* model = nullptr;
        Recorder* victim = nullptr;
        int calls = 0;
        void onDevice(const DeviceChangedEvent&) {
            ++calls;
            model->deviceChanged.disconnect(
                utils::makeSignalSlot<const DeviceChangedEvent>(this, &Disconnector::onDevice));
            model->deviceChanged.disconnect(
                utils::makeSignalSlot<const DeviceChangedEvent>(victim, &Recorder::onDevice));
        }
    };
    PushModel model;
    Recorder victim;
    Disconnector first{&model, &victim};
    model.deviceChanged.connect(utils::makeSignalSlot<const DeviceChangedEvent>(&first, &Disconnector::onDevice));
    victim.attach(model);
    model.onPushPayload(R"({"type":"device_info_changed","data":{"device_id":"d"}})");
    model.onPushPayload(R"({"type":"device_info_changed","data":{"device_id":"d"}})");
    EXPECT_EQ(first.calls, 1);
    EXPECT_TRUE(victim.devices.empty());
}

TEST_F(PushModelTest, ADisconnectRemovesOnlyItsOwnSlot) {
    PushModel model;
    Recorder kept;
    Recorder dropped;
    const auto slotOf = [](Recorder& r) {
        return utils::makeSignalSlot<const DeviceChangedEvent>(&r, &Recorder::onDevice);
    };
    kept.attach(model);
    EXPECT_TRUE(model.deviceChanged.isConnected(slotOf(kept)));
    EXPECT_FALSE(model.deviceChanged.isConnected(slotOf(dropped))) << "another subscriber's slot is no match";
    dropped.attach(model);
    EXPECT_TRUE(model.deviceChanged.isConnected(slotOf(dropped)));
    model.deviceChanged.disconnect(slotOf(dropped));
    EXPECT_TRUE(model.deviceChanged.isConnected(slotOf(kept)));
    EXPECT_FALSE(model.deviceChanged.isConnected(slotOf(dropped)));
    model.onPushPayload(R"({"type":"device_info_changed","data":{"device_id":"d"}})");
    EXPECT_EQ(kept.devices.size(), 1u);
    EXPECT_TRUE(dropped.devices.empty());
}

TEST_F(PushModelTest, ASubscriberThatThrowsIsCountedAndTheOthersStillHear) {
    struct Thrower {
        void onDevice(const DeviceChangedEvent&) { throw std::runtime_error("subscriber broke"); }
    };
    PushModel model;
    Thrower thrower;
    Recorder after;
    model.deviceChanged.connect(utils::makeSignalSlot<const DeviceChangedEvent>(&thrower, &Thrower::onDevice));
    after.attach(model);
    EXPECT_EQ(model.deviceChanged.emit(nullptr, DeviceChangedEvent{}), 1);
    EXPECT_EQ(after.devices.size(), 1u);
}

// Push texts arrive as IPC notification 10 only while the model is attached.
TEST(PushModelIpcTest, ReceivesNotificationTenWhileAttached) {
    orvo_test::TempDir dir;
    const client_core::testing::TestIpcDiscovery discovery(dir.path());
    client_core::testing::StandInServer server(discovery.discovery());
    client_core::testing::TestGuiThread gui;
    // Attached before the core exists: nothing to attach to, so it stays detached.
    auto early = gui.run([] {
        auto model = std::make_unique<PushModel>();
        model->attach();
        return model;
    });
    Recorder earlyRecorder;
    earlyRecorder.attach(*early);
    auto core = gui.run([&] { return std::make_unique<ClientCore>(&gui); });
    auto model = gui.run([] { return std::make_unique<PushModel>(); });
    Recorder recorder;
    recorder.attach(*model);
    server.start();
    gui.run([&] {
        core->ipcSvrProxy()->connect();
        return 0;
    });
    ASSERT_TRUE(
        client_core::testing::waitFor([&] { return core->ipcSvrProxy()->isConnected() && server.connected(); }));
    // Counts the texts the proxy has handled, so each step starts after the last.
    struct Texts {
        std::atomic<int> count{0};
        void on(const std::string&) { ++count; }
    } texts;
    core->ipcSvrProxy()->pushMessageSignal.connect(utils::makeSignalSlot<const std::string>(&texts, &Texts::on));
    const std::string push = R"({"cmd":10,"data":"{\"type\":\"device_unbind\",\"data\":{\"device_id\":\"d9\"}}"})";
    auto pushAndWait = [&] {
        const int before = texts.count;
        server.push(push);
        ASSERT_TRUE(client_core::testing::waitFor([&] { return texts.count > before; }));
    };
    auto onGui = [&](auto step) {
        gui.run([&] {
            step();
            return 0;
        });
    };
    pushAndWait();
    onGui([&] {
        model->attach();
        model->attach();
    });
    pushAndWait();
    onGui([&] { model->detach(); });
    pushAndWait();
    onGui([&] {
        model->attach();
        early->attach();
    });
    pushAndWait();
    gui.run([&] {
        EXPECT_EQ(recorder.devices.size(), 2u) << "one copy per text while attached, none while detached";
        EXPECT_EQ(recorder.devices[0].deviceId, "d9");
        EXPECT_EQ(earlyRecorder.devices.size(), 1u) << "attached once the core was there";
        early.reset();
        core->ipcSvrProxy()->pushMessageSignal.disconnect(utils::makeSignalSlot<const std::string>(&texts, &Texts::on));
        model.reset();
        core.reset();
        return 0;
    });
}

}  // namespace
}  // namespace client_core::push
