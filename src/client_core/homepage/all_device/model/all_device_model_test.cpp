#include "client_core/homepage/all_device/model/all_device_model.h"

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

namespace client_core::all_device {
namespace {

using client_core::testing::waitFor;

// Records every event as a short text, in order.
struct Recorder {
    std::mutex mutex;
    std::vector<std::string> events;
    std::vector<AllDeviceListLoadedEvent> lists;
    std::vector<AllDeviceDetailInfoLoadedEvent> details;
    std::vector<AllDeviceRenameDeviceResult> renames;

    static std::string ids(const std::vector<AllDeviceInfo>& group) {
        std::string out;
        for (const auto& info : group) out += (out.empty() ? "" : ",") + info.deviceId;
        return out;
    }
    void add(std::string text) {
        std::lock_guard lock(mutex);
        events.push_back(std::move(text));
    }
    void onList(const AllDeviceListLoadedEvent& e) {
        lists.push_back(e);
        add(std::string(e.fromPush ? "push" : "list") + " [" + ids(e.desktopDevices) + "][" + ids(e.mobileDevices) +
            "][" + ids(e.tvDevices) + "]");
    }
    void onDetail(const AllDeviceDetailInfoLoadedEvent& e) {
        details.push_back(e);
        add("detail " + e.deviceId + " " + std::to_string(e.success));
    }
    void onRename(const AllDeviceRenameDeviceResult& e) {
        renames.push_back(e);
        add("rename " + e.deviceId + " " + std::to_string(e.success));
    }
    void onRemove(const AllDeviceRemoveDeviceResult& e) {
        add("remove " + e.deviceId + " " + std::to_string(e.success));
    }
    void onFailed(const AllDeviceListLoadFailedEvent&) { add("failed"); }
    size_t count() {
        std::lock_guard lock(mutex);
        return events.size();
    }
    std::vector<std::string> take() {
        std::lock_guard lock(mutex);
        std::vector<std::string> out;
        out.swap(events);
        return out;
    }
};

using Events = std::vector<std::string>;

const std::string kList =
    R"({"current_device_id":"me","desktop_devices":[{"device_id":"me","alias":"Mine","platform":8},)"
    R"({"device_id":"pc","alias":"Office","platform":1,"controlled_support":true,)"
    R"("participants_info":[{"device_id":"me"},{"device_id":"x"}]},{"device_id":"mac","alias":"\u00e9","platform":4}],)"
    R"("mobile_devices":[{"device_id":"phone","alias":"P","platform":2}],"tv_devices":[]})";

// The model against the local business backend.
class AllDeviceModelTest : public shared::business_api::testing::BackendTest {
protected:
    void SetUp() override {
        BackendTest::SetUp();
        if (IsSkipped()) return;
        shared::business_api::NetworkProxyManager::instance().getConfig(true);
        shared::business_api::ZrbBusinessEntry::instance().init(false, "system-id", 0, "4.50.0.7156", "",
                                                                cache_.path());
        core_ = gui_.run([&] { return std::make_unique<ClientCore>(&gui_); });
        model_ = gui_.run([&] {
            auto model = std::make_shared<AllDeviceModel>();
            using utils::makeSignalSlot;
            model->listLoaded.connect(makeSignalSlot<const AllDeviceListLoadedEvent>(&recorder_, &Recorder::onList));
            model->detailLoaded.connect(
                makeSignalSlot<const AllDeviceDetailInfoLoadedEvent>(&recorder_, &Recorder::onDetail));
            model->renameFinished.connect(
                makeSignalSlot<const AllDeviceRenameDeviceResult>(&recorder_, &Recorder::onRename));
            model->removeFinished.connect(
                makeSignalSlot<const AllDeviceRemoveDeviceResult>(&recorder_, &Recorder::onRemove));
            model->listLoadFailed.connect(
                makeSignalSlot<const AllDeviceListLoadFailedEvent>(&recorder_, &Recorder::onFailed));
            model->attachPush(push_);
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
    template <typename F>
    void onGui(F&& f) {
        gui_.run([&] {
            f();
            return 0;
        });
    }
    bool waitEvents(size_t count) {
        return waitFor([&] { return recorder_.count() >= count; }, std::chrono::seconds(20));
    }
    void push(const std::string& text) {
        onGui([&] { push_->onPushPayload(text); });
    }
    void loadList() {
        backend_->setRoutes(orvo_test::routesJson({{"/api/v1/device/groups/of/my", 200, 0, "ok", kList}}));
        onGui([&] { model_->queryAllDeviceList(); });
        ASSERT_TRUE(waitEvents(1));
    }

    orvo_test::TempDir cache_;
    client_core::testing::TestGuiThread gui_;
    std::unique_ptr<ClientCore> core_;
    std::shared_ptr<push::PushModel> push_ = std::make_shared<push::PushModel>();
    Recorder recorder_;
    std::shared_ptr<AllDeviceModel> model_;
};

TEST_F(AllDeviceModelTest, LoadsTheGroupsAndKeepsThemOnFailure) {
    push(R"({"type":"device_binded","data":{"device_id":"new","platform":1}})");
    onGui([&] { EXPECT_FALSE(model_->deviceListData()) << "no list is made from a push"; });
    loadList();
    EXPECT_EQ(recorder_.take(), Events{"list [me,pc,mac][phone][]"});
    const auto& desktops = recorder_.lists[0].desktopDevices;
    EXPECT_FALSE(desktops[0].isOtherDevice);
    EXPECT_EQ(desktops[1], (AllDeviceInfo{"pc", L"Office", true, 1, true, {"me", "x"}}));
    EXPECT_EQ(desktops[2].alias, L"\u00e9");
    EXPECT_EQ(recorder_.lists[0].currentDeviceId, "me");

    backend_->setRoutes(orvo_test::routesJson({{"/api/v1/device/groups/of/my", 500, 0, "down"}}));
    onGui([&] { model_->queryAllDeviceList(); });
    ASSERT_TRUE(waitEvents(1));
    EXPECT_EQ(recorder_.take(), Events{"failed"});
    onGui([&] { EXPECT_EQ(model_->deviceListData()->desktopDevices.size(), 3u) << "the earlier list stays"; });
}

TEST_F(AllDeviceModelTest, AClearVoidsTheQueryInFlight) {
    // The first list answer comes late; a detail answer sent after it comes
    // later still and marks the moment the late list answer has been handled.
    backend_->setFaults(R"({"/api/v1/device/groups/of/my":{"kind":"delay","delay_ms":300,"count":1},)"
                        R"("/api/v1/device/pc/detail":{"kind":"delay","delay_ms":900,"count":1}})");
    backend_->setRoutes(orvo_test::routesJson({{"/api/v1/device/groups/of/my", 200, 0, "ok", kList}}));
    onGui([&] {
        model_->queryAllDeviceList();
        model_->clearDeviceList();
        model_->queryDeviceDetail("");
        model_->removeDevice("");
        model_->renameDevice({"pc", L""});
        model_->renameDevice({"", L"name"});
    });
    ASSERT_TRUE(orvo_test::waitForRequestCount(*backend_, 1).has_value());
    onGui([&] {
        model_->queryAllDeviceList();
        model_->queryDeviceDetail("pc");
    });
    ASSERT_TRUE(waitEvents(2));
    EXPECT_EQ(recorder_.take(), (Events{"list [me,pc,mac][phone][]", "detail pc 1"}))
        << "only the query after the clear";
    EXPECT_EQ(orvo_test::recordedRequests(*backend_).size(), 3u) << "empty arguments send nothing";
}

TEST_F(AllDeviceModelTest, PushesEditTheCachedList) {
    loadList();
    recorder_.take();
    struct Step {
        std::string push;
        Events events;
    };
    const std::vector<Step> steps = {
        {R"({"type":"device_unbind","data":{"device_id":"ghost"}})", {}},
        {R"({"type":"device_binded","data":{"device_id":"","alias":"Nameless","platform":1}})", {}},
        {R"({"type":"device_info_changed","data":{"device_id":"pc","alias":"Renamed","platform":1}})",
         {"push [me,mac,pc][phone][]"}},
        {R"({"type":"device_info_changed","data":{"device_id":"phone","alias":"P","platform":5}})",
         {"push [me,mac,pc][][phone]"}},
        {R"({"type":"device_binded","data":{"device_id":"odd","alias":"O","platform":7}})", {}},
        {R"({"type":"device_info_changed","data":{"device_id":"mac","alias":"M","platform":0}})",
         {"push [me,pc][][phone]"}},
        {R"({"type":"device_unbind","data":{"device_id":"phone"}})", {"push [me,pc][][]"}},
        {R"({"type":"device_binded","data":{"device_id":"m","alias":"Mine2","platform":8}})", {"push [me,pc,m][][]"}},
    };
    for (const Step& step : steps) {
        push(step.push);
        EXPECT_EQ(recorder_.take(), step.events) << step.push;
    }
    EXPECT_TRUE(recorder_.lists.back().desktopDevices.back().isOtherDevice) << "\"m\" is not \"me\"";
    EXPECT_EQ(recorder_.lists[1].desktopDevices.back().alias, L"Renamed");

    // Detached from the push source, nothing changes; attached again, it follows.
    onGui([&] { model_->attachPush(std::weak_ptr<push::PushModel>()); });
    push(R"({"type":"device_unbind","data":{"device_id":"pc"}})");
    EXPECT_TRUE(recorder_.take().empty());
    onGui([&] { model_->attachPush(push_); });
    push(R"({"type":"device_unbind","data":{"device_id":"pc"}})");
    EXPECT_EQ(recorder_.take(), Events{"push [me,m][][]"});
}

// A bound or changed device joins the group of its platform, with the
// pushed name, support and participants; a platform of no group drops it.
TEST_F(AllDeviceModelTest, APushedDeviceJoinsTheGroupOfItsPlatform) {
    loadList();
    recorder_.take();
    struct Row {
        int platform;
        Events events;
    };
    const std::vector<Row> rows = {
        {1, {"push [me,pc,mac,n][phone][]"}},
        {4, {"push [me,pc,mac,n][phone][]"}},
        {8, {"push [me,pc,mac,n][phone][]"}},
        {2, {"push [me,pc,mac][phone,n][]"}},
        {3, {"push [me,pc,mac][phone,n][]"}},
        {9, {"push [me,pc,mac][phone,n][]"}},
        {5, {"push [me,pc,mac][phone][n]"}},
        {0, {}},
        {51, {}},
    };
    for (const Row& row : rows) {
        push(R"({"type":"device_binded","data":{"device_id":"n","alias":"New","controlled_support":true,"platform":)" +
             std::to_string(row.platform) +
             R"(,"participants_info":[{"alias":"a","client_id":"c","device_id":"x"},{"alias":"b","client_id":"d"}]}})");
        EXPECT_EQ(recorder_.take(), row.events) << "platform " << row.platform;
        if (row.events.empty()) continue;
        const auto& last = recorder_.lists.back();
        const auto& group = row.platform == 5                                               ? last.tvDevices
                            : (row.platform == 2 || row.platform == 3 || row.platform == 9) ? last.mobileDevices
                                                                                            : last.desktopDevices;
        EXPECT_EQ(group.back(), (AllDeviceInfo{"n", L"New", true, row.platform, true, {"x", ""}}))
            << "platform " << row.platform;
        EXPECT_TRUE(last.fromPush);
        push(R"({"type":"device_unbind","data":{"device_id":"n"}})");
        EXPECT_EQ(recorder_.take(), Events{"push [me,pc,mac][phone][]"}) << "platform " << row.platform;
    }
    // This machine changed by a push stays this machine.
    push(R"({"type":"device_info_changed","data":{"device_id":"me","alias":"Mine","platform":8}})");
    EXPECT_EQ(recorder_.take(), Events{"push [pc,mac,me][phone][]"});
    EXPECT_FALSE(recorder_.lists.back().desktopDevices.back().isOtherDevice);
    EXPECT_FALSE(recorder_.lists.back().desktopDevices.back().controlledSupport) << "none pushed";
}

TEST_F(AllDeviceModelTest, DetailRenameAndRemovalAnswerOnTheirOwn) {
    loadList();
    recorder_.take();
    backend_->setRoutes(orvo_test::routesJson({
        {"/api/v1/device/pc/detail", 200, 0, "ok", R"({"details":[["CPU","x86"],["Name","\u00e9"]]})"},
        {"/api/v1/device/tv/detail", 200, 7, "no"},
        {"/api/v1/device/pc", 200, 0, "ok", R"({"device_id":"pc","alias":"Backend's own"})"},
        {"/api/v1/device/pc/unbind", 200, 0, "ok"},
    }));
    onGui([&] { model_->queryDeviceDetail("pc"); });
    ASSERT_TRUE(waitEvents(1));
    onGui([&] { model_->queryDeviceDetail("tv"); });
    ASSERT_TRUE(waitEvents(2));
    EXPECT_EQ(recorder_.take(), (Events{"detail pc 1", "detail tv 0"}));
    EXPECT_EQ(recorder_.details[0].details, (std::vector<AllDeviceDetailItem>{{L"CPU", L"x86"}, {L"Name", L"\u00e9"}}));
    EXPECT_TRUE(recorder_.details[1].details.empty());

    onGui([&] { model_->renameDevice({"pc", L"Study"}); });
    ASSERT_TRUE(waitEvents(1));
    onGui([&] { model_->removeDevice("pc"); });
    ASSERT_TRUE(waitEvents(2));
    EXPECT_EQ(recorder_.take(), (Events{"rename pc 1", "remove pc 1"}));
    EXPECT_EQ(recorder_.renames[0].alias, L"Study") << "the requested name";
    const auto requests = orvo_test::recordedRequests(*backend_);
    EXPECT_EQ(requests[requests.size() - 2].method, "PUT");
    EXPECT_NE(requests[requests.size() - 2].body.find(R"("alias":"Study")"), std::string::npos);
    EXPECT_EQ(requests.back().method, "POST");
    onGui([&] { EXPECT_EQ(model_->deviceListData()->desktopDevices.size(), 3u) << "the cache waits for a push"; });

    // A name that cannot be encoded is refused and never sent empty.
    const size_t sent = requests.size();
    onGui([&] { model_->renameDevice({"pc", std::wstring(1, wchar_t(0xDC00))}); });
    ASSERT_TRUE(waitEvents(1));
    EXPECT_EQ(recorder_.take(), Events{"rename pc 0"});
    EXPECT_EQ(orvo_test::recordedRequests(*backend_).size(), sent);

    // The backend's refusals, by its code or by the HTTP status, fail the request.
    backend_->setRoutes(orvo_test::routesJson({
        {"/api/v1/device/tv", 200, 3, "no"},
        {"/api/v1/device/tv/unbind", 500, 0, "down"},
        {"/api/v1/device/pc", 500, 0, "down"},
        {"/api/v1/device/pc/unbind", 200, 9, "no"},
    }));
    for (const char* id : {"tv", "pc"}) {
        onGui([&] { model_->renameDevice({id, L"Study"}); });
        ASSERT_TRUE(waitEvents(1));
        onGui([&] { model_->removeDevice(id); });
        ASSERT_TRUE(waitEvents(2));
        EXPECT_EQ(recorder_.take(), (Events{std::string("rename ") + id + " 0", std::string("remove ") + id + " 0"}));
    }
}

}  // namespace
}  // namespace client_core::all_device
