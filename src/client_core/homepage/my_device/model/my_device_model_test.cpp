/*
 * Exercises a device-list model from two sides: with fake requesters whose completions the tests
 * hold and answer by hand, and with the real requesters talking to a local HTTP backend. Calls
 * into the model run on a GUI thread through gui_.run, while replies are delivered from another
 * thread and take effect after further GUI turns, so the tests wait before they look. A recorder
 * connected to the model's signals turns most of them into short texts, and comparing those lists
 * checks what was published and in which order. Many cases concern stale replies, sent before a
 * reset, a removal or a newer change, which must leave the cache alone. Parsing, snapshot and
 * comparison helpers are tested directly, without a model.
 */
#include "client_core/homepage/my_device/model/my_device_model.h"

#include <ctime>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "client_core/config/config_store.h"
#include "client_core/main/client_core.h"
#include "client_core/main/test_gui_thread.h"
#include "client_core/push/push_model.h"
#include "shared/business/business_api/business_test_fixture.h"
#include "shared/business/business_api/network_proxy_manager.h"
#include "shared/business/business_api/zrb_business_entry.h"
#include "shared/reporting/reporting_test_hooks.h"
#include "tests/support/business_exchange.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"
#include "utils/log/log_test_util.h"
#include "utils/system/settings_store.h"

namespace client_core::my_device {
namespace {

using client_core::testing::waitFor;

// The alias is derived from the id and the platform is fixed, so two calls with the same arguments
// give equal records; the checks that an unchanged record publishes nothing rest on this. The id
// is widened character by character, which suits plain ASCII ids: "a" gives the alias "name a".
MyDeviceInfo device(const std::string& id, const std::string& status = "CONNECTED") {
    MyDeviceInfo d;
    d.deviceId = id;
    d.alias = L"name " + std::wstring(id.begin(), id.end());
    d.status = status;
    d.platform = 8;
    return d;
}

// The current id is set whether or not a device of that id is in the list, so a test that needs
// the own device cached has to add device("me") itself.
MyDeviceListResult listOf(std::vector<MyDeviceInfo> devices, const std::string& current = "me") {
    MyDeviceListResult result;
    result.success = true;
    result.currentDeviceId = current;
    result.devices = std::move(devices);
    return result;
}

// Records the model's signals, in order, as short texts.
struct Recorder {
    // The order across different signals is kept here alone; the typed vectors below hold the full
    // events, each in the order of its own signal.
    std::vector<std::string> events;
    std::vector<MyDeviceChangedEvent> changes;
    std::vector<MyDeviceRemovedEvent> removals;
    std::vector<MyDeviceQueryFinishedEvent> queries;
    std::vector<MyDeviceRequestFinishedEvent> finished;
    std::vector<device_detail::DeviceDetailCleanRoomFinishedEvent> rooms;

    // The text carries the number of devices after the change and not their ids, so a replaced
    // record and an unchanged one look the same here; the "changed" texts tell them apart.
    void onList(const MyDeviceDeviceListChangedEvent& e) {
        events.push_back("list " + std::to_string(e.devices.size()));
    }
    void onChanged(const MyDeviceChangedEvent& e) {
        events.push_back("changed " + e.device.deviceId);
        changes.push_back(e);
    }
    void onRemoved(const MyDeviceRemovedEvent& e) {
        events.push_back("removed " + e.deviceId);
        removals.push_back(e);
    }
    // The number is the event's queryState: 2 goes with Loaded and 3 with Failed, as the list test
    // shows by asking the model afterwards.
    void onQuery(const MyDeviceQueryFinishedEvent& e) {
        events.push_back("query " + std::to_string(e.queryState));
        queries.push_back(e);
    }
    // The number is the event's kind as an integer. In the tests below 1 ends a rename, 2 a
    // removal and 5 a tool-order save.
    void onFinished(const MyDeviceRequestFinishedEvent& e) {
        events.push_back("finished " + std::to_string(static_cast<int>(e.kind)));
        finished.push_back(e);
    }
    // Adds no text to the event list, so a test that compares take() does not see a cleaned room
    // and has to look at rooms.
    void onRoom(const device_detail::DeviceDetailCleanRoomFinishedEvent& e) { rooms.push_back(e); }
    void onToolOrder(const MyDeviceToolOrderChangedEvent& e) {
        events.push_back("tools " + e.deviceId + " " + std::to_string(e.tools.size()));
    }
    // The slots hold this recorder's address, so it must outlive the model. The fixtures declare
    // it before the model and also reset the model in TearDown.
    void attach(MyDeviceModel& model) {
        model.toolOrderChangedSignal.connect(
            utils::makeSignalSlot<const MyDeviceToolOrderChangedEvent>(this, &Recorder::onToolOrder));
        model.requestFinishedSignal.connect(
            utils::makeSignalSlot<const MyDeviceRequestFinishedEvent>(this, &Recorder::onFinished));
        model.cleanRoomFinishedSignal.connect(
            utils::makeSignalSlot<const device_detail::DeviceDetailCleanRoomFinishedEvent>(this, &Recorder::onRoom));
        model.deviceListChangedSignal.connect(
            utils::makeSignalSlot<const MyDeviceDeviceListChangedEvent>(this, &Recorder::onList));
        model.deviceChangedSignal.connect(
            utils::makeSignalSlot<const MyDeviceChangedEvent>(this, &Recorder::onChanged));
        model.deviceRemovedSignal.connect(
            utils::makeSignalSlot<const MyDeviceRemovedEvent>(this, &Recorder::onRemoved));
        model.queryFinishedSignal.connect(
            utils::makeSignalSlot<const MyDeviceQueryFinishedEvent>(this, &Recorder::onQuery));
    }
    // Empties the text list but leaves the typed vectors growing, which is why tests read those
    // with back() or wait for a running total. There is no lock: the signals arrive on the GUI
    // thread, so a gui_.run must have finished after the last expected signal before this is
    // called from the test.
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
    // Taken by the requesters, which the model calls on its side, and by the counters, which tests
    // call from their own thread.
    std::mutex mutex;
    std::vector<std::function<void(MyDeviceListResult)>> lists;
    std::vector<std::pair<std::string, std::function<void(MyDeviceInfoResult)>>> infos;
    std::vector<std::function<void(MyDeviceToolOrderResult)>> toolOrders;

