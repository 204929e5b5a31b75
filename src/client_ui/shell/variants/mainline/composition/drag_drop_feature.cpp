#include "client_ui/shell/variants/mainline/composition/drag_drop_feature.h"

#include "client_core/clipboard/ui/clipboard_manager.h"
#include "client_core/config/config_store.h"
#include "client_core/homepage/controlled_session/model/home_controlled_session_model.h"
#include "client_core/main/client_core.h"
#include "client_core/main/ipc_events.h"
#include "client_core/main/ipc_svr_proxy.h"
#include "client_core/model/model_context.h"
#include "client_ui/shell/features/drag_drop/drag_drop_confirm_dialog.h"
#include "client_ui/shell/features/drag_drop/drag_drop_manager.h"
#include "client_ui/shell/features/drag_drop/drag_drop_overlay.h"
#include "client_ui/shell/features/keyboard/global_key_event_handler.h"
#include "client_ui/shell/features/notify_center/mainline_notify_center_policy.h"
#include "utils/log/log_line.h"
#include "utils/thread_runtime/signal.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMetaObject>
#include <QScreen>

namespace client_ui::drag_drop {

bool MainlineDragDropPolicy::isFileTransferAllowed(bool assistMode) {
    if (!assistMode) return true;
    client_core::ClientCore* core = client_core::ClientCore::instance();
    return core != nullptr && core->configStore() != nullptr &&
           core->configStore()->userPreferences().clipboardInAssist();
}

QRect MainlineDragDropPolicy::availableGeometry(QScreen* screen) {
    if (screen == nullptr) screen = QGuiApplication::screenAt(QCursor::pos());
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->availableGeometry() : QRect();
}

// The controlled side's clipboard channel, owned by the home window.
std::shared_ptr<client_core::clipboard::Clipboard> MainlineDragDropPolicy::clipboard() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        for (QObject* child : window->findChildren<QObject*>()) {
            if (auto* manager = dynamic_cast<client_ui::clipboard::ClipboardManager*>(child))
                return manager->clipboard();
        }
    }
    return nullptr;
}

}  // namespace client_ui::drag_drop

