#pragma once

// The shell's holder of drag and drop: the only creator and driver of the
// drag-and-drop manager. It follows this machine's controlled session
// (a controller connects: monitoring starts with the controller's name,
// platform and mode; it leaves: monitoring stops) and the server's reports
// of the peer's download folder and client version. The notification
// policy's drop overlay and confirmation contents are registered here too.
//
// Threading: GUI thread; the client core's events are queued to it.

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <memory>

#include "client_ui/shell/features/drag_drop/drag_drop_policy.h"

namespace client_core::controlled_session {
struct HomeControlledSessionConnectionChangedEvent;
}
struct IpcControllerClientInfo;

namespace client_ui::notify_center {
class MainlineNotifyCenterPolicy;
}
namespace client_ui::keyboard {
class GlobalKeyEventHandler;
}

namespace client_ui::drag_drop {
class DragDropManager;

// The client's answers for the drag-and-drop manager: the assistance
// clipboard switch in assist mode, the screen's available area, and the
// controlled side's clipboard channel.
class MainlineDragDropPolicy : public IDragDropPolicy {
public:
    bool isFileTransferAllowed(bool assistMode) override;
    QRect availableGeometry(QScreen* screen) override;
    std::shared_ptr<client_core::clipboard::Clipboard> clipboard() override;
};
}  // namespace client_ui::drag_drop

namespace client_ui::mainline {

// The platform number of a controller's client type as the server reports
// it; 0 for a type it does not know.
int platformOfClientType(unsigned int type);

class DragDropFeature : public QObject {
    Q_OBJECT
public:
    explicit DragDropFeature(QObject* application);
    ~DragDropFeature() override;

    // `application` becomes the manager's parent; the holder itself is owned
    // by the application and released before the client core.
    // Enabled (1): creates the manager once and starts monitoring for the
    // peer; disabled: stops monitoring and forgets the stored peer facts.
    // Another controller taking over (another `peerId`) ends the watch of
    // the one before, its confirmation box included: those files were
    // offered to the controller that left, and the next drag starts afresh.
    void attach(int enabled, const QString& peerId, const QString& peerName, int platform, bool assistMode);
    // The boss key hides the client: the manager shows no overlay meanwhile.
    void followBossKey(keyboard::GlobalKeyEventHandler* handler);
    void onRemoteDownloadPath(const std::string& path);
    void onControllerClientInfo(const std::string& version, unsigned int type);
    drag_drop::DragDropManager* manager() const;

    // Makes the policy create the drop overlay (type 12) and confirmation
    // (type 11) contents.
    static void registerContents(notify_center::MainlineNotifyCenterPolicy& policy);

private:
    void subscribe();
    void unsubscribe();
    void onSessionChanged(const void* sender,
                          const client_core::controlled_session::HomeControlledSessionConnectionChangedEvent& event);
    void onDownloadPathEvent(const void* sender, const std::string& path);
    void onClientInfoEvent(const void* sender, const IpcControllerClientInfo& info);

    QObject* application_;
    QPointer<drag_drop::DragDropManager> manager_;
    QPointer<keyboard::GlobalKeyEventHandler> bossKey_;
    QString peerId_;
    QString folder_;
    QString version_;
    int platform_ = 0;
    bool subscribed_ = false;
};

}  // namespace client_ui::mainline
