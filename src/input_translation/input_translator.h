#pragma once

// The process-wide entry to input translation. The client registers the two
// ends of an input path as devices, keeps the local view's geometry current,
// turns each raw keyboard or mouse event (JSON text) into the JSON text of
// the common event for the remote device, converts key labels into key codes
// and maps clipboard format lists between device kinds.
//
// Threads: the GUI thread, the control connection and the clipboard all call
// in; one mutex around the registry makes every call see it whole. Failures
// are sentinel results, never logs or exceptions.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "input_translation/clipboard_formats.h"
#include "input_translation/device.h"
#include "input_translation/device_kind.h"
#include "input_translation/label_keycode_converter.h"

inline constexpr int32_t kNoTransformer = -1;
inline constexpr int32_t kNotRegistered = -2;

struct InputDeviceSizes {
    InputSize size;
    InputSize secondSize;
    bool operator==(const InputDeviceSizes&) const = default;
};

class InputTranslator {
public:
    // The process-wide translator, created on first use.
    static InputTranslator& instance();

    InputTranslator() = default;
    ~InputTranslator();
    InputTranslator(const InputTranslator&) = delete;
    InputTranslator& operator=(const InputTranslator&) = delete;

    // A new id (>= 0, never reused) for a device of `kind`; kNoTransformer
    // for a kind outside 0..3, the counter untouched.
    int32_t createDevice(bool isLocal, int32_t kind);
    int32_t destroyDevice(int32_t id);
    int32_t setDeviceSize(int32_t id, const InputSize& size, const InputSize& secondSize);
    int32_t setDeviceArea(int32_t id, const InputArea& area);
    InputDeviceSizes deviceSizes(int32_t id) const;

    // The common event's JSON for `remoteId`, or empty text: `localId` must
    // be registered as local with its size set, and the kinds must have a
    // transformer that gives the event a form.
    std::string transformEvent(int32_t localId, int32_t remoteId, const std::string& inputJson) const;
    int32_t convertKeycode(int32_t fromId, int32_t toId, int32_t keycode) const;

    std::string keycodeToLabel(int32_t id, int32_t keycode) const;
    std::string buttonToLabel(int32_t id, int32_t button) const;
    int32_t labelToKeycode(int32_t id, const std::string& label) const;
    int32_t labelToButton(int32_t id, const std::string& label) const;

    std::string loadDescription(int32_t id, const std::string& path);
    int32_t saveDescription(int32_t id, const std::string& path, const std::string& json);

    ClipboardFormatList mapClipboardFormats(int32_t fromId, int32_t toId, const ClipboardFormatList& formats) const;

private:
    // Caller holds mutex_.
    Device* find(int32_t id) const;

    mutable std::mutex mutex_;
    std::map<int32_t, std::unique_ptr<Device>> localDevices_;
    std::map<int32_t, std::unique_ptr<Device>> remoteDevices_;
    int32_t nextDeviceId_ = 0;
    ClipboardFormatMapper clipboardFormatMapper_;
};

// The client's flat interface, forwarding to InputTranslator::instance().
int32_t createInputDevice(bool isLocal, int32_t kind);
int32_t destroyInputDevice(int32_t id);
int32_t setInputDeviceSize(int32_t id, const InputSize& size, const InputSize& secondSize);
int32_t setInputDeviceArea(int32_t id, const InputPoint& topLeft, const InputPoint& topRight,
                           const InputPoint& bottomRight, const InputPoint& bottomLeft);
InputDeviceSizes getInputDeviceSize(int32_t id);
std::string TransformEvent(int32_t localId, int32_t remoteId, const std::string& inputJson);
int32_t convertInputKeycode(int32_t fromId, int32_t toId, int32_t keycode);
std::string keycodeToKeyLabel(int32_t id, int32_t keycode);
std::string buttonToMouseLabel(int32_t id, int32_t button);
int32_t keyLabelToKeycode(int32_t id, const std::string& keyLabel);
int32_t mouseLabelToButton(int32_t id, const std::string& mouseLabel);
std::string loadDeviceDescription(int32_t id, const std::string& path);
int32_t saveDeviceDescription(int32_t id, const std::string& path, const std::string& json);
ClipboardFormatList mapClipboardFormats(int32_t fromId, int32_t toId, const ClipboardFormatList& formats);
// By device kind, not device id.
ClipboardFormatList supportedClipboardFormats(int32_t kind);
