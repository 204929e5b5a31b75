#include "server_core/foundation/business_modules.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace foundation {
namespace {

// Records every call into a shared journal as "<name>:<event>".
class RecordingModule : public IBusinessModule {
public:
    RecordingModule(std::string name, std::vector<std::string>& journal, std::vector<int32_t> codes = {},
                    bool handles = true)
        : name_(std::move(name)), journal_(journal), codes_(std::move(codes)), handles_(handles) {}
    ~RecordingModule() override { journal_.push_back(name_ + ":destroyed"); }

    void initialize(BusinessContext&) override { journal_.push_back(name_ + ":init"); }
    void deinitialize() override { journal_.push_back(name_ + ":deinit"); }

    std::span<const int32_t> controllerMessageTypes() const override { return codes_; }
    bool onControllerMessage(const ControllerMessage&) override { return record("controller"); }
    std::span<const int32_t> ipcMessageTypes() const override { return codes_; }
    bool onIpcMessage(const IpcMessage&) override { return record("ipc"); }
    std::span<const int32_t> pushMessageTypes() const override { return codes_; }
    bool onPushMessage(PushMessage& push) override {
        push.forwardToGui = false;
        return record("push");
    }
    std::span<const int32_t> controlledStateTypes() const override { return codes_; }
    void onControlledStateChanged(SessionPhase phase) override {
        journal_.push_back(name_ + ":phase" + std::to_string(static_cast<int>(phase)));
    }
    bool wantsRawControlData() const override { return !codes_.empty(); }
    bool onRawControlData(const RawControlMessage&) override { return record("raw"); }
    void onRoomCreated() override { journal_.push_back(name_ + ":room"); }

private:
    bool record(const char* what) {
        journal_.push_back(name_ + ":" + what);
        return handles_;
    }

    std::string name_;
    std::vector<std::string>& journal_;
    std::vector<int32_t> codes_;
    bool handles_;
};

class BareModule : public IBusinessModule {
public:
    void initialize(BusinessContext&) override {}
    void deinitialize() override {}
};

using Journal = std::vector<std::string>;

TEST(BusinessModulesTest, CodedDispatchStopsAtTheFirstModuleThatHandles) {
    Journal journal;
    BusinessModules modules;
    modules.add(std::make_unique<RecordingModule>("a", journal, std::vector<int32_t>{7}, false));
    modules.add(std::make_unique<BareModule>());
    modules.add(std::make_unique<RecordingModule>("b", journal, std::vector<int32_t>{3, 7}));
    modules.add(std::make_unique<RecordingModule>("c", journal, std::vector<int32_t>{7}));

    EXPECT_TRUE(modules.dispatchControllerMessage(ControllerMessage{7, 1, 0, nullptr}));
    EXPECT_EQ(journal, (Journal{"a:controller", "b:controller"}));

    journal.clear();
    EXPECT_FALSE(modules.dispatchIpcMessage(IpcMessage{99, 0, "{}", false}));
    EXPECT_TRUE(journal.empty());

    PushMessage push{3, "{}", true};
    EXPECT_TRUE(modules.dispatchPushMessage(push));
    EXPECT_FALSE(push.forwardToGui);
    EXPECT_EQ(journal, (Journal{"b:push"}));

    journal.clear();
    EXPECT_TRUE(modules.dispatchRawControlData(RawControlMessage{}));
    EXPECT_EQ(journal, (Journal{"a:raw", "b:raw"}));
}

TEST(BusinessModulesTest, PhasesAndBroadcastsReachEveryInterestedModuleInOrder) {
    Journal journal;
    BusinessModules modules;
    modules.add(std::make_unique<RecordingModule>("a", journal, std::vector<int32_t>{4}));
    modules.add(std::make_unique<RecordingModule>("b", journal, std::vector<int32_t>{3, 4}));
    modules.add(std::make_unique<BareModule>());

    modules.dispatchControlledState(SessionPhase::Controlled);
    modules.dispatchControlledState(SessionPhase::RoomCreated);
    modules.onRoomCreated();
    modules.onLogout();  // nobody overrides it
    EXPECT_EQ(journal, (Journal{"a:phase4", "b:phase4", "b:phase3", "a:room", "b:room"}));
}

TEST(BusinessModulesTest, LifecycleOrder) {
    Journal journal;
    BusinessContext context;
    {
        BusinessModules modules;
        modules.add(nullptr);
        modules.add(std::make_unique<RecordingModule>("a", journal));
        EXPECT_TRUE(journal.empty());  // not attached: no initialise yet
        modules.attach(&context);
        modules.add(std::make_unique<RecordingModule>("b", journal));
        EXPECT_EQ(modules.size(), 2u);
        modules.detach();
        modules.detach();
    }
    EXPECT_EQ(journal, (Journal{"a:init", "b:init", "b:deinit", "a:deinit", "b:deinit", "a:deinit", "a:destroyed",
                                "b:destroyed"}));
}

TEST(BusinessModulesTest, RouteMatchesBothTextsExactlyElseNotFound) {
    class Routed : public BareModule {
    public:
        std::span<const RouteKey> routeKeys() const override { return keys_; }
        RouteResponse onRoute(const RouteRequest&) override { return {200, "application/json", "{}"}; }

    private:
        std::array<RouteKey, 2> keys_{RouteKey{"GET", "/a"}, RouteKey{"", ""}};
    };
    BusinessModules modules;
    modules.add(std::make_unique<BareModule>());
    modules.add(std::make_unique<Routed>());
    EXPECT_EQ(modules.route({"GET", "/a", ""}).status, 200);
    EXPECT_EQ(modules.route({"", "", ""}).status, 200);
    const RouteResponse missing = modules.route({"GET", "/a/", ""});
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.contentType, "text/plain");
    EXPECT_EQ(missing.body, "not found");
}

}  // namespace
}  // namespace foundation
