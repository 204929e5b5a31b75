#pragma once

// What the session window tells the user when the controlled side answers
// a private screen request or reports its private screen: a toast kind
// (0 plain, 1 info, 3 error) and text, or nothing. Types: 2 screensaver,
// 3 display off, any other value off. "Enhanced" peers can switch their
// display off.
//
// GUI thread only (the texts come from the UI text table).

#include <QString>

#include <cstdint>
#include <optional>

namespace client_ui::video_ui {

struct PrivateScreenToast {
    int kind = 0;
    QString text;
};

// The error code of a controlled side whose system is too old for the
// screensaver private screen.
inline constexpr int kPrivateScreenSystemTooOld = 10001;

std::optional<PrivateScreenToast> privateScreenResultToast(int errorCode, int currentType, int requestedType,
                                                           uint64_t requestId, bool enhanced);

}  // namespace client_ui::video_ui
