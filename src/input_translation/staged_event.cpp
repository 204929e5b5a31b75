#include "input_translation/staged_event.h"

#include <rapidjson/document.h>

#include <string_view>
#include <utility>

#include "input_translation/device_kind.h"
#include "input_translation/event_names.h"
#include "input_translation/json_document.h"

namespace {

// What an action needs and where it goes. A scroll needs one delta of two.
enum class Members { kButton, kScroll, kAbsolute, kDelta, kRelative, kKey, kVirtualKeys };

struct ActionRow {
    std::string_view action;
    Members members;
};

constexpr ActionRow kDesktopActions[] = {
    {"mouse_press", Members::kButton},
    {"mouse_release", Members::kButton},
    {"mouse_click", Members::kButton},
    {"mouse_scroll", Members::kScroll},
    {event_names::kMouseMoveAbsolute, Members::kAbsolute},
    {event_names::kMouseMoveRelative, Members::kDelta},
    {event_names::kMouseMoveVarietyRelative, Members::kRelative},
    {"kbd_press", Members::kKey},
    {"kbd_release", Members::kKey},
    {"kbd_click", Members::kKey},
};

constexpr ActionRow kMobileActions[] = {
    {"finger_down", Members::kButton},
    {"finger_up", Members::kButton},
    {"finger_click", Members::kButton},
    {event_names::kTwoFingersScroll, Members::kScroll},
    {event_names::kFingerMoveAbsolute, Members::kAbsolute},
    {event_names::kFingerMoveRelative, Members::kDelta},
    {event_names::kFingerMoveVarietyRelative, Members::kRelative},
    {"kbd_press", Members::kKey},
    {"kbd_release", Members::kKey},
    {"kbd_click", Members::kKey},
    {event_names::kVirtualKeysPress, Members::kVirtualKeys},
    {event_names::kVirtualKeysRelease, Members::kVirtualKeys},
};

using Object = rapidjson::Value::ConstObject;

// A member that is present. A present member of the wrong shape makes the
// whole event invalid rather than being read as absent.
enum class Read { kAbsent, kOk, kBad };

Read readInt(const Object& object, const char* name, int32_t& out) {
    const auto it = object.FindMember(name);
    if (it == object.MemberEnd()) return Read::kAbsent;
    if (!it->value.IsInt()) return Read::kBad;
    out = it->value.GetInt();
    return Read::kOk;
}

bool readRequiredPair(const Object& object, const char* nameX, const char* nameY, int32_t& x, int32_t& y) {
    int32_t readX = 0;
    int32_t readY = 0;
    if (readInt(object, nameX, readX) != Read::kOk || readInt(object, nameY, readY) != Read::kOk) return false;
    x = readX;
    y = readY;
    return true;
}

bool readScroll(const Object& object, StagedEvent& event) {
    int32_t deltaX = 0;
    int32_t deltaY = 0;
    const Read x = readInt(object, "delta_x", deltaX);
    const Read y = readInt(object, "delta_y", deltaY);
    if (x == Read::kBad || y == Read::kBad || (x == Read::kAbsent && y == Read::kAbsent)) return false;
    event.deltaX = deltaX;
    event.deltaY = deltaY;
    return true;
}

bool readVirtualKeys(const Object& object, std::string* config) {
    const auto it = object.FindMember(event_names::kVirtualKeysConfig.data());
    if (config == nullptr || it == object.MemberEnd() || !it->value.IsString()) return false;
    *config = std::string(it->value.GetString(), it->value.GetStringLength());
    return true;
}

bool readMembers(Members members, const Object& object, StagedEvent& event, std::string* virtualKeysConfig) {
    int32_t value = 0;
    switch (members) {
        case Members::kButton:
            if (readInt(object, "button", value) != Read::kOk) return false;
            event.button = value;
            return true;
        case Members::kScroll:
            return readScroll(object, event);
        case Members::kAbsolute:
            return readRequiredPair(object, "abs_x", "abs_y", event.absX, event.absY);
        case Members::kDelta:
            return readRequiredPair(object, "delta_x", "delta_y", event.deltaX, event.deltaY);
        case Members::kRelative:
            return readRequiredPair(object, "rel_x", "rel_y", event.relX, event.relY);
        case Members::kKey:
            if (readInt(object, "key", value) != Read::kOk) return false;
            event.key = value;
            return true;
        case Members::kVirtualKeys:
            return readVirtualKeys(object, virtualKeysConfig);
    }
    return false;
}

// Parses `event.json()` against one vocabulary; true when the event is valid.
template <size_t N>
bool parseWith(const ActionRow (&actions)[N], StagedEvent& event, std::string* virtualKeysConfig) {
    rapidjson::Document document;
    if (!parseJson(document, event.json()) || !document.IsObject()) return false;
    const Object object = std::as_const(document).GetObject();
    const auto actionMember = object.FindMember("action");
    if (actionMember == object.MemberEnd() || !actionMember->value.IsString()) return false;
    const std::string_view action(actionMember->value.GetString(), actionMember->value.GetStringLength());
    for (const ActionRow& row : actions) {
        if (row.action != action) continue;
        if (!readMembers(row.members, object, event, virtualKeysConfig)) return false;
        event.action = std::string(action);
        return true;
    }
    return false;
}

}  // namespace

WindowsStagedEvent::WindowsStagedEvent(std::string json) : StagedEvent(kDeviceKindWindows, std::move(json)) {
    WindowsStagedEvent::parse();
}

void WindowsStagedEvent::parse() {
    if (parseWith(kDesktopActions, *this, nullptr)) markValid();
}

void DeskCommonStagedEvent::parse() {
    if (parseWith(kDesktopActions, *this, nullptr)) markValid();
}

MacStagedEvent::MacStagedEvent(std::string json) : DeskCommonStagedEvent(kDeviceKindMac, std::move(json)) {
    DeskCommonStagedEvent::parse();
}

void MobileCommonStagedEvent::parse() {
    if (parseWith(kMobileActions, *this, &virtualKeysConfig)) markValid();
}

IOSStagedEvent::IOSStagedEvent(std::string json) : MobileCommonStagedEvent(kDeviceKindIOS, std::move(json)) {
    MobileCommonStagedEvent::parse();
}

AndroidStagedEvent::AndroidStagedEvent(std::string json)
    : MobileCommonStagedEvent(kDeviceKindAndroid, std::move(json)) {
    MobileCommonStagedEvent::parse();
}
