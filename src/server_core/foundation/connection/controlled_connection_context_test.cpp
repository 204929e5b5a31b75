#include "server_core/foundation/connection/controlled_connection_context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "server_core/foundation/connection/streamer_controlled_wrapper.h"
#include "server_core/foundation/session/controlled_state.h"
#include "utils/thread_runtime/loop_runner.h"

namespace foundation {
namespace {

class SessionControlProbe : public IControlledSessionControl {
public:
    void completeDeviceInitialization() override {}
    void onConnectionClosed() override { ++closed; }
    void onControllerConnected(uint32_t handle) override { connected.push_back(handle); }
    void onControllerDisconnected(uint32_t handle) override { disconnected.push_back(handle); }
    int closed = 0;
    std::vector<uint32_t> connected;
    std::vector<uint32_t> disconnected;
};

class ActiveProbe {
public:
    void onActive(const bool& value) { events.push_back(value); }
    std::vector<bool> events;
};

class ConnectionContextTest : public ::testing::Test {
protected:
    void SetUp() override { loop_->bind(); }
    void TearDown() override {
        context_.stop();
        loop_->unbind();
    }
    void controlled(uint32_t handle) {
        state_.setLoggedIn(true);
        state_.setDeviceInitialized(true);
        state_.applyRoomState(2);
        state_.setCurrentHandle(handle);
        state_.setControlled(true);
    }

