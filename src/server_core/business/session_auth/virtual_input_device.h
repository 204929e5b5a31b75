#pragma once

// The virtual pointer and keyboard of the automatic log-on, for what the
// greeter's accessibility interface cannot do: a click on the user tile
// and the Enter key. The Linux implementation is a uinput device
// "ORVO GDM Input" (root only); tests record the events instead. Failures
// are logged under "Server.System".
//
// Threading: one thread at a time (the log-on's worker creates and
// destroys it, its user thread clicks and presses).

#include <cstdint>
#include <memory>

namespace host::business::session_auth {

class VirtualInputDevice {
public:
    virtual ~VirtualInputDevice() = default;

    virtual bool create() = 0;
    virtual void destroy() = 0;
    // One input event followed by nothing; false without a created device.
    virtual bool writeEvent(uint16_t type, uint16_t code, int32_t value) = 0;

    // A left click at (x, y) relative to the screen, each 0 to 1.
    bool clickAt(double x, double y);
    bool pressEnter();

protected:
    // Hold time of a key or button; tests may shorten it.
    virtual void holdPause();
};

// The uinput device, or a device that fails to create when uinput cannot
// be opened.
std::unique_ptr<VirtualInputDevice> makeUinputDevice();

}  // namespace host::business::session_auth
