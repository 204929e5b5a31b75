#include "client_core/homepage/my_device/model/my_device_model.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client_core/main/client_core.h"
#include "client_core/main/test_gui_thread.h"
#include "client_core/push/push_model.h"
#include "shared/business/business_api/business_test_fixture.h"
#include "shared/business/business_api/network_proxy_manager.h"
#include "shared/business/business_api/zrb_business_entry.h"
#include "tests/support/business_exchange.h"
#include "tests/support/temp_dir.h"
#include "client_core/config/config_store.h"
#include "utils/log/log_test_util.h"

namespace client_core::my_device {
namespace {

using client_core::testing::waitFor;

MyDeviceInfo device(const std::string& id, const std::string& status = "CONNECTED") {
    MyDeviceInfo d;
    d.deviceId = id;
    d.alias = L"name " + std::wstring(id.begin(), id.end());
    d.status = status;
    d.platform = 8;
    return d;
}

MyDeviceListResult listOf(std::vector<MyDeviceInfo> devices, const std::string& current = "me") {
    MyDeviceListResult result;
    result.success = true;
    result.currentDeviceId = current;
    result.devices = std::move(devices);
    return result;
}

// Records the model's signals, in order, as short texts.
struct Recorder {
    std::vector<std::string> events;
    std::vector<MyDeviceChangedEvent> changes;
    std::vector<MyDeviceRemovedEvent> removals;
    std::vector<MyDeviceQueryFinishedEvent> queries;
    std::vector<MyDeviceRequestFinishedEvent> finished;
    std::vector<device_detail::DeviceDetailCleanRoomFinishedEvent> rooms;

    void onList(const MyDeviceDeviceListChangedEvent& e) { events.push_back("list " + std::to_string(e.devices.size())); }
    void onChanged(const MyDeviceChangedEvent& e) {
        events.push_back("changed " + e.device.deviceId);
        changes.push_back(e);
    }
    void onRemoved(const MyDeviceRemovedEvent& e) {
        events.push_back("removed " + e.deviceId);
        removals.push_back(e);
    }
    void onQuery(const MyDeviceQueryFinishedEvent& e) {
        events.push_back("query " + std::to_string(e.queryState));
        queries.push_back(e);
    }
    void onFinished(const MyDeviceRequestFinishedEvent& e) {
        events.push_back("finished " + std::to_string(static_cast<int>(e.kind)));
        finished.push_back(e);
    }
    void onRoom(const device_detail::DeviceDetailCleanRoomFinishedEvent& e) { rooms.push_back(e); }
    void onToolOrder(const MyDeviceToolOrderChangedEvent& e) {
        events.push_back("tools " + e.deviceId + " " + std::to_string(e.tools.size()));
    }
    void attach(MyDeviceModel& model) {
        model.toolOrderChangedSignal.connect(
            utils::makeSignalSlot<const MyDeviceToolOrderChangedEvent>(this, &Recorder::onToolOrder));
        model.requestFinishedSignal.connect(
            utils::makeSignalSlot<const MyDeviceRequestFinishedEvent>(this, &Recorder::onFinished));
        model.cleanRoomFinishedSignal.connect(
            utils::makeSignalSlot<const device_detail::DeviceDetailCleanRoomFinishedEvent>(this, &Recorder::onRoom));
        model.deviceListChangedSignal.connect(
            utils::makeSignalSlot<const MyDeviceDeviceListChangedEvent>(this, &Recorder::onList));
        model.deviceChangedSignal.connect(utils::makeSignalSlot<const MyDeviceChangedEvent>(this, &Recorder::onChanged));
        model.deviceRemovedSignal.connect(utils::makeSignalSlot<const MyDeviceRemovedEvent>(this, &Recorder::onRemoved));
        model.queryFinishedSignal.connect(
            utils::makeSignalSlot<const MyDeviceQueryFinishedEvent>(this, &Recorder::onQuery));
    }
    std::vector<std::string> take() {
        std::vector<std::string> out;
        out.swap(events);
        return out;
    }
};

using Events = std::vector<std::string>;

// Requesters that keep each completion until the test answers it from its
// own thread, as the business API would.
struct FakeBackend {
    std::mutex mutex;
    std::vector<std::function<void(MyDeviceListResult)>> lists;
    std::vector<std::pair<std::string, std::function<void(MyDeviceInfoResult)>>> infos;
    std::vector<std::function<void(MyDeviceToolOrderResult)>> toolOrders;