    MyDeviceToolOrderRequestEnvironment toolOrderRequests() {
        MyDeviceToolOrderRequestEnvironment environment;
        // Queries and updates share one vector, and the device id is not kept. A test therefore
        // finds a completion by the order of sending alone: a query followed by a save gives
        // indexes 0 and 1.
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

    // The requesters capture this object, so it has to live as long as the model that holds them.
    // The index of an entry in lists is the number of list requests sent before it.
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
    std::vector<std::pair<std::string, std::function<void(device_detail::DeviceDetailWakeDeviceFinishedEvent)>>> wakes;
    // Codes and ids are appended in the order the model reports them, so one comparison covers
    // both their number and their order.
    std::vector<int32_t> wakeReports;
    std::vector<std::string> wakeTimeouts;

    WakeDeviceRequester wakeRequester() {
        return [this](const std::string& id,
                      std::function<void(device_detail::DeviceDetailWakeDeviceFinishedEvent)> done) {
            std::lock_guard lock(mutex);
            wakes.emplace_back(id, std::move(done));
        };
    }
    std::function<void()> wakeTick;  // the running wait's timer tick, fired by the test

    // A timer the test fires, a fixed clock; time-outs are told to the test as well.
    WakeDeviceRuntimeEnvironment wakeEnvironment() {
        WakeDeviceRuntimeEnvironment environment;
        // The clock stands still. A wait started under it has the start time 5000, and the
        // time-out in the wake test can come from counting ticks alone, since no time passes.
        environment.now = [] { return int64_t{5000}; };
        // Keeps the latest tick, so a second wait replaces the first one's. The callable handed
        // back does nothing, which means wakeTick stays set after the model is done with the
        // timer.
        environment.startPeriodicTimer = [this](std::function<void()> tick) -> std::function<void()> {
            std::lock_guard lock(mutex);
            wakeTick = std::move(tick);
            return [] {};
        };
        environment.reportBootSend = [this](int32_t code, const device_detail::DeviceDetailWakeDeviceFinishedEvent&) {
            wakeReports.push_back(code);
        };
        environment.onWaitTimedOut = [this](const std::string& id) { wakeTimeouts.push_back(id); };
        return environment;
    }
    size_t wakeCount() {
        std::lock_guard lock(mutex);
        return wakes.size();
    }
    size_t listCount() {
        std::lock_guard lock(mutex);
        return lists.size();
    }
};

// Runs the model over FakeBackend, so no request leaves the process and each reply comes exactly
// when a test gives it.
class MyDeviceModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before the core is built, so that files located through this variable land in the
        // temporary directory and not in the data of whoever runs the tests.
        dataHome_.emplace("XDG_DATA_HOME", (data_ / "data").string());
        core_ = gui_.run([&] { return std::make_unique<ClientCore>(&gui_); });
        // Stands in for a sign-in. The test of the boot history asks the config store for the
        // user's settings file, which needs a user.
        core_->configStore()->setUserIdProvider([] { return std::string("user-1"); });
        model_ = gui_.run([&] {
            auto model = std::make_shared<MyDeviceModel>(backend_.listRequester(), backend_.infoRequester(),
                                                         backend_.toolOrderRequests(), backend_.wakeRequester(),
                                                         backend_.wakeEnvironment());
            // Connected before any test can call start, so the very first list answer is recorded
            // too.
            recorder_.attach(*model);
            model->setPushModel(push_);
            return model;
        });
    }
    // The model goes first because it uses both the push model and the core. All three are
    // released on the GUI thread, where the model was built, and the environment is restored once
    // nothing that reads it is left.
    void TearDown() override {
        gui_.run([&] {
            model_.reset();
            push_.reset();
            core_.reset();
            return 0;
        });
        dataHome_.reset();
    }
    // Waits for the task and returns its value, so a lambda may capture the test's locals by
    // reference. Tasks with nothing to report return 0.
    template <typename F>
    auto onGui(F task) {
        return gui_.run(std::move(task));
    }
    // Answers list request `index` and waits until the GUI thread applied it.
    void answerList(size_t index, MyDeviceListResult result) {
        // Calls the completion on the test's thread, as a network thread would. The model's work
        // is then queued for the GUI thread, and the two empty tasks queue behind it: the first
        // lets that work run, the second lets anything it queued in turn run as well.
        backend_.lists.at(index)(std::move(result));
        onGui([] { return 0; });
        onGui([] { return 0; });
    }
    // The index counts refreshes over all devices in the order they were sent. With at() an index
    // that was never sent throws and fails the test, where plain indexing would be undefined.
    void answerInfo(size_t index, MyDeviceInfoResult result) {
        backend_.infos.at(index).second(std::move(result));
        onGui([] { return 0; });
        onGui([] { return 0; });
    }
    // Handles the payload within one GUI task, so its signals can be read as soon as this returns.
    // It goes to the fixture's own push model, even if the model under test has been given
    // another.
    void push(const std::string& text) {
        onGui([&] {
            push_->onPushPayload(text);
            return 0;
        });
    }

