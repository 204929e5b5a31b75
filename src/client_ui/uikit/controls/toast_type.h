#pragma once

#include <QObject>

namespace ui_kit {
Q_NAMESPACE

// The kinds of toast: an icon for info, warning and critical notices; an
// action and a close button for kWithBtn. Other values behave as kNoIcon.
enum class ToastType {
    kNoIcon = 0,
    kInfo = 1,
    kWarning = 2,
    kCritical = 3,
    kWithBtn = 4,
};
Q_ENUM_NS(ToastType)

}  // namespace ui_kit