    MyDeviceToolOrderRequestEnvironment toolOrderRequests() {
        MyDeviceToolOrderRequestEnvironment environment;
        environment.query = [this](const std::string&, std::function<void(MyDeviceToolOrderResult)> done) {
            std::lock_guard lock(mutex);
            toolOrders.push_back(std::move(done));
        };
        environment.update = [this](const std::string&, const std::vector<std::string>&,
                                    std::function<void(MyDeviceToolOrderResult)> done) {
            std::lock_guard lock(mutex);
            toolOrders.push_back(std::move(done));
        };
        return environment;
    }

    MyDeviceModel::DeviceListRequester listRequester() {
        return [this](std::function<void(MyDeviceListResult)> done) {
            std::lock_guard lock(mutex);
            lists.push_back(std::move(done));
        };
    }
    MyDeviceModel::DeviceInfoRequester infoRequester() {
        return [this](const std::string& id, std::function<void(MyDeviceInfoResult)> done) {
            std::lock_guard lock(mutex);
            infos.emplace_back(id, std::move(done));
        };
    }
    size_t listCount() {
        std::lock_guard lock(mutex);
        return lists.size();
    }
};

class MyDeviceModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("XDG_DATA_HOME", (data_ / "data").c_str(), 1);
        core_ = gui_.run([&] { return std::make_unique<ClientCore>(&gui_); });
        core_->configStore()->setUserIdProvider([] { return std::string("user-1"); });
        model_ = gui_.run([&] {
            auto model = std::make_shared<MyDeviceModel>(backend_.listRequester(), backend_.infoRequester(),
                                                         backend_.toolOrderRequests());
            recorder_.attach(*model);
            model->setPushModel(push_);
            return model;
        });
    }
    void TearDown() override {
        gui_.run([&] {
            model_.reset();
            push_.reset();
            core_.reset();
            return 0;
        });
        ::unsetenv("XDG_DATA_HOME");
    }
    template <typename F>
    auto onGui(F task) {
        return gui_.run(std::move(task));
    }
    // Answers list request `index` and waits until the GUI thread applied it.
    void answerList(size_t index, MyDeviceListResult result) {
        backend_.lists.at(index)(std::move(result));
        onGui([] { return 0; });
        onGui([] { return 0; });
    }
    void answerInfo(size_t index, MyDeviceInfoResult result) {
        backend_.infos.at(index).second(std::move(result));
        onGui([] { return 0; });
        onGui([] { return 0; });
    }
    void push(const std::string& text) {
        onGui([&] {
            push_->onPushPayload(text);
            return 0;
        });
    }

    orvo_test::TempDir data_;
    client_core::testing::TestGuiThread gui_;
    std::unique_ptr<ClientCore> core_;
    FakeBackend backend_;
    std::shared_ptr<push::PushModel> push_ = std::make_shared<push::PushModel>();
    Recorder recorder_;
    std::shared_ptr<MyDeviceModel> model_;
};

