#pragma once

// Whether the signalling server, through which every remote-control session
// is set up, can be reached. Merges the state that orvo_server reports
// (IpcSvrProxy's SignalServerState) with the signalling failures of the
// connection models it watches (ConnectErrorMessage with code -1), keeps
// the last failure with its UTC time, and a flag that the user asked for a
// reconnect. Every change of the published triple {connected, errorCode,
// reconnecting} is emitted once on statusChanged, with the model as sender.
// While connected, errorCode is 0 and reconnecting is false.
//
// A reconnect that ends without a connection (the server reports another
// disconnected state, or the reconnect request could not be sent:
// endReconnect) clears the reconnecting flag, so the user can ask again.
//
// Threading: created and destroyed on the GUI thread while the client core
// exists. The server's state arrives on the IPC proxy's owner thread, the
// connection models' failures on their sessions' threads: one mutex guards
// the fields, and statusChanged is emitted outside it on the thread of the
// operation that changed the status, one change at a time and in the order
// the changes were stored. Getters may be called from any thread.
// A watched connection model must stay alive until unwatchConnection.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>

#include "utils/thread_runtime/signal.h"

class ControlConnectionModel;
struct ConnectErrorMessage;
struct SignalServerState;

namespace client_core::signaling {

struct SignalingStatusChangedEvent {
    bool connected = true;
    int32_t errorCode = 0;
    bool reconnecting = false;

    bool operator==(const SignalingStatusChangedEvent&) const = default;
};

enum class SignalingConnectionStatus : int32_t { Unknown = 0, Connected = 1, Disconnected = 2 };

// "unknown", "connected", "disconnected".
const char* signalingConnectionStatusName(SignalingConnectionStatus status);

struct SignalingLastError {
    int32_t code = 0;
    std::string message;
    std::string at;  // UTC, "%Y-%m-%dT%H:%M:%SZ"

    bool operator==(const SignalingLastError&) const = default;
};

inline constexpr const char* kSignalingFailureText = "Signal server connection failed";

class SignalingStatusModel {
public:
    struct Dependencies {
        std::function<int64_t()> nowSeconds;  // wall clock, seconds since the epoch
    };
    static Dependencies makeDefaultDependencies();

    SignalingStatusModel();
    explicit SignalingStatusModel(Dependencies dependencies);
    ~SignalingStatusModel();
    SignalingStatusModel(const SignalingStatusModel&) = delete;
    SignalingStatusModel& operator=(const SignalingStatusModel&) = delete;

    utils::Signal<const SignalingStatusChangedEvent> statusChanged;

    void watchConnection(ControlConnectionModel* connection);
    void unwatchConnection(ControlConnectionModel* connection);

    bool isConnected() const;
    int32_t errorCode() const;
    bool isReconnecting() const;
    SignalingStatusChangedEvent status() const;
    SignalingConnectionStatus connectionStatus() const;
    std::optional<SignalingLastError> lastError() const;

    // The user asked for a reconnect (only while disconnected and not
    // already reconnecting).
    void beginReconnect();
    // The reconnect request could not be sent: the flag goes back.
    void endReconnect();

    void onSignalServerState(const void* sender, const SignalServerState& state);
    void onConnectErrorMessage(const void* sender, const ConnectErrorMessage& message);

private:
    // Stores `next` when it differs; true when it did (caller emits).
    bool storeLocked(const SignalingStatusChangedEvent& next);
    void recordErrorLocked(int32_t code);
    void publish(const SignalingStatusChangedEvent& event);
    std::string formatUtc(int64_t seconds) const;

    Dependencies dependencies_;
    // Held across a change and its emission, so that subscribers see the
    // changes of two threads in the order they were stored. Recursive: a
    // subscriber may change the status from its slot.
    std::recursive_mutex publishMutex_;
    mutable std::mutex mutex_;
    std::unordered_set<const ControlConnectionModel*> watched_;
    SignalingStatusChangedEvent status_;
    SignalingConnectionStatus connectionStatus_ = SignalingConnectionStatus::Unknown;
    std::optional<SignalingLastError> lastError_;
    bool proxySubscribed_ = false;
};

}  // namespace client_core::signaling
