/*
 * Tests the list builder with hand-made devices, then the model's binding, caching and publishing
 * against a real MyDeviceModel, and last the first-id helper and the cloud state parser. The
 * device helper supplies the records for the builder tests, and ids reduces a result to its order
 * so that one comparison checks both filtering and sorting.
 */
#include "client_core/homepage/device_list/home_device_list_model.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "client_core/homepage/device_list/cloud_device_state.h"
#include "client_core/homepage/my_device/model/my_device_model.h"

namespace client_core::device_list {
namespace {

using my_device::MyDeviceInfo;
using my_device::MyDeviceParticipant;

// The defaults describe an online Windows machine. A participant named "me" gets the second-screen
// control mode, the others an empty one, so the expected second-screen flags below depend on
// whether "me" is recognised as the local machine.
MyDeviceInfo device(const std::string& id, const std::wstring& name, int32_t platform = 1,
                    const std::string& status = "CONNECTED", std::vector<std::string> participants = {}) {
    MyDeviceInfo d;
    d.deviceId = id;
    d.alias = name;
    d.platform = platform;
    d.status = status;
    for (const auto& p : participants) {
        MyDeviceParticipant participant;
        participant.deviceId = p;
        participant.controlMode = p == "me" ? "second_screen" : "";
        d.participants.push_back(participant);
    }
    return d;
}

std::vector<std::string> ids(const std::vector<HomeDeviceListItem>& items) {
    std::vector<std::string> out;
    for (const auto& item : items) out.push_back(item.deviceId);
    return out;
}

TEST(HomeDeviceListTest, OnlyDesktopsOfOthersOnlineFirstByName) {
    MyDeviceInfo mac = device("mac", L"Mac", 4);
    MyDeviceInfo controlledMac = device("mac2", L"Mac2", 4);
    controlledMac.controlledSupport = true;
    // "me" drops out as the local machine, "mac" because it lacks controlledSupport, and platforms
    // 2, 5, 51 and 0 because they are not listed. The lower-case "connected" does not count as
    // online, which puts "off" in the second group despite its name "A".
    const std::vector<MyDeviceInfo> devices = {
        device("me", L"Me"), device("b", L"b"), device("B", L"B"), device("Ab", L"Ab"), device("A", L"A"),
        device("off", L"A", 8, "connected"), device("z", L"Z", 8, "OFFLINE"), device("phone", L"P", 2),
        device("tv", L"T", 5), device("cloud", L"C", 51), device("unknown", L"U", 0), mac, controlledMac};
    // The default order compares character codes, so the upper-case "Mac2" comes before the
    // lower-case "b".
    EXPECT_EQ(ids(buildHomeDeviceListItems(devices, "me", {}, {})),
              (std::vector<std::string>{"A", "Ab", "B", "mac2", "b", "off", "z"}));
    const auto reversed = buildHomeDeviceListItems(
        devices, "me", [](const std::wstring& a, const std::wstring& b) { return a > b; }, {});
    // Reversing the names puts the highest code, "b", first, while the offline "Z" still cannot
    // pass the online group.
    EXPECT_EQ(ids(reversed).front(), "b");

    const auto listed = buildHomeDeviceListItems({device("l", L"Lab \u00e9", 8)}, "me", {}, {});
    ASSERT_EQ(listed.size(), 1u);
    // The wide character U+00E9 becomes the two UTF-8 bytes C3 A9.
    EXPECT_EQ(listed[0].name, "Lab \xc3\xa9");
    EXPECT_EQ(listed[0].platform, 8);
}

TEST(HomeDeviceListTest, StatesFollowParticipantsAndTheSession) {
    struct Case {
        std::vector<std::string> participants;
        std::string local;
        bool session;
        HomeDeviceState state;
        bool secondScreen;
    };
    // The rows vary one input at a time: an own participant needs both the session and a known
    // local id to give ConnectedHere, and another participant matters only when that fails.
    const Case cases[] = {
        {{}, "me", true, HomeDeviceState::Available, false},
        {{"me"}, "me", false, HomeDeviceState::Available, false},
        {{"me"}, "me", true, HomeDeviceState::ConnectedHere, true},
        {{"me", "other"}, "me", true, HomeDeviceState::ConnectedHere, true},
        {{"me", "other"}, "me", false, HomeDeviceState::InUseByOthers, false},
        {{"me"}, "", true, HomeDeviceState::InUseByOthers, false},
        // Without a local id, a participant with no id is someone else.
        {{""}, "", true, HomeDeviceState::InUseByOthers, false},
    };
    for (const Case& c : cases) {
        const auto items = buildHomeDeviceListItems({device("d", L"D", 1, "CONNECTED", c.participants)}, c.local, {},
                                                    [&](const std::string&) { return c.session; });
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].state, c.state) << c.participants.size() << c.local << c.session;
        EXPECT_EQ(items[0].secondScreen, c.secondScreen) << c.participants.size() << c.local << c.session;
    }
    // A second-screen participant with no id is not this machine when the local id is unknown.
    MyDeviceInfo anonymous = device("d", L"D", 1, "CONNECTED", {""});
    // The helper sets this mode for "me" alone, so it is set by hand here. With the session
    // predicate true, only the check for an empty local id stops "" from matching "" and reporting
    // a second screen.
    anonymous.participants[0].controlMode = "second_screen";
    const auto anonymousItems = buildHomeDeviceListItems({anonymous}, "", {}, [](const std::string&) { return true; });
    EXPECT_FALSE(anonymousItems[0].secondScreen);

