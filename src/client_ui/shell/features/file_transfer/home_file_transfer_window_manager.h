#pragma once

// Keeps at most one file-transfer window per remote device: opens a window
// on request or brings the existing one forward, and closes one or all.
// The registry holds no owning pointer: each window deletes itself when
// closed, and its entry goes as soon as it starts closing.
//
// Threading: GUI thread only.

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <functional>
#include <string>
#include <unordered_map>

#include "client_core/homepage/homeframe/model/home_frame_requests.h"

namespace client_ui::file_transfer {

class FileTransferMainWindow;

// Whether a remote-control session window of the device is open; the home
// window installs the answer, none means no.
using SessionWindowQuery = std::function<bool(const QString& deviceId)>;
void setSessionWindowQuery(SessionWindowQuery query);
bool hasSessionWindowFor(const QString& deviceId);

class HomeFileTransferWindowManager : public QObject {
public:
    explicit HomeFileTransferWindowManager(QObject* parent = nullptr);
    ~HomeFileTransferWindowManager() override;

    void openWindow(const client_core::homeframe::HomeFrameFileTransferOpenRequest& request, int refreshRate);
    bool hasWindow(const std::string& deviceId) const;
    void closeWindow(const std::string& deviceId);
    void closeAllWindows();
    FileTransferMainWindow* window(const std::string& deviceId) const;

private:
    struct WindowEntry {
        client_core::homeframe::HomeFrameDeviceKind deviceKind = client_core::homeframe::HomeFrameDeviceKind::MyDevice;
        QPointer<FileTransferMainWindow> window;
        quintptr identity = 0;
        QMetaObject::Connection destroyedConnection;
    };

    void bringToFront(FileTransferMainWindow* window, const std::string& source);
    void onWindowDestroyed(const std::string& deviceId, quintptr identity, QObject* object);

    std::unordered_map<std::string, WindowEntry> windows_;
    bool shuttingDown_ = false;
};

}  // namespace client_ui::file_transfer
