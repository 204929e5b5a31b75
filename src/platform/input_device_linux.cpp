#include "platform/input_device_linux.h"

#include "utils/log/log_line.h"

#include <libudev.h>

#include <cctype>
#include <exception>
#include <memory>
#include <sstream>

namespace platform {

namespace {

constexpr const char* kTag = "Platform.Input";
constexpr const char* kVirtualPrefix = "/sys/devices/virtual/input/";

constexpr const char* kTagProperties[kInputTagCount] = {
    "ID_INPUT_KEYBOARD", "ID_INPUT_MOUSE",       "ID_INPUT_TOUCHPAD",   "ID_INPUT_POINTINGSTICK",
    "ID_INPUT_TOUCHSCREEN", "ID_INPUT_TABLET", "ID_INPUT_TABLET_PAD", "ID_INPUT_JOYSTICK"};

struct UdevUnref {
    void operator()(udev* handle) const { udev_unref(handle); }
};
struct EnumerateUnref {
    void operator()(udev_enumerate* handle) const { udev_enumerate_unref(handle); }
};
struct DeviceUnref {
    void operator()(udev_device* handle) const { udev_device_unref(handle); }
};
using Udev = std::unique_ptr<udev, UdevUnref>;
using Enumerate = std::unique_ptr<udev_enumerate, EnumerateUnref>;
using Device = std::unique_ptr<udev_device, DeviceUnref>;

std::string textOrEmpty(const char* text) { return text ? text : ""; }

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The node itself or its nearest parent with "capabilities/ev". Parents are
// owned by their child, so the pointer lives as long as `device`.
udev_device* findCapabilityNode(udev_device* device) {
    for (udev_device* node = device; node != nullptr; node = udev_device_get_parent(node))
        if (udev_device_get_sysattr_value(node, "capabilities/ev") != nullptr) return node;
    return nullptr;
}

InputDeviceCandidate buildCandidate(udev_device* event, udev_device* capability) {
    InputDeviceCandidate candidate;
    candidate.sysPath = textOrEmpty(udev_device_get_syspath(event));
    const bool same = capability == event;
    for (int tag = 0; tag < kInputTagCount; ++tag)
        candidate.tags[static_cast<std::size_t>(tag)] =
            readUdevFlag(udev_device_get_property_value(event, kTagProperties[tag]),
                         same ? nullptr : udev_device_get_property_value(capability, kTagProperties[tag]), same);
    candidate.keyCapabilities = textOrEmpty(udev_device_get_sysattr_value(capability, "capabilities/key"));
    candidate.relativeCapabilities = textOrEmpty(udev_device_get_sysattr_value(capability, "capabilities/rel"));
    appendUniqueIdentity(candidate.identityStrings, udev_device_get_property_value(event, "ID_MODEL"));
    appendUniqueIdentity(candidate.identityStrings, udev_device_get_property_value(event, "ID_VENDOR"));
    appendUniqueIdentity(candidate.identityStrings, udev_device_get_sysattr_value(capability, "name"));
    for (udev_device* node = capability; node != nullptr; node = udev_device_get_parent(node)) {
        InputDeviceAncestor ancestor{textOrEmpty(udev_device_get_syspath(node)),
                                     textOrEmpty(udev_device_get_subsystem(node)),
                                     textOrEmpty(udev_device_get_devtype(node)),
                                     textOrEmpty(udev_device_get_driver(node))};
        appendUniqueIdentity(candidate.identityStrings, udev_device_get_driver(node));
        candidate.ancestors.push_back(std::move(ancestor));
    }
    return candidate;
}

InputDeviceEnumeration scan() {
    InputDeviceEnumeration result;
    Udev context(udev_new());
    if (!context) {
        ORVO_LOG_ERROR(kTag) << "input_device_enumeration result=failed stage=udev_context";
        return result;
    }
    Enumerate enumerate(udev_enumerate_new(context.get()));
    if (!enumerate) {
        ORVO_LOG_ERROR(kTag) << "input_device_enumeration result=failed stage=udev_enumerate";
        return result;
    }
    if (udev_enumerate_add_match_subsystem(enumerate.get(), "input") < 0 ||
        udev_enumerate_scan_devices(enumerate.get()) < 0) {
        result.status = InputDeviceEnumerationStatus::ScanFailed;
        ORVO_LOG_ERROR(kTag) << "input_device_enumeration result=failed stage=udev_scan";
        return result;
    }
    unsigned skipped = 0;
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate.get())) {
        const char* name = udev_list_entry_get_name(entry);
        Device device(name ? udev_device_new_from_syspath(context.get(), name) : nullptr);
        if (!device) {
            ++skipped;  // gone since the scan
            continue;
        }
        const char* sysName = udev_device_get_sysname(device.get());
        if (sysName == nullptr || !isEventNodeName(sysName)) continue;
        udev_device* capability = findCapabilityNode(device.get());
        if (capability == nullptr) {
            ++skipped;
            continue;
        }
        if (auto info = classifyInputDevice(buildCandidate(device.get(), capability)))
            result.devices.push_back(std::move(*info));
    }
    result.status = InputDeviceEnumerationStatus::Ok;
    if (skipped != 0) {
        ORVO_LOG_WARN(kTag) << "input_device_enumeration result=degraded skipped_device_count=" << skipped;
    }
    return result;
}

}  // namespace