    std::unique_ptr<utils::thread_runtime::ILoopRunner> loop_ = utils::thread_runtime::createLoopRunner();
    ControlledState state_;
    SessionControlProbe session_;
    host::ControlledWrapper engine_;  // never initialised: every engine call fails cleanly
    ControlledConnectionContext context_{&state_, &session_, &engine_, loop_.get()};
};

TEST_F(ConnectionContextTest, AvailableOnlyWhileStartedControlledAndWithAHandle) {
    ActiveProbe probe;
    context_.activeChangedSignal().connect(utils::makeSignalSlot<const bool>(&probe, &ActiveProbe::onActive));
    controlled(7);
    EXPECT_EQ(context_.currentConnection(), nullptr);  // not started
    EXPECT_FALSE(context_.sendBinaryData(7, 1, reinterpret_cast<const uint8_t*>("x")));
    context_.start();
    ASSERT_NE(context_.currentConnection(), nullptr);
    EXPECT_EQ(probe.events, std::vector<bool>{true});
    EXPECT_EQ(context_.media()->stopVideoCapture(0), 1);  // reaches the (unbound) engine

    context_.setControllerInfo("Windows", false, "");
    EXPECT_EQ(context_.controllerPlatform(), "Windows");
    EXPECT_TRUE(context_.supportsCliV2());
    context_.setControllerInfo("Android", true, "");
    EXPECT_FALSE(context_.supportsCliV2());
    EXPECT_TRUE(context_.setJoinType(2));
    EXPECT_FALSE(context_.setJoinType(2));

    EXPECT_TRUE(context_.isCurrentHandle(7));
    EXPECT_FALSE(context_.isCurrentHandle(8));

    // The handle going away deactivates once and resets the connection facts.
    state_.takeCurrentHandle();
    EXPECT_FALSE(context_.isCurrentHandle(0)) << "with none current, no handle is the current one";
    EXPECT_EQ(probe.events, (std::vector<bool>{true, false})) << "the handle alone going away deactivates";
    state_.setControlled(false);
    EXPECT_EQ(probe.events, (std::vector<bool>{true, false}));
    EXPECT_EQ(context_.joinType(), 0);
    EXPECT_EQ(context_.currentConnection(), nullptr);
    EXPECT_EQ(context_.controllerPlatform(), "unknown");
    EXPECT_EQ(context_.media()->stopVideoCapture(0), -1);
}

TEST_F(ConnectionContextTest, TurningControllableOffDisconnectsANormalControllerOnly) {
    controlled(9);
    context_.start();
    context_.setJoinType(2);
    state_.setControllable(false);
    EXPECT_EQ(session_.closed, 0);
    state_.setControllable(true);
    context_.setJoinType(1);
    state_.setControllable(false);
    EXPECT_EQ(session_.closed, 1);

    // Outside the Controlled phase, or with no controller, there is no one to disconnect.
    state_.setControllable(true);
    state_.setControlled(false);
    state_.setControllable(false);
    EXPECT_EQ(session_.closed, 1) << "the handle kept in the room-created phase";
    state_.setControllable(true);
    state_.setControlled(true);
    state_.takeCurrentHandle();
    state_.setControllable(false);
    EXPECT_EQ(session_.closed, 1) << "controlled without a handle";
}

// An assistance controller (join type 2) may drive the desktop by the
// assistance setting alone; every other controller by the machine's flag.
TEST_F(ConnectionContextTest, AnAssistanceControllerFollowsTheAssistanceSettingOnly) {
    controlled(4);
    context_.start();
    const struct {
        int32_t joinType;
        bool assistanceControllable, machineControllable, controllable;
    } cases[] = {{2, false, true, false}, {2, true, false, true}, {1, false, true, true},
                 {1, true, false, false}, {0, false, true, true}};
    for (const auto& c : cases) {
        context_.setJoinType(c.joinType);
        context_.setAssistanceControllable(c.assistanceControllable);
        state_.setControllable(c.machineControllable);
        EXPECT_EQ(context_.isControllable(), c.controllable)
            << "join type " << c.joinType << " assistance " << c.assistanceControllable;
    }
}

// The engine's peer states: 5 brings the controller in, 0 and 6 (closed)
// take it out, every other state is a step on the way and changes nothing.
TEST_F(ConnectionContextTest, PeerStatesBringTheControllerInAndTakeItOut) {
    context_.start();
    const struct {
        int32_t state;
        bool in, out;
    } states[] = {{5, true, false}, {0, false, true}, {6, false, true}, {1, false, false}, {2, false, false},
                  {3, false, false}, {4, false, false}, {7, false, false}, {-1, false, false}};
    uint32_t handle = 40;
    for (const auto& c : states) {
        session_.connected.clear();
        session_.disconnected.clear();
        PeerStateNotification event{++handle, c.state};
        engine_.peerConnectionStateChanged.emit(nullptr, event);
        EXPECT_EQ(session_.connected, c.in ? std::vector<uint32_t>{handle} : std::vector<uint32_t>{}) << c.state;
        EXPECT_EQ(session_.disconnected, c.out ? std::vector<uint32_t>{handle} : std::vector<uint32_t>{}) << c.state;
    }
    context_.stop();
    session_.disconnected.clear();
    PeerStateNotification gone{99, 0};
    engine_.peerConnectionStateChanged.emit(nullptr, gone);
    EXPECT_TRUE(session_.disconnected.empty()) << "a stopped context hears no peer states";
}

// Modules read the connection facts from the dispatch thread while the main
// loop resets them; the reads must stay whole.
TEST_F(ConnectionContextTest, FactsMayBeReadFromAnotherThreadWhileTheyChange) {
    controlled(5);
    context_.start();
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done) {
            const std::string platform = context_.controllerPlatform();
            ASSERT_TRUE(platform == "unknown" || platform == "a platform name longer than the small buffer")
                << platform;
            (void)context_.isMobileController();
        }
    });
    for (int i = 0; i < 20000; ++i) {
        context_.setControllerInfo("a platform name longer than the small buffer", true, "1.0");
        state_.setControlled(false);
        state_.setControlled(true);
    }
    done = true;
    reader.join();
}


// The context is active while the phase is Controlled: leaving that phase
// deactivates it once, coming back activates it again, and a handle taken
// away from an inactive context changes nothing.
TEST_F(ConnectionContextTest, ActivityFollowsTheControlledPhase) {
    ActiveProbe probe;
    context_.activeChangedSignal().connect(utils::makeSignalSlot<const bool>(&probe, &ActiveProbe::onActive));
    context_.start();
    EXPECT_TRUE(probe.events.empty()) << "started outside the Controlled phase";
    controlled(3);
    EXPECT_EQ(probe.events, std::vector<bool>{true});
    context_.setControllerInfo("Windows", true, "");
    context_.setJoinType(1);
    EXPECT_TRUE(context_.isMobileController());

    state_.setControlled(false);  // back to the room-created phase, the handle kept
    EXPECT_EQ(probe.events, (std::vector<bool>{true, false}));
    EXPECT_EQ(context_.currentConnection(), nullptr);
    EXPECT_EQ(context_.joinType(), 0);
    state_.setControlled(true);
    EXPECT_EQ(probe.events, (std::vector<bool>{true, false, true}));
    EXPECT_FALSE(context_.isMobileController()) << "the facts were reset with the deactivation";
    EXPECT_EQ(context_.controllerPlatform(), "unknown");

    state_.setControlled(false);
    state_.takeCurrentHandle();
    EXPECT_EQ(probe.events, (std::vector<bool>{true, false, true, false}));
    EXPECT_FALSE(context_.isControllable());
}