TEST_F(MyDeviceModelTest, ListQueriesMergeAndPublishOnlyWhatChanged) {
    onGui([&] {
        model_->start("user-1");
        model_->start("user-1");
        return 0;
    });
    ASSERT_EQ(backend_.listCount(), 1u);
    orvo_test::StderrCapture capture;
    answerList(0, listOf({}));
    EXPECT_EQ(recorder_.take(), (Events{"list 0", "query 2"})) << "the first answer is always a change";
    EXPECT_NE(capture.finish().find("device_count=0 list_changed=1"), std::string::npos);

    onGui([&] {
        model_->refreshDeviceList();
        return 0;
    });
    answerList(1, listOf({device("b"), device("a"), device("me"), device("")}));
    EXPECT_EQ(recorder_.take(), (Events{"list 3", "changed a", "changed b", "changed me", "query 2"}));
    onGui([&] {
        EXPECT_EQ(model_->localDeviceId(), "me");
        EXPECT_TRUE(model_->findDevice("me")->isCurrentDevice);
        EXPECT_EQ(model_->queryState(), MyDeviceQueryState::Loaded);
        model_->refreshDeviceList();
        return 0;
    });
    answerList(2, listOf({device("a"), device("b", "OFFLINE"), device("me")}));
    EXPECT_EQ(recorder_.take(), (Events{"list 3", "changed b", "query 2"}));
    ASSERT_TRUE(recorder_.changes.back().previous.has_value());
    EXPECT_EQ(recorder_.changes.back().previous->status, "CONNECTED");

    onGui([&] {
        model_->refreshDeviceList();
        return 0;
    });
    answerList(3, listOf({device("a"), device("b", "OFFLINE"), device("me")}));
    EXPECT_EQ(recorder_.take(), Events{"query 2"}) << "an identical list publishes only the query's end";

    // A failure keeps the cache.
    onGui([&] {
        model_->refreshDeviceList();
        return 0;
    });
    MyDeviceListResult failed;
    failed.errorCode = 500;
    answerList(4, failed);
    EXPECT_EQ(recorder_.take(), Events{"query 3"});
    onGui([&] {
        EXPECT_EQ(model_->deviceList().size(), 3u);
        EXPECT_EQ(model_->queryState(), MyDeviceQueryState::Failed);
        return 0;
    });
}

TEST_F(MyDeviceModelTest, RepliesFromBeforeAResetAreDropped) {
    onGui([&] {
        model_->start("user-1");
        model_->start("user-2");
        return 0;
    });
    ASSERT_EQ(backend_.listCount(), 2u);
    recorder_.take();
    answerList(0, listOf({device("old")}));
    EXPECT_TRUE(recorder_.take().empty());
    onGui([&] {
        EXPECT_TRUE(model_->deviceListRequestInFlight()) << "the new user's request is undisturbed";
        return 0;
    });
    answerList(1, listOf({device("new")}));
    onGui([&] {
        EXPECT_TRUE(model_->findDevice("new").has_value());
        EXPECT_FALSE(model_->findDevice("old").has_value());
        return 0;
    });
}

TEST_F(MyDeviceModelTest, DeviceRefresh) {
    onGui([&] {
        EXPECT_FALSE(model_->refreshDevice("a")) << "not started";
        model_->start("user-1");
        return 0;
    });
    answerList(0, listOf({device("a")}));
    recorder_.take();
    onGui([&] {
        EXPECT_TRUE(model_->refreshDevice("a"));
        EXPECT_FALSE(model_->refreshDevice("a")) << "one request per device";
        EXPECT_TRUE(model_->refreshDevice("c"));
        return 0;
    });
    answerInfo(0, MyDeviceInfoResult{true, 0, device("a")});
    EXPECT_TRUE(recorder_.take().empty()) << "an unchanged record publishes nothing";
    answerInfo(1, MyDeviceInfoResult{true, 0, device("other")});
    EXPECT_TRUE(recorder_.take().empty()) << "a record of another device is refused";
    onGui([&] {
        EXPECT_TRUE(model_->refreshDevice("a"));
        EXPECT_TRUE(model_->refreshDevice("c"));
        return 0;
    });
    answerInfo(2, MyDeviceInfoResult{true, 0, device("a", "OFFLINE")});
    answerInfo(3, MyDeviceInfoResult{false, 404, std::nullopt});
    EXPECT_EQ(recorder_.take(), (Events{"changed a", "list 1"}));
}

