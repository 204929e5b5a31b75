#pragma once

// The controlled role's end of the clipboard relay: orvo_server holds the
// link to the controller and hands the controller's clipboard messages to
// this process over the local IPC, as Base64 text of serialised envelopes;
// the answers go back the same way. Owns a Clipboard started as
// "controlled".
//
// Threading: setRemoteText runs on the clipboard manager's (GUI) thread;
// start, stop, setFileTransferBlocked, handleRequest and handleResponse on
// the client control thread. The IPC proxy is used from the GUI thread
// only: sends are posted there. textChanged is emitted on the thread where
// the Clipboard emitted its own.

#include <memory>
#include <string>

#include "client_core/clipboard/model/clipboard.h"
#include "shared/protocols/qz_pb/main.pb.h"

namespace client_core::clipboard {

class ServerClipboard {
public:
    utils::Signal<std::string> textChanged;

    ServerClipboard();
    ~ServerClipboard();
    ServerClipboard(const ServerClipboard&) = delete;
    ServerClipboard& operator=(const ServerClipboard&) = delete;

    bool start();
    bool stop();
    void handleRequest(const std::string& text);
    void handleResponse(const std::string& text);
    void setRemoteText(const std::string& text);
    void setFileTransferBlocked(bool blocked);

    const std::shared_ptr<Clipboard>& clipboard() const { return clipboard_; }

    static bool parseMessage(const std::string& text, qz_pb::Message& message);

private:
    void onClipboardText(std::string& text);

    std::shared_ptr<Clipboard> clipboard_;
};

}  // namespace client_core::clipboard
