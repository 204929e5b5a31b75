#include "client_core/homepage/signaling/signaling_status_model.h"

#include <chrono>
#include <ctime>
#include <vector>

#include "client_core/connection/control_connection_model.h"
#include "client_core/main/client_core.h"
#include "client_core/main/ipc_svr_proxy.h"

namespace client_core::signaling {
namespace {

constexpr int32_t kNoRoomTokenCode = -1;

IpcSvrProxy* proxy() {
    auto* core = ClientCore::instance();
    return core ? core->ipcSvrProxy() : nullptr;
}

auto serverStateSlot(SignalingStatusModel* model) {
    return utils::makeSignalSlot<const SignalServerState>(model, &SignalingStatusModel::onSignalServerState);
}

auto connectErrorSlot(SignalingStatusModel* model) {
    return utils::makeSignalSlot<const ConnectErrorMessage>(model, &SignalingStatusModel::onConnectErrorMessage);
}

}  // namespace

const char* signalingConnectionStatusName(SignalingConnectionStatus status) {
    switch (status) {
        case SignalingConnectionStatus::Connected:
            return "connected";
        case SignalingConnectionStatus::Disconnected:
            return "disconnected";
        default:
            return "unknown";
    }
}

SignalingStatusModel::Dependencies SignalingStatusModel::makeDefaultDependencies() {
    Dependencies dependencies;
    dependencies.nowSeconds = [] {
        using namespace std::chrono;
        return static_cast<int64_t>(duration_cast<seconds>(system_clock::now().time_since_epoch()).count());
    };
    return dependencies;
}

SignalingStatusModel::SignalingStatusModel() : SignalingStatusModel(makeDefaultDependencies()) {}

SignalingStatusModel::SignalingStatusModel(Dependencies dependencies) : dependencies_(std::move(dependencies)) {
    if (auto* ipc = proxy()) {
        ipc->signalServerStateSignal.connect(serverStateSlot(this));
        proxySubscribed_ = true;
    }
}

SignalingStatusModel::~SignalingStatusModel() {
    std::vector<const ControlConnectionModel*> watched;
    {
        std::lock_guard lock(mutex_);
        watched.assign(watched_.begin(), watched_.end());
    }
    for (const auto* connection : watched) unwatchConnection(const_cast<ControlConnectionModel*>(connection));
    if (proxySubscribed_) {
        if (auto* ipc = proxy()) ipc->signalServerStateSignal.disconnect(serverStateSlot(this));
    }
}

void SignalingStatusModel::watchConnection(ControlConnectionModel* connection) {
    if (!connection) return;
    {
        std::lock_guard lock(mutex_);
        if (!watched_.insert(connection).second) return;
    }
    if (!connection->connectErrorSignal.isConnected(connectErrorSlot(this))) {
        connection->connectErrorSignal.connect(connectErrorSlot(this));
    }
}

void SignalingStatusModel::unwatchConnection(ControlConnectionModel* connection) {
    {
        std::lock_guard lock(mutex_);
        if (!watched_.count(connection)) return;
    }
    connection->connectErrorSignal.disconnect(connectErrorSlot(this));
    std::lock_guard lock(mutex_);
    watched_.erase(connection);
}

bool SignalingStatusModel::isConnected() const { return status().connected; }
int32_t SignalingStatusModel::errorCode() const { return status().errorCode; }
bool SignalingStatusModel::isReconnecting() const { return status().reconnecting; }

SignalingStatusChangedEvent SignalingStatusModel::status() const {
    std::lock_guard lock(mutex_);
    return status_;
}

SignalingConnectionStatus SignalingStatusModel::connectionStatus() const {
    std::lock_guard lock(mutex_);
    return connectionStatus_;
}

std::optional<SignalingLastError> SignalingStatusModel::lastError() const {
    std::lock_guard lock(mutex_);
    return lastError_;
}

bool SignalingStatusModel::storeLocked(const SignalingStatusChangedEvent& next) {
    if (next == status_) return false;
    status_ = next;
    return true;
}

void SignalingStatusModel::publish(const SignalingStatusChangedEvent& event) { statusChanged.emit(this, event); }

std::string SignalingStatusModel::formatUtc(int64_t seconds) const {
    std::tm broken{};
    const std::time_t t = static_cast<std::time_t>(seconds);
    if (!::gmtime_r(&t, &broken)) broken = std::tm{};
    char buffer[21] = {};
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &broken);
    return buffer;
}

void SignalingStatusModel::recordErrorLocked(int32_t code) {
    if (lastError_ && lastError_->code == code && lastError_->message == kSignalingFailureText) return;
    const int64_t now = dependencies_.nowSeconds ? dependencies_.nowSeconds() : 0;
    lastError_ = SignalingLastError{code, kSignalingFailureText, formatUtc(now)};
}

void SignalingStatusModel::onSignalServerState(const void*, const SignalServerState& state) {
    std::lock_guard order(publishMutex_);
    std::optional<SignalingStatusChangedEvent> changed;
    {
        std::lock_guard lock(mutex_);
        if (state.state) {
            connectionStatus_ = SignalingConnectionStatus::Connected;
            lastError_.reset();
            if (storeLocked({true, 0, false})) changed = status_;
        } else {
            connectionStatus_ = SignalingConnectionStatus::Disconnected;
            recordErrorLocked(state.errorCode);
            if (status_.connected) {
                if (storeLocked({false, state.errorCode, status_.reconnecting})) changed = status_;
            } else if (status_.reconnecting) {
                // The reconnect ended without a connection; the kept code stays.
                if (storeLocked({false, status_.errorCode, false})) changed = status_;
            }
        }
    }
    if (changed) publish(*changed);
}

void SignalingStatusModel::onConnectErrorMessage(const void* sender, const ConnectErrorMessage& message) {
    std::lock_guard order(publishMutex_);
    std::optional<SignalingStatusChangedEvent> changed;
    {
        std::lock_guard lock(mutex_);
        if (!watched_.count(static_cast<const ControlConnectionModel*>(sender))) return;
        if (message.code != kNoRoomTokenCode) return;
        connectionStatus_ = SignalingConnectionStatus::Disconnected;
        recordErrorLocked(kNoRoomTokenCode);
        if (storeLocked({false, kNoRoomTokenCode, false})) changed = status_;
    }
    if (changed) publish(*changed);
}

void SignalingStatusModel::beginReconnect() {
    std::lock_guard order(publishMutex_);
    std::optional<SignalingStatusChangedEvent> changed;
    {
        std::lock_guard lock(mutex_);
        if (status_.connected || status_.reconnecting) return;
        connectionStatus_ = SignalingConnectionStatus::Disconnected;
        if (storeLocked({false, status_.errorCode, true})) changed = status_;
    }
    if (changed) publish(*changed);
}

void SignalingStatusModel::endReconnect() {
    std::lock_guard order(publishMutex_);
    std::optional<SignalingStatusChangedEvent> changed;
    {
        std::lock_guard lock(mutex_);
        if (!status_.reconnecting) return;
        if (storeLocked({false, status_.errorCode, false})) changed = status_;
    }
    if (changed) publish(*changed);
}

}  // namespace client_core::signaling
