#include "input_translation/transformer.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <sstream>
#include <string_view>

#include "input_translation/event_names.h"
#include "input_translation/json_document.h"

namespace {

enum class Ratios { kNone, kInArea, kBySize, kRaw };

std::unique_ptr<CommonEvent> moveEvent(int32_t kind, std::string_view action, int32_t x, int32_t y, Ratios ratios,
                                       const InputSize& size, const InputArea& area) {
    auto move = std::make_unique<MouseMoveCommonEvent>(kind, std::string(action), x, y);
    if (ratios == Ratios::kInArea) move->normaliseInArea(size, area);
    if (ratios == Ratios::kBySize) move->normaliseBySize(size);
    if (ratios == Ratios::kRaw) move->takeRawPosition();
    return move;
}

bool isOneOf(std::string_view action, std::initializer_list<std::string_view> names) {
    for (std::string_view name : names) {
        if (action == name) return true;
    }
    return false;
}

// How a desktop source maps onto a desktop target. Between devices of one
// kind buttons pass as they are and the variety move is placed in the area;
// across kinds buttons go through labels and the variety move by size.
struct DesktopRules {
    bool convertButtons;
    Ratios varietyRatios;
};

std::unique_ptr<CommonEvent> transformDesktop(const Transformer& transformer, int32_t targetKind,
                                              const DesktopRules& rules, const InputSize& size,
                                              const StagedEvent& event, const InputArea& area) {
    const std::string& action = event.action;
    if (isOneOf(action, {"mouse_press", "mouse_release", "mouse_click"})) {
        const int32_t button = rules.convertButtons ? transformer.convertButton(event.button) : event.button;
        if (rules.convertButtons && button == kMouseButtonNotFound) return nullptr;
        return std::make_unique<MouseButtonCommonEvent>(targetKind, action, button);
    }
    if (action == "mouse_scroll") {
        return std::make_unique<MouseScrollCommonEvent>(targetKind, "mouse_scroll", event.deltaX, event.deltaY);
    }
    if (action == event_names::kMouseMoveAbsolute) {
        return moveEvent(targetKind, action, event.absX, event.absY, Ratios::kInArea, size, area);
    }
    if (action == event_names::kMouseMoveRelative) {
        return moveEvent(targetKind, action, event.deltaX, event.deltaY, Ratios::kRaw, size, area);
    }
    if (action == event_names::kMouseMoveVarietyRelative) {
        return moveEvent(targetKind, action, event.relX, event.relY, rules.varietyRatios, size, area);
    }
    if (isOneOf(action, {"kbd_press", "kbd_release", "kbd_click"}) && event.key) {
        const int32_t key = transformer.convertKeycode(*event.key);
        if (key == kKeycodeNotFound) return nullptr;
        return std::make_unique<KeyboardEvent>(targetKind, action, key);
    }
    return nullptr;
}

std::unique_ptr<CommonEvent> transformSameKind(const Transformer& transformer, int32_t kind, const InputSize& size,
                                               const StagedEvent* event, const InputArea& area) {
    if (event == nullptr) return nullptr;
    return transformDesktop(transformer, kind, {false, Ratios::kInArea}, size, *event, area);
}

std::unique_ptr<CommonEvent> transformDeskCommon(const Transformer& transformer, int32_t targetKind,
                                                 const InputSize& size, const StagedEvent* event,
                                                 const InputArea& area) {
    if (event == nullptr) return nullptr;
    return transformDesktop(transformer, targetKind, {true, Ratios::kBySize}, size, *event, area);
}

bool isRelease(const StagedEvent& event) { return event.action == event_names::kVirtualKeysRelease; }

std::unique_ptr<CommonEvent> transformSingleKey(int32_t targetKind, const LabelKeycodeConverter& target,
                                                const StagedEvent& event, const std::string& label) {
    if (label.starts_with("MOUSE_")) {
        const int32_t button = target.labelToMouseButton(label);
        if (button == kMouseButtonNotFound) return nullptr;
        return std::make_unique<MouseButtonCommonEvent>(targetKind, isRelease(event) ? "mouse_release" : "mouse_press",
                                                        button);
    }
    const int32_t key = target.labelToKeycode(label);
    if (key == kKeycodeNotFound) return nullptr;
    return std::make_unique<KeyboardEvent>(targetKind, isRelease(event) ? "kbd_release" : "kbd_press", key);
}

std::unique_ptr<CommonEvent> transformCombinationKeys(int32_t targetKind, const LabelKeycodeConverter& target,
                                                      const StagedEvent& event, const std::string& label) {
    rapidjson::StringBuffer keys;
    rapidjson::Writer<rapidjson::StringBuffer> writer(keys);
    writer.StartArray();
    bool anyKey = false;
    for (const std::string& piece : splitString(label, '+')) {
        const bool mouse = piece.starts_with("MOUSE_");
        const int32_t code = mouse ? target.labelToMouseButton(piece) : target.labelToKeycode(piece);
        if (code == kKeycodeNotFound || code == kMouseButtonNotFound) continue;
        writer.StartObject();
        writer.Key("input_device");
        writer.String(mouse ? "mouse" : "keyboard");
        writer.Key("input_code");
        writer.Int(code);
        writer.EndObject();
        anyKey = true;
    }
    writer.EndArray();
    if (!anyKey) return nullptr;
    const std::string_view action =
        isRelease(event) ? event_names::kCombinationKeysRelease : event_names::kCombinationKeysPress;
    return std::make_unique<CombinationKeysCommonEvent>(targetKind, std::string(action),
                                                        std::string(keys.GetString(), keys.GetSize()));
}

// A mobile peer's on-screen keys come as {"type": "single_key" or
// "combination_key", "label": "CTRL_LEFT+C"}; their labels go straight to
// the target's tables.
std::unique_ptr<CommonEvent> transformVirtualKey(int32_t targetKind, const LabelKeycodeConverter& target,
                                                 const StagedEvent& event) {
    const auto* mobile = dynamic_cast<const MobileCommonStagedEvent*>(&event);
    if (mobile == nullptr) return nullptr;
    rapidjson::Document config;
    if (!parseJson(config, mobile->virtualKeysConfig) || !config.IsObject()) return nullptr;
    const auto type = config.FindMember("type");
    const auto label = config.FindMember("label");
    if (type == config.MemberEnd() || label == config.MemberEnd() || !type->value.IsString() ||
        !label->value.IsString()) {
        return nullptr;
    }
    const std::string_view typeText(type->value.GetString(), type->value.GetStringLength());
    const std::string labelText(label->value.GetString(), label->value.GetStringLength());
    if (typeText == "single_key") return transformSingleKey(targetKind, target, event, labelText);
    if (typeText == "combination_key") return transformCombinationKeys(targetKind, target, event, labelText);
    return nullptr;
}

std::unique_ptr<CommonEvent> transformMobile(const Transformer& transformer, int32_t targetKind,
                                             const LabelKeycodeConverter* target, const InputSize& size,
                                             const StagedEvent* event, const InputArea& area) {
    if (event == nullptr) return nullptr;
    const std::string& action = event->action;
    static constexpr std::pair<std::string_view, std::string_view> kFingerButtons[] = {
        {"finger_down", "mouse_press"}, {"finger_up", "mouse_release"}, {"finger_click", "mouse_click"}};
    for (const auto& [finger, mouse] : kFingerButtons) {
        if (action != finger) continue;
        const int32_t button = transformer.convertButton(event->button);
        if (button != kMouseButtonNotFound) {
            return std::make_unique<MouseButtonCommonEvent>(targetKind, std::string(mouse), button);
        }
    }
    if (action == event_names::kTwoFingersScroll) {
        return std::make_unique<MouseScrollCommonEvent>(targetKind, "mouse_scroll", event->deltaX, event->deltaY);
    }
    if (action == event_names::kFingerMoveAbsolute) {
        return moveEvent(targetKind, event_names::kMouseMoveAbsolute, event->absX, event->absY, Ratios::kInArea, size,
                         area);
    }
    if (action == event_names::kFingerMoveRelative) {
        return moveEvent(targetKind, event_names::kMouseMoveRelative, event->deltaX, event->deltaY, Ratios::kRaw, size,
                         area);
    }
    if (action == event_names::kFingerMoveVarietyRelative) {
        return moveEvent(targetKind, event_names::kMouseMoveVarietyRelative, event->relX, event->relY, Ratios::kBySize,
                         size, area);
    }
    if (isOneOf(action, {"kbd_press", "kbd_release", "kbd_click"}) && event->key) {
        const int32_t key = transformer.convertKeycode(*event->key);
        if (key != kKeycodeNotFound) return std::make_unique<KeyboardEvent>(targetKind, action, key);
    }
    if (target == nullptr) return nullptr;
    return transformVirtualKey(targetKind, *target, *event);
}

}  // namespace

