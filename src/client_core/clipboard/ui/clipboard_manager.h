#pragma once

// Shares the desktop user's clipboard with the controller while this
// machine is controlled: owns the controlled-role ServerClipboard, feeds it
// the clipboard messages orvo_server relays, starts and stops it when the
// server opens or closes clipboard sharing, and hands local text changes to
// the policy.
//
// Threading: created, used and destroyed on the GUI thread, where the IPC
// proxy emits its events. Relayed messages are processed on the client
// control thread; posted work checks that the manager still exists. Start,
// stop and the file-transfer block run there as well, with the GUI thread
// waiting for them (up to 5000 ms), or on the GUI thread when the runners
// are not running.

#include <QObject>

#include <memory>
#include <string>

#include "client_core/clipboard/model/server_clipboard.h"
#include "client_core/clipboard/ui/clipboard_policy.h"
#include "client_core/main/ipc_events.h"

namespace client_ui::clipboard {

class ClipboardManager : public QObject {
public:
    ClipboardManager(std::unique_ptr<IClipboardPolicy> policy, QObject* parent);
    ~ClipboardManager() override;

    void updateFileTransferBlocked();
    std::shared_ptr<client_core::clipboard::Clipboard> clipboard() const;

private:
    void onEventTextChange(const std::string& text);
    void onEventIpcDisconnected();
    void onEventClipboardText(const std::string& data);
    void onEventClipboardOpen(const bool& isOpen);
    void onEventClipboardRequest(const shared::business_api::ClipboardMessage& message);
    void onEventClipboardResponse(const shared::business_api::ClipboardMessage& message);
    void subscribe(bool connect);

    std::unique_ptr<IClipboardPolicy> policy_;
    std::shared_ptr<client_core::clipboard::ServerClipboard> serverClipboard_;
    bool destroying_ = false;
};

}  // namespace client_ui::clipboard
