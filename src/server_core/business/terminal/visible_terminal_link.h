#pragma once

// The session's side of the connection to the termlink in a visible
// terminal window, once the visible-attach endpoint handed it over: waiting
// for its Ready and sending bare messages such as Close. The monitor that
// follows its Activity messages is TerminalSession::monitorVisibleAttach.
//
// Stateless; both run on the caller's thread (the visible open or close).

#include <chrono>
#include <string>

#include "shared/terminal/visible_attach_message.h"
#include "utils/thread_runtime/task_runner.h"

namespace utils {
class LocalSocket;
}

namespace host::business::terminal {

// Kinds 2 to 5 only; true when the frame was written within 500 ms.
bool sendVisibleAttachMessage(utils::LocalSocket& connection, VisibleAttachKind kind);

// True once the first frame is a valid Ready. `trailing` (when given)
// receives the bytes that followed it, and is left empty when no Ready
// came. Sets `error` only for a cancelled open ("terminal_open_cancelled")
// or the open's deadline ("terminal_open_timeout"); every other failure
// leaves it alone, so that the caller can try the next emulator.
bool waitForVisibleReady(utils::LocalSocket& connection, std::chrono::steady_clock::time_point attemptDeadline,
                         std::chrono::steady_clock::time_point openDeadline,
                         const utils::thread_runtime::TaskHandle& cancel, std::string& error, std::string* trailing);

}  // namespace host::business::terminal