std::vector<std::string> splitString(const std::string& text, char delimiter) {
    std::vector<std::string> pieces;
    std::istringstream stream(text);
    std::string piece;
    while (std::getline(stream, piece, delimiter)) pieces.push_back(piece);
    return pieces;
}

std::unique_ptr<CommonEvent> WindowsToWindowsTransformer::transform(const InputSize& size, const InputSize&,
                                                                    const StagedEvent* event,
                                                                    const InputArea& area) const {
    return transformSameKind(*this, kDeviceKindWindows, size, event, area);
}

std::unique_ptr<CommonEvent> MacToMacTransformer::transform(const InputSize& size, const InputSize&,
                                                            const StagedEvent* event, const InputArea& area) const {
    return transformSameKind(*this, kDeviceKindMac, size, event, area);
}

int32_t LabelConvertingTransformer::convertKeycode(int32_t keycode) const {
    if (sourceConverter_ == nullptr || targetConverter_ == nullptr) return kKeycodeNotFound;
    return targetConverter_->labelToKeycode(sourceConverter_->keycodeToLabel(keycode));
}

int32_t LabelConvertingTransformer::convertButton(int32_t button) const {
    if (sourceConverter_ == nullptr || targetConverter_ == nullptr) return kMouseButtonNotFound;
    return targetConverter_->labelToMouseButton(sourceConverter_->mouseButtonToLabel(button));
}

