#include "client_ui/shell/features/notify_center/mainline_notify_center_policy.h"

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/notify_center/controlled_message_box.h"
#include "client_ui/shell/features/notify_center/file_transfer_receive.h"
#include "client_ui/shell/features/notify_center/file_transfer_send.h"
#include "client_ui/shell/features/notify_center/notify_message.h"
#include "client_ui/shell/features/notify_center/remote_assist_request_box.h"
#include "client_ui/shell/features/notify_center/upgrade_message_box.h"

#include <utility>

namespace client_ui::notify_center {

MainlineNotifyCenterPolicy::MainlineNotifyCenterPolicy(Handler disconnectHandler, Handler upgradeHandler)
    : disconnect_handler_(std::move(disconnectHandler)), upgrade_handler_(std::move(upgradeHandler)) {}

NotifyContentBase* MainlineNotifyCenterPolicy::createContent(const NotifyMessage& request, QWidget* parent) {
    switch (request.type) {
        case 1:
            return new RemoteAssistRequestBox(request, parent);
        case 2: {
            auto* box = new UpgradeMessageBox(request, parent);
            QObject::connect(box, &UpgradeMessageBox::upgradeRequested, box, [this](const QString& version) {
                if (upgrade_handler_) upgrade_handler_(version);
            });
            return box;
        }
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
        default: {
            const auto factory = factories_.constFind(request.type);
            return factory != factories_.constEnd() && *factory ? (*factory)(request, parent) : nullptr;
        }
    }
}

bool MainlineNotifyCenterPolicy::makesContentAhead(const NotifyMessage& request) const {
    return request.type == 3 || request.type == 13;
}

void MainlineNotifyCenterPolicy::setContentFactory(int type, ContentFactory factory) {
    factories_.insert(type, std::move(factory));
}

QString MainlineNotifyCenterPolicy::appTitle() const { return ui_text::kKerrowin; }

void MainlineNotifyCenterPolicy::requestDisconnect(const QString& controllerId) {
    if (disconnect_handler_) disconnect_handler_(controllerId);
}

}  // namespace client_ui::notify_center
