#include "input_translation/input_translator.h"

#include "input_translation/label_keycode_converter.h"
#include "input_translation/transformer.h"

namespace {

// The Mac converter is reached only through the Mac transformers.
const LabelKeycodeConverter* converterForKind(int32_t kind) {
    switch (kind) {
        case kDeviceKindWindows:
            return WindowsLabelKeycodeConverter::instance();
        case kDeviceKindAndroid:
            return AndroidLabelKeycodeConverter::instance();
        case kDeviceKindIOS:
            return IOSLabelKeycodeConverter::instance();
        default:
            return nullptr;
    }
}

Device* findIn(const std::map<int32_t, std::unique_ptr<Device>>& devices, int32_t id) {
    const auto it = devices.find(id);
    return it == devices.end() ? nullptr : it->second.get();
}

void destroyInIdOrder(std::map<int32_t, std::unique_ptr<Device>>& devices) {
    while (!devices.empty()) devices.erase(devices.begin());
}

}  // namespace

InputTranslator& InputTranslator::instance() {
    static InputTranslator translator;
    return translator;
}

InputTranslator::~InputTranslator() {
    destroyInIdOrder(localDevices_);
    destroyInIdOrder(remoteDevices_);
}

Device* InputTranslator::find(int32_t id) const {
    if (Device* device = findIn(localDevices_, id)) return device;
    return findIn(remoteDevices_, id);
}

int32_t InputTranslator::createDevice(bool isLocal, int32_t kind) {
    std::unique_ptr<Device> device = makeDevice(kind);
    if (!device) return kNoTransformer;
    std::lock_guard lock(mutex_);
    const int32_t id = nextDeviceId_++;
    (isLocal ? localDevices_ : remoteDevices_).emplace(id, std::move(device));
    return id;
}

int32_t InputTranslator::destroyDevice(int32_t id) {
    std::lock_guard lock(mutex_);
    for (auto* devices : {&localDevices_, &remoteDevices_}) {
        const auto it = devices->find(id);
        if (it == devices->end()) continue;
        devices->erase(it);
        return 0;
    }
    return kNotRegistered;
}

int32_t InputTranslator::setDeviceSize(int32_t id, const InputSize& size, const InputSize& secondSize) {
    std::lock_guard lock(mutex_);
    Device* device = find(id);
    if (device == nullptr) return kNotRegistered;
    device->setSizes(size, secondSize);
    return 0;
}

int32_t InputTranslator::setDeviceArea(int32_t id, const InputArea& area) {
    std::lock_guard lock(mutex_);
    Device* device = find(id);
    if (device == nullptr) return kNotRegistered;
    device->setArea(area);
    return 0;
}

InputDeviceSizes InputTranslator::deviceSizes(int32_t id) const {
    std::lock_guard lock(mutex_);
    const Device* device = find(id);
    if (device == nullptr) return {};
    return {device->size(), device->secondSize()};
}

std::string InputTranslator::transformEvent(int32_t localId, int32_t remoteId, const std::string& inputJson) const {
    std::lock_guard lock(mutex_);
    // The pre-processor is the local device's only: a remote id in the local
    // place translates nothing.
    const Device* local = findIn(localDevices_, localId);
    const Device* remote = find(remoteId);
    if (local == nullptr || remote == nullptr) return {};
    if (local->size().width == kUnsetCoordinate) return {};
    const std::unique_ptr<StagedEvent> staged = local->preprocess(inputJson);
    if (!staged) return {};
    const Transformer* transformer = transformerForKinds(staged->kind(), remote->kind());
    if (transformer == nullptr) return {};
    const std::unique_ptr<CommonEvent> event =
        transformer->transform(local->size(), local->secondSize(), staged.get(), local->area());
    if (!event) return {};
    // A remote id registered as local lends only its kind.
    if (const Device* target = findIn(remoteDevices_, remoteId)) target->postprocess(*event);
    return event->toJson();
}

int32_t InputTranslator::convertKeycode(int32_t fromId, int32_t toId, int32_t keycode) const {
    std::lock_guard lock(mutex_);
    const Device* from = find(fromId);
    const Device* to = find(toId);
    if (from == nullptr || to == nullptr) return kNotRegistered;
    const Transformer* transformer = transformerForKinds(from->kind(), to->kind());
    if (transformer == nullptr) return kNoTransformer;
    return transformer->convertKeycode(keycode);
}

