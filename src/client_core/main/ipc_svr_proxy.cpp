#include "client_core/main/ipc_svr_proxy.h"

#include <nlohmann/json.hpp>

#include "client_core/main/client_core.h"
#include "shared/business/feature/ipc_cmd.h"
#include "utils/log/log.h"
#include "utils/string/json_utils.h"

namespace {
constexpr const char* kTag = "Client.IPC";
}  // namespace

const wchar_t* const IpcSvrProxy::kServerEndpointName = L"UMSA-VTR-GDCRFM-7J16V51G-N5K8-016Z-L57Z-4535K91ZZA0V";
// Handed to the IPC client before every attempt; it is only checked for the
// endpoint-name form, never stored.
const wchar_t* const IpcSvrProxy::kClientKey = L"ORVO-GUI-CLIENT-IPC-KEY-3F2A9C71-5B4E-4D0A-9E6B-C81D7A2F4E10";

IpcSvrProxy::IpcSvrProxy()
    : ownerThread_(pthread_self()), lifetime_(utils::thread_runtime::makeWeakCallbackSource()) {
    lifetime_->renew();
    shared::ipc::IPCApi::instance().setClientDispatch(this);
}

IpcSvrProxy::~IpcSvrProxy() {
    serverCheckPending_ = false;
    lifetime_->invalidate();
    auto& api = shared::ipc::IPCApi::instance();
    if (api.clientDispatch() == this) {
        api.clearClientDispatch();
        api.releaseClient();
    }
}

bool IpcSvrProxy::onOwnerThread() const { return pthread_equal(pthread_self(), ownerThread_) != 0; }

void IpcSvrProxy::postToOwner(shared::misc::EventFunction task) {
    client_core::ClientCore* core = client_core::ClientCore::instance();
    if (!core) return;
    core->postMainThreadTask(utils::thread_runtime::makeGuardedTask(lifetime_->makeGuard(), std::move(task)), 0);
}

void IpcSvrProxy::connect() {
    if (connected_.load() || serverCheckPending_) return;
    auto& api = shared::ipc::IPCApi::instance();
    if (api.initClient(kClientKey)) {
        ORVO_LOG_INFO(kTag) << "ipc_connect result=requested";
        api.connectToServer(kServerEndpointName);
    } else {
        requestServerCheck();
    }
}

void IpcSvrProxy::requestServerCheck() {
    if (serverCheckPending_) return;
    serverCheckPending_ = true;
    lifetime_->renew();
    scheduleIpcServerCheck();
}

void IpcSvrProxy::scheduleIpcServerCheck() {
    client_core::ClientCore* core = client_core::ClientCore::instance();
    if (!core) return;
    core->postMainThreadTask(
        utils::thread_runtime::makeGuardedTask(lifetime_->makeGuard(), [this] { runServerCheck(); }),
        kServerCheckDelayMs);
}

void IpcSvrProxy::runServerCheck() {
    ORVO_LOG_WARN(kTag) << "ipc_server_check result=timeout";
    auto& api = shared::ipc::IPCApi::instance();
    if (!api.initClient(kClientKey)) {
        scheduleIpcServerCheck();
        return;
    }
    ORVO_LOG_INFO(kTag) << "ipc_reconnect result=requested";
    serverCheckPending_ = false;
    lifetime_->renew();
    api.connectToServer(kServerEndpointName);
}

void IpcSvrProxy::onConnected() {
    if (onOwnerThread()) return handleConnected();
    postToOwner([this] { handleConnected(); });
}

void IpcSvrProxy::onDisconnected() {
    if (onOwnerThread()) return handleDisconnected();
    postToOwner([this] { handleDisconnected(); });
}

void IpcSvrProxy::onError(shared::ipc::LocalSocketError error) {
    const int code = static_cast<int>(error);
    if (onOwnerThread()) return handleError(code);
    postToOwner([this, code] { handleError(code); });
}

void IpcSvrProxy::onRecvData(const std::string& payload) {
    if (onOwnerThread()) return handleRecvData(payload);
    postToOwner([this, payload] { handleRecvData(payload); });
}

void IpcSvrProxy::handleConnected() {
    ORVO_LOG_INFO(kTag) << "ipc_connection result=connected";
    connected_.store(true);
    connectedSignal.emit(nullptr);
    sendUiReady();
}

void IpcSvrProxy::handleDisconnected() {
    ORVO_LOG_INFO(kTag) << "ipc_connection result=closed";
    connected_.store(false);
    disconnectedSignal.emit(nullptr);
    requestServerCheck();
}

void IpcSvrProxy::handleError(int code) {
    connected_.store(false);
    ORVO_LOG_ERROR(kTag) << "ipc_connection result=failed code=" << code;
}

void IpcSvrProxy::setUiReady(bool ready) {
    if (ready == uiReady_) return;
    uiReady_ = ready;
    sendUiReady();
}

void IpcSvrProxy::sendUiReady() {
    if (!connected_.load()) return;
    nlohmann::json members = {{"ready", uiReady_}};
    if (send(shared::ipc_cmd::kIpcReqClientUiReady, members) == SendOutcome::Lost) {
        ORVO_LOG_WARN(kTag) << "ipc_client_ui_ready result=lost state=" << (uiReady_ ? 1 : 0);
        return;
    }
    ORVO_LOG_INFO(kTag) << "ipc_client_ui_ready result=dispatched state=" << (uiReady_ ? 1 : 0);
}

IpcSvrProxy::SendOutcome IpcSvrProxy::send(int32_t cmd, nlohmann::json& members) {
    if (!connected_.load()) return SendOutcome::Skipped;
    members[shared::ipc_cmd::kIpcCmdKey] = cmd;
    const bool accepted = shared::ipc::IPCApi::instance().sendToServer(utils::json::dump(members));
    return accepted ? SendOutcome::Dispatched : SendOutcome::Lost;
}

namespace {
const char* outcomeWord(bool connected, bool accepted) {
    if (!connected) return "skipped";
    return accepted ? "dispatched" : "lost";
}
}  // namespace

void IpcSvrProxy::sendLogged(const char* name, int32_t cmd, nlohmann::json& members, const std::string& fields,
                             const std::string& trailer) {
    const bool wasConnected = connected_.load();
    const SendOutcome outcome = wasConnected ? send(cmd, members) : SendOutcome::Skipped;
    // Written after the send so that a frame the IPC client refused is
    // reported as lost rather than dispatched.
    const bool lost = outcome == SendOutcome::Lost;
    const int level = lost ? utils::kLogWarn : utils::kLogInfo;
    ORVO_LOG(level, kTag) << "ipc_request operation=" << name << " connected=" << (wasConnected ? 1 : 0) << fields
                          << " result=" << outcomeWord(wasConnected, outcome == SendOutcome::Dispatched) << trailer;
}

void IpcSvrProxy::sendSignIn(const char* name, int32_t cmd, nlohmann::json& members) {
    switch (send(cmd, members)) {
        case SendOutcome::Dispatched:
            ORVO_LOG_INFO(kTag) << "ipc_request operation=" << name << " result=dispatched";
            break;
        case SendOutcome::Lost:
            ORVO_LOG_WARN(kTag) << "ipc_request operation=" << name << " result=lost reason=send_refused";
            break;
        case SendOutcome::Skipped:
            ORVO_LOG_WARN(kTag) << "ipc_request operation=" << name << " result=skipped reason=disconnected";
            break;
    }
}
