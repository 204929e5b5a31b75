/*
 * Offers a GUI command to the bound session handler and, when that declines it, to the modules.
 * With no handler bound, the session's own numbers stop here and the rest still reach the modules.
 * The handler is a borrowed pointer, so it has to be cleared before the object behind it goes
 * away.
 */
#include "server_core/foundation/messaging/ipc_message_dispatcher.h"

#include <algorithm>
#include <array>

#include "utils/log/log.h"

namespace foundation {
namespace {

constexpr char kTag[] = "Server.Message";
constexpr std::array<int32_t, 11> kSessionCommands = {1, 2, 4, 5, 6, 7, 8, 12, 13, 42, 43};

}  // namespace

bool IpcMessageDispatcher::isSessionCommand(int32_t cmd) {
    return std::find(kSessionCommands.begin(), kSessionCommands.end(), cmd) != kSessionCommands.end();
}

bool IpcMessageDispatcher::dispatch(int32_t cmd, const std::string& payload) {
    if (handler_) {
        // A bound handler is offered each number, not only those in kSessionCommands.
        if (handler_->handleIpcSessionMessage(cmd, payload.size(), payload.data())) return true;
    } else if (isSessionCommand(cmd)) {
        ORVO_LOG_WARN(kTag) << "ipc session message ignored, controlled session handler is not bound, type=" << cmd;
        return true;
    }
    // With no modules, a command that nobody consumed reports false.
    return modules_ && modules_->dispatchIpcMessage(IpcMessage{cmd, 0, payload, false});
}

void IpcMessageDispatcher::onIpcClientClosed() {
    if (handler_) return handler_->onIpcClientClosed();
    ORVO_LOG_WARN(kTag) << "ipc client close ignored, controlled session handler is not bound";
}

bool IpcMessageDispatcher::handleRecreateRoomRequest() {
    if (handler_) return handler_->handleRecreateRoomRequest();
    ORVO_LOG_WARN(kTag) << "ipc session message ignored, controlled session handler is not bound";
    return false;
}

bool IpcMessageDispatcher::isRoomCreated() {
    if (handler_) return handler_->isRoomCreated();
    ORVO_LOG_WARN(kTag) << "ipc session message ignored, controlled session handler is not bound";
    return false;
}

}  // namespace foundation
