#pragma once

// The terminal connection of one device. It rides on the device's control
// connection (the engine's "BINARY_DATA_CHANNEL"): it keeps the attached
// terminal clients, brings the control connection into a state in which
// terminal traffic flows (reuses a connected one, takes the room over
// through the backend, or starts a control session with connect flag 8 and
// waits 15 s for the peer), tells its clients about progress, readiness and
// the end, and routes frames and terminal requests between the clients and
// the device (terminal_connection_routing.cpp).
//
// Clients never see the device's session ids except in the open answer that
// binds their new terminal: the model stamps each client's binding on its
// outgoing frames. Terminal requests go out under ids of the model's own
// and come back with the client's id restored.
//
// Threading: main thread only, no locks. Every loop over clients works on a
// copy and re-checks each client before calling it: a client may detach,
// or the list may empty, inside any callback. Delayed tasks and reply
// callbacks are weak callbacks of the model.

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "client_core/terminal/terminal_attach_client.h"
#include "client_core/terminal/terminal_connection_host.h"
#include "utils/thread_runtime/weak_callback.h"

namespace terminal_connection {

struct AttachedClient {
    TerminalAttachClient* client = nullptr;
    // The client's routing id: random until it opens a terminal, 0 while
    // its open waits for the device's session id, then that id.
    uint32_t session_id = 0;
    bool open_requested = false;
    bool ready_notified = false;
    bool wants_messages = false;  // receives terminal_session_changed
    bool shared = false;
    bool access_granted = false;
};

class TerminalConnectionModel : public utils::thread_runtime::WeakCallbackOwner, private ITerminalLinkEvents {
public:
    struct PendingTerminalRequest {
        TerminalAttachClient* client = nullptr;
        int64_t client_request_id = 0;
        int32_t response_case = 0;  // 24 check-env answer, 26 rename answer
        uint32_t session_id = 0;    // a rename's session, which its answer repeats
        uint8_t retries_left = 0;
    };

    static constexpr uint32_t kTerminalConnectFlag = 8;
    static constexpr uint32_t kPeerWaitMs = 15000;
    static constexpr uint32_t kRequestTimeoutMs = 8000;

    TerminalConnectionModel(const std::string& deviceId, std::shared_ptr<ITerminalConnectionHost> host);
    ~TerminalConnectionModel() override;
    TerminalConnectionModel(const TerminalConnectionModel&) = delete;
    TerminalConnectionModel& operator=(const TerminalConnectionModel&) = delete;

    bool attachClient(const TerminalAttachRequest& request, TerminalAttachClient* client, std::string& error);
    void detachClient(TerminalAttachClient* client);
    // Every client gets onTerminalClosed("Peer disconnected", -1, 0).
    void closeAll();
    void notifyClosed(const std::string& message, int code, int rejectReason);

    bool sendTerminalFrame(const shared::terminal::Frame& frame, TerminalAttachClient* client, std::string& error);
    bool sendTerminalMessage(const qz_pb::Message& message, TerminalAttachClient* client, std::string& error);
    bool sendTerminalRequest(const qz_pb::Message& message, PendingTerminalRequest pending);

    static const char* frameTypeName(uint8_t type);

    const std::string& deviceId() const { return device_id_; }

private:
    // ITerminalLinkEvents.
    void onPeerConnected(uint32_t handle) override;
    void onSessionHandleChanged(uint32_t handle) override;
    void onConnectionClosed(const ConnectionClosedNotification& closed) override;
    void onConnectFailed(const NotifyConnectedError& error) override;
    void onBinaryChannelOpened() override;
    void onBinaryDataReceived(const ConnectionData& data) override;

    bool startConnection(std::string& error);
    void requestRoomTakeover();
    void onRoomTakeoverReply(const std::string& attemptId, const RoomTakeoverReply& reply);
    bool attachThroughControlConnection(std::string& error);
    void startPeerConnect();
    void onPeerWaitTimeout(const std::string& attemptId);
    void notifyPeerReady();
    void reset();
    uint32_t currentHandle() const;
    void logState(const char* event) const;
    bool linkAlive() const;
    bool usableForTraffic() const;
    // Calls `call` on each client of a copy of the list that is still
    // attached when its turn comes; false when the list ended up empty.
    template <typename Call>
    bool forEachClient(Call call);
    bool progressAll(const char* stage);
    AttachedClient* findClient(const TerminalAttachClient* client);
    bool isAttached(const TerminalAttachClient* client) const;
    uint32_t drawRoutingId();

    // Routing (terminal_connection_routing.cpp).
    bool sendFrameToDevice(const shared::terminal::Frame& frame);
    int64_t allocateRequestId(const PendingTerminalRequest& pending);
    void onRequestTimeout(int64_t requestId);
    void failRequest(const PendingTerminalRequest& pending, uint8_t reason);
    void receiveFrame(const ConnectionData& data);
    void receiveMessage(const ConnectionData& data);
    void dropPendingOf(const TerminalAttachClient* client);

    std::string device_id_;
    std::shared_ptr<ITerminalConnectionHost> host_;
    std::shared_ptr<ITerminalControlLink> link_;
    std::vector<AttachedClient> clients_;
    uint32_t session_handle_ = 0;
    bool connect_started_ = false;
    bool peer_connect_started_ = false;
    bool peer_connected_ = false;
    bool binary_channel_ready_ = false;
    bool shared_access_granted_ = false;
    int32_t last_state_code_ = 0;
    int32_t last_room_state_ = 0;
    std::string attempt_id_;
    std::mt19937 random_;
    std::map<int64_t, PendingTerminalRequest> pending_requests_;
    int64_t next_request_id_ = 1;
};

}  // namespace terminal_connection
