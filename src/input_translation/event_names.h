#pragma once

// The action names and the member name shared by the staged events, the
// transformers and the common events. The other action texts ("mouse_press",
// "kbd_press", "finger_down" ...) belong to the classes that use them.

#include <string_view>

namespace event_names {

inline constexpr std::string_view kMouseMoveAbsolute = "mouse_move_absolute";
inline constexpr std::string_view kMouseMoveRelative = "mouse_move_relative";
inline constexpr std::string_view kMouseMoveVarietyRelative = "mouse_move_variety_relative";
inline constexpr std::string_view kTwoFingersScroll = "two_fingers_scroll";
inline constexpr std::string_view kFingerMoveAbsolute = "finger_move_absolute";
inline constexpr std::string_view kFingerMoveRelative = "finger_move_relative";
inline constexpr std::string_view kFingerMoveVarietyRelative = "finger_move_variety_relative";
inline constexpr std::string_view kVirtualKeysPress = "virtual_keys_press";
inline constexpr std::string_view kVirtualKeysRelease = "virtual_keys_release";
inline constexpr std::string_view kCombinationKeysPress = "combination_keys_press";
inline constexpr std::string_view kCombinationKeysRelease = "combination_keys_release";
inline constexpr std::string_view kVirtualKeysConfig = "virtual_keys_config";
// Named by the wire vocabulary of mobile peers; nothing here produces or
// accepts them yet.
inline constexpr std::string_view kDirectionSwipeHold = "direction_swipehold";
inline constexpr std::string_view kViewpointRotate = "viewpoint_rotate";
inline constexpr std::string_view kOnewayMouseScroll = "oneway_mouse_scroll";
inline constexpr std::string_view kDirectionalMouseScroll = "directional_mouse_scroll";
inline constexpr std::string_view kPressCanBeDragged = "press_can_be_dragged";

}  // namespace event_names
