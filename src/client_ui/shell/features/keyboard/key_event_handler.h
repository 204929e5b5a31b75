#pragma once

// A receiver of the desktop-wide key path. The keyboard manager offers every
// key press and release of the global key hook to its handlers in
// registration order and stops at the first that answers true. Key codes
// are Windows virtual-key codes (1..255); `passThrough` is handed through
// from the manager's caller (the hook always passes false).
//
// Threading: GUI thread only.

#include <QObject>

namespace client_ui::keyboard {

class IKeyEventHandler {
public:
    virtual ~IKeyEventHandler() = default;
    virtual bool handleKeyEvent(bool pressed, int virtualKey, bool passThrough) = 0;
};

class BaseKeyEventHandler : public QObject, public IKeyEventHandler {
    Q_OBJECT
public:
    using QObject::QObject;
    // An inactive handler is skipped and does not count as asked.
    virtual bool isActive() const { return true; }
};

}  // namespace client_ui::keyboard