TEST_F(MyDeviceModelTest, PushedChangesUpdateTheCache) {
    push(R"({"type":"device_info_changed","data":{"device_id":"a","status":"CONNECTED"}})");
    EXPECT_TRUE(recorder_.take().empty()) << "ignored before start";
    onGui([&] {
        model_->start("user-1");
        return 0;
    });
    answerList(0, listOf({device("a"), device("me")}));
    recorder_.take();
    push(R"({"type":"device_info_changed","data":{"device_id":"a","alias":"renamed","status":"CONNECTED",)"
         R"("platform":8,"participants_info":[{"alias":"me","client_id":"c","device_id":"me"}]}})");
    EXPECT_EQ(recorder_.take(), (Events{"changed a", "list 2"}));
    EXPECT_EQ(recorder_.changes.back().pushed, 1);
    EXPECT_EQ(recorder_.changes.back().changeKind, 3);
    onGui([&] {
        auto snapshot = model_->deviceSnapshot("a");
        EXPECT_EQ(snapshot->alias, L"renamed");
        EXPECT_EQ(snapshot->connectionState, DeviceConnectionState::ControlledByThisDevice);
        return 0;
    });
    push(R"({"type":"device_unbind","data":{"device_id":"ghost"}})");
    EXPECT_EQ(recorder_.take(), (Events{"removed ghost", "list 2"})) << "also for a device not cached";
    push(R"({"type":"device_unbind","data":{"device_id":"a"}})");
    EXPECT_EQ(recorder_.take(), (Events{"removed a", "list 1"}));
    EXPECT_EQ(recorder_.removals.back().pushed, 1);
    EXPECT_EQ(backend_.listCount(), 1u) << "a loaded list is not fetched again";
}

TEST_F(MyDeviceModelTest, ToolOrderSavesQueriesAndPushes) {
    auto answer = [&](size_t index, MyDeviceToolOrderResult result) {
        backend_.toolOrders.at(index)(std::move(result));
        onGui([] { return 0; });
        onGui([] { return 0; });
    };
    onGui([&] {
        EXPECT_FALSE(model_->saveDeviceToolOrder("d1", {"a"})) << "not started";
        model_->start("user-1");
        EXPECT_TRUE(model_->saveDeviceToolOrder("d1", {"a", "b"}));
        EXPECT_FALSE(model_->saveDeviceToolOrder("d1", {"b", "a"})) << "one save per device";
        EXPECT_TRUE(model_->saveDeviceToolOrder("d2", {"a"}));
        return 0;
    });
    recorder_.take();
    answer(0, MyDeviceToolOrderResult{true, 0, std::vector<std::string>{"b", "a", "c"}});
    EXPECT_EQ(recorder_.take(), (Events{"tools d1 3", "finished 5"})) << "the stored order is the backend's";
    answer(1, MyDeviceToolOrderResult{false, 0, std::nullopt});
    EXPECT_EQ(recorder_.take(), Events{"finished 5"});
    EXPECT_EQ(recorder_.finished.back().failureKind, 2);
    onGui([&] {
        EXPECT_EQ(model_->toolOrder("d1"), (std::vector<std::string>{"b", "a", "c"}));
        EXPECT_TRUE(model_->saveDeviceToolOrder("d1", {"a"})) << "accepted again after the reply";
        model_->queryDeviceToolOrder("d1");
        model_->reset();
        return 0;
    });
    recorder_.take();
    answer(2, MyDeviceToolOrderResult{true, 0, std::vector<std::string>{"x"}});
    answer(3, MyDeviceToolOrderResult{true, 0, std::vector<std::string>{"y"}});
    EXPECT_TRUE(recorder_.take().empty()) << "replies from before the reset are dropped";

    onGui([&] {
        model_->start("user-1");
        return 0;
    });
    recorder_.take();
    push(R"({"type":"device_preferences_changed","data":{"device_id":"","device_preferences":{"tools":{"sequence":["a"]}}}})");
    push(R"({"type":"device_preferences_changed","data":{"device_id":"elsewhere","device_preferences":{"tools":{"sequence":[]}}}})");
    EXPECT_EQ(recorder_.take(), Events{"tools elsewhere 0"});
}

