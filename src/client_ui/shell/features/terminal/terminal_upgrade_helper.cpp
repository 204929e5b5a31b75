#include "client_ui/shell/features/terminal/terminal_upgrade_helper.h"

#include "client_core/connection/control_connection_model.h"
#include "client_core/homepage/homeframe/model/home_frame_requests.h"
#include "client_core/homepage/my_device/model/my_device_model.h"
#include "client_core/main/client_core.h"
#include "client_core/model/model_context.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/all_device/main_window_delegate.h"
#include "client_ui/uikit/boxes/message_boxes.h"
#include "client_ui/uikit/widgets/windows/global_message_frame.h"
#include "client_ui/uikit/widgets/windows/message_content_widget.h"
#include "utils/log/log_line.h"
#include "utils/thread_runtime/signal.h"

#include <QMetaObject>
#include <QWidget>

namespace client_ui::terminal {
namespace {

constexpr const char* kTag = "Client.Terminal";

client_core::model::ModelContext* modelContext() {
    client_core::ClientCore* core = client_core::ClientCore::instance();
    return core != nullptr ? core->modelContext() : nullptr;
}

std::shared_ptr<ControlConnectionModel> liveModel(const std::string& deviceId) {
    client_core::model::ModelContext* models = modelContext();
    return models != nullptr ? models->findConnectionModel(deviceId, false) : nullptr;
}

auto connectedSlot(TerminalUpgradeHelper* helper) {
    return utils::makeSignalSlot<const NotifyConnected>(helper, &TerminalUpgradeHelper::onNotifyConnected);
}

void sendTrigger(ControlConnectionModel& model, const char* source) {
    ORVO_LOG_INFO(kTag) << "terminal_upgrade_trigger source=" << source;
    model.sendRealseTrigger(true, ReleaseTriggerScene::kFunction);
}

}  // namespace

TerminalUpgradeHelper::TerminalUpgradeHelper(home::IMainWindowDelegate* delegate, QObject* parent,
                                             SessionStarter starter)
    : QObject(parent), delegate_(delegate), starter_(std::move(starter)) {}

TerminalUpgradeHelper::~TerminalUpgradeHelper() { stopWaiting(); }

void TerminalUpgradeHelper::promptUpgrade(const QString& deviceId) {
    auto* host = qobject_cast<QWidget*>(parent());
    if (host == nullptr || delegate_ == nullptr) return;
    auto* box = new ui_kit::CommandMessageBox(nullptr);
    box->setObjectName(QStringLiteral("terminalUpgradePrompt"));
    box->setLoadingOnConfirm(false);
    connect(box, &ui_kit::CommandMessageBox::sigConfirmClicked, this, [this, deviceId] { triggerUpgrade(deviceId); });
    box->setMessage(ui_text::kTerminalUpgradePromptTitle, ui_text::kTerminalUpgradePromptContent,
                    ui_text::kTerminalManagementUpgradeAction, 400);
    auto* content = new ui_kit::CommonContentBox(box->size());
    content->setContentWidget(box, 80);
    QWidget* window = host->window();
    auto* frame = new ui_kit::GlobalMessageFrame(false, false, window->size(), window);
    connect(box, &ui_kit::CommandMessageBox::sigCloseWindow, frame, &QWidget::close);
    frame->move(0, 0);
    frame->raise();
    frame->setContentWidget(content, true, false);
}

void TerminalUpgradeHelper::triggerUpgrade(const QString& deviceId) {
    client_core::model::ModelContext* models = modelContext();
    if (delegate_ == nullptr || models == nullptr || !models->myDeviceModel()) return;
    const std::string id = deviceId.toStdString();
    if (!models->myDeviceModel()->deviceSnapshot(id)) return;

    const auto ensured = models->ensureControlConnectionModel(id, 0, std::string()).lock();
    if (ensured && ensured->isPbConnected()) {
        sendTrigger(*ensured, "existing_video_session");
        return;
    }
    client_core::homeframe::HomeFrameDeviceControlRequest request;
    request.deviceId = id;
    request.source = "terminal_upgrade";
    if (starter_) {
        starter_(request);
    } else {
        // Not startDesktopControl: that opens the user's desktop and gives
        // up silently on a device whose desktop may not be controlled.
        delegate_->startHomeControlSession(request);
    }
    if (const auto model = liveModel(id); model && model->isPbConnected()) {
        sendTrigger(*model, "connected_session");
        return;
    }
    waitForConnection(deviceId);
}

void TerminalUpgradeHelper::waitForConnection(const QString& deviceId) {
    stopWaiting();
    const auto model = liveModel(deviceId.toStdString());
    if (!model) return;
    const auto slot = connectedSlot(this);
    if (!model->connectedSignal.isConnected(slot)) model->connectedSignal.connect(slot);
    pendingDeviceId_ = deviceId;
}

void TerminalUpgradeHelper::stopWaiting() {
    if (!pendingDeviceId_.isEmpty()) {
        if (const auto model = liveModel(pendingDeviceId_.toStdString()))
            model->connectedSignal.disconnect(connectedSlot(this));
    }
    pendingDeviceId_.clear();
}

void TerminalUpgradeHelper::onNotifyConnected(const void*, const NotifyConnected& event) {
    const std::string deviceId = event.deviceId;
    QMetaObject::invokeMethod(
        this, [this, deviceId] { onConnectedOnOwnThread(deviceId); }, Qt::QueuedConnection);
}

void TerminalUpgradeHelper::onConnectedOnOwnThread(const std::string& deviceId) {
    if (pendingDeviceId_.isEmpty() || pendingDeviceId_.toUtf8().toStdString() != deviceId) return;
    stopWaiting();
    if (const auto model = liveModel(deviceId)) sendTrigger(*model, "video_connected");
}

}  // namespace client_ui::terminal
