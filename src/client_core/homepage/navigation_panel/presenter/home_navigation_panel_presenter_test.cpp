/*
 * Checks the home navigation panel's presenter by driving it as a view, a login model, a
 * signalling model and a device list would, then reading what it sent back. A recording view and a
 * fake login stand at the edges, while the device-list chain and the signalling model are real.
 * Calls into the presenter run on a test GUI thread, and the test thread mostly looks at the
 * recorded results once a run has returned. One plain test builds the panel model directly from a
 * table, with no presenter or fixture.
 */
#include "client_core/homepage/navigation_panel/presenter/home_navigation_panel_presenter.h"

#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "client_core/homepage/device_list/home_device_list_model.h"
#include "client_core/homepage/my_device/model/my_device_model.h"
#include "client_core/homepage/signaling/signaling_status_model.h"
#include "client_core/login/model/login_types.h"
#include "client_core/main/client_core.h"
#include "client_core/main/ipc_events.h"
#include "client_core/main/test_gui_thread.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"
#include "utils/log/log_test_util.h"

namespace client_core::navigation_panel {
namespace {

using navigation::HomeNavigationKind;
using navigation::HomeNavigationRequest;
using navigation::HomeNavigationTrigger;
using Section = HomeNavigationPanelSectionType;

// Keeps what the presenter sends in arrival order, so a test can count calls as well as read the
// newest value with back(). selectRoute() records a request but reports no page as shown, so a
// test that needs the panel to know its current page must call onRouteShown() itself.
struct RecordingView : IHomeNavigationPanelView {
    std::vector<HomeNavigationPanelStatus> statuses;
    // Device items are counted and overwritten instead of kept as a history: the count tells
    // whether a list was sent again, and the two vectors hold the newest one.
    int deviceItemCalls = 0;
    std::vector<HomeNavigationPanelItem> lastMyDeviceItems;
    std::vector<HomeNavigationPanelItem> lastCloudItems;
    std::vector<HomeNavigationPanelModel> models;
    std::vector<HomeNavigationRequest> selected;
    std::vector<HomeNavigationRequest> submitted;
    std::vector<std::pair<Section, int>> activated;

