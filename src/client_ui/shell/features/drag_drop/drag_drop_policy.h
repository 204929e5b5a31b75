#pragma once

// What the drag-and-drop manager asks of the application around it.
// GUI thread only.

#include <QRect>
#include <memory>

class QScreen;

namespace client_core::clipboard {
class Clipboard;
}

namespace client_ui::drag_drop {

class IDragDropPolicy {
public:
    virtual ~IDragDropPolicy() = default;
    // Whether dropped files may be sent in the current mode.
    virtual bool isFileTransferAllowed(bool assistMode) = 0;
    // The area to place the boxes in; `screen` may be null.
    virtual QRect availableGeometry(QScreen* screen) = 0;
    // The clipboard channel of the current connection, or null.
    virtual std::shared_ptr<client_core::clipboard::Clipboard> clipboard() = 0;
};

}  // namespace client_ui::drag_drop
