// The port-mapping presenter against the real port-mapping model, the real
// my-device and home frame models of a client core, and the business
// backend stand-in (device list, room joins). A recording view stands in for
// the window.

#include "client_core/port_mapping/presenter/port_mapping_presenter.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client_core/connection/control_connection_model.h"
#include "client_core/homepage/homeframe/model/home_frame_model.h"
#include "client_core/homepage/my_device/model/my_device_model.h"
#include "client_core/main/test_gui_thread.h"
#include "client_core/model/testing/listed_devices_core.h"
#include "client_core/model/model_context.h"
#include "client_core/port_mapping/presenter/recording_port_mapping_view.h"
#include "client_core/push/push_events.h"
#include "shared/business/business_api/business_test_fixture.h"
#include "shared/reporting/reporting_test_hooks.h"
#include "tests/support/business_exchange.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"

namespace port_mapping {
namespace {

using namespace std::chrono_literals;
using testing::RecordingPortMappingView;
using Status = PortMappingViewStatus;

// "mine" holds a session from this machine ("me"); "busy" is used by another
// machine as a second screen, "taken" by another machine's desktop session.
constexpr const char* kDeviceList =
    R"({"current_device":{"device_id":"me","alias":"This","status":"CONNECTED","platform":8},)"
    R"("my_binded_devices":[)"
    R"({"device_id":"pc","alias":"Office","status":"CONNECTED","platform":8,"controllable":true},)"
    R"({"device_id":"mine","alias":"Lab","status":"CONNECTED","platform":8,"controllable":true,)"
    R"("participants_info":[{"device_id":"me","client_id":"me"}]},)"
    R"({"device_id":"busy","alias":"Den","status":"CONNECTED","platform":8,"controllable":true,)"
    R"("participants_info":[{"device_id":"other","client_id":"other","app_flag":{"control_mode":"second_screen"}}]},)"
    R"({"device_id":"taken","alias":"Desk","status":"CONNECTED","platform":8,"controllable":true,)"
    R"("participants_info":[{"device_id":"other","client_id":"other"}]},)"
    R"({"device_id":"locked","alias":"Kiosk","status":"CONNECTED","platform":8,"controllable":false},)"
    R"({"device_id":"off","alias":"Home","status":"OFFLINE","platform":8}]})";

class PortMappingPresenterTest : public shared::business_api::testing::BackendTest {
protected:
    void SetUp() override {
        BackendTest::SetUp();
        if (IsSkipped()) return;
        dataHome_ = std::make_unique<orvo_test::ScopedEnvironment>("XDG_DATA_HOME", (data_ / "data").string());
        shared::reporting::testing::setReportCallHook([this](shared::reporting::testing::ReportCall call) {
            std::lock_guard lock(reportMutex_);
            reports_.push_back(std::move(call));
        });
        ASSERT_TRUE(core_.start(gui_, *backend_, data_.path(), kDeviceList, "pc"));
        context_ = core_.context();
    }
    void TearDown() override {
        core_.stop([&] { presenter_.reset(); });
        shared::reporting::testing::clearReportCallHook();
        dataHome_.reset();
        BackendTest::TearDown();
    }

    // Builds the window's presenter for `deviceId` and opens it.
    void openWindow(const std::string& deviceId, bool takeOver = false) {
        gui_.run([&] {
            presenter_.reset();
            view_ = {};
            presenter_ = std::make_unique<PortMappingPresenter>(deviceId, 60);
            presenter_->attachView(&view_);
            presenter_->open(takeOver, "test");
            return 0;
        });
    }
    template <typename F>
    auto onGui(F task) {
        return gui_.run([&] { return task(*presenter_, view_); });
    }
    std::vector<std::string> roomJoins(const std::string& deviceId) {
        std::vector<std::string> bodies;
        for (const auto& request : orvo_test::recordedRequests(*backend_)) {
            if (request.path == "/api/v1/room/join/by_device/" + deviceId) bodies.push_back(request.body);
        }
        return bodies;
    }
    std::vector<int> reportedRuleCounts() {
        std::lock_guard lock(reportMutex_);
        std::vector<int> counts;
        for (const auto& report : reports_) {
            if (report.name != "event_port_addlist_num") continue;
            EXPECT_EQ(report.fields.entries().at(0).name, "content_num");
            counts.push_back(std::get<std::int32_t>(report.fields.entries().at(0).value));
        }
        return counts;
    }
    // A pushed change of `deviceId` (online, no sessions unless given).
    void pushDevice(const std::string& deviceId, bool controllable,
                    client_core::push::DeviceChangeKind kind = client_core::push::DeviceChangeKind::InfoChanged,
                    const std::string& alias = "Lab") {
        client_core::push::DeviceChangedEvent event;
        event.changeKind = kind;
        event.deviceId = deviceId;
        event.alias = alias;
        event.status = "CONNECTED";
        event.platform = 8;
        event.controllable = controllable;
        gui_.run([&] {
            context_->myDeviceModel()->onDeviceChanged(nullptr, event);
            return 0;
        });
    }

