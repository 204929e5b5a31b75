#pragma once

// A summary of the local keyboards and mice for the connection report:
// devices are counted by the physical device they belong to, so the
// interfaces of one USB receiver count once.
//
// Stateless; runs on the caller's thread.

#include <cstdint>
#include <functional>

#include "platform/input_device_linux.h"

namespace client_core::util {

struct InputDeviceSummary {
    uint32_t keyboardCount = 0;
    uint32_t mouseCount = 0;
    bool haveCompositeDevice = false;  // one USB device that is keyboard and mouse
    bool multiKeyboard = false;
    bool multiMouse = false;
};

InputDeviceSummary summarizeInputDevices(const platform::InputDeviceEnumeration& listing);
// The summary of what `list` gives, all zero (and an error line) when it
// fails or throws: the connection report goes on without the counts.
InputDeviceSummary inspectInputDevices(const std::function<platform::InputDeviceEnumeration()>& list);
// The same over the platform's device listing.
InputDeviceSummary inspectInputDevices();

}  // namespace client_core::util
