#pragma once

// Lists the keyboards and pointing devices attached to the machine by walking
// the kernel's "input" subsystem through libudev and sysfs. Only event nodes
// are kept; each is classified (keyboard, pointer, virtual, USB) and tied to
// the physical device it belongs to, so callers can count devices rather
// than nodes. Stateless; never throws; logs under "Platform.Input".

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace platform {

enum class InputDeviceEnumerationStatus : int {
    Ok = 0,
    UdevUnavailable = 1,
    ScanFailed = 2,
    UnexpectedError = 3,
};

struct InputDeviceInfo {
    bool isKeyboard = false;
    bool isPointer = false;
    bool isVirtual = false;
    bool isUsb = false;
    std::string sysPath;       // the event node
    std::string physicalPath;  // USB device, else nearest bus device, else sysPath
    std::vector<std::string> identityStrings;
};

struct InputDeviceEnumeration {
    std::vector<InputDeviceInfo> devices;  // udev's order, one per event node
    InputDeviceEnumerationStatus status = InputDeviceEnumerationStatus::UdevUnavailable;
};

InputDeviceEnumeration enumerateInputDevices();

// ---- Building blocks (exposed for tests) ----

struct InputDeviceAncestor {
    std::string sysPath;
    std::string subsystem;
    std::string devType;
    std::string driver;
};

enum InputTag : int {
    kTagKeyboard = 0,
    kTagMouse,
    kTagTouchpad,
    kTagPointingStick,
    kTagTouchscreen,
    kTagTablet,
    kTagTabletPad,
    kTagJoystick,
    kInputTagCount
};

struct InputDeviceCandidate {
    std::string sysPath;
    std::array<bool, kInputTagCount> tags{};
    std::string keyCapabilities;       // "capabilities/key" of the capability node
    std::string relativeCapabilities;  // "capabilities/rel"
    std::vector<InputDeviceAncestor> ancestors;  // capability node first, up to the root
    std::vector<std::string> identityStrings;
};

// A udev flag is set only by the exact value "1"; the capability node is
// asked only when the event node has no such property at all.
bool readUdevFlag(const char* eventNodeValue, const char* capabilityNodeValue, bool capabilityNodeIsEventNode);
void appendUniqueIdentity(std::vector<std::string>& identities, const char* text);
// Bit `bit` of a kernel bitmap text (hex words, most significant first).
bool hasCapabilityBit(const std::string& bitmap, unsigned bit);
std::optional<InputDeviceInfo> classifyInputDevice(const InputDeviceCandidate& candidate);
// "event" followed by one or more digits and nothing else.
bool isEventNodeName(const std::string& sysName);

}  // namespace platform