    // Members are destroyed from the bottom up, so this order matters: the directory outlives the
    // variable that points to it, and the GUI thread outlives the core, which holds its address.
    orvo_test::TempDir data_;
    std::optional<orvo_test::ScopedEnvironment> dataHome_;
    client_core::testing::TestGuiThread gui_;
    std::unique_ptr<ClientCore> core_;
    // Declared above the model, whose requesters and slots point into this object and into the
    // recorder.
    FakeBackend backend_;
    std::shared_ptr<push::PushModel> push_ = std::make_shared<push::PushModel>();
    Recorder recorder_;
    std::shared_ptr<MyDeviceModel> model_;
};

// Every request that is sent adds one entry to the backend, so the index of an answer is also the
// count of earlier requests. Indexes 0 to 5 are answered here and the seventh request is left open
// at the end.
TEST_F(MyDeviceModelTest, ListQueriesMergeAndPublishOnlyWhatChanged) {
    onGui([&] {
        model_->start("user-1");
        // A second start for the same user neither resets the model nor repeats the request that
        // is still running. Another user id does start over, as the next test shows.
        model_->start("user-1");
        return 0;
    });
    ASSERT_EQ(backend_.listCount(), 1u);
    // Capturing begins before the answer because the log line is written while the answer is
    // applied.
    orvo_test::StderrCapture capture;
    answerList(0, listOf({}));
    EXPECT_EQ(recorder_.take(), (Events{"list 0", "query 2"})) << "the first answer is always a change";
    EXPECT_NE(capture.finish().find("device_count=0 list_changed=1"), std::string::npos);
    onGui([&] {
        model_->start("user-1");
        model_->requestDeviceListIfNeeded();
        return 0;
    });
    EXPECT_EQ(backend_.listCount(), 1u) << "a loaded list is not asked again";
    onGui([&] {
        model_->refreshDeviceList();
        return 0;
    });
    answerList(1, listOf({}));
    EXPECT_EQ(recorder_.take(), Events{"query 2"}) << "a second empty list is no change";

    onGui([&] {
        model_->refreshDeviceList();
        return 0;
    });
    // The record without an id is dropped, so four devices sent become three cached. The changes
    // are published in the order of the ids (a, b, me) and not in the order received, and the list
    // signal precedes them.
    answerList(2, listOf({device("b"), device("a"), device("me"), device("")}));
    EXPECT_EQ(recorder_.take(), (Events{"list 3", "changed a", "changed b", "changed me", "query 2"}));
    onGui([&] {
        EXPECT_EQ(model_->localDeviceId(), "me");
        EXPECT_TRUE(model_->findDevice("me")->isCurrentDevice);
        EXPECT_EQ(model_->queryState(), MyDeviceQueryState::Loaded);
        model_->refreshDeviceList();
        return 0;
    });
    // Two things differ from the last answer: the order, which does not count, and b's status,
    // which does. So the list is published with b as its one change, and that event carries the
    // earlier record as previous.
    answerList(3, listOf({device("a"), device("b", "OFFLINE"), device("me")}));
    EXPECT_EQ(recorder_.take(), (Events{"list 3", "changed b", "query 2"}));
    ASSERT_TRUE(recorder_.changes.back().previous.has_value());
    EXPECT_EQ(recorder_.changes.back().previous->status, "CONNECTED");

    onGui([&] {
        model_->refreshDeviceList();
        return 0;
    });
    answerList(4, listOf({device("a"), device("b", "OFFLINE"), device("me")}));
    EXPECT_EQ(recorder_.take(), Events{"query 2"}) << "an identical list publishes only the query's end";

    // A failure keeps the cache.
    onGui([&] {
        model_->refreshDeviceList();
        return 0;
    });
    // The success flag is left at its default, which makes this a failed reply. Its empty device
    // list must not be taken as the news that all three devices are gone.
    MyDeviceListResult failed;
    failed.errorCode = 500;
    answerList(5, failed);
    EXPECT_EQ(recorder_.take(), Events{"query 3"});
    onGui([&] {
        EXPECT_EQ(model_->deviceList().size(), 3u);
        EXPECT_EQ(model_->queryState(), MyDeviceQueryState::Failed);
        // After a failure the first call sends a request and the second finds it running. Six
        // requests were sent before, so the count becomes seven and not eight.
        model_->requestDeviceListIfNeeded();
        model_->requestDeviceListIfNeeded();
        return 0;
    });
    EXPECT_EQ(backend_.listCount(), 7u) << "a failed list is asked again, once while the query runs";
}

TEST_F(MyDeviceModelTest, RepliesFromBeforeAResetAreDropped) {
    onGui([&] {
        model_->start("user-1");
        // The other user's start sends its own request although the first one is still unanswered.
        // Index 0 now belongs to the old user and index 1 to the new one.
        model_->start("user-2");
        return 0;
    });
    ASSERT_EQ(backend_.listCount(), 2u);
    recorder_.take();
    // The late reply has to be matched to the start that sent it. Were it taken as the answer to
    // whatever request is running, it would publish the old user's devices and mark the new user's
    // request as done.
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

// Refreshes are limited to one at a time per device and need a started model, but not a cached
// device: c is accepted although the list holds a alone. The replies are indexed a, c, a, c as 0
// to 3.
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
    // The reply to c's refresh names a different device. It still ends the request, so c can be
    // refreshed again below, but the record is stored neither as c nor as other.
    answerInfo(1, MyDeviceInfoResult{true, 0, device("other")});
    EXPECT_TRUE(recorder_.take().empty()) << "a record of another device is refused";
    onGui([&] {
        EXPECT_TRUE(model_->refreshDevice("a"));
        EXPECT_TRUE(model_->refreshDevice("c"));
        return 0;
    });
    answerInfo(2, MyDeviceInfoResult{true, 0, device("a", "OFFLINE")});
    answerInfo(3, MyDeviceInfoResult{false, 404, std::nullopt});
    // A single record publishes its change first and the list after it, the reverse of a list
    // answer. The 404 adds nothing, so both texts come from a going offline.
    EXPECT_EQ(recorder_.take(), (Events{"changed a", "list 1"}));
}

TEST_F(MyDeviceModelTest, ARefreshAnsweredAfterTheDeviceLeftDoesNotBringItBack) {
    // Covers two ways to leave while a refresh is running: a is removed by a push, and b is
    // missing from the next list. In both cases the old refresh must be forgotten along with the
    // record, or its reply would add the device again.
    onGui([&] {
        model_->start("user-1");
        return 0;
    });
    answerList(0, listOf({device("a"), device("b"), device("me")}));
    onGui([&] {
        EXPECT_TRUE(model_->refreshDevice("a"));
        EXPECT_TRUE(model_->refreshDevice("b"));
        model_->refreshDeviceList();
        return 0;
    });
    push(R"({"type":"device_unbind","data":{"device_id":"a"}})");
    answerList(1, listOf({device("me")}));
    recorder_.take();
    answerInfo(0, MyDeviceInfoResult{true, 0, device("a", "OFFLINE")});
    answerInfo(1, MyDeviceInfoResult{true, 0, device("b", "OFFLINE")});
    EXPECT_TRUE(recorder_.take().empty()) << "removed by a push, then gone from the list";
    onGui([&] {
        EXPECT_FALSE(model_->findDevice("a").has_value());
        EXPECT_FALSE(model_->findDevice("b").has_value());
        // Returns true because leaving also ended the old refresh. The new reply is applied
        // although a is not in the cache, so it is the age of the request that decides and not
        // whether the device is cached.
        EXPECT_TRUE(model_->refreshDevice("a")) << "a new refresh is sent";
        return 0;
    });
    answerInfo(2, MyDeviceInfoResult{true, 0, device("a")});
    EXPECT_EQ(recorder_.take(), (Events{"changed a", "list 2"})) << "and applied";
}

TEST_F(MyDeviceModelTest, PushedChangesUpdateTheCache) {
    // The push model is already connected at this point, so it is the missing start that makes the
    // model ignore the message.
    push(R"({"type":"device_info_changed","data":{"device_id":"a","status":"CONNECTED"}})");
    EXPECT_TRUE(recorder_.take().empty()) << "ignored before start";
    onGui([&] {
        model_->start("user-1");
        return 0;
    });
    answerList(0, listOf({device("a"), device("me")}));
    recorder_.take();
    // The participant's device_id equals the current device's id from the list, which turns the
    // state into ControlledByThisDevice. The list has to be answered before this push, since the
    // own id comes from there.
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
    // The removal is published for an unknown id as well, and the list follows it although its
    // size stays at 2.
    push(R"({"type":"device_unbind","data":{"device_id":"ghost"}})");
    EXPECT_EQ(recorder_.take(), (Events{"removed ghost", "list 2"})) << "also for a device not cached";
    push(R"({"type":"device_unbind","data":{"device_id":"a"}})");
    EXPECT_EQ(recorder_.take(), (Events{"removed a", "list 1"}));
    // The flag is 1 for a removal told by a push. One asked for through removeDevice gives 0, as
    // the test of the device actions checks.
    EXPECT_EQ(recorder_.removals.back().pushed, 1);
    EXPECT_EQ(backend_.listCount(), 1u) << "a loaded list is not fetched again";
}

// A push model given after the start replaces the first one: only its
// changes reach the cache.
TEST_F(MyDeviceModelTest, APushModelGivenAfterTheStartReplacesTheFirst) {
    onGui([&] {
        model_->start("user-1");
        return 0;
    });
    answerList(0, listOf({device("a"), device("me")}));
    recorder_.take();
    auto second = std::make_shared<push::PushModel>();
    onGui([&] {
        // The new model takes the place of the old one. If the old connection stayed, both would
        // feed the cache, and the same removal could be handled twice.
        model_->setPushModel(second);
        return 0;
    });
    push(R"({"type":"device_unbind","data":{"device_id":"a"}})");
    EXPECT_TRUE(recorder_.take().empty()) << "the first push model is no longer heard";
    onGui([&] {
        // Sent directly, since the fixture's push() helper still speaks to the first push model.
        second->onPushPayload(R"({"type":"device_unbind","data":{"device_id":"a"}})");
        return 0;
    });
    EXPECT_EQ(recorder_.take(), (Events{"removed a", "list 1"}));
    onGui([&] {
        // The fixture's push model is put back first, so that the last reference to the second one
        // is dropped here on the GUI thread and not on the test's thread when the local goes out
        // of scope.
        model_->setPushModel(push_);
        second.reset();
        return 0;
    });
}

TEST_F(MyDeviceModelTest, WakesOnlyOfflineDevicesThatSupportWakeOnLan) {
    std::vector<device_detail::DeviceDetailWakeDeviceFinishedEvent> finished;
    std::vector<std::string> timedOut;
    // A slot is made from an object and a member function, so this small struct passes the events
    // on to the vectors that the test reads.
    struct Slots {
        std::vector<device_detail::DeviceDetailWakeDeviceFinishedEvent>* finished;
        std::vector<std::string>* timedOut;
        void onFinished(const device_detail::DeviceDetailWakeDeviceFinishedEvent& e) { finished->push_back(e); }
        void onTimedOut(const std::string& id) { timedOut->push_back(id); }
    } slots{&finished, &timedOut};
    onGui([&] {
        model_->wakeDeviceFinishedSignal.connect(
            utils::makeSignalSlot<const device_detail::DeviceDetailWakeDeviceFinishedEvent>(&slots,
                                                                                            &Slots::onFinished));
        model_->wakeWaitTimedOutSignal.connect(utils::makeSignalSlot<const std::string>(&slots, &Slots::onTimedOut));
        model_->start("user-1");
        return 0;
    });
    // The three devices differ in what a wake needs: pc is offline and supports it, on supports it
    // but is connected, and old is offline without support. Only pc may be woken.
    MyDeviceInfo sleeping = device("pc", "OFFLINE");
    sleeping.supportWol = true;
    MyDeviceInfo online = device("on");
    online.supportWol = true;
    MyDeviceInfo noWol = device("old", "OFFLINE");
    answerList(0, listOf({sleeping, online, noWol}));

    // Uses a capture of its own, because these refusals must stay silent while a second wake of
    // the same device, checked further down, does write a line.
    orvo_test::StderrCapture refusals;
    onGui([&] {
        for (const char* id : {"on", "old", "unknown", ""}) EXPECT_FALSE(model_->wakeDevice(id)) << id;
        return 0;
    });
    EXPECT_EQ(refusals.finish().find("wake_device"), std::string::npos) << "refusals log nothing";

    orvo_test::StderrCapture capture;
    onGui([&] {
        EXPECT_TRUE(model_->wakeDevice("pc"));
        // Refused because the first request is still unanswered. The backend sees one request, and
        // the log names already_booting as the reason.
        EXPECT_FALSE(model_->wakeDevice("pc"));
        EXPECT_TRUE(model_->deviceSnapshot("pc")->wakeInProgress);
        return 0;
    });
    ASSERT_EQ(backend_.wakeCount(), 1u);
    // Success means that the wake request was accepted, not that the device is up. It moves the
    // model from the request to a wait, which then counts ticks until the device appears online or
    // the time runs out.
    auto accepted = device_detail::DeviceDetailWakeDeviceFinishedEvent{"pc", true};
    backend_.wakes[0].second(accepted);
    onGui([] { return 0; });
    onGui([] { return 0; });
    const std::string log = capture.finish();
    EXPECT_NE(log.find("wake_device_request result=requested device_id=pc"), std::string::npos);
    EXPECT_NE(log.find("wake_device_request result=ignored reason=already_booting device_id=pc"), std::string::npos);
    EXPECT_NE(log.find("wake_device_request result=success device_id=pc"), std::string::npos);
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_TRUE(finished[0].success);
    onGui([&] {
        EXPECT_EQ(model_->deviceSnapshot("pc")->wakeWaitStartedAt, 5000) << "the wait runs";
        return 0;
    });
    // With the clock standing still it is the number of ticks that ends the wait, and the 120th
    // one reports a single time-out. The empty GUI task afterwards lets queued work finish before
    // the vectors are read.
    for (int i = 0; i < 120; ++i) backend_.wakeTick();  // from the timer's own thread
    onGui([] { return 0; });
    EXPECT_EQ(timedOut, std::vector<std::string>{"pc"});
    EXPECT_EQ(backend_.wakeTimeouts, std::vector<std::string>{"pc"}) << "the environment's own handler runs first";

    // The device comes online through the list: the wake ends.
    sleeping.status = "CONNECTED";
    onGui([&] {
        model_->refreshDeviceList();
        return 0;
    });
    // The time-out alone did not need to clear the state; this check relies on the list showing pc
    // as connected, after which the snapshot no longer reports a wake.
    answerList(1, listOf({sleeping, online, noWol}));
    onGui([&] {
        EXPECT_FALSE(model_->deviceSnapshot("pc")->wakeInProgress);
        return 0;
    });

    // A failure, and a reply for a request sent before a reset.
    sleeping.status = "OFFLINE";
    onGui([&] {
        model_->refreshDeviceList();
        return 0;
    });
    // The device has to be offline in the cache again, or wakeDevice would refuse it as it refused
    // the connected one.
    answerList(2, listOf({sleeping}));
    onGui([&] {
        EXPECT_TRUE(model_->wakeDevice("pc"));
        return 0;
    });
    // The fields are device id, success, error code and message. A refusal by the backend finishes
    // the attempt at once, without a wait.
    backend_.wakes[1].second({"pc", false, 2121, L"no wol"});
    onGui([] { return 0; });
    onGui([] { return 0; });
    ASSERT_EQ(finished.size(), 2u);
    EXPECT_EQ(finished[1].errorCode, 2121);
    // The accepted request added no code of its own, so the two entries stand for the two ways an
    // attempt ended here.
    EXPECT_EQ(backend_.wakeReports, (std::vector<int32_t>{4, 1})) << "offline at the 120th tick, then the failure";
    onGui([&] {
        EXPECT_TRUE(model_->wakeDevice("pc")) << "a failed attempt does not block the next";
        // Reset while the third request is open. Its reply says success, which would start a new
        // wait if it were applied, so the test checks both that no signal is sent and that no
        // session exists.
        model_->reset();
        return 0;
    });
    backend_.wakes[2].second(accepted);
    onGui([] { return 0; });
    onGui([] { return 0; });
    EXPECT_EQ(finished.size(), 2u) << "dropped after the reset";
    onGui([&] {
        EXPECT_EQ(model_->wakeRuntime()->findSession("pc"), nullptr);
        return 0;
    });
}

TEST_F(MyDeviceModelTest, BootHistoryLivesInTheUsersSettingsFile) {
    onGui([&] {
        // This is the real environment and not the fake one. It reaches the user's settings file
        // through the core, which is why the fixture's core and user id are needed.
        auto environment = makeWakeDeviceRuntimeEnvironment();
        auto* store = core_->configStore()->userSettingsFile();
        EXPECT_TRUE(environment.loadBootDurations("pc").empty()) << "absent until the first save";
        environment.saveBootDurations("pc", {45, 61});
        EXPECT_EQ(store->getString("pc", "remote_boot_timeout").value_or(""), "45,61");
        // Damaged text loses the bad pieces and keeps the rest. The empty piece and abc are
        // dropped, 2147483648 is one above the int32 range and is dropped too, and -5 stays, so a
        // reader of the history can meet negative values.
        store->setString("pc", "remote_boot_timeout", "30,abc,,-5,2147483648,40");
        EXPECT_EQ(environment.loadBootDurations("pc"), (std::vector<int32_t>{30, -5, 40}));
        EXPECT_GT(environment.now(), 1700000000);
        return 0;
    });
}

TEST(BootDurationsTest, StoredTextRoundTrips) {
    EXPECT_EQ(parseBootDurations("30,abc,,-5,2147483648,40"), (std::vector<int32_t>{30, -5, 40}));
    // A piece counts only if the whole of it is a plain decimal number: a leading plus, a trailing
    // space, a lone or doubled minus, an exponent and a hex prefix are all refused. Both ends of
    // the int32 range are accepted, and empty pieces are skipped.
    const std::vector<std::pair<std::string, std::vector<int32_t>>> cases = {
        {"", {}},
        {"45,61,38", {45, 61, 38}},
        {",,7,", {7}},
        {"-2147483648", {INT32_MIN}},
        {"+5,5 ,-,--1,1e2,0x10", {}},
        {"2147483647", {INT32_MAX}},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(parseBootDurations(text), expected) << text;
    // No separator is written after the last value, and an empty history becomes an empty text,
    // which the parser reads back as an empty history.
    EXPECT_EQ(formatBootDurations({45, 61}), "45,61");
    EXPECT_EQ(formatBootDurations({-5}), "-5");
    EXPECT_EQ(formatBootDurations({}), "");
}

TEST_F(MyDeviceModelTest, ToolOrderSavesQueriesAndPushes) {
    // Takes the position among all queries and saves sent so far, since the fake backend keeps
    // both in one vector.
    auto answer = [&](size_t index, MyDeviceToolOrderResult result) {
        backend_.toolOrders.at(index)(std::move(result));
        onGui([] { return 0; });
        onGui([] { return 0; });
    };
    onGui([&] {
        EXPECT_FALSE(model_->saveDeviceToolOrder("d1", {"a"})) << "not started";
        model_->queryDeviceToolOrder("d1");  // not started: never sent, so the indexes below hold
        model_->start("user-1");
        // Only accepted calls reach the backend and take an index: 0 is d1's save and 1 is d2's,
        // because the refused second save for d1 is not queued. Further down, d1's next save is 2
        // and its query 3.
        EXPECT_TRUE(model_->saveDeviceToolOrder("d1", {"a", "b"}));
        EXPECT_FALSE(model_->saveDeviceToolOrder("d1", {"b", "a"})) << "one save per device";
        EXPECT_TRUE(model_->saveDeviceToolOrder("d2", {"a"}));
        return 0;
    });
    recorder_.take();
    // The reply differs from what was sent (a, b) on purpose. The model has to store b, a, c from
    // the reply, and it publishes the order before the end of the request.
    answer(0, MyDeviceToolOrderResult{true, 0, std::vector<std::string>{"b", "a", "c"}});
    EXPECT_EQ(recorder_.take(), (Events{"tools d1 3", "finished 5"})) << "the stored order is the backend's";
    // The code is 0 and yet the reply failed, so the failure kind comes from the success flag and
    // not from the code alone. No order is published, since nothing was stored for d2.
    answer(1, MyDeviceToolOrderResult{false, 0, std::nullopt});
    EXPECT_EQ(recorder_.take(), Events{"finished 5"});
    EXPECT_EQ(recorder_.finished.back().failureKind, 2);
    onGui([&] {
        EXPECT_EQ(model_->toolOrder("d1"), (std::vector<std::string>{"b", "a", "c"}));
        EXPECT_TRUE(model_->saveDeviceToolOrder("d1", {"a"})) << "accepted again after the reply";
        model_->queryDeviceToolOrder("d1");
        // Leaves both a save and a query unanswered. After the reset not even the end of the save
        // is reported, since the recorder stays empty when both replies come in.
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
    // Without a device id the message is ignored. The second message names a device that is in no
    // list and carries an empty order, and it is applied, because an empty order is a value and
    // not a missing one.
    push(
        R"({"type":"device_preferences_changed","data":{"device_id":"","device_preferences":{"tools":{"sequence":["a"]}}}})");
    push(
        R"({"type":"device_preferences_changed","data":{"device_id":"elsewhere","device_preferences":{"tools":{"sequence":[]}}}})");
    EXPECT_EQ(recorder_.take(), Events{"tools elsewhere 0"});
}

TEST_F(MyDeviceModelTest, AToolOrderQueryAnsweredAfterANewerOrderKeepsTheNewerOne) {
    auto answer = [&](size_t index, std::vector<std::string> sequence) {
        backend_.toolOrders.at(index)(MyDeviceToolOrderResult{true, 0, std::move(sequence)});
        onGui([] { return 0; });
        onGui([] { return 0; });
    };
    onGui([&] {
        model_->start("user-1");
        model_->queryDeviceToolOrder("d1");  // 0: sent when the page opened
        EXPECT_TRUE(model_->saveDeviceToolOrder("d1", {"b", "a"}));  // 1
        return 0;
    });
    recorder_.take();
    // The replies come in the reverse order of sending. The query was sent before the save and so
    // describes an older state; applying it last would put a, b back over the order just saved.
    answer(1, {"b", "a"});
    answer(0, {"a", "b"});
    EXPECT_EQ(recorder_.take(), (Events{"tools d1 2", "finished 5"})) << "the late query is not applied";
    onGui([&] {
        EXPECT_EQ(model_->toolOrder("d1"), (std::vector<std::string>{"b", "a"}));
        // Two open queries for different devices show that age is tracked for each device: the
        // push for d1 outdates index 2 and leaves index 3 valid.
        model_->queryDeviceToolOrder("d1");  // 2
        model_->queryDeviceToolOrder("d2");  // 3
        return 0;
    });
    push(
        R"({"type":"device_preferences_changed","data":{"device_id":"d1","device_preferences":{"tools":{"sequence":["c"]}}}})");
    recorder_.take();
    answer(2, {"b", "a"});
    // A query that is applied publishes the order without a "finished" text, which is kept for
    // saves.
    answer(3, {"x"});
    EXPECT_EQ(recorder_.take(), Events{"tools d2 1"}) << "a push outdates d1's query only";
    onGui([&] {
        EXPECT_EQ(model_->toolOrder("d1"), std::vector<std::string>{"c"});
        model_->queryDeviceToolOrder("d1");  // 4
        return 0;
    });
    // Sent after the push, so this reply is the newest word on d1 and replaces c. A pushed order
    // does not block later queries.
    answer(4, {"a"});
    EXPECT_EQ(recorder_.take(), Events{"tools d1 1"}) << "a query sent after the push is applied";
}

// A device that leaves and comes back starts afresh: replies to what was
// sent for it before it left are stale.
TEST_F(MyDeviceModelTest, RepliesSentBeforeTheDeviceLeftAreDropped) {
    auto answer = [&](size_t index, std::vector<std::string> sequence) {
        backend_.toolOrders.at(index)(MyDeviceToolOrderResult{true, 0, std::move(sequence)});
        onGui([] { return 0; });
        onGui([] { return 0; });
    };
    // No list is ever answered here, so d1 is not a cached device. The removal must nevertheless
    // end its open save and outdate its open query.
    onGui([&] {
        model_->start("user-1");
        EXPECT_TRUE(model_->saveDeviceToolOrder("d1", {"a", "b"}));  // 0
        model_->queryDeviceToolOrder("d1");                          // 1
        return 0;
    });
    push(R"({"type":"device_unbind","data":{"device_id":"d1"}})");
    onGui([&] {
        EXPECT_TRUE(model_->saveDeviceToolOrder("d1", {"b", "a"})) << "the removal ended the old save";  // 2
        return 0;
    });
    recorder_.take();
    // This reply belongs to the save from before the removal. Matched by device id alone, it would
    // end the newer save too early, and the refusal expected below would turn into an accepted
    // third save.
    answer(0, {"a", "b"});
    answer(1, {"q"});
    EXPECT_TRUE(recorder_.take().empty()) << "the old save and query end nothing";
    onGui([&] {
        EXPECT_FALSE(model_->saveDeviceToolOrder("d1", {"c"})) << "the newer save is still pending";
        EXPECT_FALSE(model_->toolOrder("d1").has_value());
        return 0;
    });
    answer(2, {"b", "a"});
    EXPECT_EQ(recorder_.take(), (Events{"tools d1 2", "finished 5"}));
    onGui([&] {
        EXPECT_TRUE(model_->saveDeviceToolOrder("d1", {"c"})) << "accepted after the newer reply";
        return 0;
    });
}

TEST_F(MyDeviceModelTest, StoredToolOrdersSurviveTheModel) {
    // The empty order must come back as an empty list and not as an absent one, which the check
    // for "none" tells apart. The last order holds a non-ASCII UTF-8 text, a space and quotes,
    // which a careless storage format would damage.
    const std::vector<std::vector<std::string>> orders = {{}, {"file", "terminal"}, {"\xc3\xbc", "a b", "\"q\""}};
    onGui([&] {
        for (size_t i = 0; i < orders.size(); ++i) model_->applyToolOrder("d" + std::to_string(i), orders[i]);
        return 0;
    });
    // A second model with nothing in its memory, so what it returns can come from storage alone.
    // It is neither started nor given any reply, and reading a stored order needs neither.
    auto fresh =
        onGui([&] { return std::make_shared<MyDeviceModel>(backend_.listRequester(), backend_.infoRequester()); });
    onGui([&] {
        for (size_t i = 0; i < orders.size(); ++i) EXPECT_EQ(fresh->toolOrder("d" + std::to_string(i)), orders[i]) << i;
        EXPECT_FALSE(fresh->toolOrder("none").has_value());
        // Releases the model on the GUI thread, where it was built, and before the fixture takes
        // down the core.
        fresh.reset();
        return 0;
    });
}

TEST(MyDeviceParticipantTest, AChangeInAnyReportedFieldMakesAnotherParticipant) {
    // The fields are client id, device id, alias, control mode, platform, join type, controlled
    // time and controlled since. Each copy below changes one of the first seven, and the eighth is
    // tested apart.
    const MyDeviceParticipant base{"c", "d", L"Desk", "remote_control", 1, 2, 30, 100};
    std::vector<MyDeviceParticipant> changed(7, base);
    changed[0].clientId = "c2";
    changed[1].deviceId = "d2";
    changed[2].alias = L"Den";
    changed[3].controlMode = "second_screen";
    changed[4].platform = 4;
    changed[5].userJoinType = 1;
    changed[6].controlledTime = 31;
    for (size_t i = 0; i < changed.size(); ++i) EXPECT_FALSE(changed[i] == base) << "field " << i;
    MyDeviceParticipant later = base;
    // The start is worked out as the current time less the controlled time. If it were compared,
    // the same report read one second later would count as a change and be published.
    later.controlledSince = 200;
    EXPECT_TRUE(later == base) << "the time since the start follows the clock, not the report";
}

// A participant whose control start is unknown (-1) gets it from the
// seconds the control has lasted; a known start, even one of 0, stays.
TEST(DeviceSnapshotTest, DerivedFieldsFillOnlyAnUnknownControlStart) {
    MyDeviceInfo d = device("d1");
    // All but the last report 90 seconds of control. They differ in the start: -1 is unknown and
    // is filled in, while 500 and 0 are known and stay. The fourth lacks the duration as well, so
    // nothing can be worked out.
    d.participants.push_back({"c1", "p1", L"a", "", 1, 1, 90, -1});
    d.participants.push_back({"c2", "p2", L"b", "", 1, 1, 90, 500});
    d.participants.push_back({"c3", "p3", L"c", "", 1, 1, 90, 0});
    d.participants.push_back({"c4", "p4", L"d", "", 1, 1, -1, -1});
    // The function reads the clock itself, so its result is enclosed between readings taken before
    // and after, which keeps the test valid if a second passes in between.
    const int64_t before = static_cast<int64_t>(std::time(nullptr));
    deriveDeviceFields(d, "d1");
    const int64_t after = static_cast<int64_t>(std::time(nullptr));
    EXPECT_TRUE(d.isCurrentDevice);
    EXPECT_GE(d.participants[0].controlledSince, before - 90);
    EXPECT_LE(d.participants[0].controlledSince, after - 90);
    EXPECT_EQ(d.participants[1].controlledSince, 500);
    EXPECT_EQ(d.participants[2].controlledSince, 0);
    EXPECT_EQ(d.participants[3].controlledSince, -1) << "no duration to start from";
    // The flag is worked out anew from the id given, so a record marked as the own device loses
    // the mark when the own id differs.
    deriveDeviceFields(d, "other");
    EXPECT_FALSE(d.isCurrentDevice);
}

TEST(DeviceSnapshotTest, ConnectionStates) {
    MyDeviceInfo d = device("d");
    EXPECT_EQ(makeDeviceSnapshot(d, "me").connectionState, DeviceConnectionState::Online);
    EXPECT_FALSE(makeDeviceSnapshot(d, "me").wakeOnlineReported);
    EXPECT_FALSE(makeDeviceSnapshot(d, "me").controlledByOthers);
    // Two controllers at once, one of them this device. The own control decides the state, and
    // controlledByOthers stays false in spite of the other one, while the second-screen flag still
    // comes from the other's control mode.
    d.participants.push_back({"c1", "other", L"o", "second_screen", 1, 3, 90, -1});
    d.participants.push_back({"c2", "me", L"m", "", 1, 2, -5, -1});
    auto snapshot = makeDeviceSnapshot(d, "me");
    EXPECT_EQ(snapshot.connectionState, DeviceConnectionState::ControlledByThisDevice);
    EXPECT_FALSE(snapshot.controlledByOthers);
    EXPECT_TRUE(snapshot.secondScreen);
    // A join type of 3 becomes 0 in the snapshot and 2 is kept. A controlled time of -5 gives no
    // start, so the value stays at -1.
    EXPECT_EQ(snapshot.participants[0].joinType, 0);
    EXPECT_EQ(snapshot.participants[1].joinType, 2);
    EXPECT_EQ(snapshot.participants[1].controlledSince, -1);
    // A start the record holds is kept, 0 as well; only -1 is worked out from the controlled time.
    MyDeviceInfo held = device("h");
    held.participants.push_back({"c4", "x", L"x", "", 1, 1, 90, 0});
    held.participants.push_back({"c5", "y", L"y", "", 1, 1, 90, 1234});
    const auto heldSnapshot = makeDeviceSnapshot(held, "me");
    EXPECT_EQ(heldSnapshot.participants[0].controlledSince, 0);
    EXPECT_EQ(heldSnapshot.participants[1].controlledSince, 1234);
    // The same record seen without a known own id: no participant matches, so the device counts as
    // online and controlled by others.
    EXPECT_EQ(makeDeviceSnapshot(d, "").connectionState, DeviceConnectionState::Online);
    EXPECT_TRUE(makeDeviceSnapshot(d, "").controlledByOthers);
    // A controller that sent no device id is not this device, which has none either.
    MyDeviceInfo web = device("w");
    // Both ids are empty here, and a plain comparison would call them equal and report that this
    // device is in control.
    web.participants.push_back({"c3", "", L"web", "", 1, 1, 5, -1});
    EXPECT_EQ(makeDeviceSnapshot(web, "").connectionState, DeviceConnectionState::Online);
    EXPECT_TRUE(makeDeviceSnapshot(web, "").controlledByOthers);
    // The status is compared with its case, so the lower-case text does not count as connected.
    // The participants are still there and do not change the result.
    d.status = "connected";
    EXPECT_EQ(makeDeviceSnapshot(d, "me").connectionState, DeviceConnectionState::Offline);
    // The start is the current time less the duration: 1000000 - 90 = 999910. A duration of 0 is
    // valid and gives the current time, while a negative one means unknown and gives -1.
    EXPECT_EQ(controlledSinceOf(90, 1000000), 999910);
    EXPECT_EQ(controlledSinceOf(0, 1000000), 1000000) << "a session that has just begun";
    EXPECT_EQ(controlledSinceOf(-1, 1000000), -1);
    // Here 0 is an ordinary start and gives 160. A start after the current time gives a negative
    // result, 160 - 200 = -40, which is not cut off at 0.
    EXPECT_EQ(elapsedSecondsSince(0, 160), 160);
    EXPECT_EQ(elapsedSecondsSince(100, 160), 60);
    EXPECT_EQ(elapsedSecondsSince(200, 160), -40);
    // The start is read as a signed 32-bit number, so this value turns negative and is treated as
    // unknown. One less is the largest usable start: 2147483648 - 2147483647 = 1.
    EXPECT_EQ(elapsedSecondsSince(2147483648u, 160), -1) << "negative as a signed 32-bit start";
    EXPECT_EQ(elapsedSecondsSince(2147483647u, 2147483648LL), 1);

    MyDeviceInfo a = device("x");
    a.participants.push_back({"c", "d", L"n", "", 1, 1, 5, 100});
    MyDeviceInfo b = a;
    b.participants[0].controlledSince = 200;
    EXPECT_EQ(a, b) << "start times are not compared";
    // Unlike a start time, the own-device mark takes part in the comparison, so a record that
    // becomes the own device counts as changed.
    b.isCurrentDevice = true;
    EXPECT_NE(a, b);
}

// The business API's device list against the local backend, including an
// expired sign-in (1120), which must end the query.
class MyDeviceBackendTest : public shared::business_api::testing::BackendTest {
protected:
    void SetUp() override {
        BackendTest::SetUp();
        // The base class may skip the test, and GTest still calls TearDown afterwards. Returning
        // here leaves core_ null, which is how TearDown knows that there is nothing to release.
        if (IsSkipped()) return;
        shared::business_api::NetworkProxyManager::instance().getConfig(true);
        // This instance is shared by the whole process, so it is started for each test and stopped
        // again in TearDown. It must be running before the model sends its first request.
        shared::business_api::ZrbBusinessEntry::instance().init(false, "system-id", 0, "4.50.0.7156", "",
                                                                cache_.path());
        core_ = gui_.run([&] { return std::make_unique<ClientCore>(&gui_); });
        model_ = gui_.run([&] {
            // Built without requesters, so the model uses its default ones, which go over HTTP to
            // the local backend.
            auto model = std::make_shared<MyDeviceModel>();
            recorder_.attach(*model);
            return model;
        });
    }
    void TearDown() override {
        // Model and core are released on the GUI thread before the business entry is stopped, and
        // the backend goes last, so a model is never left without the layers it calls. The stop
        // also runs for a skipped test.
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
    // A route is given as path, HTTP status, the code inside the reply, its message and its data.
    // The own device and the bound ones arrive in separate fields, and the model merges them into
    // one list of two.
    backend_->setRoutes(orvo_test::routesJson(
        {{"/api/v1/device/list", 200, 0, "ok",
          R"({"current_device":{"device_id":"me","alias":"This","status":"CONNECTED","platform":8},)"
          R"("my_binded_devices":[{"device_id":"pc","alias":"Office","status":"OFFLINE","platform":1}]})"}}));
    gui_.run([&] {
        model_->start("user-1");
        return 0;
    });
    // A real reply takes an unknown time, so the test polls where the fake backend needed just two
    // GUI turns. Each look is made on the GUI thread, because the recorder is written there.
    ASSERT_TRUE(waitFor([&] { return gui_.run([&] { return recorder_.queries.size() == 1; }); }));
    gui_.run([&] {
        EXPECT_TRUE(recorder_.queries[0].success);
        EXPECT_EQ(model_->localDeviceId(), "me");
        EXPECT_EQ(model_->deviceList().size(), 2u);
        EXPECT_EQ(model_->findDevice("pc").value_or(MyDeviceInfo{}).alias, L"Office");
        return 0;
    });

    // The HTTP status is 200, so the failure can be seen in the reply's own code alone.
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

// One device's refresh over the backend: its record replaces the cached one;
// a refused query keeps the cache.
TEST_F(MyDeviceBackendTest, ADeviceRefreshTakesTheBackendsRecord) {
    // The device route first carries the new record together with code 7. That shows a refused
    // reply is not mined for its data: the alias must stay Office although Studio was sent.
    const std::string list = R"({"current_device":{"device_id":"me","alias":"This","status":"CONNECTED","platform":8},)"
                             R"("my_binded_devices":[{"device_id":"pc","alias":"Office","status":"OFFLINE","platform":1}]})";
    const std::string renamed =
        R"({"my_binded_device":{"device_id":"pc","alias":"Studio","status":"CONNECTED","platform":1}})";
    backend_->setRoutes(orvo_test::routesJson({{"/api/v1/device/list", 200, 0, "ok", list},
                                               {"/api/v1/device/pc", 200, 7, "refused", renamed}}));
    gui_.run([&] {
        model_->start("user-1");
        return 0;
    });
    ASSERT_TRUE(waitFor([&] { return gui_.run([&] { return recorder_.queries.size() == 1; }); }));
    ASSERT_TRUE(gui_.run([&] { return model_->refreshDevice("pc"); }));
    // No signal tells that a refused refresh ended, so the test asks until a new one is accepted,
    // which happens once the first is over. The call that succeeds also sends a second refresh,
    // which may still be running when the routes change below.
    ASSERT_TRUE(waitFor([&] { return gui_.run([&] { return model_->refreshDevice("pc"); }); }))
        << "the refused query ended";
    EXPECT_EQ(gui_.run([&] { return model_->findDevice("pc").value_or(MyDeviceInfo{}).alias; }), L"Office");

    backend_->setRoutes(orvo_test::routesJson({{"/api/v1/device/list", 200, 0, "ok", list},
                                               {"/api/v1/device/pc", 200, 0, "ok", renamed}}));
    // The refresh left over from above may be answered by either set of routes, so a single new
    // call might be refused or bring nothing. Repeating it until the alias changes covers both,
    // and a refused call does no harm.
    ASSERT_TRUE(waitFor([&] {
        return gui_.run([&] {
            model_->refreshDevice("pc");
            return model_->findDevice("pc").value_or(MyDeviceInfo{}).alias == L"Studio";
        });
    }));
    EXPECT_EQ(gui_.run([&] { return model_->findDevice("pc")->status; }), "CONNECTED");
}

TEST_F(MyDeviceBackendTest, AnExpiredToolOrderSaveDoesNotBlockTheNextOne) {
    // Just the tool-order route is set up. The list query that start sends plays no part here,
    // since a save needs a started model and not a loaded list.
    backend_->setRoutes(orvo_test::routesJson({{"/api/v1/device/pc/preferences/tools", 200, 1120, "expired"}}));
    gui_.run([&] {
        model_->start("user-1");
        EXPECT_TRUE(model_->saveDeviceToolOrder("pc", {"a"}));
        return 0;
    });
    ASSERT_TRUE(waitFor([&] { return gui_.run([&] { return recorder_.finished.size() == 1; }); }));
    gui_.run([&] {
        EXPECT_EQ(recorder_.finished[0].code, 1120);
        // Accepted only if the expired reply cleared the pending save for pc; otherwise this
        // device could not be saved again until a reset.
        EXPECT_TRUE(model_->saveDeviceToolOrder("pc", {"a"}));
        return 0;
    });
}

// A pushed record keeps an update start of 1 and later; below 1 it is 0.
TEST(PushedDeviceInfoTest, UpdateStartAndOwnDevice) {
    const std::pair<int64_t, int64_t> starts[] = {{-5, 0}, {0, 0}, {1, 1}, {1700000000, 1700000000}};
    for (const auto& [sent, kept] : starts) {
        push::DeviceChangedEvent event;
        event.deviceId = "a";
        event.updateStartedAt = sent;
        EXPECT_EQ(pushedDeviceInfo(event, "me").updateStartedAt, kept) << sent;
    }
    // The pushed event carries an id and no word on whose device it is; the mark comes from
    // comparing it with the own id handed in.
    push::DeviceChangedEvent event;
    event.deviceId = "me";
    EXPECT_TRUE(pushedDeviceInfo(event, "me").isCurrentDevice);
    EXPECT_FALSE(pushedDeviceInfo(event, "other").isCurrentDevice);
}

// The backend's answer to a tool-order save: only an HTTP 200 with code 0
// that carries a sequence succeeds; "device busy" is told from other failures.
TEST_F(MyDeviceBackendTest, ToolOrderSaveRepliesAndTheirFailureKinds) {
    struct Case {
        int status;
        int code;
        std::string data;
        bool success;
        int32_t resultCode;
        int32_t failureKind;
    };
    // A missing, null or non-list sequence fails with code 0 and kind 2, so a code of 0 does not
    // prove success. With HTTP 500 and code 0 the status becomes the result code. Of the last two
    // codes, 2141 alone gives kind 1, while its neighbour 2142 falls under the general kind 2.
    const Case cases[] = {
        {200, 0, R"({"sequence":["b","a"]})", true, 0, 0},
        {200, 0, R"({})", false, 0, 2},
        {200, 0, R"({"sequence":null})", false, 0, 2},
        {200, 0, R"({"sequence":"b,a"})", false, 0, 2},
        {500, 0, R"({"sequence":["b","a"]})", false, 500, 2},
        {200, 2141, R"({"sequence":["b","a"]})", false, 2141, 1},
        {200, 2142, R"({"sequence":["b","a"]})", false, 2142, 2},
    };
    gui_.run([&] {
        model_->start("user-1");
        return 0;
    });
    // The first case has to stay first: it stores the order b, a, which differs from the a, b
    // being sent, and each later round expects to find it still there.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        backend_->setRoutes(
            orvo_test::routesJson({{"/api/v1/device/pc/preferences/tools", c.status, c.code, "m", c.data}}));
        gui_.run([&] { return model_->saveDeviceToolOrder("pc", {"a", "b"}); });
        // The finished events pile up, so round i waits for i + 1 of them. Waiting also matters
        // for the next round, since a save is refused while one for the same device is open.
        ASSERT_TRUE(waitFor([&] { return gui_.run([&] { return recorder_.finished.size() == i + 1; }); })) << i;
        gui_.run([&] {
            const MyDeviceRequestFinishedEvent& finished = recorder_.finished.back();
            EXPECT_EQ(finished.success, c.success) << i;
            EXPECT_EQ(finished.code, c.resultCode) << i;
            EXPECT_EQ(finished.failureKind, c.failureKind) << i;
            EXPECT_EQ(model_->toolOrder("pc"), (std::vector<std::string>{"b", "a"})) << "kept from the first save";
            return 0;
        });
    }
}

TEST_F(MyDeviceBackendTest, WakeRepliesAndTheirAnalytics) {
    struct Case {
        int status;
        int code;
        std::string data;
        bool success;
        int32_t errorCode;
    };
    // A failed reply reports its own code if that is not 0, and the HTTP status otherwise: 502
    // with code 0 gives 502, but 500 with code 7 gives 7.
    const std::vector<Case> cases = {
        {200, 0,
         R"({"current_device_in_same_network":true,"assist_count":2,"router_wol":true,)"
         R"("router_type":"rt","router_model":"rm","base_board":"bb"})",
         true, 0},
        {200, 2121, "", false, 2121},
        {502, 0, "", false, 502},
        {500, 7, "", false, 7},
    };
    auto requester = makeWakeDeviceRequester();
    for (const Case& c : cases) {
        backend_->setRoutes(
            orvo_test::routesJson({{"/api/v1/device/pc/wake_on_lan/req", c.status, c.code, "m", c.data}}));
        // The requester is used without a model, so the callback does not pass through the GUI
        // thread and the test simply blocks on the future. A promise can be set once, hence a new
        // one in each round.
        std::promise<device_detail::DeviceDetailWakeDeviceFinishedEvent> reply;
        requester("pc", [&](device_detail::DeviceDetailWakeDeviceFinishedEvent e) { reply.set_value(std::move(e)); });
        const auto event = reply.get_future().get();
        EXPECT_EQ(event.deviceId, "pc");
        EXPECT_EQ(event.success, c.success) << c.status << " " << c.code;
        EXPECT_EQ(event.errorCode, c.errorCode) << c.status << " " << c.code;
        if (c.success) {
            EXPECT_TRUE(event.currentDeviceInSameNetwork);
            EXPECT_EQ(event.assistCount, 2);
            EXPECT_TRUE(event.routerWol);
            EXPECT_EQ(event.baseBoard, "bb");
            EXPECT_EQ(event.message, L"m");
        }
    }
    EXPECT_EQ(orvo_test::recordedRequests(*backend_).back().method, "POST");

    std::vector<shared::reporting::testing::ReportCall> calls;
    std::mutex callsMutex;
    // Installed after the requests above, so the three calls made below are the ones it collects.
    ASSERT_TRUE(shared::reporting::testing::setReportCallHook([&](shared::reporting::testing::ReportCall call) {
        std::lock_guard lock(callsMutex);
        calls.push_back(std::move(call));
    }));
    auto environment = makeWakeDeviceRuntimeEnvironment();
    device_detail::DeviceDetailWakeDeviceFinishedEvent event{"pc", false, 2121};
    event.assistCount = 3;
    event.routerType = "t";
    environment.reportBootSend(1, event);
    // Setting both flags on the same event turns type_bool to true and type_string from client_wol
    // into router_wol, as the second call's text shows.
    event.routerWol = true;
    event.currentDeviceInSameNetwork = true;
    environment.reportBootSend(4, event);
    environment.reportOnlineTime(45, true);
    // Removed before the calls are read, and before the vector and mutex that the hook refers to
    // go out of scope.
    shared::reporting::testing::clearReportCallHook();
    ASSERT_EQ(calls.size(), 3u);
    // Strings are put in quotes and numbers are not, so the text also checks the type of each
    // field. A type that is not expected here appears as a question mark and breaks the
    // comparison.
    auto text = [](const shared::reporting::ReportFields& fields) {
        std::string out;
        for (const auto& f : fields.entries()) {
            out += f.name + "=";
            std::visit(
                [&](const auto& v) {
                    using V = std::decay_t<decltype(v)>;
                    if constexpr (std::is_same_v<V, std::string>) {
                        out += "'" + v + "'";
                    } else if constexpr (std::is_same_v<V, bool>) {
                        out += v ? "true" : "false";
                    } else if constexpr (std::is_same_v<V, int32_t>) {
                        out += std::to_string(v);
                    } else {
                        out += "?";
                    }
                },
                f.value);
            out += " ";
        }
        return out;
    };
    EXPECT_EQ(calls[0].name, "click_device_boot_send");
    // The first argument becomes state_string, and the assist count of 3 becomes content_num. The
    // router type fills content_string, and the two texts left empty are still sent as empty
    // fields.
    EXPECT_EQ(text(calls[0].fields),
              "state_string=1 type_bool=false type_string='client_wol' content_string='t' content2_string='' "
              "content3_string='' content_num=3 ");
    EXPECT_NE(text(calls[1].fields).find("state_string=4 type_bool=true type_string='router_wol'"), std::string::npos);
    EXPECT_EQ(calls[2].name, "control_boot_online_time");
    // The value is sent as a number in spite of the field's name: 45 has no quotes here.
    EXPECT_EQ(text(calls[2].fields), "content_string=45 type_bool=true ");
    EXPECT_FALSE(calls[2].bypassLimits);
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
    // Expects an exact running total over the whole test, so each step must be waited for before
    // the next one starts, or the count could pass the expected value unseen.
    auto waitFinished = [&](size_t count) {
        return waitFor([&] { return gui_.run([&] { return recorder_.finished.size() == count; }); });
    };

    // The first name is empty and the second is a lone surrogate, which has no valid UTF-8 form.
    // Both are dropped without a finished event, so the total is 1 and not 3 after the valid
    // rename.
    run([&] {
        model_->renameDevice({"pc", L""});
        model_->renameDevice({"pc", std::wstring(1, wchar_t(0xD800))});
        model_->renameDevice({"pc", L"Study"});
    });
    ASSERT_TRUE(waitFinished(1));
    // The cache is updated before the end is reported, so a listener that reacts to "finished"
    // already finds the new name.
    EXPECT_EQ(recorder_.take(), (Events{"changed pc", "list 2", "finished 1"}));
    EXPECT_EQ(recorder_.changes.back().changeKind, 3);
    EXPECT_EQ(recorder_.changes.back().previous->alias, L"Office");
    EXPECT_EQ(recorder_.finished[0].message, L"renamed");

    // The device is not cached, but the request is sent all the same. Code 2141 gives failure kind
    // 1, as it does for a tool-order save.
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
    // Keeps the last log line for the rpc route. A shutdown is sent as a general device message
    // there, unlike the restart, which has a path of its own.
    std::string shutdownBody;
    for (const std::string& line : backend_->requestLog()) {
        if (line.find("rpc/request") != std::string::npos) shutdownBody = line;
    }
    // The request log holds the body as an escaped JSON text.
    EXPECT_NE(shutdownBody.find(R"(\"need_response\":false,\"p\":\"shutdown\")"), std::string::npos) << shutdownBody;
    EXPECT_EQ(shutdownBody.find(R"(\"data\")"), std::string::npos);
    // The three texts are the three finished events of the failed rename, restart and shutdown,
    // with no change or list among them.
    EXPECT_EQ(recorder_.take().size(), 3u) << "failures change nothing";
    size_t renames = 0;
    for (const std::string& line : backend_->requestLog()) {
        // The closing quote after pc keeps longer paths such as the one for the reboot out of the
        // count.
        if (line.find(R"("method": "PUT", "path": "/api/v1/device/pc")") != std::string::npos) ++renames;
    }
    EXPECT_EQ(renames, 1u) << "an empty or unencodable name is never sent";

    // A cleaned room is reported through its own signal, so it does not raise the finished total,
    // and the removal below is the fifth. The trigger value passed in comes back in the event.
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
    // The reply is held back for 300 ms, long enough for the other user to start in between. By
    // the time it succeeds, the cache belongs to someone else.
    run([&] { model_->renameDevice({"me", L"Renamed for the old user"}); });
    run([&] { model_->start("user-2"); });
    // The rename still reports its end, so the caller is not left waiting, but it must not touch
    // the record. The reply and the new list may arrive in either order, so both are awaited
    // before the alias is checked.
    ASSERT_TRUE(waitFinished(6));
    ASSERT_TRUE(waitFor([&] { return gui_.run([&] { return model_->queryState() == MyDeviceQueryState::Loaded; }); }));
    gui_.run([&] {
        EXPECT_EQ(model_->findDevice("me").value_or(MyDeviceInfo{}).alias, L"Mine");
        return 0;
    });
}

// A device's applications come from the backend; an answer that arrives
// after another user signed in is not published.
TEST_F(MyDeviceBackendTest, DeviceAppsReachTheWindowUnlessAnotherUserSignedInMeanwhile) {
    backend_->setRoutes(orvo_test::routesJson(
        {{"/api/v1/device/list", 200, 0, "ok",
          R"({"current_device":{"device_id":"me","status":"CONNECTED","platform":8}})"},
         {"/api/v1/app/list/of/device", 200, 0, "ok",
          R"({"device_app_list":[{"dapp_id":"d1","app_id":"a1","name":"Editor"}]})"}}));
    struct Apps {
        std::vector<MyDeviceAppsEvent> events;
        void onApps(const MyDeviceAppsEvent& event) { events.push_back(event); }
    } apps;
    // Kept in a variable because the same slot is needed to disconnect at the end: the receiver is
    // a local of this test, while the model lives on until TearDown.
    const auto slot = utils::makeSignalSlot<const MyDeviceAppsEvent>(&apps, &Apps::onApps);
    auto published = [&] { return gui_.run([&] { return apps.events.size(); }); };
    orvo_test::StderrCapture log;
    // Counts the answers by their log lines. A dropped answer sends no signal, so the log is the
    // one place where this test can see that it has arrived.
    auto answered = [&] {
        const std::string text = log.text();
        size_t count = 0;
        for (size_t at = text.find("device_apps_query result=succeeded"); at != std::string::npos;
             at = text.find("device_apps_query result=succeeded", at + 1)) {
            ++count;
        }
        return count;
    };
    gui_.run([&] {
        model_->deviceAppsSignal.connect(slot);
        model_->start("user-1");
        // Sent right after start, so asking for a device's applications does not wait for the list
        // to be loaded.
        model_->queryDeviceApps("pc");
        return 0;
    });
    ASSERT_TRUE(waitFor([&] { return published() == 1; }));
    gui_.run([&] {
        EXPECT_EQ(apps.events[0].deviceId, "pc");
        EXPECT_TRUE(apps.events[0].success);
        MyDeviceApp editor;
        editor.dappId = "d1";
        editor.appId = "a1";
        editor.name = "Editor";
        EXPECT_EQ(apps.events[0].apps, std::vector<MyDeviceApp>{editor});
        return 0;
    });

    backend_->setFaults(R"({"/api/v1/app/list/of/device":{"kind":"delay","delay_ms":300,"count":1}})");
    // The first query belongs to the old user and the second to the new one, for the same device.
    // The device id therefore cannot tell the two replies apart; the user change between them has
    // to.
    gui_.run([&] {
        model_->queryDeviceApps("pc");
        model_->start("user-2");
        model_->queryDeviceApps("pc");
        return 0;
    });
    // Waits for all three answers, the dropped one included, before counting. Without this the
    // total could be read as 2 while the old user's delayed reply was still on its way, and a
    // wrongly published one would be missed.
    ASSERT_TRUE(waitFor([&] { return answered() == 3; }));
    ASSERT_TRUE(waitFor([&] { return published() >= 2; }));
    EXPECT_EQ(published(), 2u) << "only the new user's answer";
    gui_.run([&] {
        model_->deviceAppsSignal.disconnect(slot);
        return 0;
    });
}

}  // namespace
}  // namespace client_core::my_device
