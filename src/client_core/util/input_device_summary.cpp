#include "client_core/util/input_device_summary.h"

#include <exception>
#include <map>
#include <string>

#include "utils/log/log.h"

namespace client_core::util {
namespace {
constexpr const char* kTag = "Client.Control";

struct Flags {
    bool keyboard = false;
    bool mouse = false;
    bool usb = false;
};
}  // namespace

InputDeviceSummary summarizeInputDevices(const platform::InputDeviceEnumeration& listing) {
    InputDeviceSummary summary;
    if (listing.status != platform::InputDeviceEnumerationStatus::Ok) {
        ORVO_LOG_ERROR(kTag) << "[input_device_inspector] enumeration result=failed";
        return summary;
    }
    std::map<std::string, Flags> byDevice;
    for (const platform::InputDeviceInfo& device : listing.devices) {
        if ((!device.isKeyboard && !device.isPointer) || device.isVirtual) continue;
        std::string key;
        if (!device.physicalPath.empty()) {
            key = "physical:" + std::string(device.isUsb ? "usb:" : "nonusb:") + device.physicalPath;
        } else if (!device.sysPath.empty()) {
            key = "device:" + std::string(device.isUsb ? "usb:" : "nonusb:") + device.sysPath;
        } else {
            continue;
        }
        Flags& flags = byDevice[key];
        flags.keyboard = flags.keyboard || device.isKeyboard;
        flags.mouse = flags.mouse || device.isPointer;
        flags.usb = flags.usb || device.isUsb;
    }
    for (const auto& [key, flags] : byDevice) {
        summary.keyboardCount += flags.keyboard ? 1 : 0;
        summary.mouseCount += flags.mouse ? 1 : 0;
        summary.haveCompositeDevice = summary.haveCompositeDevice || (flags.keyboard && flags.mouse && flags.usb);
    }
    summary.multiKeyboard = summary.keyboardCount > 1;
    summary.multiMouse = summary.mouseCount > 1;
    return summary;
}

InputDeviceSummary inspectInputDevices(const std::function<platform::InputDeviceEnumeration()>& list) {
    try {
        return summarizeInputDevices(list());
    } catch (const std::exception&) {
        ORVO_LOG_ERROR(kTag) << "[input_device_inspector] collectInputDeviceStats standard exception";
    } catch (...) {
        ORVO_LOG_ERROR(kTag) << "[input_device_inspector] collectInputDeviceStats unknown exception";
    }
    return {};
}

InputDeviceSummary inspectInputDevices() { return inspectInputDevices(platform::enumerateInputDevices); }

}  // namespace client_core::util
