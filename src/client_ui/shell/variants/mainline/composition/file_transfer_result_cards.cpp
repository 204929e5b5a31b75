#include "client_ui/shell/variants/mainline/composition/file_transfer_result_cards.h"

#include "client_core/homepage/controlled_session/model/home_controlled_session_model.h"
#include "client_core/main/client_core.h"
#include "client_core/main/ipc_events.h"
#include "client_core/main/ipc_svr_proxy.h"
#include "client_core/model/model_context.h"
#include "client_ui/shell/features/notify_center/notify_box_manager.h"
#include "client_ui/shell/features/notify_center/notify_message.h"
#include "utils/thread_runtime/signal.h"

#include <QMetaObject>

namespace client_ui::mainline {
namespace {

using Result = shared::business_api::FileTransferResult;

IpcSvrProxy* proxy() {
    client_core::ClientCore* core = client_core::ClientCore::instance();
    return core != nullptr ? core->ipcSvrProxy() : nullptr;
}

// The connected controller's name, the other side of the transfer.
QString peerName() {
    client_core::ClientCore* core = client_core::ClientCore::instance();
    if (core == nullptr || core->modelContext() == nullptr) return {};
    const auto model = core->modelContext()->homeControlledSessionModel();
    if (!model || !model->session()) return {};
    return QString::fromStdString(model->session()->alias);
}

}  // namespace

notify_center::NotifyMessage fileTransferResultRequest(const Result& result, const QString& deviceName) {
    notify_center::NotifyMessage request;
    request.type = 13;
    request.subtype = result.is_send ? 7 : 8;
    request.id = QString::fromStdWString(result.path);
    request.text = QString::fromStdWString(result.file_name);
    request.success = result.success;
    request.device_name = deviceName;
    return request;
}

FileTransferResultCards::FileTransferResultCards() {
    if (IpcSvrProxy* ipc = proxy()) {
        ipc->fileTransferResultSignal.connect(
            utils::makeSignalSlot<const Result>(this, &FileTransferResultCards::onResult));
        subscribed_ = true;
    }
}

FileTransferResultCards::~FileTransferResultCards() {
    if (!subscribed_) return;
    if (IpcSvrProxy* ipc = proxy()) {
        ipc->fileTransferResultSignal.disconnect(
            utils::makeSignalSlot<const Result>(this, &FileTransferResultCards::onResult));
    }
}

void FileTransferResultCards::onResult(const void*, const Result& result) {
    const Result copy = result;
    QMetaObject::invokeMethod(
        this, [this, copy] { show(copy); }, Qt::QueuedConnection);
}

void FileTransferResultCards::show(const Result& result) {
    notify_center::NotifyBoxManager::instance()->showNotification(fileTransferResultRequest(result, peerName()));
}

}  // namespace client_ui::mainline
