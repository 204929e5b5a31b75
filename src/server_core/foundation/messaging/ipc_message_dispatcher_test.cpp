#include "server_core/foundation/messaging/ipc_message_dispatcher.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace foundation {
namespace {

// The GUI client's commands that belong to the controlled session.
const std::set<int32_t> kSession = {1, 2, 4, 5, 6, 7, 8, 12, 13, 42, 43};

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

}  // namespace
}  // namespace foundation
