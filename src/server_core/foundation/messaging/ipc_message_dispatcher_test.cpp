/*
 * Checks who gets a GUI command with and without a bound session. RecordingSession and
 * ListingModule note the numbers they are offered, so the tests can compare both the returned
 * value and the path a command took. Several tests pass no modules at all, which leaves the
 * session, or the dispatcher standing in for it, as the one possible source of a true result.
 */
#include "server_core/foundation/messaging/ipc_message_dispatcher.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <vector>

#include "server_core/foundation/business_modules.h"

namespace foundation {
namespace {

// The GUI client's commands that belong to the controlled session.
const std::set<int32_t> kSession = {1, 2, 4, 5, 6, 7, 8, 12, 13, 42, 43};

// Notes a command before answering, so the ones it declines show up in `taken` as well. It accepts
// the numbers in kSession and declines the rest.
class RecordingSession : public ControlledSessionMessageHandler {
public:
    bool handleIpcSessionMessage(int32_t cmd, std::size_t, const char*) override {
        taken.push_back(cmd);
        return kSession.contains(cmd);
    }
    void onIpcClientClosed() override {}
    bool handleRecreateRoomRequest() override { return false; }
    bool isRoomCreated() override { return false; }
    void onDeviceUnbind(const std::string&) override {}

    std::vector<int32_t> taken;
};

TEST(IpcMessageDispatcherTest, SessionCommandsAreConsumedWhileNoSessionIsBound) {
    // Without modules, only a consumed command reports true.
    IpcMessageDispatcher dispatcher(nullptr);
    // The range runs past both ends of the list, 1 and 43, and covers the gaps between, such as 3
    // and 9 to 11.
    for (int32_t cmd = -1; cmd <= 64; ++cmd) {
        EXPECT_EQ(IpcMessageDispatcher::isSessionCommand(cmd), kSession.contains(cmd)) << cmd;
        EXPECT_EQ(dispatcher.dispatch(cmd, "{}"), kSession.contains(cmd)) << cmd;
    }
}

TEST(IpcMessageDispatcherTest, ABoundSessionIsAskedFirstForEveryCommand) {
    IpcMessageDispatcher dispatcher(nullptr);
    RecordingSession session;
    dispatcher.setSessionHandler(&session);
    EXPECT_TRUE(dispatcher.dispatch(43, "{}"));
    EXPECT_FALSE(dispatcher.dispatch(3, "{}")) << "declined by the session and no module takes it";
    EXPECT_EQ(session.taken, (std::vector<int32_t>{43, 3}));
    dispatcher.clearSessionHandler();
    EXPECT_TRUE(dispatcher.dispatch(42, "{}"));
    EXPECT_EQ(session.taken.size(), 2u) << "an unbound session is not asked";
}

// Takes the commands it lists, noting each.
class ListingModule : public IBusinessModule {
public:
    void initialize(BusinessContext&) override {}
    void deinitialize() override {}
    std::span<const int32_t> ipcMessageTypes() const override { return codes_; }
    bool onIpcMessage(const IpcMessage& message) override {
        taken.push_back(message.cmd);
        return true;
    }
    std::vector<int32_t> taken;

private:
    // One ordinary number and one session number: 42 is listed here so that a session command
    // passed on by mistake would appear in `taken`.
    std::array<int32_t, 2> codes_{3, 42};
};

// What the session declines goes on to the modules; a session command never
// does, bound or not.
TEST(IpcMessageDispatcherTest, WhatTheSessionDeclinesGoesToTheModules) {
    BusinessModules modules;
    auto module = std::make_unique<ListingModule>();
    // Ownership moves into `modules` on the next line; the raw pointer stays usable because
    // `modules` lives to the end of the test.
    ListingModule* listing = module.get();
    modules.add(std::move(module));
    IpcMessageDispatcher dispatcher(&modules);
    EXPECT_TRUE(dispatcher.dispatch(3, "{}"));
    EXPECT_TRUE(dispatcher.dispatch(42, "{}")) << "unbound: consumed, not passed on";
    // 9 is neither a session command nor listed by the module, so nobody takes it.
    EXPECT_FALSE(dispatcher.dispatch(9, "{}"));
    RecordingSession session;
    dispatcher.setSessionHandler(&session);
    EXPECT_TRUE(dispatcher.dispatch(3, "{}"));
    EXPECT_TRUE(dispatcher.dispatch(42, "{}"));
    // The two entries are the 3 sent while unbound and the 3 the session declined; neither 42
    // arrived.
    EXPECT_EQ(listing->taken, (std::vector<int32_t>{3, 3}));
    EXPECT_EQ(session.taken, (std::vector<int32_t>{3, 42}));
}

// The room questions and the client's close reach a bound session with its answers.
TEST(IpcMessageDispatcherTest, RoomQuestionsAndTheClientsCloseReachABoundSession) {
    class Answering : public RecordingSession {
    public:
        void onIpcClientClosed() override { ++closes; }
        bool handleRecreateRoomRequest() override { return true; }
        bool isRoomCreated() override { return true; }
        int closes = 0;
    };
    IpcMessageDispatcher dispatcher(nullptr);
    // Unbound, both questions answer false and the close reaches nobody, which is why the count at
    // the end is 1 and not 2.
    EXPECT_FALSE(dispatcher.handleRecreateRoomRequest());
    EXPECT_FALSE(dispatcher.isRoomCreated());
    dispatcher.onIpcClientClosed();
    Answering session;
    dispatcher.setSessionHandler(&session);
    EXPECT_TRUE(dispatcher.handleRecreateRoomRequest());
    EXPECT_TRUE(dispatcher.isRoomCreated());
    dispatcher.onIpcClientClosed();
    EXPECT_EQ(session.closes, 1);
}

}  // namespace
}  // namespace foundation
