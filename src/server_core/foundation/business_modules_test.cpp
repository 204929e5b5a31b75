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

// Writes each hook it hears, with its arguments, as "<hook>(<args>)".
class HookJournal : public BareModule {
public:
    explicit HookJournal(Journal& journal) : journal_(journal) {}
    void onControllerConnectionClosed(int32_t handle) override { note("closed", std::to_string(handle)); }
    void onVideoSessionStateChanged(bool modeTwo) override { note("video", modeTwo); }
    void onLoginCompleted() override { note("login_completed"); }
    void onSessionFlagChanged(bool value) override { note("flag", value); }
    void onLoginStateChanged(bool loggedIn, const std::string& user, const std::string& device) override {
        note("login_state", std::to_string(loggedIn) + "," + user + "," + device);
    }
    void onControlledActiveChanged(bool active) override { note("active", active); }
    void onLogout() override { note("logout"); }
    void onGuestRebuilt(const std::string& device) override { note("guest", device); }
    void onRoomCreated() override { note("room"); }
    void onRoomStateChanged(uint8_t state) override { note("room_state", std::to_string(state)); }
    void onControlledSessionEnd() override { note("session_end"); }
    void onIpcClientDisconnected() override { note("ipc_gone"); }
    void onUiReadyChanged(bool ready) override { note("ui_ready", ready); }
    void onUserLogon(uint32_t value) override { note("logon", std::to_string(value)); }
    void onUserSessionHook(uint32_t value) override { note("session_hook", std::to_string(value)); }

private:
    void note(const char* hook, const std::string& args = {}) { journal_.push_back(std::string(hook) + "(" + args + ")"); }
    void note(const char* hook, bool value) { note(hook, std::string(value ? "true" : "false")); }
    Journal& journal_;
};

// Every broadcast reaches every module as its own hook, with the values given.
TEST(BusinessModulesTest, EachBroadcastCallsItsOwnHookWithItsValues) {
    Journal first;
    Journal second;
    BusinessModules modules;
    modules.add(std::make_unique<HookJournal>(first));
    modules.add(std::make_unique<HookJournal>(second));
    modules.onControllerConnectionClosed(7);
    modules.onVideoSessionStateChanged(true);
    modules.onLoginCompleted();
    modules.onSessionFlagChanged(true);
    modules.onLoginStateChanged(true, "user", "device");
    modules.onControlledActiveChanged(true);
    modules.onLogout();
    modules.onGuestRebuilt("guest-device");
    modules.onRoomCreated();
    modules.onRoomStateChanged(2);
    modules.onControlledSessionEnd();
    modules.onIpcClientDisconnected();
    modules.onUiReadyChanged(true);
    modules.onUserLogon(11);
    modules.onUserSessionHook(12);
    modules.onVideoSessionStateChanged(false);
    modules.onSessionFlagChanged(false);
    modules.onControlledActiveChanged(false);
    modules.onUiReadyChanged(false);
    const Journal expected{"closed(7)",
                           "video(true)",
                           "login_completed()",
                           "flag(true)",
                           "login_state(1,user,device)",
                           "active(true)",
                           "logout()",
                           "guest(guest-device)",
                           "room()",
                           "room_state(2)",
                           "session_end()",
                           "ipc_gone()",
                           "ui_ready(true)",
                           "logon(11)",
                           "session_hook(12)",
                           "video(false)",
                           "flag(false)",
                           "active(false)",
                           "ui_ready(false)"};
    EXPECT_EQ(first, expected);
    EXPECT_EQ(second, expected);
}

// A module that lists a code or wants a stream but declines the message
// passes it on; the first that takes it ends the dispatch.
TEST(BusinessModulesTest, EveryDispatchPassesADeclinedMessageOn) {
    class Channels : public RecordingModule {
    public:
        Channels(std::string name, Journal& journal, bool handles, bool codes = true, bool extra = true,
                 bool data = true)
            : RecordingModule(name, journal, codes ? std::vector<int32_t>{5} : std::vector<int32_t>{}, handles),
              name_(std::move(name)), journal_(journal), handles_(handles), extra_(extra), data_(data) {}
        bool wantsExtraChannelData() const override { return extra_; }
        bool onExtraChannelData(const ChannelData&) override { return record("extra"); }
        bool wantsDataChannelData() const override { return data_; }
        bool onDataChannelData(const ChannelData&) override { return record("data"); }

    private:
        bool record(const char* what) {
            journal_.push_back(name_ + ":" + what);
            return handles_;
        }
        std::string name_;
        Journal& journal_;
        bool handles_;
        bool extra_;
        bool data_;
    };
    Journal journal;
    BusinessModules modules;
    modules.add(std::make_unique<BareModule>());
    modules.add(std::make_unique<Channels>("unwilling", journal, true, false, false, false));
    modules.add(std::make_unique<Channels>("declines", journal, false));
    modules.add(std::make_unique<Channels>("takes", journal, true));
    modules.add(std::make_unique<Channels>("never", journal, true));
    PushMessage push{5, "{}", true};
    EXPECT_TRUE(modules.dispatchControllerMessage(ControllerMessage{5, 1, 0, nullptr}));
    EXPECT_TRUE(modules.dispatchIpcMessage(IpcMessage{5, 0, "{}", false}));
    EXPECT_TRUE(modules.dispatchPushMessage(push));
    EXPECT_TRUE(modules.dispatchRawControlData(RawControlMessage{}));
    EXPECT_TRUE(modules.dispatchExtraChannelData(ChannelData{}));
    EXPECT_TRUE(modules.dispatchDataChannelData(ChannelData{}));
    EXPECT_EQ(journal, (Journal{"declines:controller", "takes:controller", "declines:ipc", "takes:ipc", "declines:push",
                                "takes:push", "declines:raw", "takes:raw", "declines:extra", "takes:extra",
                                "declines:data", "takes:data"}));

    journal.clear();
    BusinessModules oneStreamEach;
    oneStreamEach.add(std::make_unique<Channels>("extra_only", journal, true, false, true, false));
    oneStreamEach.add(std::make_unique<Channels>("data_only", journal, true, false, false, true));
    EXPECT_TRUE(oneStreamEach.dispatchExtraChannelData(ChannelData{}));
    EXPECT_TRUE(oneStreamEach.dispatchDataChannelData(ChannelData{}));
    EXPECT_EQ(journal, (Journal{"extra_only:extra", "data_only:data"}));

    BusinessModules decliners;
    decliners.add(std::make_unique<Channels>("declines", journal, false));
    EXPECT_FALSE(decliners.dispatchIpcMessage(IpcMessage{5, 0, "{}", false}));
    EXPECT_FALSE(decliners.dispatchPushMessage(push));
    EXPECT_FALSE(decliners.dispatchExtraChannelData(ChannelData{}));
    EXPECT_FALSE(decliners.dispatchDataChannelData(ChannelData{}));
    EXPECT_FALSE(decliners.dispatchControllerMessage(ControllerMessage{5, 1, 0, nullptr}));
    EXPECT_FALSE(decliners.dispatchRawControlData(RawControlMessage{}));
}