TEST_F(MyDeviceModelTest, StoredToolOrdersSurviveTheModel) {
    const std::vector<std::vector<std::string>> orders = {{}, {"file", "terminal"}, {"\xc3\xbc", "a b", "\"q\""}};
    onGui([&] {
        for (size_t i = 0; i < orders.size(); ++i) model_->applyToolOrder("d" + std::to_string(i), orders[i]);
        return 0;
    });
    auto fresh = onGui([&] { return std::make_shared<MyDeviceModel>(backend_.listRequester(), backend_.infoRequester()); });
    onGui([&] {
        for (size_t i = 0; i < orders.size(); ++i) EXPECT_EQ(fresh->toolOrder("d" + std::to_string(i)), orders[i]) << i;
        EXPECT_FALSE(fresh->toolOrder("none").has_value());
        fresh.reset();
        return 0;
    });
}

TEST(DeviceSnapshotTest, ConnectionStates) {
    MyDeviceInfo d = device("d");
    EXPECT_EQ(makeDeviceSnapshot(d, "me").connectionState, DeviceConnectionState::Online);
    EXPECT_FALSE(makeDeviceSnapshot(d, "me").controlledByOthers);
    d.participants.push_back({"c1", "other", L"o", "second_screen", 1, 3, 90, -1});
    d.participants.push_back({"c2", "me", L"m", "", 1, 2, -5, -1});
    auto snapshot = makeDeviceSnapshot(d, "me");
    EXPECT_EQ(snapshot.connectionState, DeviceConnectionState::ControlledByThisDevice);
    EXPECT_FALSE(snapshot.controlledByOthers);
    EXPECT_TRUE(snapshot.secondScreen);
    EXPECT_EQ(snapshot.participants[0].joinType, 0);
    EXPECT_EQ(snapshot.participants[1].joinType, 2);
    EXPECT_EQ(snapshot.participants[1].controlledSince, -1);
    EXPECT_EQ(makeDeviceSnapshot(d, "").connectionState, DeviceConnectionState::Online);
    EXPECT_TRUE(makeDeviceSnapshot(d, "").controlledByOthers);
    d.status = "connected";
    EXPECT_EQ(makeDeviceSnapshot(d, "me").connectionState, DeviceConnectionState::Offline);
    EXPECT_EQ(controlledSinceOf(90, 1000000), 999910);

    MyDeviceInfo a = device("x");
    a.participants.push_back({"c", "d", L"n", "", 1, 1, 5, 100});
    MyDeviceInfo b = a;
    b.participants[0].controlledSince = 200;
    EXPECT_EQ(a, b) << "start times are not compared";
    b.isCurrentDevice = true;
    EXPECT_NE(a, b);
}

// The business API's device list against the local backend, including an
// expired sign-in (1120), which must end the query.
class MyDeviceBackendTest : public shared::business_api::testing::BackendTest {
protected:
    void SetUp() override {
        BackendTest::SetUp();
        if (IsSkipped()) return;
        shared::business_api::NetworkProxyManager::instance().getConfig(true);
        shared::business_api::ZrbBusinessEntry::instance().init(false, "system-id", 0, "4.50.0.7156", "",
                                                                cache_.path());
        core_ = gui_.run([&] { return std::make_unique<ClientCore>(&gui_); });
        model_ = gui_.run([&] {
            auto model = std::make_shared<MyDeviceModel>();
            recorder_.attach(*model);
            return model;
        });
    }
    void TearDown() override {
        if (core_) {
            gui_.run([&] {
                model_.reset();
                core_.reset();
                return 0;
            });
        }
        shared::business_api::ZrbBusinessEntry::instance().stop();
        BackendTest::TearDown();
    }

