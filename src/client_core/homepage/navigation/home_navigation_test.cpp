#include "client_core/homepage/navigation/home_navigation.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "client_core/homepage/navigation/home_navigation_coordinator.h"
#include "utils/log/log_test_util.h"

namespace client_core::navigation {
namespace {

using Kind = HomeNavigationKind;
using Section = HomeNavigationPanelSectionType;

TEST(HomeNavigationTest, PanelItemsResolveToRoutes) {
    const HomeNavigationItemIds ids;
    struct Case {
        Section section;
        std::string itemId;
        bool knownCloud;
        std::optional<HomeNavigationRoute> expected;
    };
    const std::vector<Case> cases = {
        {Section::MyDevices, "", false, std::nullopt},
        {Section::CloudDevices, "", true, std::nullopt},
        {Section::RemoteAssistance, "", false, std::nullopt},
        {Section::MyDevices, "dev1", false, HomeNavigationRoute{Kind::DeviceDetail, "dev1", "", 1}},
        {Section::MyDevices, "allDeviceId", false, HomeNavigationRoute{Kind::AllDevice, "", "allDeviceId", 1}},
        {Section::CloudDevices, "c1", true, HomeNavigationRoute{Kind::CloudDeviceDetail, "c1", "", 2}},
        {Section::CloudDevices, "c1", false, std::nullopt},
        {Section::CloudDevices, "CloudDeviceMarketId", false,
         HomeNavigationRoute{Kind::CloudDeviceMarket, "", "CloudDeviceMarketId", 2}},
        {Section::CloudDevices, "allDeviceId", true, HomeNavigationRoute{Kind::AllDevice, "", "allDeviceId", 2}},
        {Section::CloudDevices, "allDeviceId", false, std::nullopt},
        {Section::RemoteAssistance, "RemoteAssistantStartId", false,
         HomeNavigationRoute{Kind::RemoteAssist, "", "RemoteAssistantStartId", 3}},
        {Section::RemoteAssistance, "RemoteAssistantFavoriteId", false,
         HomeNavigationRoute{Kind::FavoriteDevice, "", "RemoteAssistantFavoriteId", 3}},
        {Section::RemoteAssistance, "remoteassistantstartid", false, std::nullopt},
        {static_cast<Section>(7), "dev1", false, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(resolveNavigationRoute(c.section, c.itemId, ids, c.knownCloud), c.expected)
            << "section " << static_cast<uint32_t>(c.section) << " item '" << c.itemId << "'";
    }
}

TEST(HomeNavigationTest, RoutesSelectTheirPanelItem) {
    HomeNavigationItemIds ids;
    ids.cloudDeviceMarketId = "market";
    struct Case {
        HomeNavigationRoute route;
        std::optional<HomeNavigationItemKey> expected;
    };
    const std::vector<Case> cases = {
        {{Kind::DeviceDetail, "d", "", 1}, HomeNavigationItemKey{Section::MyDevices, "d"}},
        {{Kind::CloudDeviceDetail, "c", "", 2}, HomeNavigationItemKey{Section::CloudDevices, "c"}},
        {{Kind::AllDevice, "", "x", 2}, HomeNavigationItemKey{Section::CloudDevices, "allDeviceId"}},
        {{Kind::AllDevice, "", "x", 0}, HomeNavigationItemKey{Section::MyDevices, "allDeviceId"}},
        {{Kind::AllDevice, "", "x", 3}, HomeNavigationItemKey{Section::MyDevices, "allDeviceId"}},
        {{Kind::CloudDeviceMarket, "", "", 2}, HomeNavigationItemKey{Section::CloudDevices, "market"}},
        {{Kind::RemoteAssist, "", "", 3}, HomeNavigationItemKey{Section::RemoteAssistance, "RemoteAssistantStartId"}},
        {{Kind::FavoriteDevice, "", "", 3},
         HomeNavigationItemKey{Section::RemoteAssistance, "RemoteAssistantFavoriteId"}},
        {{Kind::Settings, "", "", 0}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(resolveNavigationItemId(c.route, ids), c.expected) << logName(c.route.kind);
    }
}

TEST(HomeNavigationTest, PanelItemRequestsComeFromTheUser) {
    HomeNavigationItemIds ids;
    const HomeNavigationRequest device = makePanelItemRequest(0, "dev", ids);
    EXPECT_EQ(static_cast<const HomeNavigationRoute&>(device), (HomeNavigationRoute{Kind::DeviceDetail, "dev", "", 1}));
    EXPECT_EQ(device.trigger, HomeNavigationTrigger::User);
    EXPECT_FALSE(device.remoteAssistArgs);
    EXPECT_EQ(makePanelItemRequest(1, "own", ids).itemId, "allDeviceId");
    ids.allDeviceId.clear();
    EXPECT_EQ(makePanelItemRequest(1, "own", ids).itemId, "own") << "an empty configured id gives way to the item's";
    EXPECT_EQ(makeHomeNavigationRequest({Kind::Settings, "", "", 0}, HomeNavigationTrigger::Auto).trigger,
              HomeNavigationTrigger::Auto);
}

TEST(HomeNavigationTest, LogNamesOfKindsAndTriggers) {
    const std::vector<std::pair<Kind, std::string>> kinds = {
        {Kind::DeviceDetail, "device_detail"},         {Kind::CloudDeviceDetail, "cloud_device_detail"},
        {Kind::AllDevice, "all_device"},               {Kind::CloudDeviceMarket, "cloud_device_market"},
        {Kind::RemoteAssist, "remote_assist"},         {Kind::FavoriteDevice, "favorite_device"},
        {Kind::Settings, "settings"},                  {static_cast<Kind>(99), "unknown"},
    };
    for (const auto& [kind, name] : kinds) EXPECT_EQ(logName(kind), name);
    const std::vector<std::pair<HomeNavigationTrigger, std::string>> triggers = {
        {HomeNavigationTrigger::User, "user"},
        {HomeNavigationTrigger::Auto, "auto"},
        {HomeNavigationTrigger::ExternalRequest, "external_request"},
        {static_cast<HomeNavigationTrigger>(99), "unknown"},
    };
    for (const auto& [trigger, name] : triggers) EXPECT_EQ(logName(trigger), name);
}

class RecordingHost : public IHomeSceneHost {
public:
    bool accept = true;
    std::vector<HomeNavigationRequest> shown;
    bool showRoute(const HomeNavigationRequest& request) override {
        shown.push_back(request);
        return accept;
    }
};

TEST(HomeNavigationCoordinatorTest, KeepsTheLastRouteTheHostShowed) {
    RecordingHost host;
    HomeNavigationCoordinator coordinator(&host);
    orvo_test::StderrCapture log;
    coordinator.clear();
    HomeNavigationRequest first = makeHomeNavigationRequest({Kind::DeviceDetail, "d1", "", 1}, HomeNavigationTrigger::User);
    first.remoteAssistArgs = RemoteAssistRouteArgs{"code", "1234", true};
    EXPECT_EQ(coordinator.navigate(first), HomeNavigationResult::Navigated);
    ASSERT_EQ(host.shown.size(), 1u);
    EXPECT_EQ(host.shown[0].remoteAssistArgs, first.remoteAssistArgs) << "arguments reach the host unchanged";

    host.accept = false;
    EXPECT_EQ(coordinator.navigate(makeHomeNavigationRequest({static_cast<Kind>(9), "", "", 0},
                                                             HomeNavigationTrigger::ExternalRequest)),
              HomeNavigationResult::Rejected);
    EXPECT_EQ(host.shown.size(), 2u) << "unknown kinds still reach the host";
    ASSERT_TRUE(coordinator.hasCurrentRoute());
    EXPECT_EQ(*coordinator.currentRoute(), (HomeNavigationRoute{Kind::DeviceDetail, "d1", "", 1}));
    coordinator.clear();
    EXPECT_FALSE(coordinator.hasCurrentRoute());

    const std::string text = log.finish();
    EXPECT_NE(text.find("home_navigation result=cleared had_route=0"), std::string::npos);
    EXPECT_NE(text.find("home_navigation result=navigated route=device_detail reason=user"), std::string::npos);
    EXPECT_NE(text.find("home_navigation result=rejected route=unknown reason=external_request"), std::string::npos);
    EXPECT_NE(text.find("home_navigation result=cleared had_route=1"), std::string::npos);
}

}  // namespace
}  // namespace client_core::navigation
