#include "client_ui/shell/features/notify_center/notify_content_base.h"

#include "client_ui/shell/features/notify_center/notify_center_resources.h"

namespace client_ui::notify_center {

NotifyContentBase::NotifyContentBase(QWidget* parent) : QWidget(parent) {
    registerNotifyCenterResources();
    setFocusPolicy(Qt::NoFocus);
}

void NotifyContentBase::closeWindow() { Q_EMIT sigCloseWindow(); }

bool NotifyContentBase::matches(const NotifyMessage&) { return false; }

void NotifyContentBase::updateContent(const NotifyMessage&) {}

void NotifyContentBase::handleCommand(const NotifyMessage&) {}

void NotifyContentBase::handleReplaced() {}

}  // namespace client_ui::notify_center
