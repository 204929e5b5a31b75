#include "client_core/clipboard/model/server_clipboard.h"

#include "client_core/main/client_core.h"
#include "client_core/main/ipc_svr_proxy.h"
#include "utils/log/log.h"
#include "utils/string/encoding.h"

namespace client_core::clipboard {
namespace {

constexpr const char* kTag = "Client.Clip";

// Hands the envelope to orvo_server. False when nothing can be sent: the
// message does not serialise or the IPC link to orvo_server is down, so
// the engine does not wait for the answer to a message never sent.
bool sendToRemote(const qz_pb::Message& message) {
    const std::string bytes = message.SerializeAsString();
    if (bytes.empty()) {
        ORVO_LOG_ERROR(kTag) << "clipboard_message_serialize result=failed reason=empty_output";
        return false;
    }
    ClientCore* core = ClientCore::instance();
    IpcSvrProxy* proxy = core ? core->ipcSvrProxy() : nullptr;
    if (!proxy || !proxy->isConnected()) return false;
    core->postMainThreadTask([text = utils::string::base64Encode(bytes, false)] {
        if (ClientCore* current = ClientCore::instance()) {
            if (IpcSvrProxy* ipc = current->ipcSvrProxy()) ipc->sendRemoteText(text);
        }
    });
    return true;
}

}  // namespace

ServerClipboard::ServerClipboard() : clipboard_(std::make_shared<Clipboard>()) {
    clipboard_->setRequestSender([](const qz_pb::RpcRequest& request, bool) {
        qz_pb::Message message;
        *message.mutable_rpc_request() = request;
        return sendToRemote(message);
    });
    clipboard_->setResponseSender([](const qz_pb::RpcResponse& response) {
        qz_pb::Message message;
        *message.mutable_rpc_response() = response;
        return sendToRemote(message);
    });
    clipboard_->textChanged.connect(utils::makeSignalSlot<std::string>(this, &ServerClipboard::onClipboardText));
}

ServerClipboard::~ServerClipboard() {
    clipboard_->textChanged.disconnect(utils::makeSignalSlot<std::string>(this, &ServerClipboard::onClipboardText));
    clipboard_.reset();
}

bool ServerClipboard::start() {
    ORVO_LOG_INFO(kTag) << "ServerClipboard start";
    return clipboard_->start("controlled");
}

bool ServerClipboard::stop() { return clipboard_->stopWatcher(); }

bool ServerClipboard::parseMessage(const std::string& text, qz_pb::Message& message) {
    if (text.empty()) return false;
    if (!message.ParseFromString(utils::string::base64Decode(text))) {
        ORVO_LOG_ERROR(kTag) << "unimplemented: " << "parseMessage";
        return false;
    }
    return true;
}

void ServerClipboard::handleRequest(const std::string& text) {
    qz_pb::Message message;
    if (!parseMessage(text, message)) return;
    if (message.has_rpc_request() && message.rpc_request().has_clip_request()) {
        const auto id = static_cast<int32_t>(static_cast<uint32_t>(message.rpc_request().request_header().request_id()));
        clipboard_->handleClipRequest(id, message.rpc_request().clip_request());
        return;
    }
    ORVO_LOG_ERROR(kTag) << "unimplemented: " << "handleRequest";
}

void ServerClipboard::handleResponse(const std::string& text) {
    qz_pb::Message message;
    if (!parseMessage(text, message)) return;
    if (message.has_rpc_response() && message.rpc_response().has_clip_response()) {
        const auto id =
            static_cast<int32_t>(static_cast<uint32_t>(message.rpc_response().response_header().request_id()));
        clipboard_->handleClipResponse(id, std::move(*message.mutable_rpc_response()->mutable_clip_response()));
        return;
    }
    ORVO_LOG_ERROR(kTag) << "unimplemented: " << "handleResponse";
}

void ServerClipboard::setRemoteText(const std::string& text) { clipboard_->setRemoteText(text); }

void ServerClipboard::setFileTransferBlocked(bool blocked) { clipboard_->setFileTransferBlocked(blocked); }

void ServerClipboard::onClipboardText(std::string& text) { textChanged.emit(this, text); }

}  // namespace client_core::clipboard
