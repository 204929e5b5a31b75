#include "client_core/homepage/device_list/navigation_panel_items.h"

#include <gtest/gtest.h>

namespace client_core::navigation_panel {
namespace {

using cloud_device::CloudDeviceState;
using cloud_device::parseCloudDeviceState;

device_list::HomeDeviceListItem myDevice(int32_t state, bool secondScreen = false) {
    return {"id" + std::to_string(state), "name", static_cast<device_list::HomeDeviceState>(state), 8, secondScreen};
}

device_list::HomeCloudDeviceListItem cloudDevice(CloudDeviceState state, int32_t connection = 1) {
    return {"c", "cloud", static_cast<device_list::HomeDeviceState>(connection), state};
}

TEST(NavigationPanelItemsTest, EmptyListsGiveOnlyTheFixedEntry) {
    const auto mine = buildMyDevicePanelItems({});
    ASSERT_EQ(mine.size(), 1u);
    HomeNavigationPanelItem all;
    all.kind = HomeNavigationPanelItemKind::AllDevices;
    all.id = "allDeviceId";
    all.entryType = 1;
    all.connectionState = 1;
    all.platform = 1;
    EXPECT_EQ(mine[0], all);
    const auto cloud = buildCloudDevicePanelItems({});
    ASSERT_EQ(cloud.size(), 1u);
    EXPECT_EQ(cloud[0].kind, HomeNavigationPanelItemKind::CloudDeviceMarket);
    EXPECT_EQ(cloud[0].id, "CloudDeviceMarketId");
    EXPECT_EQ(cloud[0].entryType, 2);
    EXPECT_EQ(cloud[0].platform, 1);
}

TEST(NavigationPanelItemsTest, MyDeviceFlagsFollowTheConnectionStatus) {
    struct Case {
        int32_t status;
        bool active, busy, offline;
    };
    const Case cases[] = {{0, true, true, false},  {1, true, false, false}, {2, true, true, false},
                          {3, false, false, true}, {4, true, true, false},  {6, true, true, false},
                          {7, true, false, false}, {-1, true, false, false}};
    for (const Case& c : cases) {
        const auto items = buildMyDevicePanelItems({myDevice(c.status, true)});
        ASSERT_EQ(items.size(), 2u);
        EXPECT_EQ(items[0].kind, HomeNavigationPanelItemKind::MyDevice);
        EXPECT_EQ(items[0].active, c.active) << c.status;
        EXPECT_EQ(items[0].busy, c.busy) << c.status;
        EXPECT_EQ(items[0].offline, c.offline) << c.status;
        EXPECT_TRUE(items[0].secondScreen);
        EXPECT_EQ(items[0].platform, 8);
        EXPECT_EQ(items[1].kind, HomeNavigationPanelItemKind::AllDevices);
    }
}

TEST(NavigationPanelItemsTest, CloudFlagsFollowThePowerState) {
    struct Case {
        CloudDeviceState state;
        int32_t group;
        bool active, queueReady;
    };
    const Case cases[] = {
        {CloudDeviceState::QueueReady, 3, false, true}, {CloudDeviceState::Queue, 2, true, false},
        {CloudDeviceState::Running, 1, true, false},    {CloudDeviceState::Booting, 1, true, false},
        {CloudDeviceState::Shutdown, 0, false, false},  {static_cast<CloudDeviceState>(42), 0, false, false}};
    for (const Case& c : cases) {
        const auto items = buildCloudDevicePanelItems({cloudDevice(c.state, 5)});
        ASSERT_EQ(items.size(), 2u);
        EXPECT_EQ(items[0].cloudStateGroup, c.group) << static_cast<int>(c.state);
        EXPECT_EQ(items[0].active, c.active) << static_cast<int>(c.state);
        EXPECT_EQ(items[0].queueReady, c.queueReady) << static_cast<int>(c.state);
        EXPECT_EQ(items[0].platform, 51);
        EXPECT_TRUE(items[0].busy) << "connection status 5";
        EXPECT_FALSE(items[0].offline);
    }
}

TEST(NavigationPanelItemsTest, ItemsDifferingInAnyFieldAreUnequal) {
    const HomeNavigationPanelItem base = buildMyDevicePanelItems({myDevice(1)})[0];
    HomeNavigationPanelItem other = base;
    EXPECT_EQ(base, other);
    other.extraData = {1};
    EXPECT_NE(base, other);
    other = base;
    other.selected = true;
    EXPECT_NE(base, other);
}

TEST(CloudDeviceStateTest, ParsesOnlyTheExactBackendText) {
    EXPECT_EQ(parseCloudDeviceState("QUEUE_READY"), CloudDeviceState::QueueReady);
    EXPECT_EQ(parseCloudDeviceState("RUNNING"), CloudDeviceState::Running);
    EXPECT_EQ(parseCloudDeviceState("FAULT"), CloudDeviceState::Fault);
    for (const char* text : {"running", "", "RUNNING ", "QUEUE_READ"}) {
        EXPECT_EQ(parseCloudDeviceState(text), CloudDeviceState::Unknown) << text;
    }
}

}  // namespace
}  // namespace client_core::navigation_panel