    orvo_test::TempDir data_{"orvo-pm-presenter-"};
    std::unique_ptr<orvo_test::ScopedEnvironment> dataHome_;
    client_core::testing::TestGuiThread gui_;
    client_core::testing::ListedDevicesCore core_;
    client_core::model::ModelContext* context_ = nullptr;
    std::unique_ptr<PortMappingPresenter> presenter_;
    RecordingPortMappingView view_;
    std::mutex reportMutex_;
    std::vector<shared::reporting::testing::ReportCall> reports_;
};

TEST_F(PortMappingPresenterTest, OpenFollowsTheDeviceRecord) {
    struct Case {
        const char* device;
        std::optional<Status> firstStatus;
        std::vector<std::string> boxes;
        std::size_t roomJoins;
    };
    const Case cases[] = {
        {"off", Status::DeviceOffline, {}, 0},
        {"locked", Status::Connecting, {"showConnectionLost"}, 0},
        {"ghost", std::nullopt, {"closeWindow"}, 0},
        {"pc", Status::Connecting, {}, 1},
    };
    // The offline device keeps a stored rule to show.
    gui_.run([&] { return PortMappingModel("off").createRule("db", 15432, "10.0.0.5", 5432); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        openWindow(c.device);
        EXPECT_EQ(onGui([](auto&, auto& view) { return view.boxes(); }), c.boxes);
        const auto states = onGui([](auto&, auto& view) { return view.states; });
        if (c.firstStatus) {
            ASSERT_FALSE(states.empty());
            EXPECT_EQ(states.front().status, *c.firstStatus);
        } else {
            EXPECT_TRUE(states.empty());
        }
        if (c.device == std::string("pc")) {
            // The engine is not running here, so the session joins again on
            // its retries: what counts is that the first join was asked.
            EXPECT_TRUE(orvo_test::waitFor([&] { return roomJoins(c.device).size() >= c.roomJoins; }, 10s));
            EXPECT_NE(roomJoins(c.device).at(0).find("\"force_join\":false"), std::string::npos);
        } else {
            EXPECT_TRUE(roomJoins(c.device).empty());
        }
    }
    openWindow("off");
    const auto shown = onGui([](auto&, auto& view) { return view.states.back(); });
    EXPECT_EQ(shown.status, Status::DeviceOffline);
    EXPECT_EQ(shown.title, "Home");
    ASSERT_EQ(shown.rules.size(), 1u);
    EXPECT_EQ(shown.rules[0].name, "db");
}

// A connection another feature made and named keeps no name of its own: the
// window's connect gives it the device list's name and platform.
TEST_F(PortMappingPresenterTest, OpeningNamesASharedConnectionAsTheDeviceListDoes) {
    const auto connection = gui_.run([&] { return context_->ensureControlConnectionModel("pc", 0, "4.3.1").lock(); });
    ASSERT_NE(connection, nullptr);
    openWindow("pc");
    EXPECT_EQ(gui_.run([&] { return connection->deviceName(); }), "Office");
    EXPECT_EQ(gui_.run([&] { return connection->platform(); }), 8);
}

// A window for a device no feature has connected to makes the connection
// with the device list's name and platform from the start, before any
// connect: other windows that share it meanwhile show them.
TEST_F(PortMappingPresenterTest, ANewConnectionStartsWithTheListedNameAndPlatform) {
    gui_.run([&] {
        presenter_ = std::make_unique<PortMappingPresenter>("pc", 60);
        EXPECT_EQ(client_core::testing::ListedDevicesCore::connectionNameAndPlatform(*context_, "pc"),
                  std::make_pair(std::string("Office"), 8));
        return 0;
    });
}

TEST_F(PortMappingPresenterTest, AddingAndDuplicatingStopAtFiftyRules) {
    openWindow("off");
    gui_.run([&] {
        for (int i = 0; i < 49; ++i)
            presenter_->model()->createRule("r" + std::to_string(i), 20000 + i, "10.0.0.1", 80);
        presenter_->addRule();
        EXPECT_EQ(view_.boxes(), std::vector<std::string>{"openRuleEditor"});
        EXPECT_FALSE(view_.editorDraft.has_value()) << "a new rule opens an empty editor";
        presenter_->model()->createRule("r49", 20049, "10.0.0.1", 80);
        view_.clear();
        presenter_->addRule();
        EXPECT_EQ(presenter_->model()->rules().size(), 50u);
        if (presenter_->model()->rules().empty()) return 0;
        presenter_->duplicateRule(presenter_->model()->rules().front().id);
        EXPECT_EQ(view_.boxes(), (std::vector<std::string>{"showRuleLimitReached 50", "showRuleLimitReached 50"}));
        EXPECT_EQ(presenter_->model()->rules().size(), 50u);
        return 0;
    });
}

TEST_F(PortMappingPresenterTest, SavingTrimsChecksAndReportsTheRuleCount) {
    openWindow("off");
    gui_.run([&] {
        auto& model = *presenter_->model();
        presenter_->addRule();
        presenter_->saveRule({"", 18080, "127.0.0.1", 0});
        EXPECT_EQ(view_.validation, (PortMappingRuleValidation{true, false, false, true}));
        EXPECT_EQ(view_.count("closeRuleEditor"), 0u) << "the editor stays open";
        EXPECT_TRUE(model.rules().empty());
        // Each field is checked on its own: one bad field marks that field alone.
        const struct {
            PortMappingRuleDraft draft;
            PortMappingRuleValidation marked;
        } oneBadField[] = {
            {{" \t", 18080, "127.0.0.1", 80}, {true, false, false, false}},
            {{"web", 0, "127.0.0.1", 80}, {false, true, false, false}},
            {{"web", 65536, "127.0.0.1", 80}, {false, true, false, false}},
            {{"web", 18080, "localhost", 80}, {false, false, true, false}},
            {{"web", 18080, " ", 80}, {false, false, true, false}},
            {{"web", 18080, "127.0.0.1", 65536}, {false, false, false, true}},
            {{"web", 18080, "127.0.0.1", -1}, {false, false, false, true}},
        };
        for (const auto& c : oneBadField) {
            SCOPED_TRACE(c.draft.name + "/" + std::to_string(c.draft.localPort) + "/" + c.draft.targetHost + "/" +
                         std::to_string(c.draft.targetPort));
            view_.validation = {};
            presenter_->saveRule(c.draft);
            EXPECT_EQ(view_.validation, c.marked);
        }
        EXPECT_EQ(view_.count("closeRuleEditor"), 0u);
        EXPECT_TRUE(model.rules().empty());

        presenter_->saveRule({" web\t", 18080, " 127.0.0.1 ", 80});
        EXPECT_EQ(view_.count("closeRuleEditor"), 1u);
        EXPECT_EQ(view_.states.back().rules.size(), 1u);
        const PortMappingRuleInfo web = model.rules().at(0);
        EXPECT_EQ(web.name, "web");
        EXPECT_EQ(web.targetHost, "127.0.0.1");

        presenter_->editRule(web.id);
        EXPECT_EQ(view_.editorDraft, (PortMappingRuleDraft{"web", 18080, "127.0.0.1", 80}));
        presenter_->saveRule({"site", 18080, "127.0.0.1", 80});
        EXPECT_EQ(model.rules().at(0).name, "site") << "an edit updates the rule in place";

        presenter_->duplicateRule(web.id);
        EXPECT_EQ(model.rules().size(), 2u);
        EXPECT_EQ(view_.count("showOperationFailed"), 0u) << "a copy made was reported as failed";
        const std::uint64_t copy = model.rules().at(1).id;
        presenter_->requestDeleteRule(copy);
        EXPECT_EQ(view_.boxes().back(), "confirmDeleteRule " + std::to_string(copy) + " site");
        presenter_->deleteRule(copy);
        EXPECT_EQ(model.rules().size(), 1u);

        // An edit of a rule deleted meanwhile fails and changes nothing.
        presenter_->editRule(web.id);
        EXPECT_TRUE(model.deleteRule(web.id));
        view_.clear();
        presenter_->saveRule({"gone", 18081, "127.0.0.1", 81});
        EXPECT_EQ(view_.boxes(), std::vector<std::string>{"showOperationFailed"});
        EXPECT_TRUE(model.rules().empty());
        presenter_->deleteRule(web.id);
        presenter_->setRuleActive(web.id, true);
        presenter_->retryRule(web.id);
        presenter_->duplicateRule(web.id);
        EXPECT_EQ(view_.count("showOperationFailed"), 5u) << "refused operations are reported";
        return 0;
    });
    // Create, edit and delete report; the duplicate does not.
    EXPECT_EQ(reportedRuleCounts(), (std::vector<int>{1, 1, 1}));
}

TEST_F(PortMappingPresenterTest, RetryOnADeviceInUseOffersATakeOver) {
    // The box names what the other machine uses the device for.
    const struct {
        const char* device;
        const char* box;
    } cases[] = {{"busy", "confirmTakeOver second_screen"}, {"taken", "confirmTakeOver controlled"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        openWindow(c.device);
        ASSERT_TRUE(orvo_test::waitFor([&] { return !roomJoins(c.device).empty(); }, 10s));
        // The session may retry its own join meanwhile (the test's engine is
        // not running): every join before the take-over asks for none.
        std::size_t joinsBeforeTakeOver = 0;
        gui_.run([&] {
            presenter_->retry();
            EXPECT_EQ(view_.boxes(), std::vector<std::string>{c.box});
            joinsBeforeTakeOver = roomJoins(c.device).size();
            presenter_->takeOverConfirmed();
            return 0;
        });
        const auto forced = [](const std::string& join) { return join.find("\"force_join\":true") != std::string::npos; };
        ASSERT_TRUE(orvo_test::waitFor(
            [&] {
                const std::vector<std::string> joins = roomJoins(c.device);
                return std::any_of(joins.begin() + std::min(joinsBeforeTakeOver, joins.size()), joins.end(), forced);
            },
            10s));
        const std::vector<std::string> joins = roomJoins(c.device);
        for (std::size_t i = 0; i < joinsBeforeTakeOver; ++i) {
            EXPECT_NE(joins.at(i).find("\"force_join\":false"), std::string::npos) << i;
        }
    }
}

// A retry on a device no other machine uses joins again without taking over.
// The engine here refuses the room: the connection tries its join a few
// times on its own and then fails, and only then is the user's retry made.
TEST_F(PortMappingPresenterTest, RetryOnAFreeDeviceJoinsWithoutATakeOver) {
    openWindow("pc");
    ASSERT_TRUE(orvo_test::waitFor(
        [&] {
            return gui_.run([&] { return view_.lastStatus(); }) == Status::ConnectFailed;
        },
        10s));
    ASSERT_FALSE(roomJoins("pc").empty());
    std::size_t joinsBeforeRetry = 0;
    gui_.run([&] {
        joinsBeforeRetry = roomJoins("pc").size();
        presenter_->retry();
        EXPECT_TRUE(view_.boxes().empty());
        return 0;
    });
    ASSERT_TRUE(orvo_test::waitFor([&] { return roomJoins("pc").size() > joinsBeforeRetry; }, 10s));
    for (const std::string& join : roomJoins("pc")) {
        EXPECT_NE(join.find("\"force_join\":false"), std::string::npos) << join;
    }
}

TEST_F(PortMappingPresenterTest, ClosingWhileNotConnectedClosesAtOnce) {
    openWindow("off");
    gui_.run([&] {
        presenter_->closeRequested();
        EXPECT_EQ(view_.boxes(), std::vector<std::string>{"closeWindow"});
        presenter_->windowClosing();
        return 0;
    });
}

TEST_F(PortMappingPresenterTest, DeviceChangesMarkDisconnectedAndLoseTheConnectionOnce) {
    openWindow("mine");
    auto lastStatus = [&] { return gui_.run([&] { return view_.lastStatus(); }); };
    // This machine's session went away: disconnected, whatever the
    // connection attempt reached meanwhile.
    pushDevice("mine", true);
    EXPECT_EQ(lastStatus(), Status::Disconnected);
    // No longer controllable: the box comes once.
    pushDevice("mine", false);
    pushDevice("mine", false);
    // A later change that leaves it uncontrollable only renders again.
    pushDevice("mine", false, client_core::push::DeviceChangeKind::InfoChanged, "Lab renamed");
    EXPECT_EQ(gui_.run([&] { return view_.boxes(); }), std::vector<std::string>{"showConnectionLost"});
    gui_.run([&] {
        presenter_->connectionLostAcknowledged();
        EXPECT_EQ(view_.boxes().back(), "closeWindow");
        return 0;
    });
}

TEST_F(PortMappingPresenterTest, ARemovedDeviceShowsOffline) {
    openWindow("mine");
    const auto before = gui_.run([&] { return view_.lastStatus(); });
    ASSERT_NE(before, Status::DeviceOffline);
    // Another device going away leaves this window as it was.
    pushDevice("pc", true, client_core::push::DeviceChangeKind::Unbound);
    EXPECT_EQ(gui_.run([&] { return view_.lastStatus(); }), before);
    pushDevice("mine", true, client_core::push::DeviceChangeKind::Unbound);
    EXPECT_EQ(gui_.run([&] { return view_.lastStatus(); }), Status::DeviceOffline);
}

// A refreshed device list that no longer holds the device removes it as an
// unbind does; one that drops only another device leaves the window as it was.
TEST_F(PortMappingPresenterTest, ARefreshThatDropsTheDeviceShowsItOffline) {
    openWindow("mine");
    const auto before = gui_.run([&] { return view_.lastStatus(); });
    ASSERT_NE(before, Status::DeviceOffline);
    // Drops `deviceId`'s record, which the record of `nextId` follows.
    auto refreshWithout = [&](const std::string& deviceId, const std::string& nextId) {
        std::string list = kDeviceList;
        const size_t from = list.find(R"({"device_id":")" + deviceId + "\"");
        const size_t to = list.find(R"({"device_id":")" + nextId + "\"");
        ASSERT_TRUE(from != std::string::npos && to != std::string::npos);
        list.erase(from, to - from);
        backend_->setRoutes(orvo_test::routesJson({{"/api/v1/device/list", 200, 0, "ok", list}}));
        gui_.run([&] { return context_->myDeviceModel()->refreshDeviceList(), 0; });
        ASSERT_TRUE(orvo_test::waitFor(
            [&] { return gui_.run([&] { return !context_->myDeviceModel()->findDevice(deviceId).has_value(); }); },
            20s));
    };
    refreshWithout("pc", "mine");
    EXPECT_EQ(gui_.run([&] { return view_.lastStatus(); }), before);
    refreshWithout("mine", "busy");
    EXPECT_EQ(gui_.run([&] { return view_.lastStatus(); }), Status::DeviceOffline);
}

TEST_F(PortMappingPresenterTest, OnlyADisconnectAllRequestForThisDeviceDisconnects) {
    openWindow("pc");
    // Let the connection attempt settle first (the backend has no room).
    ASSERT_TRUE(
        orvo_test::waitFor([&] { return gui_.run([&] { return view_.lastStatus() == Status::ConnectFailed; }); }, 20s));
    auto request = [&](const std::string& device, bool all) {
        return gui_.run([&] {
            view_.clear();
            context_->homeFrameModel()->requestDeviceDisconnect({device, all, false});
            return view_.lastStatus();
        });
    };
    EXPECT_EQ(request("pc", false), std::nullopt);
    EXPECT_EQ(request("other", true), std::nullopt);
    EXPECT_EQ(request("pc", true), Status::Disconnected);
}

// A change of a device that never had a session from this machine only
// re-renders: the connection attempt keeps its outcome.
TEST_F(PortMappingPresenterTest, AChangeOfADeviceWithoutASessionFromHereOnlyRerenders) {
    openWindow("pc");
    ASSERT_TRUE(
        orvo_test::waitFor([&] { return gui_.run([&] { return view_.lastStatus() == Status::ConnectFailed; }); }, 20s));
    pushDevice("pc", true);
    EXPECT_EQ(gui_.run([&] { return view_.lastStatus(); }), Status::ConnectFailed);
    EXPECT_TRUE(gui_.run([&] { return view_.boxes(); }).empty());
}

TEST_F(PortMappingPresenterTest, ThePeerRejectingControlShowsTheBoxOnce) {
    openWindow("pc");
    gui_.run([&] {
        auto connection = context_->findConnectionModel("pc", false);
        SystemMetricsData rejected;
        rejected.controlAllowed = 1;
        connection->systemMetricsSignal.emit(connection.get(), rejected);
        connection->systemMetricsSignal.emit(connection.get(), rejected);
        // An edit behind the box changes the rules, not the box.
        presenter_->saveRule(PortMappingRuleDraft{"web", 18080, "127.0.0.1", 80});
        const std::vector<std::string> boxes = view_.boxes();
        EXPECT_EQ(std::count(boxes.begin(), boxes.end(), "showConnectionLost"), 1) << ::testing::PrintToString(boxes);
        EXPECT_EQ(view_.lastStatus(), Status::Disconnected);
        return 0;
    });
}

// While the room join is still on its way, the signalling server's error
// fails the attempt, and so does a connection that reports itself up
// without a session to carry the tunnel.
TEST_F(PortMappingPresenterTest, ASignalServerErrorOrAConnectionWithoutSessionFailsTheAttempt) {
    backend_->setFaults(R"({"/api/v1/room/join/by_device/pc":{"kind":"delay","delay_ms":4000,"count":-1}})");
    openWindow("pc");
    auto status = [&] { return gui_.run([&] { return view_.lastStatus(); }); };
    ASSERT_EQ(status(), Status::Connecting);
    gui_.run([&] {
        auto connection = context_->findConnectionModel("pc", false);
        connection->connectErrorSignal.emit(connection.get(), ConnectErrorMessage{false, "pc", 5, "signal down"});
        return 0;
    });
    ASSERT_TRUE(orvo_test::waitFor([&] { return status() == Status::ConnectFailed; }, 10s));

    gui_.run([&] {
        presenter_->retry();
        EXPECT_EQ(view_.lastStatus(), Status::Connecting);
        auto connection = context_->findConnectionModel("pc", false);
        connection->pbConnectedSignal.emit(connection.get());
        return 0;
    });
    EXPECT_TRUE(orvo_test::waitFor([&] { return status() == Status::ConnectFailed; }, 10s));
}

// What the window keeps of a device record: its name for the title and the
// connection, its platform (1 when the record has none) and the flags.
TEST(PortMappingDeviceInfoTest, EachFieldComesFromItsOwnPartOfTheRecord) {
    using client_core::my_device::DeviceConnectionState;
    client_core::my_device::DeviceSnapshot snapshot;
    snapshot.alias = L"Lab \u00e9";
    snapshot.platform = 0;
    snapshot.connectionState = DeviceConnectionState::ControlledByThisDevice;
    snapshot.controllable = false;
    snapshot.controlledByOthers = true;
    snapshot.secondScreen = false;
    PortMappingDeviceInfo info = makePortMappingDeviceInfo(snapshot);
    EXPECT_EQ(info.displayName, L"Lab \u00e9");
    EXPECT_EQ(info.connectName, "Lab \xc3\xa9");
    EXPECT_EQ(info.platform, 1) << "a record without a platform";
    EXPECT_FALSE(info.offline);
    EXPECT_TRUE(info.sessionFromThisMachine);
    EXPECT_FALSE(info.controllable);
    EXPECT_TRUE(info.inUseByOther);
    EXPECT_FALSE(info.otherIsSecondScreen);

    snapshot.platform = 8;
    snapshot.connectionState = DeviceConnectionState::Offline;
    snapshot.controllable = true;
    snapshot.controlledByOthers = false;
    snapshot.secondScreen = true;
    info = makePortMappingDeviceInfo(snapshot);
    EXPECT_EQ(info.platform, 8);
    EXPECT_TRUE(info.offline);
    EXPECT_FALSE(info.sessionFromThisMachine);
    EXPECT_TRUE(info.controllable);
    EXPECT_FALSE(info.inUseByOther);
    EXPECT_TRUE(info.otherIsSecondScreen);

    snapshot.connectionState = DeviceConnectionState::Online;
    info = makePortMappingDeviceInfo(snapshot);
    EXPECT_FALSE(info.offline);
    EXPECT_FALSE(info.sessionFromThisMachine);
}

// Without a client core the device has no connection model, so no
// port-mapping model: the window closes at once and nothing the user does
// reaches a model.
TEST(PortMappingPresenterWithoutModel, ClosesTheWindowAndIgnoresTheUser) {
    PortMappingPresenter presenter("pc", 60);
    RecordingPortMappingView view;
    presenter.attachView(&view);
    EXPECT_EQ(presenter.model(), nullptr);
    presenter.open(false, "test");
    presenter.addRule();
    presenter.saveRule({"web", 18080, "127.0.0.1", 80});
    presenter.retry();
    presenter.closeRequested();
    EXPECT_EQ(view.calls, (std::vector<std::string>{"closeWindow", "closeWindow"}));
    presenter.detachView();
}

}  // namespace
}  // namespace port_mapping
