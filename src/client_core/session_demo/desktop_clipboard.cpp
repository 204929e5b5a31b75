#include "client_core/session_demo/desktop_clipboard.h"

#include "client_core/clipboard/model/server_clipboard.h"
#include "client_core/main/client_core.h"
#include "utils/string/encoding.h"

namespace session_demo {

using shared::business_api::ClipboardMessage;

DesktopClipboard::DesktopClipboard(IpcSvrProxy& proxy, const std::string& displayName)
    : proxy_(proxy), clipboard_(std::make_shared<client_core::clipboard::ServerClipboard>()) {
    clipboard_->clipboard()->window().setDisplayName(displayName);
    started_ = clipboard_->start();
    subscribe(true);
}

DesktopClipboard::~DesktopClipboard() {
    subscribe(false);
    clipboard_->stop();
}

void DesktopClipboard::subscribe(bool connect) {
    const auto apply = [connect](auto& signal, auto slot) {
        if (connect) {
            signal.connect(slot);
        } else {
            signal.disconnect(slot);
        }
    };
    apply(proxy_.clipboardTextSignal, utils::makeSignalSlot<const std::string>(this, &DesktopClipboard::onText));
    apply(proxy_.clipboardOpenSignal, utils::makeSignalSlot<const bool>(this, &DesktopClipboard::onOpen));
    apply(proxy_.clipboardRequestSignal,
          utils::makeSignalSlot<const ClipboardMessage>(this, &DesktopClipboard::onRequest));
    apply(proxy_.clipboardResponseSignal,
          utils::makeSignalSlot<const ClipboardMessage>(this, &DesktopClipboard::onResponse));
}

void DesktopClipboard::onText(const std::string& base64Text) {
    clipboard_->setRemoteText(utils::string::base64Decode(base64Text));
}

void DesktopClipboard::onOpen(const bool& open) {
    if (open) {
        clipboard_->start();
        clipboard_->setFileTransferBlocked(false);
    } else {
        clipboard_->stop();
    }
}

// The relayed messages are handled on the control thread, holding the
// clipboard weakly so that a late task finds it gone.
void DesktopClipboard::onRequest(const ClipboardMessage& message) {
    std::weak_ptr<client_core::clipboard::ServerClipboard> weak = clipboard_;
    client_core::ClientCore::instance()->postControlTask([weak, data = message.data] {
        if (const auto clipboard = weak.lock()) clipboard->handleRequest(data);
    });
}

void DesktopClipboard::onResponse(const ClipboardMessage& message) {
    std::weak_ptr<client_core::clipboard::ServerClipboard> weak = clipboard_;
    client_core::ClientCore::instance()->postControlTask([weak, data = message.data] {
        if (const auto clipboard = weak.lock()) clipboard->handleResponse(data);
    });
}

}  // namespace session_demo
