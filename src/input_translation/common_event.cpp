#include "input_translation/common_event.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cmath>

#include "input_translation/event_names.h"
#include "input_translation/label_keycode_converter.h"

namespace {

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

void writeString(JsonWriter& writer, std::string_view text) {
    writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
}

// Writes {"action": ..., then whatever `members` adds, and closes the object.
template <typename Members>
std::string objectWithAction(const std::string& action, Members&& members) {
    rapidjson::StringBuffer buffer;
    JsonWriter writer(buffer);
    writer.StartObject();
    writer.Key("action");
    writeString(writer, action);
    members(writer);
    writer.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

bool isRatioSet(double ratio) { return ratio != kNoEventCoordinate; }

// A ratio is sent only as a finite number: JSON has no form for NaN or an
// infinity, and the controlled side would read garbage positions from one.
double ratioOrUnset(double ratio) { return std::isfinite(ratio) ? ratio : kNoEventCoordinate; }

}  // namespace

KeyboardEvent::KeyboardEvent(int32_t kind, std::string action, int32_t key)
    : CommonEvent(kind, std::move(action)), key_(key) {}

KeyboardEvent::KeyboardEvent(int32_t kind, std::string action, std::string keyLabel)
    : CommonEvent(kind, std::move(action)), key_(kKeycodeNotFound), keyLabel_(std::move(keyLabel)) {}

std::string KeyboardEvent::toJson() const {
    if (key_ == kKeycodeNotFound && keyLabel_.empty()) return {};
    return objectWithAction(action(), [this](JsonWriter& writer) {
        writer.Key("key");
        if (key_ == kKeycodeNotFound) {
            writeString(writer, keyLabel_);
        } else {
            writer.Int(key_);
        }
    });
}

std::string MouseButtonCommonEvent::toJson() const {
    return objectWithAction(action(), [this](JsonWriter& writer) {
        writer.Key("button");
        writer.Int(button_);
    });
}

std::string MouseMoveCommonEvent::toJson() const {
    if (!isRatioSet(ratioX_) || !isRatioSet(ratioY_)) return {};
    return objectWithAction(action(), [this](JsonWriter& writer) {
        if (action() == event_names::kMouseMoveAbsolute) {
            writer.Key("abs_x");
            writer.Double(ratioX_);
            writer.Key("abs_y");
            writer.Double(ratioY_);
        } else if (action() == event_names::kMouseMoveRelative) {
            writer.Key("delta_x");
            writer.Int64(static_cast<int64_t>(ratioX_));
            writer.Key("delta_y");
            writer.Int64(static_cast<int64_t>(ratioY_));
        } else {
            writer.Key("rel_x");
            writer.Double(ratioX_);
            writer.Key("rel_y");
            writer.Double(ratioY_);
        }
    });
}

void MouseMoveCommonEvent::normaliseInArea(const InputSize& size, const InputArea& area) {
    if (area.hasUnsetCoordinate()) {
        normaliseBySize(size);
        return;
    }
    if (x_ < area.topLeft.x || x_ > area.topRight.x || y_ < area.topLeft.y || y_ > area.bottomLeft.y) return;
    const double width = static_cast<double>(area.topRight.x) - area.topLeft.x;
    const double height = static_cast<double>(area.bottomLeft.y) - area.topLeft.y;
    ratioX_ = ratioOrUnset((static_cast<double>(x_) - area.topLeft.x) / width);
    ratioY_ = ratioOrUnset((static_cast<double>(y_) - area.topLeft.y) / height);
}

void MouseMoveCommonEvent::normaliseBySize(const InputSize& size) {
    ratioX_ = ratioOrUnset(static_cast<double>(x_) / size.width);
    ratioY_ = ratioOrUnset(static_cast<double>(y_) / size.height);
}

void MouseMoveCommonEvent::takeRawPosition() {
    ratioX_ = x_;
    ratioY_ = y_;
}

std::string MouseScrollCommonEvent::toJson() const {
    return objectWithAction(action(), [this](JsonWriter& writer) {
        writer.Key("delta_x");
        writer.Int(deltaX_);
        writer.Key("delta_y");
        writer.Int(deltaY_);
    });
}

std::string CombinationKeysCommonEvent::toJson() const {
    return objectWithAction(action(), [this](JsonWriter& writer) {
        writer.Key("input_keys");
        writeString(writer, inputKeys_);
    });
}