namespace client_ui::mainline {
namespace {

constexpr const char* kTag = "Client.Core";
using Session = client_core::controlled_session::HomeControlledSessionConnectionChangedEvent;

client_core::ClientCore* core() { return client_core::ClientCore::instance(); }

}  // namespace

int platformOfClientType(unsigned int type) {
    switch (type) {
        case 0:
            return 3;
        case 1:
            return 4;
        case 2:
            return 2;
        case 3:
            return 1;
        case 4:
            return 5;
        case 5:
            return 8;
        default:
            return 0;
    }
}

DragDropFeature::DragDropFeature(QObject* application) : application_(application) { subscribe(); }

DragDropFeature::~DragDropFeature() { unsubscribe(); }

drag_drop::DragDropManager* DragDropFeature::manager() const { return manager_; }

void DragDropFeature::registerContents(notify_center::MainlineNotifyCenterPolicy& policy) {
    policy.setContentFactory(11, [](const notify_center::NotifyMessage& message, QWidget* parent) {
        return new drag_drop::DragDropConfirmDialog(message, parent);
    });
    policy.setContentFactory(12, [](const notify_center::NotifyMessage& message, QWidget* parent) {
        return new drag_drop::DragDropOverlay(message, parent);
    });
}

void DragDropFeature::attach(int enabled, const QString& peerId, const QString& peerName, int platform,
                             bool assistMode) {
    if (enabled == 0) {
        if (manager_) manager_->stopMonitoring();
        folder_.clear();
        version_.clear();
        platform_ = 0;
        peerId_.clear();
        return;
    }
    if (!manager_) {
        manager_ = new drag_drop::DragDropManager(std::make_unique<drag_drop::MainlineDragDropPolicy>(), application_);
        manager_->setClientHidden(bossKey_ && bossKey_->bossKeyWindowsHidden());
    }
    if (peerId != peerId_ && manager_->isMonitoring()) {
        ORVO_LOG_INFO(kTag) << "drag_drop_peer result=changed";
        manager_->stopMonitoring();
    }
    peerId_ = peerId;
    manager_->setTargetName(peerName);
    manager_->setAssistMode(assistMode);
    // The session names the controller's platform; the server's report of
    // its client (stored here) brings the version.
    const int knownPlatform = platform != 0 ? platform : platform_;
    if (!version_.isEmpty() || knownPlatform != 0) manager_->setPeerInfo(knownPlatform, version_);
    if (!folder_.isEmpty()) manager_->setDownloadPath(folder_);
    manager_->startMonitoring();
}

void DragDropFeature::followBossKey(keyboard::GlobalKeyEventHandler* handler) {
    if (bossKey_) bossKey_->disconnect(this);
    bossKey_ = handler;
    if (!handler) return;
    connect(handler, &keyboard::GlobalKeyEventHandler::bossKeyAboutToHide, this, [this] {
        if (manager_) manager_->setClientHidden(true);
    });
    connect(handler, &keyboard::GlobalKeyEventHandler::bossKeyShown, this, [this] {
        if (manager_) manager_->setClientHidden(false);
    });
    if (manager_) manager_->setClientHidden(handler->bossKeyWindowsHidden());
}

void DragDropFeature::onRemoteDownloadPath(const std::string& path) {
    ORVO_LOG_INFO(kTag) << "Remote download path received: " << path;
    folder_ = QString::fromStdString(path);
    if (manager_) manager_->setDownloadPath(folder_);
}

void DragDropFeature::onControllerClientInfo(const std::string& version, unsigned int type) {
    ORVO_LOG_INFO(kTag) << "Controller client info received: version=" << version << ", type=" << type;
    version_ = QString::fromStdString(version);
    platform_ = platformOfClientType(type);
    if (manager_) manager_->setPeerInfo(platform_, version_);
}

void DragDropFeature::subscribe() {
    client_core::ClientCore* c = core();
    if (c == nullptr || c->ipcSvrProxy() == nullptr || c->modelContext() == nullptr) return;
    if (auto session = c->modelContext()->homeControlledSessionModel()) {
        session->connectionChanged.connect(
            utils::makeSignalSlot<const Session>(this, &DragDropFeature::onSessionChanged));
    }
    c->ipcSvrProxy()->downloadPathSignal.connect(
        utils::makeSignalSlot<const std::string>(this, &DragDropFeature::onDownloadPathEvent));
    c->ipcSvrProxy()->controllerClientInfoSignal.connect(
        utils::makeSignalSlot<const IpcControllerClientInfo>(this, &DragDropFeature::onClientInfoEvent));
    subscribed_ = true;
}

void DragDropFeature::unsubscribe() {
    client_core::ClientCore* c = core();
    if (!subscribed_ || c == nullptr) return;
    if (c->modelContext() != nullptr) {
        if (auto session = c->modelContext()->homeControlledSessionModel()) {
            session->connectionChanged.disconnect(
                utils::makeSignalSlot<const Session>(this, &DragDropFeature::onSessionChanged));
        }
    }
    if (c->ipcSvrProxy() != nullptr) {
        c->ipcSvrProxy()->downloadPathSignal.disconnect(
            utils::makeSignalSlot<const std::string>(this, &DragDropFeature::onDownloadPathEvent));
        c->ipcSvrProxy()->controllerClientInfoSignal.disconnect(
            utils::makeSignalSlot<const IpcControllerClientInfo>(this, &DragDropFeature::onClientInfoEvent));
    }
    subscribed_ = false;
}

void DragDropFeature::onSessionChanged(const void*, const Session& event) {
    const auto current = event.current;
    QMetaObject::invokeMethod(
        this,
        [this, current] {
            if (current && !current->isSecondScreen()) {
                attach(1, QString::fromStdString(current->deviceId), QString::fromStdString(current->alias),
                       current->platform, current->isRemoteAssist());
            } else {
                attach(0, {}, {}, 0, false);
            }
        },
        Qt::QueuedConnection);
}

void DragDropFeature::onDownloadPathEvent(const void*, const std::string& path) {
    QMetaObject::invokeMethod(
        this, [this, path] { onRemoteDownloadPath(path); }, Qt::QueuedConnection);
}

void DragDropFeature::onClientInfoEvent(const void*, const IpcControllerClientInfo& info) {
    const std::string version = info.client_version;
    const unsigned int type = static_cast<unsigned int>(info.client_type);
    QMetaObject::invokeMethod(
        this, [this, version, type] { onControllerClientInfo(version, type); }, Qt::QueuedConnection);
}

}  // namespace client_ui::mainline