    orvo_test::TempDir cache_;
    client_core::testing::TestGuiThread gui_;
    std::unique_ptr<ClientCore> core_;
    Recorder recorder_;
    std::shared_ptr<MyDeviceModel> model_;
};

TEST_F(MyDeviceBackendTest, ListsTheAccountsDevicesAndEndsAnExpiredQuery) {
    backend_->setRoutes(orvo_test::routesJson(
        {{"/api/v1/device/list", 200, 0, "ok",
          R"({"current_device":{"device_id":"me","alias":"This","status":"CONNECTED","platform":8},)"
          R"("my_binded_devices":[{"device_id":"pc","alias":"Office","status":"OFFLINE","platform":1}]})"}}));
    gui_.run([&] {
        model_->start("user-1");
        return 0;
    });
    ASSERT_TRUE(waitFor([&] { return gui_.run([&] { return recorder_.queries.size() == 1; }); }));
    gui_.run([&] {
        EXPECT_TRUE(recorder_.queries[0].success);
        EXPECT_EQ(model_->localDeviceId(), "me");
        EXPECT_EQ(model_->deviceList().size(), 2u);
        EXPECT_EQ(model_->findDevice("pc").value_or(MyDeviceInfo{}).alias, L"Office");
        return 0;
    });

    backend_->setRoutes(orvo_test::routesJson({{"/api/v1/device/list", 200, 1120, "expired"}}));
    gui_.run([&] {
        model_->refreshDeviceList();
        return 0;
    });
    ASSERT_TRUE(waitFor([&] { return gui_.run([&] { return recorder_.queries.size() == 2; }); }));
    gui_.run([&] {
        EXPECT_EQ(recorder_.queries[1].errorCode, 1120);
        EXPECT_EQ(model_->queryState(), MyDeviceQueryState::Failed);
        EXPECT_FALSE(model_->deviceListRequestInFlight()) << "the next refresh can go out";
        return 0;
    });
}

TEST_F(MyDeviceBackendTest, AnExpiredToolOrderSaveDoesNotBlockTheNextOne) {
    backend_->setRoutes(orvo_test::routesJson({{"/api/v1/device/pc/preferences/tools", 200, 1120, "expired"}}));
    gui_.run([&] {
        model_->start("user-1");
        EXPECT_TRUE(model_->saveDeviceToolOrder("pc", {"a"}));
        return 0;
    });
    ASSERT_TRUE(waitFor([&] { return gui_.run([&] { return recorder_.finished.size() == 1; }); }));
    gui_.run([&] {
        EXPECT_EQ(recorder_.finished[0].code, 1120);
        EXPECT_TRUE(model_->saveDeviceToolOrder("pc", {"a"}));
        return 0;
    });
}