bool readUdevFlag(const char* eventNodeValue, const char* capabilityNodeValue, bool capabilityNodeIsEventNode) {
    const char* value = eventNodeValue;
    if (value == nullptr && !capabilityNodeIsEventNode) value = capabilityNodeValue;
    return value != nullptr && std::string(value) == "1";
}

void appendUniqueIdentity(std::vector<std::string>& identities, const char* text) {
    if (text == nullptr || *text == '\0') return;
    for (const std::string& existing : identities)
        if (existing == text) return;
    identities.emplace_back(text);
}

bool hasCapabilityBit(const std::string& bitmap, unsigned bit) {
    std::istringstream stream(bitmap);
    std::vector<std::string> words;
    for (std::string word; stream >> word;) words.push_back(word);
    const std::size_t index = bit / 64;  // counted from the last word
    if (index >= words.size()) return false;
    const std::string& word = words[words.size() - 1 - index];
    if (word.empty()) return false;
    unsigned long long value = 0;
    std::size_t significant = 0;
    for (char c : word) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
        const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10;
        if (significant > 0 || digit != 0) ++significant;
        if (significant > 16) return false;  // more than 64 bits
        value = (value << 4) | static_cast<unsigned>(digit);
    }
    return (value >> (bit % 64)) & 1u;
}

bool isEventNodeName(const std::string& sysName) {
    if (sysName.size() < 6 || sysName.compare(0, 5, "event") != 0) return false;
    for (std::size_t i = 5; i < sysName.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(sysName[i]))) return false;
    return true;
}

std::optional<InputDeviceInfo> classifyInputDevice(const InputDeviceCandidate& candidate) {
    const auto& tags = candidate.tags;
    const bool pointerByTag = tags[kTagMouse] || tags[kTagTouchpad] || tags[kTagPointingStick];
    bool pointerByCapabilities = false;
    if (!pointerByTag && !tags[kTagTouchscreen] && !tags[kTagTablet] && !tags[kTagTabletPad] && !tags[kTagJoystick]) {
        bool hasButton = false;
        for (unsigned button = 0x110; button <= 0x117 && !hasButton; ++button)
            hasButton = hasCapabilityBit(candidate.keyCapabilities, button);
        pointerByCapabilities = hasButton && hasCapabilityBit(candidate.relativeCapabilities, 0) &&
                                hasCapabilityBit(candidate.relativeCapabilities, 1);
    }
    InputDeviceInfo info;
    info.isPointer = pointerByTag || pointerByCapabilities;
    info.isKeyboard = tags[kTagKeyboard];
    if ((!info.isKeyboard && !info.isPointer) || candidate.sysPath.empty()) return std::nullopt;
    info.sysPath = candidate.sysPath;

    info.isVirtual = startsWith(candidate.sysPath, kVirtualPrefix);
    for (const auto& ancestor : candidate.ancestors)
        if (startsWith(ancestor.sysPath, kVirtualPrefix) || ancestor.driver == "uinput") info.isVirtual = true;

    for (const auto& ancestor : candidate.ancestors) {
        if (ancestor.subsystem == "usb" && ancestor.devType == "usb_device" && !ancestor.sysPath.empty()) {
            info.physicalPath = ancestor.sysPath;
            info.isUsb = true;
            break;
        }
    }
    if (info.physicalPath.empty()) {
        for (const auto& ancestor : candidate.ancestors) {
            const std::string& s = ancestor.subsystem;
            if (!ancestor.sysPath.empty() && (s == "hid" || s == "i2c" || s == "serio" || s == "virtio" ||
                                              s == "platform" || s == "bluetooth")) {
                info.physicalPath = ancestor.sysPath;
                break;
            }
        }
    }
    if (info.physicalPath.empty()) info.physicalPath = info.sysPath;
    info.identityStrings = candidate.identityStrings;
    return info;
}

InputDeviceEnumeration enumerateInputDevices() {
    try {
        return scan();
    } catch (...) {
        ORVO_LOG_ERROR(kTag) << "input_device_enumeration result=failed stage=unexpected_exception";
        InputDeviceEnumeration failed;
        failed.status = InputDeviceEnumerationStatus::UnexpectedError;
        return failed;
    }
}

}  // namespace platform
