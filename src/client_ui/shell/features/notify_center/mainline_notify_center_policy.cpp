#include "client_ui/shell/features/notify_center/mainline_notify_center_policy.h"

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/notify_center/controlled_message_box.h"
#include "client_ui/shell/features/notify_center/file_transfer_receive.h"
#include "client_ui/shell/features/notify_center/file_transfer_send.h"
#include "client_ui/shell/features/notify_center/notify_message.h"

#include <utility>

namespace client_ui::notify_center {

MainlineNotifyCenterPolicy::MainlineNotifyCenterPolicy(Handler disconnectHandler, Handler upgradeHandler)
    : disconnect_handler_(std::move(disconnectHandler)), upgrade_handler_(std::move(upgradeHandler)) {}

NotifyContentBase* MainlineNotifyCenterPolicy::createContent(const NotifyMessage& request, QWidget* parent) {
    switch (request.type) {
        case 3: {
            auto* box = new ControlledMessageBox(request, parent);
            QObject::connect(
                box, &ControlledMessageBox::sigDisconnectRequested, box,
                [this](const QString& controllerId) { requestDisconnect(controllerId); }, Qt::DirectConnection);
            return box;
        }
        case 13:
            if (request.subtype == 8) return new FileTransferReceive(request, parent);
            if (request.subtype == 7) return new FileTransferSend(request, parent);
            return nullptr;
        default:
            return nullptr;
    }
}

QString MainlineNotifyCenterPolicy::appTitle() const { return ui_text::kKerrowin; }

void MainlineNotifyCenterPolicy::requestDisconnect(const QString& controllerId) {
    if (disconnect_handler_) disconnect_handler_(controllerId);
}

}  // namespace client_ui::notify_center
