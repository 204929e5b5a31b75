#pragma once

// The controller's port mapping for one remote device: keeps the device's
// rules and their file, opens the port-mapping channel (connect flag 16) of
// the device's connection, owns the device's tunnel, starts the active rules
// on it, applies its status reports and tells subscribers of every change.
//
// Threading: every public operation runs on the GUI thread and every signal
// is emitted there. Connection events are posted to the GUI thread through
// a token source that a new connection renews and a reset invalidates;
// port-mapping frames go to the tunnel on the connection's delivering
// thread. `tunnelMutex_` guards the tunnel pointer, which that thread reads.
// The tunnel's frame sender holds only a weak reference to the device's
// connection model, never this model.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "client_core/connection/control_connection_model.h"
#include "client_core/port_mapping/model/port_mapping_rules.h"
#include "client_core/port_mapping/model/port_mapping_tunnel.h"
#include "utils/thread_runtime/signal.h"
#include "utils/thread_runtime/weak_callback.h"

namespace port_mapping {

enum class PortMappingConnectionState : std::int32_t {
    Connecting = 0,
    Connected = 1,
    ConnectFailed = 2,
    Disconnected = 3,
};

struct PortMappingConnectRequest {
    bool takeOver = false;
    std::int32_t refreshRate = 0;
    std::string displayName;
    std::string source;
    std::string connectName;
    std::int32_t platform = 0;
};

struct PortMappingRuleActivationFailedEvent {
    std::uint64_t ruleId = 0;
};

class PortMappingModel : public utils::thread_runtime::WeakCallbackOwner {
public:
    // `userDataDirectory` holds the rule files; empty: the business data paths'.
    explicit PortMappingModel(std::string deviceId, std::filesystem::path userDataDirectory = {});
    ~PortMappingModel();
    PortMappingModel(const PortMappingModel&) = delete;
    PortMappingModel& operator=(const PortMappingModel&) = delete;

    utils::Signal<> changed;
    utils::Signal<const PortMappingRuleActivationFailedEvent> ruleActivationFailed;
    utils::Signal<const NotifyConnectedError> connectionError;

    std::vector<PortMappingRuleInfo> rules() const;
    std::optional<PortMappingRuleInfo> findRule(std::uint64_t id) const;
    PortMappingConnectionState connectionState() const { return state_; }
    bool isConnected() const { return state_ == PortMappingConnectionState::Connected; }
    bool isControlAllowed() const { return controlAllowed_; }

    void connect(const PortMappingConnectRequest& request);
    void disconnect();
    void markDisconnected();
    void shutdown();

    // 0 on failure.
    std::uint64_t createRule(const std::string& name, std::int32_t localPort, const std::string& targetHost,
                             std::int32_t targetPort);
    bool updateRule(std::uint64_t id, const std::string& name, std::int32_t localPort, const std::string& targetHost,
                    std::int32_t targetPort);
    std::optional<std::uint64_t> duplicateRule(std::uint64_t id);
    bool deleteRule(std::uint64_t id);
    bool setRuleActive(std::uint64_t id, bool active);
    bool restartRule(std::uint64_t id);

private:
    std::shared_ptr<ControlConnectionModel> connectionModel() const;
    void subscribeConnectionEvents();
    void unsubscribeConnectionEvents();
    void postGuarded(std::function<void()> task);
    void onPbConnected();
    void onConnectedError(const NotifyConnectedError& error);
    void onSignalServerError(const ConnectErrorMessage& error);
    void onSystemMetrics(const SystemMetricsData& metrics);
    void onPeerMessage(const qz_pb::Message& message);
    void onTunnelRuleStatus(const RuleStatusNotify& status);
    void applyRuleStatus(const RuleStatusNotify& status);
    void startPortMapping();
    bool ensureTunnel();
    void activateActiveRules();
    void startRule(PortMappingRule& rule);
    void removeFromTunnel(std::uint64_t id);
    // What dropping the tunnel does to the device's connection. A failure
    // keeps it, so that the connection model's own reconnect brings port
    // mapping back; a reset or the shutdown closes the channel, which ends
    // the connection when no other channel uses it.
    enum class ChannelEnd { KeepConnection, CloseChannel };
    // Invalidates and releases the tunnel and drops the channel's flag.
    void dropTunnel(ChannelEnd end);
    void failConnection(PortMappingConnectionState state);
    void resetConnection(PortMappingConnectionState state);
    void clearStatuses();
    // Nothing is emitted once the model is shut down.
    void notifyChanged();
    PortMappingRule* find(std::uint64_t id);
    const PortMappingRule* find(std::uint64_t id) const;

    const std::string deviceId_;
    PortMappingRuleFile file_;
    std::unique_ptr<utils::thread_runtime::WeakCallbackSource> weakSource_;
    std::vector<PortMappingRule> rules_;
    mutable std::mutex tunnelMutex_;
    std::shared_ptr<PortMappingTunnel> tunnel_;
    PortMappingConnectionState state_ = PortMappingConnectionState::Connecting;
    bool controlAllowed_ = true;
    bool connectRequested_ = false;
    bool shutDown_ = false;
    std::weak_ptr<ControlConnectionModel> subscribed_;
};

}  // namespace port_mapping