    void applySignalingStatus(const HomeNavigationPanelStatus& status) override { statuses.push_back(status); }
    void setDeviceItems(const std::vector<HomeNavigationPanelItem>& mine,
                        const std::vector<HomeNavigationPanelItem>& cloud) override {
        ++deviceItemCalls;
        lastMyDeviceItems = mine;
        lastCloudItems = cloud;
    }
    void setPanelModel(const HomeNavigationPanelModel& model) override { models.push_back(model); }
    void selectRoute(const HomeNavigationRequest& request) override { selected.push_back(request); }
    void activateFirstSectionItem(Section section, int mode) override { activated.emplace_back(section, mode); }
    void submitNavigationRequest(const HomeNavigationRequest& request) override { submitted.push_back(request); }
};

// A test can set the identity in two ways: assigning `state` changes what the presenter reads
// without telling it, while change() also emits the signal.
struct FakeLogin : ILoginIdentityModel {
    LoginIdentityState state = LoginIdentityState::kUser;
    LoginIdentityState loginIdentityState() const override { return state; }
    void change(LoginIdentityState next) {
        // Stored before the signal goes out, so a listener that asks loginIdentityState() during
        // the emit gets the same value as its argument. Equal states are not filtered, so change()
        // can also announce an identity that is already current.
        state = next;
        loginIdentityStateChanged.emit(this, next);
    }
};

my_device::MyDeviceInfo device(const std::string& id, const std::wstring& name) {
    my_device::MyDeviceInfo d;
    d.deviceId = id;
    d.alias = name;
    d.platform = 8;
    d.status = "CONNECTED";
    return d;
}

// The panel over the real device-list chain: a my-device model whose list
// replies the test gives, and the home device-list model built on it.
class NavigationPanelTest : public ::testing::Test {
protected:
    // Each test gets a new fixture, with its core, models and presenter built on the GUI thread
    // that later calls run on. The login starts as kUser, so a test about guests has to change it
    // first.
    NavigationPanelTest() {
        // Set before the core exists, so that code reading XDG_DATA_HOME from then on finds the
        // temporary directory and not the real user's data.
        dataHome_.emplace("XDG_DATA_HOME", data_.path().string());
        core_ = gui_.run([this] { return std::make_unique<ClientCore>(&gui_); });
        gui_.run([this] {
            // The first callback takes list requests; the second ignores device-info requests, so
            // those get no answer in these tests.
            myDevices_ = std::make_shared<my_device::MyDeviceModel>(
                [this](std::function<void(my_device::MyDeviceListResult)> done) {
                    // A list request parks its reply callback here, and loadDevices() answers it
                    // later. The mutex is needed because the thread that makes the request fills
                    // the vector while the test thread reads it.
                    std::lock_guard lock(mutex_);
                    lists_.push_back(std::move(done));
                },
                [](const std::string&, std::function<void(my_device::MyDeviceInfoResult)>) {});
            deviceList_ = std::make_shared<device_list::HomeDeviceListModel>();
            deviceList_->bindMyDeviceModel(myDevices_);
            signaling_ = std::make_shared<signaling::SignalingStatusModel>();
            presenter_ = std::make_unique<HomeNavigationPanelPresenter>();
            // The login model goes in as a raw pointer to a fixture member, unlike the two shared
            // models, so it has to stay alive for as long as it is attached.
            presenter_->attachLoginModel(&login_);
            presenter_->attachDeviceListModel(deviceList_);
            presenter_->attachSignalingModel(signaling_);
            presenter_->setNavigationRequestHandler(
                [this](const HomeNavigationRequest& request) { navigated_.push_back(request); });
            // An attached view is not yet a ready one. Tests call onViewReady() themselves, which
            // lets them place events before or after that moment.
            presenter_->attachView(&view_);
            return 0;
        });
    }
    ~NavigationPanelTest() override {
        gui_.run([this] {
            // The presenter goes first, while the models, the login and the view it is attached to
            // still exist, and the core goes last. All of it happens on the thread that built
            // them.
            presenter_.reset();
            deviceList_.reset();
            myDevices_.reset();
            signaling_.reset();
            core_.reset();
            return 0;
        });
        // Restored after the core is gone, so the core has the temporary directory for its whole
        // life.
        dataHome_.reset();
    }
    // Runs `f` on the GUI thread and hands back its result by value, so a test can take a snapshot
    // of view state made on that thread.
    template <typename F>
    auto gui(F f) {
        return gui_.run(std::move(f));
    }
    // Asks for the device list and answers it with `devices`.
    void loadDevices(std::vector<my_device::MyDeviceInfo> devices) {
        gui([this] {
            myDevices_->requestDeviceList();
            return 0;
        });
        std::function<void(my_device::MyDeviceListResult)> done;
        {
            std::lock_guard lock(mutex_);
            // Answers the newest request and leaves earlier ones parked. The request must have
            // reached the callback by now, since back() on an empty vector is undefined. The
            // callback is copied out so that it runs without the lock, which a list request made
            // during the reply would need.
            done = lists_.back();
        }
        my_device::MyDeviceListResult result;
        result.success = true;
        result.currentDeviceId = "me";
        result.devices = std::move(devices);
        done(std::move(result));
        // Two empty runs give work that the reply queues for the GUI thread, and work which that
        // queues in turn, a chance to finish before the test looks at the view.
        gui([] { return 0; });
        gui([] { return 0; });
    }

