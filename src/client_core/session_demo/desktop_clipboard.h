#pragma once

// The controlled desktop's clipboard, which orvo_server relays to its GUI
// client: this process plays that client's part on the desktop's display,
// as the GUI's clipboard manager does, while its controller clipboard works
// on the controller's own display.
//
// Threading: constructed and destroyed on the GUI thread; the IPC proxy's
// signals arrive there and requests are handed to the control thread.

#include <memory>
#include <string>

#include "client_core/main/ipc_svr_proxy.h"

namespace client_core::clipboard {
class ServerClipboard;
}

namespace session_demo {

class DesktopClipboard {
public:
    DesktopClipboard(IpcSvrProxy& proxy, const std::string& displayName);
    ~DesktopClipboard();
    DesktopClipboard(const DesktopClipboard&) = delete;
    DesktopClipboard& operator=(const DesktopClipboard&) = delete;

    bool started() const { return started_; }

private:
    void onText(const std::string& base64Text);
    void onOpen(const bool& open);
    void onRequest(const shared::business_api::ClipboardMessage& message);
    void onResponse(const shared::business_api::ClipboardMessage& message);
    void subscribe(bool connect);

    IpcSvrProxy& proxy_;
    std::shared_ptr<client_core::clipboard::ServerClipboard> clipboard_;
    bool started_ = false;
};

}  // namespace session_demo
