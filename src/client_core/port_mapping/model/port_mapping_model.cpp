/*
 * Runs port mapping for one device: connect leads to startPortMapping, at once or when the
 * connection reports itself up, and that builds the tunnel and starts the active rules.
 * failConnection leaves the request standing, so a later connected signal starts port mapping
 * again, while resetConnection withdraws it until the next connect. Rule edits are saved to the
 * rule file first and reach the rule list and the tunnel only if that succeeds. Code that applies
 * rules, removes them or delivers frames copies the tunnel pointer under the mutex and calls the
 * tunnel after releasing it.
 */
#include "client_core/port_mapping/model/port_mapping_model.h"

#include <algorithm>

#include "client_core/main/client_core.h"
#include "client_core/model/model_context.h"
#include "shared/business/business_state/business_data_paths.h"
#include "shared/protocols/qz_pb/main.pb.h"
#include "utils/log/log.h"

namespace port_mapping {

namespace {

constexpr const char* kTag = "Client.PortMap";
constexpr std::uint32_t kPortMappingFlag = kConnectFlagPortMapping;
// The one value of controlAllowed in the system metrics that onSystemMetrics acts on.
constexpr std::int32_t kControlRejected = 1;

// Null stands for no core, no model context, no connection model or one that is no longer live, so
// callers need a single check. It asks the model context and so belongs on the GUI thread.
std::shared_ptr<ControlConnectionModel> lookUpConnection(const std::string& deviceId) {
    auto* core = client_core::ClientCore::instance();
    if (core == nullptr || core->modelContext() == nullptr) return nullptr;
    auto found = core->modelContext()->findConnectionModel(deviceId, false);
    return found && found->isLive() ? found : nullptr;
}

std::filesystem::path userData(const std::filesystem::path& given) {
    return given.empty() ? shared::business_state::getBusinessDataPaths().userDataDirectory : given;
}

}  // namespace

// file_ is built from the member deviceId_, not from the parameter, which has been moved from by
// then. This relies on deviceId_ being declared before file_.
PortMappingModel::PortMappingModel(std::string deviceId, std::filesystem::path userDataDirectory)
    : deviceId_(std::move(deviceId)),
      file_(userData(userDataDirectory), deviceId_),
      weakSource_(utils::thread_runtime::makeWeakCallbackSource()) {
    rules_ = file_.load();
    // Without a live connection model this does nothing; connect subscribes again later.
    subscribeConnectionEvents();
}

PortMappingModel::~PortMappingModel() {
    shutdown();
    // shutdown returns early when it has already run, so the callbacks are invalidated here in
    // either case.
    invalidateWeakCallbacks();
}

std::shared_ptr<ControlConnectionModel> PortMappingModel::connectionModel() const { return lookUpConnection(deviceId_); }

// Runs from the constructor and from each connect. The isConnected test keeps a handler from being
// attached twice to the same connection model, which would run it twice per event.
void PortMappingModel::subscribeConnectionEvents() {
    auto connection = connectionModel();
    if (!connection) return;
    using utils::makeSignalSlot;
    using M = PortMappingModel;
    const auto link = [](auto& signal, const auto& slot) {
        if (!signal.isConnected(slot)) signal.connect(slot);
    };
    link(connection->pbConnectedSignal, makeSignalSlot<>(this, &M::onPbConnected));
    link(connection->connectFailedSignal, makeSignalSlot<const NotifyConnectedError>(this, &M::onConnectedError));
    link(connection->connectErrorSignal, makeSignalSlot<const ConnectErrorMessage>(this, &M::onSignalServerError));
    link(connection->systemMetricsSignal, makeSignalSlot<const SystemMetricsData>(this, &M::onSystemMetrics));
    link(connection->portMappingFrameSignal, makeSignalSlot<const qz_pb::Message>(this, &M::onPeerMessage));
    // Remembered so that unsubscribing reaches this very model, even when the lookup would no
    // longer return it because it is not live.
    subscribed_ = connection;
}

// The slots are rebuilt from the same object and methods to match those attached, so a signal
// added to subscribeConnectionEvents needs its counterpart here.
void PortMappingModel::unsubscribeConnectionEvents() {
    auto connection = subscribed_.lock();
    if (!connection) return;
    using utils::makeSignalSlot;
    using M = PortMappingModel;
    connection->pbConnectedSignal.disconnect(makeSignalSlot<>(this, &M::onPbConnected));
    connection->connectFailedSignal.disconnect(makeSignalSlot<const NotifyConnectedError>(this, &M::onConnectedError));
    connection->connectErrorSignal.disconnect(makeSignalSlot<const ConnectErrorMessage>(this, &M::onSignalServerError));
    connection->systemMetricsSignal.disconnect(makeSignalSlot<const SystemMetricsData>(this, &M::onSystemMetrics));
    connection->portMappingFrameSignal.disconnect(makeSignalSlot<const qz_pb::Message>(this, &M::onPeerMessage));
}

// The guard is taken when the event arrives, not when the task runs, so an invalidation in between
// drops the task. With two errors queued in a row, the first fails the connection and the second,
// holding the old guard, does nothing. weakCallback ties the task to the model's own callbacks as
// well.
void PortMappingModel::postGuarded(std::function<void()> task) {
    auto guard = weakSource_->makeGuard();
    if (!utils::thread_runtime::isGuardAlive(guard)) return;
    if (auto* core = client_core::ClientCore::instance()) {
        core->postMainThreadTask(weakCallback(utils::thread_runtime::makeGuardedTask(guard, std::move(task))));
    }
}

// Each rule is cut down to its PortMappingRuleInfo part. Callers hold copies and do not see later
// edits until they ask again.
std::vector<PortMappingRuleInfo> PortMappingModel::rules() const {
    return std::vector<PortMappingRuleInfo>(rules_.begin(), rules_.end());
}

std::optional<PortMappingRuleInfo> PortMappingModel::findRule(std::uint64_t id) const {
    if (const PortMappingRule* rule = find(id)) return static_cast<const PortMappingRuleInfo&>(*rule);
    return std::nullopt;
}

// The pointer leads into rules_ and is good only until a rule is added or erased. Work that runs
// later must keep the id and search again.
PortMappingRule* PortMappingModel::find(std::uint64_t id) {
    auto found = std::find_if(rules_.begin(), rules_.end(), [id](const PortMappingRule& rule) { return rule.id == id; });
    return found == rules_.end() ? nullptr : &*found;
}

const PortMappingRule* PortMappingModel::find(std::uint64_t id) const {
    return const_cast<PortMappingModel*>(this)->find(id);
}

// Without a live connection model the call ends with the state unchanged and nothing emitted.
void PortMappingModel::connect(const PortMappingConnectRequest& request) {
    if (shutDown_) return;
    std::shared_ptr<ControlConnectionModel> connection;
    if (auto* core = client_core::ClientCore::instance(); core && core->modelContext()) {
        connection = core->modelContext()->ensureControlConnectionModel(deviceId_, request.platform, request.connectName).lock();
    }
    if (!connection || !connection->isLive()) return;
    subscribeConnectionEvents();
    // A takeover first drops the tunnel and channel, then stops the control session. The reset
    // also clears connectRequested_, so the block below renews the guard source it invalidated.
    if (request.takeOver) {
        resetConnection(PortMappingConnectionState::Disconnected);
        connection->stopControlSession();
    }
    // Renewed only for a fresh request; a repeated connect leaves the guards of tasks already
    // posted alone.
    if (!connectRequested_) {
        weakSource_->renew();
        connectRequested_ = true;
    }
    if (!request.connectName.empty()) connection->setDeviceName(request.connectName);
    connection->setPlatform(request.platform);
    controlAllowed_ = true;
    // The connection is already up, so there is no connected signal to wait for.
    if (connection->isPbConnected()) {
        startPortMapping();
        return;
    }
    // Set before the session starts, so that a failure of this attempt is reported as
    // ConnectFailed and not as Disconnected.
    state_ = PortMappingConnectionState::Connecting;
    notifyChanged();
    ControlConnectionStartRequest start;
    start.force_join = request.takeOver;
    start.need_real_connect = true;
    start.source = request.source;
    start.connect_flag = kPortMappingFlag;
    connection->startControlSession(start);
}

// Reached from connect and from each connected signal, including one after a reconnect. It needs a
// standing request and a session with a non-zero handle.
void PortMappingModel::startPortMapping() {
    if (shutDown_ || !connectRequested_) return;
    auto connection = connectionModel();
    if (!connection) return;
    const bool pbConnected = connection->isPbConnected();
    if (pbConnected && connection->session() && connection->session()->sessionHandle() != 0) {
        // If no tunnel can be made, failConnection takes the flag off again through dropTunnel.
        connection->addConnectFlags(kPortMappingFlag);
        if (ensureTunnel()) {
            // applyRuleStatus ignores reports outside Connected, so the state must change before
            // the rules start reporting.
            state_ = PortMappingConnectionState::Connected;
            controlAllowed_ = true;
            activateActiveRules();
            // The metrics carry controlAllowed, and a refusal there ends port mapping in
            // onSystemMetrics.
            connection->requestSystemMetrics();
            notifyChanged();
        } else {
            // A first attempt that fails ends as ConnectFailed; losing port mapping in another
            // state ends as Disconnected.
            failConnection(state_ != PortMappingConnectionState::Connecting ? PortMappingConnectionState::Disconnected
                                                                            : PortMappingConnectionState::ConnectFailed);
        }
        return;
    }
    ORVO_LOG_WARN(kTag) << "port_mapping_connect result=failed reason=invalid_connection_state pb_connected="
                        << (pbConnected ? 1 : 0);
    // At most one of these two lines acts, because the first leaves the state Disconnected. Other
    // states stay as they are.
    if (state_ == PortMappingConnectionState::Connected) failConnection(PortMappingConnectionState::Disconnected);
    if (state_ == PortMappingConnectionState::Connecting) failConnection(PortMappingConnectionState::ConnectFailed);
}

// Returns true at once when a tunnel exists, so it can be called before each start of a rule.
bool PortMappingModel::ensureTunnel() {
    if (shutDown_) return false;
    auto connection = connectionModel();
    if (!connection) return false;
    // Held until the status slot is attached, so onPeerMessage cannot pick up a tunnel whose
    // reports nobody receives.
    std::lock_guard lock(tunnelMutex_);
    if (tunnel_) return true;
    if (!connection->session() || connection->session()->sessionHandle() == 0) {
        ORVO_LOG_WARN(kTag) << "port_mapping_tunnel result=skipped reason=connection_unavailable";
        return false;
    }
    // The sender runs on the rules' loop threads and on the delivering
    // thread, which must not ask the model context (GUI thread only): it
    // keeps the connection it was made for, without keeping it alive.
    const std::weak_ptr<ControlConnectionModel> weakConnection = connection;
    const auto envelope = [](std::uint64_t rule, std::uint64_t stream, int type) {
        qz_pb::Message message;
        auto* frame = message.mutable_port_mapping_frame();
        frame->set_session_id(1);
        frame->set_rule_id(rule);
        frame->set_stream_id(stream);
        frame->set_type(static_cast<qz_pb::PortMappingFrame::FrameType>(type));
        return message;
    };
    tunnel_ = std::make_shared<PortMappingTunnel>(
        [weakConnection, envelope](std::uint64_t rule, std::uint64_t stream, int type, std::string_view payload) {
            auto connection = weakConnection.lock();
            if (!connection || !connection->isLive()) return false;
            qz_pb::Message message = envelope(rule, stream, type);
            if (!payload.empty()) message.mutable_port_mapping_frame()->set_payload(std::string(payload));
            return connection->sendDomainMessage(message, true);
        },
        // A large read is sent from the read buffer, the envelope's header
        // written into the room in front of it.
        [weakConnection](std::uint64_t rule, std::uint64_t stream, std::string& buffer) {
            auto connection = weakConnection.lock();
            if (!connection || !connection->isLive()) return false;
            // The buffer must hold at least the headroom, since the subtraction is unsigned. If
            // the headroom were 32 bytes and the header took 20, a 1032-byte buffer would carry
            // 1000 payload bytes, and the message would be the 1020 bytes from offset 12.
            const std::size_t payloadBytes = buffer.size() - shared::port_mapping::kDataFrameHeadroom;
            char* const payload = buffer.data() + shared::port_mapping::kDataFrameHeadroom;
            const std::size_t header = shared::port_mapping::writeDataFrameHeader(rule, stream, payloadBytes, payload);
            return connection->sendSerializedMessage(std::string_view(payload - header, header + payloadBytes), true);
        });
    // The slot only posts to the GUI thread, so the thread that emits the report never touches
    // rules_.
    tunnel_->ruleStatusChanged.connect(
        utils::makeSignalSlot<const RuleStatusNotify>(this, &PortMappingModel::onTunnelRuleStatus));
    return true;
}

// Collects the valid active rules and hands them over in one applyRules call. A rule whose
// definition is rejected is made inactive in memory; the rule file is not written here.
void PortMappingModel::activateActiveRules() {
    std::vector<RuleDefinition> definitions;
    for (PortMappingRule& rule : rules_) {
        if (!rule.active) continue;
        if (auto definition = makeRuleDefinition(rule)) {
            // A provisional status, shown until the tunnel's first report replaces it.
            rule.status = 2;
            rule.statusKnown = true;
            rule.errorCode = 0;
            definitions.push_back(*definition);
        } else {
            ORVO_LOG_WARN(kTag) << "[PM] active rule rejected invalid definition, rule_id=" << rule.id;
            rule.active = false;
            rule.statusKnown = false;
            rule.errorCode = 0;
        }
    }
    std::shared_ptr<PortMappingTunnel> tunnel;
    {
        // The copied pointer keeps the tunnel alive through applyRules without holding the mutex,
        // which the delivering thread needs for each frame.
        std::lock_guard lock(tunnelMutex_);
        tunnel = tunnel_;
    }
    if (tunnel && !definitions.empty()) tunnel->applyRules(definitions);
}

// Callers check for Connected first. The rule is a reference into rules_, so the list must not
// change size during the call.
void PortMappingModel::startRule(PortMappingRule& rule) {
    const auto definition = makeRuleDefinition(rule);
    if (!definition) {
        ORVO_LOG_WARN(kTag) << "[PM] start rule rejected invalid definition, rule_id=" << rule.id;
        rule.active = false;
        rule.statusKnown = false;
        rule.errorCode = 0;
        return;
    }
    // Without a tunnel the rule stays active, and the next successful startPortMapping starts it.
    if (!ensureTunnel()) return;
    rule.status = 2;
    rule.statusKnown = true;
    rule.errorCode = 0;
    std::shared_ptr<PortMappingTunnel> tunnel;
    {
        std::lock_guard lock(tunnelMutex_);
        tunnel = tunnel_;
    }
    if (tunnel) tunnel->applyRules({*definition});
}

void PortMappingModel::removeFromTunnel(std::uint64_t id) {
    std::shared_ptr<PortMappingTunnel> tunnel;
    {
        std::lock_guard lock(tunnelMutex_);
        tunnel = tunnel_;
    }
    // With no tunnel there is nothing to stop, so callers need not look at the connection state.
    if (tunnel) tunnel->removeRule(id);
}

// Leaves active alone, so the same rules start again with the next tunnel.
void PortMappingModel::clearStatuses() {
    for (PortMappingRule& rule : rules_) {
        rule.statusKnown = false;
        rule.errorCode = 0;
    }
}

void PortMappingModel::dropTunnel(ChannelEnd end) {
    std::shared_ptr<PortMappingTunnel> tunnel;
    {
        std::lock_guard lock(tunnelMutex_);
        // Once swapped out, the tunnel is invisible to onPeerMessage, and ensureTunnel would build
        // a new one.
        tunnel.swap(tunnel_);
    }
    // Called without the mutex, so a delivering thread can still take it and find the pointer
    // empty.
    if (tunnel) tunnel->invalidate();
    auto connection = connectionModel();
    if (!connection || !connection->session()) return;
    if (end == ChannelEnd::CloseChannel) {
        connection->closeChannel(kPortMappingFlag);
    } else {
        connection->session()->removeConnectFlags(kPortMappingFlag);
    }
}

// The guards go first, so events queued for the failed attempt cannot act on the new state.
void PortMappingModel::failConnection(PortMappingConnectionState state) {
    weakSource_->invalidate();
    dropTunnel(ChannelEnd::KeepConnection);
    state_ = state;
    clearStatuses();
    // connectRequested_ is still true, and the connected signal of a reconnect must be able to
    // post its task.
    weakSource_->renew();
    notifyChanged();
}

// The source stays invalidated here; connect renews it when it finds connectRequested_ false.
void PortMappingModel::resetConnection(PortMappingConnectionState state) {
    connectRequested_ = false;
    weakSource_->invalidate();
    dropTunnel(ChannelEnd::CloseChannel);
    state_ = state;
    clearStatuses();
    notifyChanged();
}

// Takes the failure path: the tunnel and the channel's flag go, while the connection and the
// request stay.
void PortMappingModel::disconnect() {
    if (!shutDown_) failConnection(PortMappingConnectionState::Disconnected);
}

// Changes only the state and the statuses; the tunnel, the flag and the request are left alone.
void PortMappingModel::markDisconnected() {
    if (shutDown_) return;
    state_ = PortMappingConnectionState::Disconnected;
    clearStatuses();
    notifyChanged();
}

void PortMappingModel::notifyChanged() {
    if (!shutDown_) changed.emit(this);
}

void PortMappingModel::shutdown() {
    if (shutDown_) return;
    // Set before the teardown, so nothing below emits changed and a second call returns at once.
    shutDown_ = true;
    // Deferred activations of created rules end here.
    invalidateWeakCallbacks();
    connectRequested_ = false;
    weakSource_->invalidate();
    state_ = PortMappingConnectionState::Disconnected;
    // The tunnel goes first: leaving the frame signal waits for a frame in
    // progress, which may be waiting for room until its tunnel stops.
    dropTunnel(ChannelEnd::CloseChannel);
    unsubscribeConnectionEvents();
}

void PortMappingModel::onPbConnected() {
    postGuarded([this] { startPortMapping(); });
}

void PortMappingModel::onConnectedError(const NotifyConnectedError& error) {
    // The error is copied into the task, because the reference need not outlive the signal.
    postGuarded([this, error] {
        // An attempt already reported as failed is not reported twice.
        if (shutDown_ || !connectRequested_ || state_ == PortMappingConnectionState::ConnectFailed) return;
        failConnection(state_ != PortMappingConnectionState::Connecting ? PortMappingConnectionState::Disconnected
                                                                        : PortMappingConnectionState::ConnectFailed);
        // Emitted after the state change, so subscribers that query the model see the failed
        // state.
        connectionError.emit(this, error);
    });
}

// Handled like onConnectedError, but without emitting connectionError.
void PortMappingModel::onSignalServerError(const ConnectErrorMessage&) {
    postGuarded([this] {
        if (shutDown_ || !connectRequested_ || state_ == PortMappingConnectionState::ConnectFailed) return;
        failConnection(state_ != PortMappingConnectionState::Connecting ? PortMappingConnectionState::Disconnected
                                                                        : PortMappingConnectionState::ConnectFailed);
    });
}

void PortMappingModel::onSystemMetrics(const SystemMetricsData& metrics) {
    // Metrics that arrive without a standing request, or with another controlAllowed value, change
    // nothing.
    if (shutDown_ || !connectRequested_ || metrics.controlAllowed != kControlRejected) return;
    controlAllowed_ = false;
    // The reset withdraws the request, so a reconnect does not bring port mapping back.
    // controlAllowed_ stays false until the next connect.
    resetConnection(PortMappingConnectionState::Disconnected);
}

// onMessage may wait for room until the tunnel stops. Holding the mutex meanwhile would block
// dropTunnel, which has to take it before it can stop the tunnel; the copied pointer keeps the
// tunnel alive instead.
void PortMappingModel::onPeerMessage(const qz_pb::Message& message) {
    std::shared_ptr<PortMappingTunnel> tunnel;
    {
        std::lock_guard lock(tunnelMutex_);
        tunnel = tunnel_;
    }
    if (tunnel) tunnel->onMessage(message);
}

void PortMappingModel::onTunnelRuleStatus(const RuleStatusNotify& status) {
    postGuarded([this, status] { applyRuleStatus(status); });
}

void PortMappingModel::applyRuleStatus(const RuleStatusNotify& status) {
    // Reports are posted and can arrive late, after the connection was dropped or the rule deleted
    // or switched off.
    if (shutDown_ || state_ != PortMappingConnectionState::Connected) return;
    PortMappingRule* rule = find(status.ruleId);
    if (rule == nullptr || !rule->active) return;
    rule->status = status.status;
    rule->statusKnown = true;
    // A code counts only with status 1: status 1 with code 98 stores 98, while status 2 with code
    // 98 stores 0.
    rule->errorCode = status.status == 1 ? status.code : 0;
    notifyChanged();
}

std::uint64_t PortMappingModel::createRule(const std::string& name, std::int32_t localPort,
                                           const std::string& targetHost, std::int32_t targetPort) {
    if (!isValidRuleDefinition(name, localPort, targetHost, targetPort)) {
        ORVO_LOG_WARN(kTag) << "[PM] create rule rejected invalid definition";
        return 0;
    }
    PortMappingRule rule;
    rule.id = file_.nextRuleId();
    rule.name = name;
    rule.localPort = localPort;
    // Stored in canonical form, which lets updateRule compare hosts as plain strings.
    rule.targetHost = canonicalTargetHost(targetHost);
    rule.targetPort = targetPort;
    rule.order = static_cast<std::int32_t>(rules_.size());
    // The rule is saved with this mark, and the task posted below does the activation.
    rule.activateAfterCreate = true;
    if (!file_.persistRule(rule)) {
        ORVO_LOG_ERROR(kTag) << "port_mapping_rule_save result=failed operation=create";
        return 0;
    }
    rules_.push_back(rule);
    notifyChanged();
    const std::uint64_t id = rule.id;
    if (!shutDown_) {
        if (auto* core = client_core::ClientCore::instance()) {
            // Posted rather than called, so the caller has the new id before a failure event can
            // name it. The task captures the id because rules_ may have changed by the time it
            // runs.
            core->postMainThreadTask(weakCallback([this, id] {
                const PortMappingRule* created = find(id);
                // setRuleActive clears the mark, so a rule switched on or off before this task
                // runs is left as it is.
                if (created != nullptr && created->activateAfterCreate && !setRuleActive(id, true)) {
                    ruleActivationFailed.emit(this, PortMappingRuleActivationFailedEvent{id});
                }
            }));
        }
    }
    return id;
}

bool PortMappingModel::updateRule(std::uint64_t id, const std::string& name, std::int32_t localPort,
                                  const std::string& targetHost, std::int32_t targetPort) {
    if (!isValidRuleDefinition(name, localPort, targetHost, targetPort)) {
        ORVO_LOG_WARN(kTag) << "[PM] update rule rejected invalid definition, rule_id=" << id;
        return false;
    }
    PortMappingRule* stored = find(id);
    if (stored == nullptr) return false;
    const std::string host = canonicalTargetHost(targetHost);
    PortMappingRule copy = *stored;
    // Uses the canonical host, so another spelling of the same host does not count as a change.
    const bool endpointChanged =
        copy.localPort != localPort || copy.targetHost != host || copy.targetPort != targetPort;
    // A running rule with a new endpoint becomes a new rule, and late reports for the old id then
    // find nothing. Moving active rule 4 from local port 8080 to 8081 gives it a fresh id;
    // renaming it keeps id 4 and leaves the tunnel alone.
    if (copy.active && endpointChanged) {
        copy.id = file_.nextRuleId();
        copy.statusKnown = false;
        copy.errorCode = 0;
    }
    copy.name = name;
    copy.localPort = localPort;
    copy.targetHost = host;
    copy.targetPort = targetPort;
    if (!copy.active) {
        copy.statusKnown = false;
        copy.errorCode = 0;
    }
    // The new version is saved before the old one is removed, so a failed save leaves the old one
    // in place.
    if (!file_.persistRule(copy)) {
        ORVO_LOG_ERROR(kTag) << "port_mapping_rule_save result=failed operation=update";
        return false;
    }
    if (copy.id != id) {
        if (!file_.removeRuleGroup(id)) {
            ORVO_LOG_WARN(kTag) << "[PM] delete replaced rule failed, rule_id=" << id;
            // Takes the new version back out, so that the file does not keep both; the rule list
            // and the tunnel still have the old one.
            if (!file_.removeRuleGroup(copy.id)) {
                ORVO_LOG_WARN(kTag) << "[PM] rollback updated rule failed, rule_id=" << copy.id;
            }
            return false;
        }
        removeFromTunnel(id);
        *stored = copy;
        // When not connected, the rule waits for activateActiveRules.
        if (state_ == PortMappingConnectionState::Connected) startRule(*stored);
    } else {
        *stored = copy;
    }
    notifyChanged();
    return true;
}

std::optional<std::uint64_t> PortMappingModel::duplicateRule(std::uint64_t id) {
    const PortMappingRule* source = find(id);
    if (source == nullptr ||
        !isValidRuleDefinition(source->name, source->localPort, source->targetHost, source->targetPort)) {
        return std::nullopt;
    }
    // Copied before the list grows, since push_back may move the rules and leave source dangling.
    PortMappingRule copy = *source;
    copy.id = file_.nextRuleId();
    // The copy has the same local port as its source, so it starts out inactive, and no activation
    // is posted for it.
    copy.active = false;
    copy.statusKnown = false;
    copy.errorCode = 0;
    copy.activateAfterCreate = false;
    copy.order = static_cast<std::int32_t>(rules_.size());
    if (!file_.persistRule(copy)) {
        ORVO_LOG_ERROR(kTag) << "port_mapping_rule_save result=failed operation=duplicate";
        return std::nullopt;
    }
    rules_.push_back(copy);
    notifyChanged();
    return copy.id;
}

bool PortMappingModel::deleteRule(std::uint64_t id) {
    if (find(id) == nullptr) return false;
    // If the file cannot be changed, the rule stays listed and keeps running.
    if (!file_.removeRuleGroup(id)) {
        ORVO_LOG_WARN(kTag) << "[PM] delete rule failed, rule_id=" << id;
        return false;
    }
    removeFromTunnel(id);
    std::erase_if(rules_, [id](const PortMappingRule& rule) { return rule.id == id; });
    notifyChanged();
    return true;
}

bool PortMappingModel::setRuleActive(std::uint64_t id, bool active) {
    PortMappingRule* stored = find(id);
    if (stored == nullptr) return false;
    // Only switching on needs a valid definition; a rule with an invalid one can still be switched
    // off.
    if (active && !isValidRuleDefinition(stored->name, stored->localPort, stored->targetHost, stored->targetPort)) {
        return false;
    }
    // An explicit choice replaces the activation still pending from createRule, even if the save
    // below fails.
    stored->activateAfterCreate = false;
    // Edits go to a copy, so a failed save leaves the stored active flag and status untouched.
    PortMappingRule copy = *stored;
    copy.active = active;
    if (!active) {
        copy.statusKnown = false;
        copy.errorCode = 0;
    }
    if (!file_.persistRule(copy)) {
        ORVO_LOG_WARN(kTag) << "[PM] save rule active failed, rule_id=" << id;
        return false;
    }
    *stored = copy;
    if (active) {
        // Without a connection only the flag is stored, and the rule starts with the next one.
        if (state_ == PortMappingConnectionState::Connected) startRule(*stored);
    } else {
        removeFromTunnel(id);
    }
    notifyChanged();
    return true;
}

// Removes and starts the rule under the same id without touching the rule file. An unknown,
// inactive or invalid rule, or a state other than Connected, gives false and leaves the tunnel
// alone.
bool PortMappingModel::restartRule(std::uint64_t id) {
    PortMappingRule* rule = find(id);
    if (rule == nullptr || !rule->active || state_ != PortMappingConnectionState::Connected ||
        !isValidRuleDefinition(rule->name, rule->localPort, rule->targetHost, rule->targetPort)) {
        return false;
    }
    removeFromTunnel(id);
    startRule(*rule);
    notifyChanged();
    return true;
}

}  // namespace port_mapping