std::string InputTranslator::keycodeToLabel(int32_t id, int32_t keycode) const {
    std::lock_guard lock(mutex_);
    const Device* device = find(id);
    const LabelKeycodeConverter* converter = device ? converterForKind(device->kind()) : nullptr;
    return converter ? converter->keycodeToLabel(keycode) : std::string();
}

std::string InputTranslator::buttonToLabel(int32_t id, int32_t button) const {
    std::lock_guard lock(mutex_);
    const Device* device = find(id);
    const LabelKeycodeConverter* converter = device ? converterForKind(device->kind()) : nullptr;
    return converter ? converter->mouseButtonToLabel(button) : std::string();
}

int32_t InputTranslator::labelToKeycode(int32_t id, const std::string& label) const {
    std::lock_guard lock(mutex_);
    const Device* device = find(id);
    const LabelKeycodeConverter* converter = device ? converterForKind(device->kind()) : nullptr;
    return converter ? converter->labelToKeycode(label) : kKeycodeNotFound;
}

int32_t InputTranslator::labelToButton(int32_t id, const std::string& label) const {
    std::lock_guard lock(mutex_);
    const Device* device = find(id);
    const LabelKeycodeConverter* converter = device ? converterForKind(device->kind()) : nullptr;
    return converter ? converter->labelToMouseButton(label) : kMouseButtonNotFound;
}

std::string InputTranslator::loadDescription(int32_t id, const std::string& path) {
    std::lock_guard lock(mutex_);
    Device* device = find(id);
    return device ? device->loadDescription(path) : std::string();
}

int32_t InputTranslator::saveDescription(int32_t id, const std::string& path, const std::string& json) {
    std::lock_guard lock(mutex_);
    Device* device = find(id);
    return device ? device->saveDescription(path, json) : kNotRegistered;
}

ClipboardFormatList InputTranslator::mapClipboardFormats(int32_t fromId, int32_t toId,
                                                         const ClipboardFormatList& formats) const {
    std::lock_guard lock(mutex_);
    const Device* from = find(fromId);
    const Device* to = find(toId);
    if (from == nullptr || to == nullptr) return {};
    return clipboardFormatMapper_.mapFormats(from->kind(), to->kind(), formats);
}

int32_t createInputDevice(bool isLocal, int32_t kind) {
    return InputTranslator::instance().createDevice(isLocal, kind);
}

int32_t destroyInputDevice(int32_t id) { return InputTranslator::instance().destroyDevice(id); }

int32_t setInputDeviceSize(int32_t id, const InputSize& size, const InputSize& secondSize) {
    return InputTranslator::instance().setDeviceSize(id, size, secondSize);
}

int32_t setInputDeviceArea(int32_t id, const InputPoint& topLeft, const InputPoint& topRight,
                           const InputPoint& bottomRight, const InputPoint& bottomLeft) {
    return InputTranslator::instance().setDeviceArea(id, {topLeft, topRight, bottomRight, bottomLeft});
}

InputDeviceSizes getInputDeviceSize(int32_t id) { return InputTranslator::instance().deviceSizes(id); }

std::string TransformEvent(int32_t localId, int32_t remoteId, const std::string& inputJson) {
    return InputTranslator::instance().transformEvent(localId, remoteId, inputJson);
}

int32_t convertInputKeycode(int32_t fromId, int32_t toId, int32_t keycode) {
    return InputTranslator::instance().convertKeycode(fromId, toId, keycode);
}

std::string keycodeToKeyLabel(int32_t id, int32_t keycode) {
    return InputTranslator::instance().keycodeToLabel(id, keycode);
}

std::string buttonToMouseLabel(int32_t id, int32_t button) {
    return InputTranslator::instance().buttonToLabel(id, button);
}

int32_t keyLabelToKeycode(int32_t id, const std::string& keyLabel) {
    return InputTranslator::instance().labelToKeycode(id, keyLabel);
}

int32_t mouseLabelToButton(int32_t id, const std::string& mouseLabel) {
    return InputTranslator::instance().labelToButton(id, mouseLabel);
}

std::string loadDeviceDescription(int32_t id, const std::string& path) {
    return InputTranslator::instance().loadDescription(id, path);
}

int32_t saveDeviceDescription(int32_t id, const std::string& path, const std::string& json) {
    return InputTranslator::instance().saveDescription(id, path, json);
}

ClipboardFormatList mapClipboardFormats(int32_t fromId, int32_t toId, const ClipboardFormatList& formats) {
    return InputTranslator::instance().mapClipboardFormats(fromId, toId, formats);
}

ClipboardFormatList supportedClipboardFormats(int32_t kind) { return ClipboardFormatMapper().supportedFormats(kind); }