std::unique_ptr<CommonEvent> DeskCommonToMacTransformer::transform(const InputSize& size, const InputSize&,
                                                                   const StagedEvent* event,
                                                                   const InputArea& area) const {
    return transformDeskCommon(*this, kDeviceKindMac, size, event, area);
}

std::unique_ptr<CommonEvent> DeskCommonToWindowsTransformer::transform(const InputSize& size, const InputSize&,
                                                                       const StagedEvent* event,
                                                                       const InputArea& area) const {
    return transformDeskCommon(*this, kDeviceKindWindows, size, event, area);
}

std::unique_ptr<CommonEvent> MobileCommonToMacTransformer::transform(const InputSize& size, const InputSize&,
                                                                     const StagedEvent* event,
                                                                     const InputArea& area) const {
    return transformMobile(*this, kDeviceKindMac, targetConverter(), size, event, area);
}

std::unique_ptr<CommonEvent> MobileCommonToWindowsTransformer::transform(const InputSize& size, const InputSize&,
                                                                         const StagedEvent* event,
                                                                         const InputArea& area) const {
    return transformMobile(*this, kDeviceKindWindows, targetConverter(), size, event, area);
}

WindowsToMacTransformer::WindowsToMacTransformer()
    : DeskCommonToMacTransformer(WindowsLabelKeycodeConverter::instance(), MACLabelKeycodeConverter::instance()) {}

MacToWindowsTransformer::MacToWindowsTransformer()
    : DeskCommonToWindowsTransformer(MACLabelKeycodeConverter::instance(), WindowsLabelKeycodeConverter::instance()) {}

AndroidToMacTransformer::AndroidToMacTransformer()
    : MobileCommonToMacTransformer(AndroidLabelKeycodeConverter::instance(), MACLabelKeycodeConverter::instance()) {}

IOSToMacTransformer::IOSToMacTransformer()
    : MobileCommonToMacTransformer(IOSLabelKeycodeConverter::instance(), MACLabelKeycodeConverter::instance()) {}

AndroidToWindowsTransformer::AndroidToWindowsTransformer()
    : MobileCommonToWindowsTransformer(AndroidLabelKeycodeConverter::instance(),
                                       WindowsLabelKeycodeConverter::instance()) {}

IOSToWindowsTransformer::IOSToWindowsTransformer()
    : MobileCommonToWindowsTransformer(IOSLabelKeycodeConverter::instance(), WindowsLabelKeycodeConverter::instance()) {
}

namespace {

template <typename T>
const Transformer* shared() {
    static const T transformer;
    return &transformer;
}

}  // namespace

const Transformer* transformerForKinds(int32_t sourceKind, int32_t targetKind) {
    if (targetKind == kDeviceKindWindows) {
        switch (sourceKind) {
            case kDeviceKindWindows:
                return shared<WindowsToWindowsTransformer>();
            case kDeviceKindAndroid:
                return shared<AndroidToWindowsTransformer>();
            case kDeviceKindIOS:
                return shared<IOSToWindowsTransformer>();
            case kDeviceKindMac:
                return shared<MacToWindowsTransformer>();
        }
    }
    if (targetKind == kDeviceKindMac) {
        switch (sourceKind) {
            case kDeviceKindWindows:
                return shared<WindowsToMacTransformer>();
            case kDeviceKindAndroid:
                return shared<AndroidToMacTransformer>();
            case kDeviceKindIOS:
                return shared<IOSToMacTransformer>();
            case kDeviceKindMac:
                return shared<MacToMacTransformer>();
        }
    }
    return nullptr;
}