// Controlled with no handle is no connection; disconnecting needs a started
// context with a handle, and closes the session's side before the room.
TEST_F(ConnectionContextTest, DisconnectNeedsAStartedContextWithAHandle) {
    controlled(6);
    context_.disconnect();
    EXPECT_EQ(session_.closed, 0) << "not started";
    context_.start();
    state_.takeCurrentHandle();
    state_.setControlled(true);
    EXPECT_EQ(context_.currentConnection(), nullptr) << "no handle";
    context_.disconnect();
    EXPECT_EQ(session_.closed, 0) << "no handle";
    state_.setCurrentHandle(6);
    EXPECT_NE(context_.currentConnection(), nullptr);
    context_.disconnect();
    EXPECT_EQ(session_.closed, 1);

    // A controllable flag that comes back on, or goes off outside the
    // Controlled phase, disconnects nobody.
    state_.setControllable(true);
    EXPECT_EQ(session_.closed, 1);
    state_.setControlled(false);
    state_.setControllable(false);
    EXPECT_EQ(session_.closed, 1);
}

TEST_F(ConnectionContextTest, JoinTypeReportsAChangeToAKnownType) {
    std::vector<bool> assistance;
    struct Recorder {
        std::vector<bool>* events;
        void onJoin(const bool& value) { events->push_back(value); }
    } recorder{&assistance};
    context_.assistanceJoinChangedSignal().connect(utils::makeSignalSlot<const bool>(&recorder, &Recorder::onJoin));
    const struct {
        int32_t type;
        bool changed;
    } cases[] = {{0, false}, {1, true}, {1, false}, {2, true}, {0, false}, {0, false}, {2, true}};
    for (const auto& c : cases) EXPECT_EQ(context_.setJoinType(c.type), c.changed) << c.type;
    EXPECT_EQ(assistance, (std::vector<bool>{false, false, false, true, false, false, true}));
}


// A call naming its room reaches the engine only from a started context and
// with a handle; refused before the engine it answers -1, the (unbound)
// engine answers 1.
TEST_F(ConnectionContextTest, CallsNamingARoomNeedAStartedContextAndAHandle) {
    const struct {
        bool started;
        uint32_t handle;
        int32_t answer;
    } cases[] = {{false, 5, -1}, {true, 0, -1}, {true, 5, 1}};
    for (const auto& c : cases) {
        if (c.started) context_.start();
        EXPECT_EQ(context_.stopAudioCapture(c.handle, 0), c.answer) << c.started << " " << c.handle;
        EXPECT_EQ(context_.stopAudioRender(c.handle, 0), c.answer) << c.started << " " << c.handle;
    }
}

// The media calls of the current connection name no handle: each is refused
// with -1 until the context is started, controlled and has a handle, and
// then reaches the (unbound) engine, which answers 1.
TEST_F(ConnectionContextTest, MediaCallsReachTheEngineOnlyWhileAvailable) {
    const struct {
        const char* name;
        int32_t (*call)(IConnectionMedia&);
    } calls[] = {
        {"stopVideoCapture", [](IConnectionMedia& m) { return m.stopVideoCapture(0); }},
        {"startAudioCapture", [](IConnectionMedia& m) { return m.startAudioCapture(0, 0); }},
        {"stopAudioCapture", [](IConnectionMedia& m) { return m.stopAudioCapture(0); }},
        {"startAudioRender", [](IConnectionMedia& m) { return m.startAudioRender(0, 0); }},
        {"stopAudioRender", [](IConnectionMedia& m) { return m.stopAudioRender(0); }},
    };
    controlled(7);
    for (const auto& c : calls) EXPECT_EQ(c.call(*context_.media()), -1) << c.name << " before start";
    context_.start();
    for (const auto& c : calls) EXPECT_EQ(c.call(*context_.media()), 1) << c.name << " while available";
    state_.takeCurrentHandle();
    for (const auto& c : calls) EXPECT_EQ(c.call(*context_.media()), -1) << c.name << " without a handle";
}

}  // namespace
}  // namespace foundation