    orvo_test::TempDir data_;
    std::optional<orvo_test::ScopedEnvironment> dataHome_;
    client_core::testing::TestGuiThread gui_;
    std::unique_ptr<ClientCore> core_;
    std::mutex mutex_;
    std::vector<std::function<void(my_device::MyDeviceListResult)>> lists_;
    std::shared_ptr<my_device::MyDeviceModel> myDevices_;
    std::shared_ptr<device_list::HomeDeviceListModel> deviceList_;
    std::shared_ptr<signaling::SignalingStatusModel> signaling_;
    FakeLogin login_;
    RecordingView view_;
    std::vector<HomeNavigationRequest> navigated_;
    std::unique_ptr<HomeNavigationPanelPresenter> presenter_;
};

TEST_F(NavigationPanelTest, FirstListSelectsTheFirstDeviceOnce) {
    // The reply arrives while the view is attached but not ready, so the panel has to hold it back
    // and apply it in onViewReady().
    loadDevices({device("d1", L"Alpha"), device("d2", L"Beta")});
    EXPECT_TRUE(view_.models.empty()) << "nothing is applied before the view is ready";
    gui([this] {
        presenter_->onViewReady();
        return 0;
    });
    ASSERT_EQ(view_.selected.size(), 1u);
    EXPECT_EQ(view_.selected[0].kind, HomeNavigationKind::DeviceDetail);
    EXPECT_EQ(view_.selected[0].deviceId, "d1");
    EXPECT_EQ(view_.deviceItemCalls, 1);
    ASSERT_EQ(view_.lastMyDeviceItems.size(), 3u) << "two devices and the all-devices entry";

    // A baseline, because the number of models sent so far is not what this test fixes. It has to
    // grow while the item calls and the selection both stay at one.
    const size_t models = view_.models.size();
    gui([this] {
        deviceList_->refresh();  // the same list again
        return 0;
    });
    EXPECT_EQ(view_.deviceItemCalls, 1) << "equal lists are not sent again";
    EXPECT_GT(view_.models.size(), models) << "but the sections are";
    EXPECT_EQ(view_.selected.size(), 1u) << "the default is selected once";
    // Looks at every model sent so far and not just the newest, so a cloud section that appeared
    // for a moment would fail too.
    for (const auto& model : view_.models) {
        ASSERT_EQ(model.sections.size(), 3u);
        EXPECT_FALSE(model.sections[1].visible || model.sections[1].expanded || model.sections[1].expandable);
        EXPECT_TRUE(model.sections[1].items.empty());
    }

    gui([this] {
        // Plays the part of the page host: the recorded request is reported back as the shown
        // route, and that marks row 0 selected below.
        presenter_->onRouteShown(view_.selected[0]);
        return 0;
    });
    // Refers into the newest model, so it must be read before the view records another one:
    // push_back may move the stored models.
    const auto& mine = view_.models.back().sections[0].items;
    EXPECT_TRUE(mine[0].selected && !mine[1].selected && !mine[2].selected);
    gui([this] {
        presenter_->onSettingsEntryActivated(HomeNavigationTrigger::User);
        presenter_->onNavigationItemActivated({Section::RemoteAssistance, "RemoteAssistantFavoriteId",
                                               HomeNavigationTrigger::User});
        presenter_->onNavigationItemActivated({Section::CloudDevices, "c-unknown", HomeNavigationTrigger::User});
        return 0;
    });
    // Three activations give two requests. The cloud list is empty here, so "c-unknown" matches no
    // row and is dropped.
    ASSERT_EQ(navigated_.size(), 2u);
    EXPECT_EQ(navigated_[0].kind, HomeNavigationKind::Settings);
    EXPECT_EQ(navigated_[1].kind, HomeNavigationKind::FavoriteDevice);
}

TEST_F(NavigationPanelTest, AnEmptyListSelectsAllDevicesAndAGuestGetsNoCloudRoute) {
    // Set without a signal, so the presenter has to learn of the guest from the model itself.
    login_.state = LoginIdentityState::kGuest;
    // Capturing starts here because the first log line checked is written during onViewReady().
    orvo_test::StderrCapture log;
    gui([this] {
        presenter_->onViewReady();
        return 0;
    });
    // No list was loaded, yet the guest gets a default as soon as the view is ready.
    ASSERT_EQ(view_.selected.size(), 1u);
    EXPECT_EQ(view_.selected[0].kind, HomeNavigationKind::AllDevice);
    EXPECT_EQ(view_.selected[0].itemId, "allDeviceId");
    EXPECT_NE(log.text().find("remote_assist_auto_switch trigger=view_state_replay result=skipped "
                              "reason=request_handler_unavailable"),
              std::string::npos);

    gui([this] {
        HomeNavigationRequest cloud = navigation::makeHomeNavigationRequest(
            {HomeNavigationKind::CloudDeviceDetail, "c1", "", 2}, HomeNavigationTrigger::User);
        presenter_->onRouteShown(cloud);
        presenter_->setPendingRemoteAssistConsumer([] { return true; });
        // Both changes happen with the cloud page still reported as shown. The consumer returns
        // true whenever it is asked, so a single submission after two changes means that just one
        // of them took a request.
        login_.change(LoginIdentityState::kUnlogin);
        login_.change(LoginIdentityState::kGuest);
        return 0;
    });
    // A lower bound and not an exact count: the fallback request is recorded but not reported as
    // shown, so the panel still has a cloud page at the second change.
    ASSERT_GE(navigated_.size(), 1u);
    EXPECT_EQ(navigated_[0].kind, HomeNavigationKind::AllDevice);
    EXPECT_EQ(navigated_[0].trigger, HomeNavigationTrigger::Auto);
    ASSERT_EQ(view_.submitted.size(), 1u) << "a pending assistance request switches the guest to its page";
    EXPECT_EQ(view_.submitted[0].kind, HomeNavigationKind::RemoteAssist);
    const std::string text = log.finish();
    EXPECT_NE(text.find("cloud_device_route_fallback result=requested reason=login_identity_changed "
                        "target=all_devices"),
              std::string::npos);
    EXPECT_NE(text.find("remote_assist_auto_switch trigger=login_identity_changed result=selected "
                        "reason=request_consumed"),
              std::string::npos);

    // Another login model replaces the first: only its changes count.
    FakeLogin other;
    const size_t before = navigated_.size();
    // Shows a cloud page and then announces a guest, the combination that leads to a fallback
    // request. The page is shown anew in each call, so the second call does not depend on what the
    // first left behind.
    const auto cloudShownThenChange = [&](FakeLogin& login) {
        gui([&] {
            presenter_->onRouteShown(navigation::makeHomeNavigationRequest(
                {HomeNavigationKind::CloudDeviceDetail, "c1", "", 2}, HomeNavigationTrigger::User));
            login.change(LoginIdentityState::kGuest);
            return 0;
        });
    };
    gui([&] {
        presenter_->attachLoginModel(&other);
        return 0;
    });
    // login_ is already a guest, but change() emits regardless. The unchanged count therefore
    // comes from a presenter that no longer listens, not from a silent model.
    cloudShownThenChange(login_);
    EXPECT_EQ(navigated_.size(), before) << "the replaced model is not followed";
    cloudShownThenChange(other);
    EXPECT_EQ(navigated_.size(), before + 1);
    // `other` is a local that is destroyed before the fixture tears the presenter down, so it is
    // detached here while it still exists.
    gui([&] {
        presenter_->attachLoginModel(nullptr);
        return 0;
    });
}

// Only a cloud device the panel lists opens its page; the market entry
// always opens.
TEST_F(NavigationPanelTest, OnlyListedCloudDevicesOpenTheirPage) {
    gui([&] {
        presenter_->onViewReady();
        // Emitted straight through the list model's signal below, so the test gets a cloud device
        // without a reply from loadDevices().
        device_list::HomeDeviceListData data;
        data.listLoaded = true;
        data.cloudSectionEnabled = true;
        data.cloudDevicesEnabled = true;
        data.cloudItems.push_back({"c1", "Cloud one"});
        // The first data asks for the cloud switches, which rebuild the lists.
        deviceList_->dataChanged.emit(deviceList_.get(), data);
        deviceList_->dataChanged.emit(deviceList_.get(), data);
        return 0;
    });
    ASSERT_EQ(view_.lastCloudItems.size(), 2u) << "the device and the market entry";
    gui([&] {
        navigated_.clear();
        // Two ids must be dropped and two opened, in this order. "allDeviceId" is a row of my
        // devices, so dropping it shows that a cloud activation is not looked up in the whole
        // panel.
        for (const char* id : {"c-unknown", "allDeviceId", "c1", "CloudDeviceMarketId"}) {
            presenter_->onNavigationItemActivated({Section::CloudDevices, id, HomeNavigationTrigger::User});
        }
        return 0;
    });
    ASSERT_EQ(navigated_.size(), 2u);
    EXPECT_EQ(navigated_[0].kind, HomeNavigationKind::CloudDeviceDetail);
    EXPECT_EQ(navigated_[0].deviceId, "c1");
    EXPECT_EQ(navigated_[1].kind, HomeNavigationKind::CloudDeviceMarket);
}

TEST_F(NavigationPanelTest, SignallingIndicatorAndReconnect) {
    int reconnects = 0;
    gui([&] {
        presenter_->setReconnectSignalServerHandler([&] { ++reconnects; });
        presenter_->onViewReady();
        // This request comes before any offline state and is ignored. After the state goes offline
        // with 7, the next request counts, and the one after it is ignored because a reconnect is
        // already under way: three requests, one reconnect.
        presenter_->onReconnectSignalServerRequested();
        signaling_->onSignalServerState(nullptr, SignalServerState{false, 7});
        presenter_->onReconnectSignalServerRequested();
        presenter_->onReconnectSignalServerRequested();
        return 0;
    });
    EXPECT_EQ(reconnects, 1) << "only while offline and not yet reconnecting";
    EXPECT_EQ(view_.statuses.back(), (HomeNavigationPanelStatus{HomeNavigationPanelStatusKind::SignalingOffline, 7, true}));
    gui([&] {
        // The indicator goes on while still offline and the connection then returns. The final
        // status shows the session, with the 7 and the reconnect flag gone.
        presenter_->setControlledIndicatorActive(true);
        signaling_->onSignalServerState(nullptr, SignalServerState{true, 0});
        return 0;
    });
    EXPECT_EQ(view_.statuses.back(), (HomeNavigationPanelStatus{HomeNavigationPanelStatusKind::ControlledSession, 0, false}));
}

TEST_F(NavigationPanelTest, SectionRefreshesAndDoubleClicks) {
    std::vector<std::string> controlled;
    gui([&] {
        presenter_->setDeviceControlHandler([&](const std::string& id) { controlled.push_back(id); });
        presenter_->onViewReady();
        // The arguments are the section, its row counts before and after, and whether it held the
        // selection before and still holds it. Here 2 -> 1 with the selection lost gives mode 2,
        // while the next call, 3 -> 2 with it kept, moves nothing.
        presenter_->onRefreshSelectionChanged(Section::RemoteAssistance, 2, 1, true, false);
        presenter_->onRefreshSelectionChanged(Section::RemoteAssistance, 3, 2, true, true);
        presenter_->onRefreshSelectionChanged(Section::CloudDevices, 3, 2, true, false);
        // The section did not hold the selection before, so it has none to lose and nothing moves.
        presenter_->onRefreshSelectionChanged(Section::CloudDevices, 3, 2, false, false);
        presenter_->onDeviceDoubleClicked({Section::RemoteAssistance, "x"});
        presenter_->onDeviceDoubleClicked({Section::MyDevices, "d1"});
        const size_t models = view_.models.size();
        presenter_->onSectionExpandedChanged(Section::CloudDevices, false);
        // EXPECT and not ASSERT, because a fatal assertion returns without a value, which does not
        // compile in a lambda that returns 0.
        EXPECT_EQ(view_.models.size(), models + 1);
        presenter_->onSectionExpandedChanged(Section::MyDevices, false);
        EXPECT_FALSE(view_.models.back().sections[0].expanded);
        return 0;
    });
    EXPECT_EQ(view_.activated, (std::vector<std::pair<Section, int>>{{Section::RemoteAssistance, 2},
                                                                       {Section::CloudDevices, 4}}));
    EXPECT_EQ(controlled, std::vector<std::string>{"d1"});
}

// After a section's list is refreshed, a selection it held moves: to its only
// row, or to its first row when the selected row is gone or the section had
// one row; my devices go to the panel's default device instead.
TEST_F(NavigationPanelTest, ARefreshedSectionMovesItsLostSelection) {
    loadDevices({device("d1", L"Alpha"), device("d2", L"Beta")});
    gui([&] {
        presenter_->onViewReady();
        return 0;
    });
    struct Row {
        Section section;
        int before, after;
        bool hadSelected, hasSelected;
        int mode;  // 0: nothing moves
    };
    // Zero rows on either side move nothing, and neither does a section that did not hold the
    // selection. Otherwise one row afterwards gives mode 2 even if the selection survived. Several
    // rows give mode 4 when there was one row before or the selection is gone, so 2 -> 2 moves
    // only when it was lost.
    const std::vector<Row> rows = {
        {Section::RemoteAssistance, 0, 1, true, false, 0},  {Section::RemoteAssistance, 1, 0, true, false, 0},
        {Section::RemoteAssistance, 1, 1, false, false, 0}, {Section::RemoteAssistance, 1, 1, true, true, 2},
        {Section::RemoteAssistance, 2, 1, true, true, 2},   {Section::RemoteAssistance, 1, 2, true, true, 4},
        {Section::RemoteAssistance, 2, 2, true, true, 0},   {Section::RemoteAssistance, 2, 2, true, false, 4},
        {Section::CloudDevices, 1, 3, true, false, 4},
    };
    for (const Row& row : rows) {
        // Cleared, driven and copied in one run, so each row is judged by its own activations.
        const auto moved = gui([&] {
            view_.activated.clear();
            presenter_->onRefreshSelectionChanged(row.section, row.before, row.after, row.hadSelected, row.hasSelected);
            return view_.activated;
        });
        const auto expected = row.mode == 0 ? std::vector<std::pair<Section, int>>{}
                                            : std::vector<std::pair<Section, int>>{{row.section, row.mode}};
        EXPECT_EQ(moved, expected) << row.before << "->" << row.after << " had " << row.hadSelected << " has "
                                   << row.hasSelected;
    }
    EXPECT_TRUE(view_.submitted.empty());

    gui([&] {
        view_.activated.clear();
        // Starting from 0 rows moves nothing, as in the table's first row, so the one request
        // below comes from 3 -> 2. It names d1, the first device of the loaded list.
        presenter_->onRefreshSelectionChanged(Section::MyDevices, 0, 2, true, false);
        presenter_->onRefreshSelectionChanged(Section::MyDevices, 3, 2, true, false);
        return 0;
    });
    EXPECT_TRUE(view_.activated.empty());
    ASSERT_EQ(view_.submitted.size(), 1u);
    EXPECT_EQ(view_.submitted[0].kind, HomeNavigationKind::DeviceDetail);
    EXPECT_EQ(view_.submitted[0].deviceId, "d1");

    // Each section keeps its own folding.
    gui([&] {
        presenter_->onSectionExpandedChanged(Section::RemoteAssistance, false);
        presenter_->onSectionExpandedChanged(Section::MyDevices, true);
        return 0;
    });
    // Index 0 is my devices and 2 is remote assistance. The reference must not be used after the
    // next folding call, which records another model, so the last check asks back() again.
    const auto& sections = view_.models.back().sections;
    EXPECT_TRUE(sections[0].expanded);
    EXPECT_FALSE(sections[2].expanded);
    gui([&] {
        presenter_->onSectionExpandedChanged(Section::RemoteAssistance, true);
        return 0;
    });
    EXPECT_TRUE(view_.models.back().sections[2].expanded);
}

HomeNavigationPanelItem panelItem(HomeNavigationPanelItemKind kind, const std::string& id, bool selected = false) {
    HomeNavigationPanelItem item;
    item.kind = kind;
    item.id = id;
    item.selected = selected;
    return item;
}

// The panel's three sections in order, with their tags, their folding and
// the one selected row of the section that holds the selection.
TEST(NavigationPanelModelTest, SectionsFollowTheirFlagsAndTheSelection) {
    using Kind = HomeNavigationPanelItemKind;
    using navigation::HomeNavigationItemKey;
    // d1 and c1 come in already marked selected, yet the cases below expect neither in
    // selectedIds. The builder has to set the flag from the selection key and clear what the input
    // carried.
    const std::vector<HomeNavigationPanelItem> mine = {panelItem(Kind::MyDevice, "d1", true),
                                                       panelItem(Kind::AllDevices, "allDeviceId")};
    const std::vector<HomeNavigationPanelItem> cloud = {panelItem(Kind::CloudDevice, "c1", true),
                                                        panelItem(Kind::CloudDevice, "c2")};
    // What one built section should hold. This local name hides the alias `Section` declared at
    // the top, which is why the section type is spelled out in full in this test.
    struct Section {
        bool visible, expanded, expandable;
        std::vector<std::string> ids, selectedIds;
    };
    struct Row {
        const char* name;
        bool cloudVisible, mineExpanded, cloudExpanded, assistExpanded;
        std::vector<HomeNavigationPanelItem> cloudItems;
        std::optional<HomeNavigationItemKey> selection;
        Section mine, cloud, assist;
    };
    const std::vector<std::string> assistIds = {"RemoteAssistantStartId", "RemoteAssistantFavoriteId"};
    // The first case passes cloud items and an expanded flag but hides the section, which comes
    // out empty with its three flags false. The second shows that a folded section still lists its
    // rows and its selection. In the third, a visible cloud section without rows stays expanded
    // but is not expandable.
    const std::vector<Row> rows = {
        {"cloud hidden", false, true, true, false, cloud,
         HomeNavigationItemKey{HomeNavigationPanelSectionType::RemoteAssistance, "RemoteAssistantFavoriteId"},
         {true, true, true, {"d1", "allDeviceId"}, {}},
         {false, false, false, {}, {}},
         {true, false, true, assistIds, {"RemoteAssistantFavoriteId"}}},
        {"cloud shown, folded", true, false, false, true, cloud,
         HomeNavigationItemKey{HomeNavigationPanelSectionType::CloudDevices, "c2"},
         {true, false, true, {"d1", "allDeviceId"}, {}},
         {true, false, true, {"c1", "c2"}, {"c2"}},
         {true, true, true, assistIds, {}}},
        {"cloud shown, empty", true, true, true, true, {},
         HomeNavigationItemKey{HomeNavigationPanelSectionType::MyDevices, "allDeviceId"},
         {true, true, true, {"d1", "allDeviceId"}, {"allDeviceId"}},
         {true, true, false, {}, {}},
         {true, true, true, assistIds, {}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const HomeNavigationPanelModel model = buildNavigationPanelModel(
            mine, row.cloudItems, row.cloudVisible, row.mineExpanded, row.cloudExpanded, row.assistExpanded,
            row.selection);
        ASSERT_EQ(model.sections.size(), 3u);
        const std::vector<HomeNavigationPanelSectionType> types = {HomeNavigationPanelSectionType::MyDevices,
                                                                   HomeNavigationPanelSectionType::CloudDevices,
                                                                   HomeNavigationPanelSectionType::RemoteAssistance};
        // In the same order as `types`, so one index serves the built section, its type, its
        // expectations and its tag, which must equal the index.
        const std::vector<const Section*> expected = {&row.mine, &row.cloud, &row.assist};
        for (size_t i = 0; i < 3; ++i) {
            const HomeNavigationPanelSection& section = model.sections[i];
            SCOPED_TRACE(i);
            EXPECT_EQ(section.type, types[i]);
            EXPECT_EQ(section.tag, i);
            EXPECT_EQ(section.visible, expected[i]->visible);
            EXPECT_EQ(section.expanded, expected[i]->expanded);
            EXPECT_EQ(section.expandable, expected[i]->expandable);
            // Device rows sit in `items` and assistance rows in `entries`. Collecting both lets
            // the three sections share one check, and a row present in both would show up as a
            // duplicate id.
            std::vector<std::string> ids, selectedIds;
            for (const auto& item : section.items) {
                ids.push_back(item.id);
                if (item.selected) selectedIds.push_back(item.id);
            }
            for (const auto& entry : section.entries) {
                ids.push_back(entry.itemId);
                if (entry.selected) selectedIds.push_back(entry.itemId);
            }
            EXPECT_EQ(ids, expected[i]->ids);
            EXPECT_EQ(selectedIds, expected[i]->selectedIds);
        }
        const auto& entries = model.sections[2].entries;
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(std::make_pair(entries[0].type, entries[0].tag), std::make_pair(0u, 0u));
        EXPECT_EQ(std::make_pair(entries[1].type, entries[1].tag), std::make_pair(1u, 1u));
        EXPECT_FALSE(model.settingsSelected);
    }
}

// The first list a ready panel hears of opens no cloud device and lists none
// (the cloud section is off); a cloud PC asked for by id is opened for a
// signed-in user only.
TEST_F(NavigationPanelTest, TheCloudSwitchOpensANamedCloudPcForAUserOnly) {
    gui([&] {
        presenter_->onViewReady();
        return 0;
    });
    loadDevices({device("d1", L"Alpha")});
    EXPECT_TRUE(view_.submitted.empty()) << "the first list's query names no cloud PC";
    EXPECT_TRUE(view_.lastCloudItems.empty());
    EXPECT_EQ(view_.lastMyDeviceItems.size(), 2u);
    gui([&] {
        // c1 is not in the panel's cloud list, which is empty here. A query that names a device
        // opens it all the same, unlike a click on an unlisted row.
        presenter_->queryCloudPcSwitch("c1");
        return 0;
    });
    ASSERT_EQ(view_.submitted.size(), 1u);
    EXPECT_EQ(view_.submitted[0].kind, HomeNavigationKind::CloudDeviceDetail);
    EXPECT_EQ(view_.submitted[0].deviceId, "c1");
    EXPECT_EQ(view_.submitted[0].trigger, HomeNavigationTrigger::User);

    // No signal is sent, so the refusal has to come from the login state as it is when the query
    // is made.
    login_.state = LoginIdentityState::kUnlogin;
    gui([&] {
        presenter_->queryCloudPcSwitch("c2");
        return 0;
    });
    EXPECT_EQ(view_.submitted.size(), 1u) << "signed out";
}

// A guest's pending assistance request waits for the view: it is taken when
// the view is ready, not when the identity changed before.
TEST_F(NavigationPanelTest, AGuestsPendingAssistanceWaitsForTheView) {
    int asked = 0;
    gui([&] {
        // Counts the questions and not just the submissions: a request is used up by taking it, so
        // the consumer must not even be asked too early.
        presenter_->setPendingRemoteAssistConsumer([&] {
            ++asked;
            return true;
        });
        login_.change(LoginIdentityState::kGuest);
        return 0;
    });
    EXPECT_EQ(asked, 0) << "the view is not ready";
    EXPECT_TRUE(view_.submitted.empty());
    gui([&] {
        presenter_->onViewReady();
        return 0;
    });
    // Becoming ready picks up the identity change that came before it, without a second signal.
    EXPECT_EQ(asked, 1);
    ASSERT_EQ(view_.submitted.size(), 1u);
    EXPECT_EQ(view_.submitted[0].kind, HomeNavigationKind::RemoteAssist);
}

// The settings page shown before a sign-in change is kept: the list that
// arrives after it selects no default device.
TEST_F(NavigationPanelTest, SettingsShownBeforeASignInChangeKeepTheirPlace) {
    gui([&] {
        presenter_->onViewReady();
        presenter_->onRouteShown(navigation::makeHomeNavigationRequest({HomeNavigationKind::Settings, "", "", 0},
                                                                       HomeNavigationTrigger::User));
        // The state is already kUser, so this announces a sign-in with an unchanged value, and the
        // settings page has to survive it.
        login_.change(LoginIdentityState::kUser);
        return 0;
    });
    EXPECT_TRUE(view_.models.back().settingsSelected);
    loadDevices({device("d1", L"Alpha")});
    // Covers onViewReady() as well: a user whose list has not arrived gets no default yet, while
    // the guest in the empty-list test gets one at once.
    EXPECT_TRUE(view_.selected.empty());
}

// Only the first list a ready panel hears of runs the cloud switch query,
// which hands a guest's pending assistance request on.
TEST_F(NavigationPanelTest, OnlyTheFirstListRunsTheCloudSwitchQuery) {
    login_.state = LoginIdentityState::kGuest;
    int asked = 0;
    gui([&] {
        presenter_->setPendingRemoteAssistConsumer([&] {
            ++asked;
            return true;
        });
        presenter_->onViewReady();
        return 0;
    });
    // This question comes from the view becoming ready; the second one follows the first list.
    EXPECT_EQ(asked, 1);
    loadDevices({device("d1", L"Alpha")});
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(view_.submitted.size(), 2u);
    const size_t models = view_.models.size();
    gui([this] {
        deviceList_->refresh();  // the same list again
        return 0;
    });
    // A new model shows that the refresh did reach the panel, so the unchanged counts below mean
    // that no query ran.
    EXPECT_GT(view_.models.size(), models);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(view_.submitted.size(), 2u);
}

// Without a device-list model a refresh or a cloud switch goes to the
// fallback, with the device it names.
TEST_F(NavigationPanelTest, WithoutADeviceListTheFallbackTakesTheQuery) {
    std::vector<std::string> fallbacks;
    gui([&] {
        presenter_->setDeviceListFallbackHandler([&](const std::string& id) { fallbacks.push_back(id); });
        presenter_->onViewReady();
        presenter_->onRefreshDeviceListRequested();
        // Checked between the calls, inside the run, because the calls made after the model is
        // detached do fill the list.
        EXPECT_TRUE(fallbacks.empty()) << "the model answers while attached";
        presenter_->attachDeviceListModel(nullptr);
        presenter_->onRefreshDeviceListRequested();
        presenter_->queryCloudPcSwitch("c3");
        return 0;
    });
    EXPECT_EQ(fallbacks, (std::vector<std::string>{"", "c3"}));
    EXPECT_TRUE(view_.submitted.empty());
}

// The controlled-session indicator expands the session only while it is shown.
TEST_F(NavigationPanelTest, TheControlledIndicatorExpandsOnlyWhileActive) {
    int expands = 0;
    gui([&] {
        presenter_->setControlledExpandHandler([&] { ++expands; });
        presenter_->onViewReady();
        // Asked before, during and after the indicator is on; the middle request alone runs the
        // handler, which gives the count of 1.
        presenter_->onControlledExpandRequested();
        presenter_->setControlledIndicatorActive(true);
        presenter_->onControlledExpandRequested();
        presenter_->setControlledIndicatorActive(false);
        presenter_->onControlledExpandRequested();
        return 0;
    });
    EXPECT_EQ(expands, 1);
    EXPECT_EQ(view_.statuses.back().kind, HomeNavigationPanelStatusKind::Normal);
}

}  // namespace
}  // namespace client_core::navigation_panel
