#include "client_core/terminal/terminal_connection_model.h"

#include <algorithm>
#include <utility>

#include "utils/log/log.h"
#include "utils/string/string_utils.h"
#include "utils/system/process_utils.h"

namespace terminal_connection {
namespace {

constexpr const char* kTag = "Client.Terminal";
constexpr const char* kNoLongerAttached = "Terminal client is no longer attached";
constexpr const char* kConnectionUnavailable = "Terminal control connection unavailable";
constexpr int32_t kPeerUnavailableCode = 5;
constexpr int32_t kRoomLogout = 0;
constexpr int32_t kRoomKickOut = 3;

}  // namespace

TerminalConnectionModel::TerminalConnectionModel(const std::string& deviceId,
                                                 std::shared_ptr<ITerminalConnectionHost> host)
    : device_id_(utils::string::trimCopy(deviceId)), host_(std::move(host)), random_(std::random_device("default")()) {
    link_ = host_ ? host_->controlLink(device_id_, false) : nullptr;
    if (link_ && link_->isAlive()) link_->setEventSink(this);
}

TerminalConnectionModel::~TerminalConnectionModel() {
    invalidateWeakCallbacks();
    if (link_) link_->setEventSink(nullptr);
    reset();
}

bool TerminalConnectionModel::linkAlive() const { return link_ && link_->isAlive(); }

bool TerminalConnectionModel::usableForTraffic() const {
    return peer_connected_ && linkAlive() && session_handle_ != 0;
}

uint32_t TerminalConnectionModel::currentHandle() const {
    if (session_handle_ != 0) return session_handle_;
    return linkAlive() ? link_->sessionHandle() : 0;
}

AttachedClient* TerminalConnectionModel::findClient(const TerminalAttachClient* client) {
    auto found = std::find_if(clients_.begin(), clients_.end(),
                              [client](const AttachedClient& entry) { return entry.client == client; });
    return found == clients_.end() ? nullptr : &*found;
}

bool TerminalConnectionModel::isAttached(const TerminalAttachClient* client) const {
    return client && std::any_of(clients_.begin(), clients_.end(),
                                 [client](const AttachedClient& entry) { return entry.client == client; });
}

template <typename Call>
bool TerminalConnectionModel::forEachClient(Call call) {
    std::vector<TerminalAttachClient*> copy;
    copy.reserve(clients_.size());
    for (const AttachedClient& entry : clients_) copy.push_back(entry.client);
    for (TerminalAttachClient* client : copy) {
        if (isAttached(client)) call(client);
    }
    return !clients_.empty();
}

bool TerminalConnectionModel::progressAll(const char* stage) {
    return forEachClient([stage](TerminalAttachClient* client) { client->onTerminalProgress(stage); });
}

uint32_t TerminalConnectionModel::drawRoutingId() {
    for (;;) {
        const uint32_t candidate = static_cast<uint32_t>(random_());
        if (candidate == 0) continue;
        const bool used = std::any_of(clients_.begin(), clients_.end(),
                                      [candidate](const AttachedClient& entry) { return entry.session_id == candidate; });
        if (!used) return candidate;
    }
}

void TerminalConnectionModel::logState(const char* event) const {
    ORVO_LOG_INFO(kTag) << "terminal_state event=" << (event ? event : "unknown") << ", connect_type=terminal"
                        << ", peer_connected=" << peer_connected_ << ", peer_connect_started=" << peer_connect_started_
                        << ", last_state_code=" << last_state_code_ << ", last_room_state=" << last_room_state_;
}

bool TerminalConnectionModel::attachClient(const TerminalAttachRequest& request, TerminalAttachClient* client,
                                           std::string& error) {
    error.clear();
    if (!client) {
        error = "Terminal client is null";
        return false;
    }
    if (device_id_.empty()) {
        error = "device_id is required";
        return false;
    }
    if (isAttached(client)) return true;
    AttachedClient entry;
    entry.client = client;
    entry.session_id = drawRoutingId();
    entry.shared = request.shared;
    clients_.push_back(entry);
    client->onTerminalProgress("initializing_session");
    if (!isAttached(client)) {
        error = kNoLongerAttached;
        return false;
    }
    std::string startError;
    if (!startConnection(startError)) {
        std::erase_if(clients_, [client](const AttachedClient& e) { return e.client == client; });
        if (clients_.empty()) reset();
        error = startError;
        return false;
    }
    if (peer_connected_ && binary_channel_ready_) notifyPeerReady();
    if (!isAttached(client)) {
        error = kNoLongerAttached;
        return false;
    }
    return true;
}

bool TerminalConnectionModel::startConnection(std::string& error) {
    if (connect_started_) return true;
    if (!linkAlive()) {
        error = kConnectionUnavailable;
        return false;
    }
    if (!progressAll("discovering_device")) {
        error = kNoLongerAttached;
        return false;
    }
    connect_started_ = true;
    last_state_code_ = 0;
    last_room_state_ = 0;
    attempt_id_ = utils::string::wideToUtf8(utils::generateUuid());
    session_handle_ = link_->sessionHandle();
    link_->addConnectFlags(kTerminalConnectFlag);
    const bool pbConnected = link_->isPbConnected();
    ORVO_LOG_INFO(kTag) << "terminal_attach result=reuse_session connect_type=terminal, pb_connected=" << pbConnected;
    if (session_handle_ == 0 || pbConnected) return attachThroughControlConnection(error);
    requestRoomTakeover();
    return true;
}

void TerminalConnectionModel::requestRoomTakeover() {
    ORVO_LOG_INFO(kTag) << "terminal_room_takeover result=requested";
    auto onMainThread = [this](const std::string& attemptId, const RoomTakeoverReply& reply) {
        onRoomTakeoverReply(attemptId, reply);
    };
    host_->requestRoomTakeover(
        device_id_, weakCallback([this, attemptId = attempt_id_, onMainThread](const RoomTakeoverReply& reply) {
            host_->postMainThreadTask(weakCallback([attemptId, reply, onMainThread] { onMainThread(attemptId, reply); }),
                                      0);
        }));
}

void TerminalConnectionModel::onRoomTakeoverReply(const std::string& attemptId, const RoomTakeoverReply& reply) {
    if (!connect_started_ || attemptId != attempt_id_) return;
    const int32_t result = (reply.httpStatus == 200 || reply.businessCode != 0) ? reply.businessCode : reply.httpStatus;
    if (result != 0) {
        ORVO_LOG_WARN(kTag) << "terminal_room_takeover result=failed code=" << result;
        notifyClosed("Connect device failed: " + reply.message, result, 0);
        return;
    }
    ORVO_LOG_INFO(kTag) << "terminal_room_takeover result=success";
    std::string error;
    if (!attachThroughControlConnection(error)) {
        notifyClosed(error, -1, 0);
        return;
    }
    if (peer_connected_ && binary_channel_ready_) notifyPeerReady();
}

bool TerminalConnectionModel::attachThroughControlConnection(std::string& error) {
    if (!linkAlive()) {
        error = kConnectionUnavailable;
        return false;
    }
    if (link_->isPbConnected()) {
        peer_connect_started_ = true;
        peer_connected_ = true;
        binary_channel_ready_ = true;
        logState("reuse_existing_channel");
        const bool anyLeft = forEachClient([this](TerminalAttachClient* client) {
            client->onTerminalProgress("establishing_channel");
            if (isAttached(client)) client->onTerminalProgress("optimizing_connection");
        });
        if (!anyLeft) {
            error = kNoLongerAttached;
            return false;
        }
        return true;
    }
    if (!progressAll("establishing_channel")) {
        error = kNoLongerAttached;
        return false;
    }
    link_->startControlSession(attempt_id_);
    session_handle_ = link_->sessionHandle();
    startPeerConnect();
    // A session already up with the peer does not start again and reports
    // no second peer connection, so nothing would end the wait but its
    // time-out; the engine opened its data channels with that connection.
    if (session_handle_ != 0 && !peer_connected_ && linkAlive() && link_->isPeerConnected()) {
        binary_channel_ready_ = true;
        onPeerConnected(session_handle_);
    }
    return true;
}

void TerminalConnectionModel::startPeerConnect() {
    if (!linkAlive()) {
        notifyClosed("Invalid terminal connection state", -1, 0);
        return;
    }
    session_handle_ = link_->sessionHandle();
    peer_connect_started_ = true;
    logState("peer_connect_wait");
    host_->postMainThreadTask(weakCallback([this, attemptId = attempt_id_] { onPeerWaitTimeout(attemptId); }),
                              kPeerWaitMs);
}

void TerminalConnectionModel::onPeerWaitTimeout(const std::string& attemptId) {
    // Also without an engine handle: a session that never got one would
    // otherwise leave its clients waiting for good.
    if (!connect_started_ || attemptId != attempt_id_ || peer_connected_) return;
    if (last_state_code_ != 0) {
        notifyClosed("Streamer error: " + std::to_string(last_state_code_), last_state_code_, 0);
    } else {
        notifyClosed("Start peer connection failed", -1, 0);
    }
}

void TerminalConnectionModel::notifyPeerReady() {
    if (clients_.empty() || !binary_channel_ready_) {
        ORVO_LOG_INFO(kTag) << "terminal_peer_ready result=waiting_binary_channel connect_type=terminal"
                            << ", peer_connected=" << peer_connected_
                            << ", binary_channel_ready=" << binary_channel_ready_;
        return;
    }
    ORVO_LOG_INFO(kTag) << "terminal_peer_ready result=success connect_type=terminal"
                        << ", last_state_code=" << last_state_code_ << ", last_room_state=" << last_room_state_;
    std::vector<TerminalAttachClient*> fresh;
    for (AttachedClient& entry : clients_) {
        if (entry.ready_notified) continue;
        entry.ready_notified = true;
        fresh.push_back(entry.client);
    }
    for (TerminalAttachClient* client : fresh) {
        if (!isAttached(client)) continue;
        client->onTerminalProgress("completing_handshake");
        if (isAttached(client)) client->onTerminalReady();
    }
}

void TerminalConnectionModel::onPeerConnected(uint32_t handle) {
    if (handle != currentHandle()) return;
    session_handle_ = handle;
    peer_connected_ = true;
    last_state_code_ = 0;
    logState("peer_connected");
    progressAll("optimizing_connection");
    notifyPeerReady();
}

void TerminalConnectionModel::onSessionHandleChanged(uint32_t handle) {
    if (handle != session_handle_) {
        pending_requests_.clear();
        shared_access_granted_ = false;
        for (AttachedClient& entry : clients_) entry.access_granted = false;
    }
    session_handle_ = handle;
}

void TerminalConnectionModel::onConnectionClosed(const ConnectionClosedNotification& closed) {
    if (closed.handle != currentHandle()) return;
    session_handle_ = closed.handle;
    last_state_code_ = closed.streamerCode;
    last_room_state_ = closed.roomState;
    ORVO_LOG_INFO(kTag) << "terminal_connection result=closed connect_type=terminal, state_code=" << last_state_code_
                        << ", room_state=" << last_room_state_;
    if (!peer_connected_) return;  // the peer wait's time-out reports the codes
    logState("peer_closed");
    if (last_state_code_ != 0) {
        notifyClosed("Streamer error: " + std::to_string(last_state_code_), last_state_code_, 0);
    } else if (last_room_state_ == kRoomLogout) {
        notifyClosed("Room logout", -1, 0);
    } else if (last_room_state_ == kRoomKickOut) {
        notifyClosed("Room kick out", -1, 0);
    } else {
        notifyClosed("Peer disconnected", -1, 0);
    }
}

void TerminalConnectionModel::onConnectFailed(const NotifyConnectedError& error) {
    if (error.code != kPeerUnavailableCode) return;
    ORVO_LOG_INFO(kTag) << "terminal_connection result=peer_unavailable reject_reason=" << error.extra;
    notifyClosed("Peer unavailable", kPeerUnavailableCode, error.extra);
}

void TerminalConnectionModel::onBinaryChannelOpened() {
    session_handle_ = currentHandle();
    if (session_handle_ == 0) return;
    binary_channel_ready_ = true;
    ORVO_LOG_INFO(kTag) << "terminal_binary_channel result=ready connect_type=terminal, peer_connected="
                        << peer_connected_;
    if (peer_connected_) notifyPeerReady();
}

void TerminalConnectionModel::detachClient(TerminalAttachClient* client) {
    AttachedClient* entry = findClient(client);
    if (!entry) return;
    const uint32_t sessionId = entry->session_id;
    const bool opened = entry->open_requested;
    dropPendingOf(client);
    std::erase_if(clients_, [client](const AttachedClient& e) { return e.client == client; });
    if (opened && sessionId != 0 && peer_connected_ && session_handle_ != 0) {
        shared::terminal::Frame detach;
        detach.type = static_cast<uint8_t>(shared::terminal::FrameType::detach);
        detach.session_id = sessionId;
        if (!sendFrameToDevice(detach)) {
            ORVO_LOG_WARN(kTag) << "terminal_client_detach result=failed reason=frame_send session_id=" << sessionId;
        }
    }
    if (clients_.empty()) reset();
}

void TerminalConnectionModel::closeAll() { notifyClosed("Peer disconnected", -1, 0); }

void TerminalConnectionModel::notifyClosed(const std::string& message, int code, int rejectReason) {
    if (clients_.empty()) {
        reset();
        return;
    }
    ORVO_LOG_INFO(kTag) << "terminal_notify_closed result=sent connect_type=terminal, exit_code=" << code
                        << ", last_state_code=" << last_state_code_ << ", last_room_state=" << last_room_state_
                        << ", message_bytes=" << message.size();
    std::vector<TerminalAttachClient*> closing;
    for (const AttachedClient& entry : clients_) closing.push_back(entry.client);
    clients_.clear();
    reset();
    for (TerminalAttachClient* client : closing) client->onTerminalClosed(message, code, rejectReason);
}

void TerminalConnectionModel::reset() {
    pending_requests_.clear();
    session_handle_ = 0;
    connect_started_ = false;
    peer_connect_started_ = false;
    peer_connected_ = false;
    binary_channel_ready_ = false;
    shared_access_granted_ = false;
    for (AttachedClient& entry : clients_) entry.access_granted = false;
    last_state_code_ = 0;
    last_room_state_ = 0;
    attempt_id_.clear();
    if (link_) link_->closeChannel(kTerminalConnectFlag);
}

}  // namespace terminal_connection
