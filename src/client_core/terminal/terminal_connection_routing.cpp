// The traffic half of TerminalConnectionModel: clients' frames and terminal
// requests to the device, and the device's frames and answers back to the
// right client.

#include <algorithm>
#include <limits>


#include "client_core/terminal/terminal_connection_model.h"
#include "client_core/terminal/terminal_frame_rules.h"
#include "client_core/terminal/terminal_messages.h"
#include "utils/log/log.h"

namespace terminal_connection {
namespace {

constexpr const char* kTag = "Client.Terminal";
constexpr uint32_t kNoSession = 0xFFFFFFFFu;
constexpr int32_t kCheckEnvResponseCase = qz_pb::RpcResponse::kTerminalCheckEnvResp;
constexpr int32_t kRenameResponseCase = qz_pb::RpcResponse::kTerminalRenameSessionResp;

using shared::terminal::FrameType;

bool isType(uint8_t type, FrameType expected) { return type == static_cast<uint8_t>(expected); }

}  // namespace

const char* TerminalConnectionModel::frameTypeName(uint8_t type) { return shared::terminal::frameTypeName(type); }

bool TerminalConnectionModel::sendTerminalFrame(const shared::terminal::Frame& frame, TerminalAttachClient* client,
                                                std::string& error) {
    error.clear();
    AttachedClient* entry = client ? findClient(client) : nullptr;
    if (!entry) {
        error = "Terminal client is no longer attached";
        return false;
    }
    if (!entry->open_requested) {
        if (isType(frame.type, FrameType::stdin_data) || isType(frame.type, FrameType::resize) ||
            isType(frame.type, FrameType::signal)) {
            error = "Terminal session is not open";
            return false;
        }
        if (isType(frame.type, FrameType::detach)) return true;
    }
    if (!usableForTraffic()) {
        error = "Peer not connected";
        return false;
    }
    if (frame.type > static_cast<uint8_t>(FrameType::detach)) {
        error = "Unsupported terminal frame direction";
        return false;
    }
    if (isType(frame.type, FrameType::close)) return true;
    if (!isClientToDeviceFrame(frame.type)) {
        error = "Unsupported terminal frame direction";
        return false;
    }
    shared::terminal::Frame copy = frame;
    const uint32_t previousSession = entry->session_id;
    const bool previousOpen = entry->open_requested;
    if (isType(frame.type, FrameType::open)) {
        uint32_t target = 0;
        if (entry->open_requested || frame.session_id != 0) {
            target = frame.session_id != 0 ? frame.session_id : entry->session_id;
            if (entry->open_requested && target != entry->session_id) {
                error = "Terminal client cannot change sessions";
                return false;
            }
        } else if (std::any_of(clients_.begin(), clients_.end(), [](const AttachedClient& other) {
                       return other.open_requested && other.session_id == 0;
                   })) {
            error = "Terminal session allocation is in progress";
            return false;
        }
        const bool held = target != 0 && std::any_of(clients_.begin(), clients_.end(), [&](const AttachedClient& other) {
                              return other.client != client && other.session_id == target;
                          });
        if (held) {
            error = "Terminal session is already attached";
            return false;
        }
        entry->session_id = target;
        entry->open_requested = true;
        copy.session_id = target;
        if (entry->access_granted || (entry->shared && shared_access_granted_)) {
            copy.payload = openWithoutUnlockPrompt(copy.payload);
        }
    } else {
        copy.session_id = entry->session_id;
    }
    if (!sendFrameToDevice(copy)) {
        if (AttachedClient* again = findClient(client)) {
            again->session_id = previousSession;
            again->open_requested = previousOpen;
        }
        error = "Failed to send terminal frame";
        return false;
    }
    return true;
}

bool TerminalConnectionModel::sendFrameToDevice(const shared::terminal::Frame& frame) {
    if (!linkAlive()) return false;
    session_handle_ = link_->sessionHandle();
    if (session_handle_ == 0) return false;
    std::string bytes;
    if (!shared::terminal::encodeFrame(frame, bytes)) return false;
    if (!link_->sendBinaryData(bytes)) {
        ORVO_LOG_ERROR(kTag) << "terminal_frame_send result=failed frame_type=" << frameTypeName(frame.type)
                             << ", session_id=" << frame.session_id << ", payload_bytes=" << frame.payload.size()
                             << ", bytes=" << bytes.size();
        return false;
    }
    return true;
}

bool TerminalConnectionModel::sendTerminalMessage(const qz_pb::Message& message, TerminalAttachClient* client,
                                                  std::string& error) {
    error.clear();
    AttachedClient* entry = client ? findClient(client) : nullptr;
    if (!entry) {
        error = "Terminal client is no longer attached";
        return false;
    }
    if (!shared::protocols::isTerminalRpcRequest(message)) {
        error = "Invalid terminal request";
        return false;
    }
    entry->wants_messages = true;
    if (!usableForTraffic()) {
        error = "Peer not connected";
        return false;
    }
    const qz_pb::RpcRequest& request = message.rpc_request();
    PendingTerminalRequest pending;
    pending.client = client;
    pending.client_request_id = request.request_header().request_id();
    if (request.which_case() == qz_pb::RpcRequest::kTerminalCheckEnvReq) {
        pending.response_case = kCheckEnvResponseCase;
        pending.retries_left = 1;
    } else {
        pending.response_case = kRenameResponseCase;
        pending.session_id = request.terminal_rename_session_req().session_id();
    }
    if (!sendTerminalRequest(message, pending)) {
        error = "Failed to send terminal message";
        return false;
    }
    return true;
}

int64_t TerminalConnectionModel::allocateRequestId(const PendingTerminalRequest& pending) {
    int64_t candidate = 0;
    do {
        candidate = next_request_id_;
        next_request_id_ = candidate == std::numeric_limits<int64_t>::max() ? 1 : candidate + 1;
    } while (pending_requests_.count(candidate) != 0);
    pending_requests_[candidate] = pending;
    return candidate;
}

bool TerminalConnectionModel::sendTerminalRequest(const qz_pb::Message& message, PendingTerminalRequest pending) {
    if (!usableForTraffic()) return false;
    const int64_t id = allocateRequestId(pending);
    qz_pb::Message copy = message;
    copy.mutable_rpc_request()->mutable_request_header()->set_request_id(id);
    if (!link_->sendBinaryData(copy.SerializeAsString())) {
        pending_requests_.erase(id);
        return false;
    }
    host_->postMainThreadTask(weakCallback([this, id] { onRequestTimeout(id); }), kRequestTimeoutMs);
    return true;
}

void TerminalConnectionModel::onRequestTimeout(int64_t requestId) {
    auto found = pending_requests_.find(requestId);
    if (found == pending_requests_.end()) return;
    PendingTerminalRequest pending = found->second;
    pending_requests_.erase(found);
    if (pending.retries_left > 0) {
        --pending.retries_left;
        qz_pb::Message retry;
        qz_pb::RpcRequest* request = retry.mutable_rpc_request();
        request->mutable_request_header()->set_request_id(pending.client_request_id);
        request->mutable_terminal_check_env_req();
        if (!sendTerminalRequest(retry, pending)) failRequest(pending, 2);
        return;
    }
    failRequest(pending, 1);
}

void TerminalConnectionModel::failRequest(const PendingTerminalRequest& pending, uint8_t reason) {
    if (!isAttached(pending.client)) return;
    uint8_t kind = 0;
    if (pending.response_case == kCheckEnvResponseCase) {
        kind = 1;
    } else if (pending.response_case == kRenameResponseCase) {
        kind = 2;
    } else {
        ORVO_LOG_ERROR(kTag) << "unexpected: terminal_request result=failed reason=invalid_pending_response";
        return;
    }
    ORVO_LOG_WARN(kTag) << "terminal_request result=failed request_kind=" << static_cast<int>(kind)
                        << ", reason=" << static_cast<int>(reason);
    pending.client->onTerminalRequestFailed(TerminalRequestFailure{pending.client_request_id, kind, reason});
}

void TerminalConnectionModel::dropPendingOf(const TerminalAttachClient* client) {
    std::erase_if(pending_requests_, [client](const auto& item) { return item.second.client == client; });
}

void TerminalConnectionModel::onBinaryDataReceived(const ConnectionData& data) {
    if (data.handle != currentHandle()) return;
    session_handle_ = data.handle;
    if (shared::terminal::looksLikeFrame(data.data.data(), data.data.size())) {
        receiveFrame(data);
    } else {
        receiveMessage(data);
    }
}

void TerminalConnectionModel::receiveFrame(const ConnectionData& data) {
    std::optional<shared::terminal::Frame> frame = shared::terminal::decodeFrame(data.data.data(), data.data.size());
    if (!frame) {
        ORVO_LOG_EVERY(utils::kLogWarn, kTag, 100)
            << "terminal_frame_receive result=failed reason=decode bytes=" << data.data.size();
        return;
    }
    if (!isDeviceToClientFrame(frame->type)) return;
    const bool openAnswer = isType(frame->type, FrameType::open_resp);
    AttachedClient* target = nullptr;
    for (AttachedClient& entry : clients_) {
        if (entry.session_id == frame->session_id) {
            target = &entry;
            break;
        }
    }
    if (!target && openAnswer) {
        for (AttachedClient& entry : clients_) {
            if (entry.open_requested && entry.session_id == 0) {
                target = &entry;
                break;
            }
        }
    }
    if (!target) return;
    if (isType(frame->type, FrameType::unlock_resp) && answersCodeZero(frame->payload)) {
        target->access_granted = true;
        if (target->shared) shared_access_granted_ = true;
        ORVO_LOG_INFO(kTag) << "terminal_access result=granted source=unlock_response shared=" << target->shared;
    }
    if (target->session_id != 0) {
        frame->session_id = 0;
    } else if (openAnswer && frame->session_id != 0 && frame->session_id != kNoSession &&
               answersCodeZero(frame->payload)) {
        target->session_id = frame->session_id;
        ORVO_LOG_INFO(kTag) << "terminal session allocation result=bound session_id=" << frame->session_id;
    } else {
        frame->session_id = 0;
    }
    TerminalAttachClient* client = target->client;
    client->onTerminalFrame(*frame);
}

void TerminalConnectionModel::receiveMessage(const ConnectionData& data) {
    qz_pb::Message message;
    if (!message.ParseFromArray(data.data.data(), static_cast<int>(data.data.size())) ||
        !shared::protocols::isTerminalServerMessage(message)) {
        ORVO_LOG_EVERY(utils::kLogWarn, kTag, 100)
            << "terminal_message_receive result=dropped reason=invalid_envelope bytes=" << data.data.size();
        return;
    }
    if (message.which_case() == qz_pb::Message::kTerminalSessionChanged) {
        std::vector<TerminalAttachClient*> listeners;
        for (const AttachedClient& entry : clients_) {
            if (entry.wants_messages) listeners.push_back(entry.client);
        }
        for (TerminalAttachClient* client : listeners) {
            const AttachedClient* entry = findClient(client);
            if (entry && entry->wants_messages) client->onTerminalMessage(message);
        }
        return;
    }
    qz_pb::RpcResponse* response = message.mutable_rpc_response();
    const auto found = pending_requests_.find(response->response_header().request_id());
    if (found == pending_requests_.end() || found->second.response_case != response->which_case()) return;
    if (response->which_case() == kRenameResponseCase &&
        response->terminal_rename_session_resp().session_id() != found->second.session_id) {
        return;
    }
    const PendingTerminalRequest pending = found->second;
    pending_requests_.erase(found);
    response->mutable_response_header()->set_request_id(pending.client_request_id);
    AttachedClient* entry = findClient(pending.client);
    if (!entry) return;
    if (response->which_case() == kCheckEnvResponseCase) {
        qz_pb::CheckEnvResp* check = response->mutable_terminal_check_env_resp();
        if (check->code() == 2 && check->message() == "device_locked" && entry->shared && shared_access_granted_) {
            check->set_code(0);
            check->set_message("ok");
            ORVO_LOG_INFO(kTag) << "terminal_access result=reused source=environment_check";
        }
        if (check->code() == 0 && check->message() == "ok") {
            entry->access_granted = true;
            if (entry->shared) shared_access_granted_ = true;
            ORVO_LOG_INFO(kTag) << "terminal_access result=granted source=environment_check shared=" << entry->shared;
        }
    }
    pending.client->onTerminalMessage(message);
}

}  // namespace terminal_connection
