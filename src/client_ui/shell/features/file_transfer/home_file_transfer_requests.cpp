/*
 * Subscribes two slots to the home frame model's signals for as long as the object lives. Each
 * slot wraps its work in a weak callback and hands it to the core's main-thread queue, from which
 * the window manager is called. With no core instance the request is dropped.
 */
#include "client_ui/shell/features/file_transfer/home_file_transfer_requests.h"

#include <QGuiApplication>
#include <QScreen>

#include "client_core/homepage/homeframe/model/home_frame_model.h"
#include "client_core/main/client_core.h"
#include "client_ui/shell/features/file_transfer/home_file_transfer_window_manager.h"

namespace client_ui::file_transfer {
namespace {

int primaryRefreshRate() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // The cast drops the fraction, so 59.94 Hz becomes 59; 60 stands in when there is no primary
    // screen.
    return screen ? static_cast<int>(screen->refreshRate()) : 60;
}

}  // namespace

HomeFileTransferRequests::HomeFileTransferRequests(std::shared_ptr<client_core::homeframe::HomeFrameModel> homeFrame,
                                                   HomeFileTransferWindowManager* manager)
    : homeFrame_(std::move(homeFrame)), manager_(manager) {
    link(true);
}

HomeFileTransferRequests::~HomeFileTransferRequests() {
    // Disconnecting ends new requests; invalidating then covers tasks already posted, which still
    // hold this.
    link(false);
    invalidateWeakCallbacks();
}

void HomeFileTransferRequests::link(bool connect) {
    if (!homeFrame_) return;
    using utils::makeSignalSlot;
    using R = HomeFileTransferRequests;
    // Both directions build their slots from the same object and member pointers, so disconnect
    // names what connect registered.
    const auto open =
        makeSignalSlot<const client_core::homeframe::HomeFrameFileTransferOpenRequest>(this, &R::onOpenRequested);
    const auto closeAll = makeSignalSlot<>(this, &R::onCloseAllRequested);
    if (connect) {
        homeFrame_->fileTransferOpenRequested.connect(open);
        homeFrame_->fileTransferWindowsCloseRequested.connect(closeAll);
    } else {
        homeFrame_->fileTransferOpenRequested.disconnect(open);
        homeFrame_->fileTransferWindowsCloseRequested.disconnect(closeAll);
    }
}

void HomeFileTransferRequests::onOpenRequested(const client_core::homeframe::HomeFrameFileTransferOpenRequest& request) {
    auto* core = client_core::ClientCore::instance();
    if (!core) return;
    // The request is copied because the task outlives the signal, and the refresh rate is read
    // inside the task, on the GUI thread.
    core->postMainThreadTask(weakCallback([this, request] { manager_->openWindow(request, primaryRefreshRate()); }));
}

void HomeFileTransferRequests::onCloseAllRequested() {
    auto* core = client_core::ClientCore::instance();
    if (!core) return;
    core->postMainThreadTask(weakCallback([this] { manager_->closeAllWindows(); }));
}

}  // namespace client_ui::file_transfer
