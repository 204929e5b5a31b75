#pragma once

// Who a local terminal host is: what the launcher expects of the orvo-cli it
// starts, and what that orvo-cli reports about itself when it connects back.

#include <QString>
#include <cstdint>

namespace client_ui::terminal {

enum TerminalHostKind : int32_t {
    kTerminalHostUnknown = 1,
    kTerminalHostLinux = 2,  // "linux_terminal"
};

struct TerminalHostMetadata {
    QString token;  // a UUID without braces
    QString deviceId;
    int32_t kind = kTerminalHostUnknown;
    QString windowName;  // "orvo-terminal-" + UUID, the title the window is found by
    QString sessionName;
    uint32_t sessionId = 0;
    bool hasSessionId = false;
    uint32_t processId = 0;  // 0 while only expected
};

}  // namespace client_ui::terminal