// A module that lists a code or wants a stream but keeps the default handler
// declines what it is given: the next module gets it.
TEST(BusinessModulesTest, TheDefaultHandlersDeclineAndPassTheMessageOn) {
    class Defaults : public BareModule {
    public:
        std::span<const int32_t> controllerMessageTypes() const override { return codes_; }
        std::span<const int32_t> ipcMessageTypes() const override { return codes_; }
        std::span<const int32_t> pushMessageTypes() const override { return codes_; }
        bool wantsRawControlData() const override { return true; }
        bool wantsExtraChannelData() const override { return true; }
        bool wantsDataChannelData() const override { return true; }

    private:
        std::array<int32_t, 1> codes_{5};
    };
    class Streams : public RecordingModule {
    public:
        explicit Streams(Journal& journal) : RecordingModule("next", journal, {5}), journal_(journal) {}
        bool wantsExtraChannelData() const override { return true; }
        bool onExtraChannelData(const ChannelData&) override { return note("extra"); }
        bool wantsDataChannelData() const override { return true; }
        bool onDataChannelData(const ChannelData&) override { return note("data"); }

    private:
        bool note(const char* what) {
            journal_.push_back(std::string("next:") + what);
            return true;
        }
        Journal& journal_;
    };
    Journal journal;
    BusinessModules modules;
    modules.add(std::make_unique<Defaults>());
    modules.add(std::make_unique<Streams>(journal));
    PushMessage push{5, "{}", true};
    EXPECT_TRUE(modules.dispatchControllerMessage(ControllerMessage{5, 1, 0, nullptr}));
    EXPECT_TRUE(modules.dispatchIpcMessage(IpcMessage{5, 0, "{}", false}));
    EXPECT_TRUE(modules.dispatchPushMessage(push));
    EXPECT_TRUE(modules.dispatchRawControlData(RawControlMessage{}));
    EXPECT_TRUE(modules.dispatchExtraChannelData(ChannelData{}));
    EXPECT_TRUE(modules.dispatchDataChannelData(ChannelData{}));
    EXPECT_EQ(journal, (Journal{"next:controller", "next:ipc", "next:push", "next:raw", "next:extra", "next:data"}));
}

// Each dispatch reads its own list of codes.
TEST(BusinessModulesTest, EachKindOfMessageIsMatchedAgainstItsOwnList) {
    class KindLists : public BareModule {
    public:
        std::span<const int32_t> controllerMessageTypes() const override { return controller_; }
        bool onControllerMessage(const ControllerMessage&) override { return true; }
        std::span<const int32_t> ipcMessageTypes() const override { return ipc_; }
        bool onIpcMessage(const IpcMessage&) override { return true; }
        std::span<const int32_t> pushMessageTypes() const override { return push_; }
        bool onPushMessage(PushMessage&) override { return true; }

    private:
        std::array<int32_t, 1> controller_{5};
        std::array<int32_t, 1> ipc_{6};
        std::array<int32_t, 1> push_{7};
    };
    BusinessModules modules;
    modules.add(std::make_unique<KindLists>());
    for (int32_t code : {5, 6, 7}) {
        PushMessage push{static_cast<uint32_t>(code), "{}", true};
        EXPECT_EQ(modules.dispatchControllerMessage(ControllerMessage{code, 1, 0, nullptr}), code == 5) << code;
        EXPECT_EQ(modules.dispatchIpcMessage(IpcMessage{code, 0, "{}", false}), code == 6) << code;
        EXPECT_EQ(modules.dispatchPushMessage(push), code == 7) << code;
    }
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
    EXPECT_EQ(modules.route({"POST", "/a", ""}).status, 404) << "the method must match too";
    const RouteResponse missing = modules.route({"GET", "/a/", ""});
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.contentType, "text/plain");
    EXPECT_EQ(missing.body, "not found");
}

}  // namespace
}  // namespace foundation