TEST_F(MyDeviceBackendTest, DeviceActions) {
    backend_->setRoutes(orvo_test::routesJson(
        {{"/api/v1/device/list", 200, 0, "ok",
          R"({"current_device":{"device_id":"me","status":"CONNECTED","platform":8},)"
          R"("my_binded_devices":[{"device_id":"pc","alias":"Office","status":"CONNECTED","platform":1}]})"},
         {"/api/v1/device/pc", 200, 0, "renamed"},
         {"/api/v1/device/ghost", 200, 2141, "busy"},
         {"/api/v1/device/pc/reboot", 500, 0, "down"},
         {"/api/v1/device/pc/unbind", 200, 0, "ok"},
         {"/api/v1/transport/pc/rpc/request", 200, 7, "no"},
         {"/api/v1/room/clear/by_device/pc", 200, 0, "ok"}}));
    auto run = [&](auto step) {
        gui_.run([&] {
            step();
            return 0;
        });
    };
    run([&] { model_->start("user-1"); });
    ASSERT_TRUE(waitFor([&] { return gui_.run([&] { return recorder_.queries.size() == 1; }); }));
    recorder_.take();
    auto waitFinished = [&](size_t count) {
        return waitFor([&] { return gui_.run([&] { return recorder_.finished.size() == count; }); });
    };

    run([&] {
        model_->renameDevice({"pc", L""});
        model_->renameDevice({"pc", std::wstring(1, wchar_t(0xD800))});
        model_->renameDevice({"pc", L"Study"});
    });
    ASSERT_TRUE(waitFinished(1));
    EXPECT_EQ(recorder_.take(), (Events{"changed pc", "list 2", "finished 1"}));
    EXPECT_EQ(recorder_.changes.back().changeKind, 3);
    EXPECT_EQ(recorder_.changes.back().previous->alias, L"Office");
    EXPECT_EQ(recorder_.finished[0].message, L"renamed");

    run([&] { model_->renameDevice({"ghost", L"x"}); });
    ASSERT_TRUE(waitFinished(2));
    EXPECT_EQ(recorder_.finished[1].code, 2141);
    EXPECT_EQ(recorder_.finished[1].failureKind, 1);
    run([&] { model_->restartDevice("pc"); });
    ASSERT_TRUE(waitFinished(3));
    EXPECT_EQ(recorder_.finished[2].code, 500);
    EXPECT_EQ(recorder_.finished[2].failureKind, 2);
    run([&] { model_->shutdownDevice("pc"); });
    ASSERT_TRUE(waitFinished(4));
    EXPECT_EQ(recorder_.finished[3].code, 7);
    std::string shutdownBody;
    for (const std::string& line : backend_->requestLog()) {
        if (line.find("rpc/request") != std::string::npos) shutdownBody = line;
    }
    // The request log holds the body as an escaped JSON text.
    EXPECT_NE(shutdownBody.find(R"(\"need_response\":false,\"p\":\"shutdown\")"), std::string::npos) << shutdownBody;
    EXPECT_EQ(shutdownBody.find(R"(\"data\")"), std::string::npos);
    EXPECT_EQ(recorder_.take().size(), 3u) << "failures change nothing";
    size_t renames = 0;
    for (const std::string& line : backend_->requestLog()) {
        if (line.find(R"("method": "PUT", "path": "/api/v1/device/pc")") != std::string::npos) ++renames;
    }
    EXPECT_EQ(renames, 1u) << "an empty or unencodable name is never sent";

    run([&] { model_->cleanRoom({"pc", 1}); });
    ASSERT_TRUE(waitFor([&] { return gui_.run([&] { return recorder_.rooms.size() == 1; }); }));
    EXPECT_TRUE(recorder_.rooms[0].success);
    EXPECT_EQ(recorder_.rooms[0].trigger, 1);

    run([&] { model_->removeDevice("pc"); });
    ASSERT_TRUE(waitFinished(5));
    EXPECT_EQ(recorder_.take(), (Events{"removed pc", "list 1", "finished 2"}));
    EXPECT_EQ(recorder_.removals.back().pushed, 0);

    // A reply that arrives after another user signed in leaves that user's cache alone.
    backend_->setFaults(R"({"/api/v1/device/me":{"kind":"delay","delay_ms":300,"count":1}})");
    backend_->setRoutes(orvo_test::routesJson(
        {{"/api/v1/device/list", 200, 0, "ok",
          R"({"current_device":{"device_id":"me","alias":"Mine","status":"CONNECTED","platform":8}})"},
         {"/api/v1/device/me", 200, 0, "ok"}}));
    run([&] { model_->renameDevice({"me", L"Renamed for the old user"}); });
    run([&] { model_->start("user-2"); });
    ASSERT_TRUE(waitFinished(6));
    ASSERT_TRUE(waitFor([&] { return gui_.run([&] { return model_->queryState() == MyDeviceQueryState::Loaded; }); }));
    gui_.run([&] {
        EXPECT_EQ(model_->findDevice("me").value_or(MyDeviceInfo{}).alias, L"Mine");
        return 0;
    });
}

}  // namespace
}  // namespace client_core::my_device
