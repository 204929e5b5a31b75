#include "client_ui/uikit/widgets/windows/close_with_host.h"

#include <QEvent>

namespace ui_kit {

CloseWithHost::CloseWithHost(QWidget* host, QWidget* window) : QObject(window), window_(window) {
    if (host != nullptr) host->installEventFilter(this);
}

bool CloseWithHost::eventFilter(QObject*, QEvent* event) {
    if (event->type() == QEvent::Hide && !event->spontaneous() && window_ && window_->isVisible()) window_->close();
    return false;
}

}  // namespace ui_kit
