#pragma once

// What a terminal session keeps of its visible terminal window: the X
// display it was found on, the window and the process that owns it, the
// marker it carries, and the emulator processes a launch left running.
// Guarded by the session's visible lock.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/trapped_x11_display.h"

namespace host::business::terminal {

struct VisibleTerminalWindow {
    platform::TrappedX11Display display;  // closed with the record
    uid_t uid = 0;
    uint32_t window = 0;
    uint32_t ownerPid = 0;
    uint64_t ownerStart = 0;
    std::string marker;  // the attempt's window marker, no secret
    pid_t emulatorPid = -1;
    pid_t serverPid = -1;

    VisibleTerminalWindow() = default;
    ~VisibleTerminalWindow();
    VisibleTerminalWindow(const VisibleTerminalWindow&) = delete;
    VisibleTerminalWindow& operator=(const VisibleTerminalWindow&) = delete;

    // The window still belongs to its owner and still carries the marker.
    bool stillCarriesMarker() const;
    void reapProcesses(std::chrono::milliseconds grace);
};

}  // namespace host::business::terminal