    // 0xD800 is a lone surrogate, which has no UTF-8 form; the name turns out empty, but the
    // device stays in the list.
    const auto unencodable = buildHomeDeviceListItems({device("d", std::wstring(1, wchar_t(0xD800)))}, "me", {}, {});
    EXPECT_EQ(unencodable[0].name, "");
}

TEST(HomeDeviceListTest, FollowsTheMyDeviceModel) {
    // Declared before the list, so it outlives the signal that holds its address.
    struct Counter {
        int published = 0;
        void on(const HomeDeviceListData&) { ++published; }
    } counter;
    HomeDeviceListModel list;
    list.dataChanged.connect(utils::makeSignalSlot<const HomeDeviceListData>(&counter, &Counter::on));
    EXPECT_FALSE(list.cachedData().has_value());
    // No model is bound yet, so this also shows that the flags are kept without one; the checks
    // after binding find them again in the cached record.
    const HomeDeviceListData flags = list.updateCloudFlags(true, false);
    EXPECT_EQ(counter.published, 0) << "updating the cloud flags publishes nothing";
    EXPECT_TRUE(flags.cloudSectionEnabled);
    EXPECT_FALSE(flags.cloudDevicesEnabled);
    {
        // The list holds only a weak reference, so the model ends with this block while still
        // bound.
        auto model = std::make_shared<my_device::MyDeviceModel>(nullptr, nullptr);
        list.bindMyDeviceModel(model);
        model->reset();                  // publishes the (empty) list
        EXPECT_EQ(counter.published, 1);
        list.refresh();
        EXPECT_EQ(counter.published, 2) << "refresh publishes even an unchanged record";
        EXPECT_TRUE(list.cachedData()->cloudSectionEnabled);
        EXPECT_EQ(firstDeviceId(*list.cachedData()), "");
        EXPECT_FALSE(list.cachedData()->cloudDevicesEnabled);

        list.unbindMyDeviceModel();
        model->reset();
        EXPECT_EQ(counter.published, 2) << "an unbound list no longer follows the model";
        list.bindMyDeviceModel(model);
        // Two live connections would raise the count to 4 at the next reset instead of 3.
        list.bindMyDeviceModel(model);
        model->reset();
        EXPECT_EQ(counter.published, 3) << "binding again replaces the old binding";
    }
    // The expired model reads as Idle, and the list's destructor must then cope with a model that
    // is already gone.
    EXPECT_EQ(list.myDeviceQueryState(), my_device::MyDeviceQueryState::Idle);
}

TEST(HomeDeviceListTest, FirstDeviceIdSkipsItemsWithoutAnId) {
    HomeDeviceListData data;
    // The first item keeps its empty default id, which is the one to be skipped.
    data.items.resize(3);
    data.items[1].deviceId = "second";
    data.items[2].deviceId = "third";
    EXPECT_EQ(firstDeviceId(data), "second");
}

TEST(CloudDeviceStateTest, ParsesExactUpperCaseNamesOnly) {
    using cloud_device::CloudDeviceState;
    // The last rows check near misses: lower case, a trailing space, a mere prefix of
    // "QUEUE_READY" and empty text are all Unknown.
    const std::pair<const char*, CloudDeviceState> cases[] = {
        {"SHUTDOWN", CloudDeviceState::Shutdown}, {"BOOTING", CloudDeviceState::Booting},
        {"RUNNING", CloudDeviceState::Running},   {"STOPPING", CloudDeviceState::Stopping},
        {"QUEUE", CloudDeviceState::Queue},       {"QUEUE_READY", CloudDeviceState::QueueReady},
        {"DELETED", CloudDeviceState::Deleted},   {"EXPIRED", CloudDeviceState::Expired},
        {"MAINTAIN", CloudDeviceState::Maintain}, {"FAULT", CloudDeviceState::Fault},
        {"running", CloudDeviceState::Unknown},   {"RUNNING ", CloudDeviceState::Unknown},
        {"QUEUE_", CloudDeviceState::Unknown},    {"", CloudDeviceState::Unknown},
    };
    for (const auto& [text, state] : cases) {
        EXPECT_EQ(cloud_device::parseCloudDeviceState(text), state) << text;
    }
}

}  // namespace
}  // namespace client_core::device_list
