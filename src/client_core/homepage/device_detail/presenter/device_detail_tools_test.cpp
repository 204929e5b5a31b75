#include "client_core/homepage/device_detail/presenter/device_detail_tools.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client_core/homepage/device_detail/presenter/device_detail_state.h"
#include "shared/business/feature/feature_ability_config.h"

namespace client_core::device_detail {
namespace {

using T = DeviceDetailToolType;
using my_device::DeviceConnectionState;
using my_device::DeviceSnapshot;

std::string typesText(const DeviceDetailToolOrder& order) {
    std::string text;
    for (T type : order) text += std::to_string(static_cast<int>(type));
    return text;
}

TEST(DeviceDetailToolOrderTest, NormalizedOrdersHoldEveryToolOnce) {
    const struct {
        std::vector<std::string> stored;
        std::string expected;
    } cases[] = {
        {{"port_mapping", "view_mode", "port_mapping", "unknown"}, "2013456"},
        {{}, "1032456"},
        {{"device_shutdown", "device_reboot", "wake_on_lan", "port_mapping", "remote_connection_cli", "view_mode",
          "file_transfer"},
         "6542301"},
        {{"Port_Mapping", " view_mode"}, "1032456"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(typesText(normalizeToolOrder(c.stored)), c.expected) << ::testing::PrintToString(c.stored);
    }
    EXPECT_EQ(toolTexts(normalizeToolOrder({"wake_on_lan"}))[0], "wake_on_lan");
    EXPECT_EQ(toolText(static_cast<T>(7)), "");
    EXPECT_EQ(upgradeSource(T::Terminal), "terminal_upgrade");
    EXPECT_EQ(upgradeSource(T::WakeOnLan), "");
}

// Windows and Linux list every feature; macOS lists no terminal.
shared::feature_ability::FeatureAbilityConfig& testFeatures() {
    static shared::feature_ability::FeatureAbilityConfig config = [] {
        shared::feature_ability::FeatureAbilityConfig c(0);
        const std::string all = R"([{"feature":"file_trans_v4","original_version":"1.0.0","final_version":""},)"
                                R"({"feature":"port_mapping","original_version":"1.0.0","final_version":""},)"
                                R"({"feature":"remote_connection_cli","original_version":"1.0.0","final_version":""},)"
                                R"({"feature":"device_reboot","original_version":"1.0.0","final_version":""},)"
                                R"({"feature":"device_shutdown","original_version":"1.0.0","final_version":""}])";
        const std::string mac = R"([{"feature":"port_mapping","original_version":"1.0.0","final_version":""}])";
        EXPECT_TRUE(c.update(R"([{"platform":1,"abilitys":)" + all + R"(},{"platform":8,"abilitys":)" + all +
                             R"(},{"platform":4,"abilitys":)" + mac + "}]"));
        return c;
    }();
    return config;
}

TEST(DeviceDetailToolOrderTest, ToolsFollowThePlatformTheStateAndRemoteControl) {
    struct Case {
        const char* name;
        int32_t platform;
        bool online;
        bool controllable;
        bool controlledByRemote;
        std::string tools;    // types in list order
        std::string enabled;  // 1 per enabled item
    };
    const Case cases[] = {
        {"windows online", 1, true, true, false, "1032456", "1111011"},
        {"windows offline", 1, false, true, false, "1032456", "0000100"},
        {"uncontrollable", 8, true, false, false, "1032456", "0000000"},
        {"controlled remotely", 8, true, true, true, "1032456", "0000011"},
        {"macos: no wake, no terminal", 4, true, true, false, "02", "11"},
        {"a phone gets nothing", 2, true, true, false, "", ""},
    };
    for (const Case& c : cases) {
        DeviceDetailDeviceState state;
        state.device.platform = c.platform;
        state.device.controllable = c.controllable;
        state.status = c.online ? DeviceDetailStatus::Online : DeviceDetailStatus::Offline;
        const auto list = buildToolItems(testFeatures(), state, defaultToolOrder(), c.controlledByRemote);
        std::string types;
        std::string enabled;
        for (const auto& item : list.items) {
            types += std::to_string(static_cast<int>(item.type));
            enabled += item.enabled ? "1" : "0";
            EXPECT_EQ(item.onHome, types.size() <= kToolsOnHome) << c.name;
        }
        EXPECT_EQ(types, c.tools) << c.name;
        EXPECT_EQ(enabled, c.enabled) << c.name;
        EXPECT_EQ(list.showMore, types.size() > kToolsOnHome) << c.name;
    }
}

// The first four published tools sit on the home row; "more" shows only
// when a fifth is published.
TEST(DeviceDetailToolOrderTest, MoreShowsOnlyPastTheFourToolsOnHome) {
    DeviceDetailDeviceState state;
    state.device.platform = 1;
    state.device.controllable = true;
    state.status = DeviceDetailStatus::Online;
    const DeviceDetailToolOrder all = defaultToolOrder();
    ASSERT_GE(all.size(), 5u);
    for (size_t count : {0u, 3u, 4u, 5u}) {
        const DeviceDetailToolOrder order(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(count));
        const auto list = buildToolItems(testFeatures(), state, order, false);
        ASSERT_EQ(list.items.size(), count);
        EXPECT_EQ(list.showMore, count == 5) << count;
        for (size_t i = 0; i < count; ++i) EXPECT_EQ(list.items[i].onHome, i < 4) << count << " item " << i;
    }
}

DeviceSnapshot deviceWithParticipants(std::vector<std::pair<std::string, std::string>> participants) {
    DeviceSnapshot d;
    d.deviceId = "pc";
    d.localDeviceId = "me";
    d.platform = 8;
    bool self = false;
    for (const auto& [id, mode] : participants) {
        my_device::DeviceSnapshotParticipant p;
        p.deviceId = id;
        p.controlMode = mode;
        d.participants.push_back(p);
        self |= id == "me";
    }
    d.connectionState = self ? DeviceConnectionState::ControlledByThisDevice : DeviceConnectionState::Online;
    d.controlledByThisDevice = self;
    d.controlledByOthers = !self && !d.participants.empty();
    return d;
}

TEST(DeviceDetailStateTest, ThisMachinesChannelsRefineItsConnection) {
    using S = DeviceDetailStatus;
    struct Case {
        const char* name;
        std::optional<DeviceChannelFlags> channels;
        S status;
        std::optional<int32_t> dropped;
    };
    const Case cases[] = {
        {"no connection model", std::nullopt, S::Online, 1},
        {"no channel", DeviceChannelFlags{}, S::Online, 1},
        {"terminal only", DeviceChannelFlags{false, false, false, true}, S::TerminalConnected, std::nullopt},
        {"desktop and terminal", DeviceChannelFlags{true, false, false, true}, S::DesktopConnected, std::nullopt},
        {"files and port mapping", DeviceChannelFlags{false, true, true, false}, S::FileTransferConnected,
         std::nullopt},
        {"port mapping", DeviceChannelFlags{false, false, true, false}, S::PortMappingConnected, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto state =
            withConnectionState(deviceWithParticipants({{"me", ""}, {"tv", "second_screen"}}), c.channels);
        EXPECT_EQ(state.status, c.status) << c.name;
        EXPECT_EQ(state.droppedSelfParticipants, c.dropped) << c.name;
        if (c.dropped) {
            ASSERT_EQ(state.device.participants.size(), 1u) << c.name;
            EXPECT_EQ(state.device.participants[0].deviceId, "tv");
            EXPECT_FALSE(state.device.controlledByThisDevice);
            EXPECT_TRUE(state.device.controlledByOthers) << "the second screen stays";
            EXPECT_TRUE(state.device.secondScreen);
        }
    }
    const auto other = withConnectionState(deviceWithParticipants({{"phone", ""}}), DeviceChannelFlags{true});
    EXPECT_EQ(other.status, S::Online) << "another controller leaves the state alone";
    EXPECT_TRUE(other.device.controlledByOthers);
    EXPECT_TRUE(other.channels.desktop);
    EXPECT_EQ(withConnectionState({}, std::nullopt).status, S::Offline);
}

TEST(DeviceDetailStateTest, ControllerSummaryKinds) {
    const struct {
        std::vector<std::pair<std::string, std::string>> participants;
        int32_t joinTypeOfFirst;
        int32_t kind;
    } cases[] = {
        {{}, 0, 0},
        {{{"a", ""}, {"me", ""}}, 2, 1},
        {{{"a", "second_screen"}, {"me", ""}}, 1, 2},
        {{{"a", ""}, {"b", "second_screen"}}, 1, 3},
        {{{"a", ""}}, 0, 4},
    };
    for (const auto& c : cases) {
        auto device = deviceWithParticipants(c.participants);
        if (!device.participants.empty()) device.participants[0].joinType = c.joinTypeOfFirst;
        const auto summary = makeControllerSummary(device);
        EXPECT_EQ(summary.kind, c.kind) << ::testing::PrintToString(c.participants);
        EXPECT_EQ(summary.entryCount, static_cast<int32_t>(c.participants.size()));
        EXPECT_EQ(summary.hasControllers, !c.participants.empty());
        EXPECT_EQ(summary.kind2Count + summary.otherCount, summary.entryCount);
        EXPECT_EQ(summary.kind2Count, c.joinTypeOfFirst == 2 ? 1 : 0);
    }
    auto cloud = deviceWithParticipants({{"me", ""}});
    EXPECT_TRUE(makeControllerSummary(cloud).entries[0].isSelf);
    cloud.platform = 51;
    cloud.localDeviceId.clear();
    EXPECT_FALSE(makeControllerSummary(cloud).notCloudPc);
    EXPECT_FALSE(makeControllerSummary(cloud).entries[0].isSelf) << "an empty own id matches nobody";
}

}  // namespace
}  // namespace client_core::device_detail
