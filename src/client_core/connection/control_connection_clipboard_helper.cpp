#include "client_core/connection/control_connection_clipboard_helper.h"

#include <cstdlib>
#include <filesystem>

#include "client_core/connection/control_connection_model.h"
#include "client_core/main/client_core.h"
#include "client_core/main/task_runtime.h"
#include "client_core/util/control_define.h"
#include "utils/log/log.h"
#include "utils/string/string_utils.h"
#include "utils/system/file_utils.h"

namespace {

constexpr const char* kNoTag = "";
constexpr std::chrono::milliseconds kControlFence{5000};
constexpr int32_t kKindWindows = 0;
constexpr int32_t kKindMac = 3;

bool runOnControl(const std::function<void()>& task) {
    client_core::ClientCore* core = client_core::ClientCore::instance();
    return core && core->runControlTaskAndWait(task, kControlFence);
}

void postToControl(std::function<void()> task) {
    if (client_core::ClientCore* core = client_core::ClientCore::instance()) core->postControlTask(std::move(task));
}

void postToGui(std::function<void()> task) {
    if (client_core::ClientCore* core = client_core::ClientCore::instance()) core->postMainThreadTask(std::move(task));
}

// A local failure answer for requests that wait for one, so that the
// clipboard's pending operation ends when its request cannot be sent.
std::optional<qz_pb::ClipboardResponse> failureAnswer(const qz_pb::ClipboardRequest& request) {
    qz_pb::ClipboardResponse response;
    switch (request.which_case()) {
        case qz_pb::ClipboardRequest::kFormatDataAsk:
            response.mutable_format_data_confirm()->set_err(qz_pb::CB_FAILED);
            response.mutable_format_data_confirm()->set_block_key(request.format_data_ask().block_key());
            return response;
        case qz_pb::ClipboardRequest::kFileDescListRequest:
            response.mutable_file_desc_list_response()->set_err(qz_pb::CB_FAILED);
            response.mutable_file_desc_list_response()->set_task_id(request.file_desc_list_request().task_id());
            return response;
        case qz_pb::ClipboardRequest::kFileContentsRequest:
            response.mutable_file_contents_response()->set_err(qz_pb::CB_FAILED);
            response.mutable_file_contents_response()->set_task_id(request.file_contents_request().task_id());
            return response;
        default:
            return std::nullopt;
    }
}

// An absolute, valid UTF-8 directory named by an environment variable.
std::optional<std::string> absoluteFromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (!value || value[0] != '/' || !utils::string::isValidUtf8(value)) return std::nullopt;
    return std::string(value);
}

}  // namespace

ControlConnectionClipboardHelper::ControlConnectionClipboardHelper(ControlConnectionModel* model)
    : model_(model),
      clipboard_(makeConnectionClipboard()),
      callbacks_(utils::thread_runtime::makeWeakCallbackSource()) {}

ControlConnectionClipboardHelper::~ControlConnectionClipboardHelper() {
    stop();
    callbacks_.reset();
    clipboard_.reset();
}

bool ControlConnectionClipboardHelper::isFileTransferAllowed() const {
    if (!model_) return false;
    return !model_->isRemoteAssist() || fileTransferAllowed_;
}

void ControlConnectionClipboardHelper::start(const std::string& deviceId) {
    IInputDeviceRegistry* registry = inputDeviceRegistry();
    if (!model_ || !clipboard_ || !registry) {
        ORVO_LOG_ERROR(kNoTag) << "clipboard_start result=failed reason=dependency_unavailable";
        return;
    }
    initializeSenders();
    const int32_t platform = model_->platform();
    bool freshRegistration = false;
    if (localId_ < 0 || remoteId_ < 0) {
        unregisterInputDevices();
        localId_ = registry->createInputDevice(true, kKindWindows);
        if (localId_ < 0) {
            ORVO_LOG_ERROR(kNoTag) << "clipboard_input_manager result=failed stage=register_local code=" << localId_;
            return;
        }
        remoteId_ = registry->createInputDevice(false, client_core::util::isMacPlatform(platform) ? kKindMac : kKindWindows);
        if (remoteId_ < 0) {
            ORVO_LOG_ERROR(kNoTag) << "clipboard_input_manager result=failed stage=register_remote code=" << remoteId_;
            unregisterInputDevices();
            return;
        }
        freshRegistration = true;
    }
    const bool started = runOnControl([clipboard = clipboard_, local = localId_, remote = remoteId_, platform, deviceId,
                                       blocked = syncBlocked_, fileBlocked = !isFileTransferAllowed()] {
        clipboard->setInputDevices(local, remote, platform);
        clipboard->setClipboardSyncBlocked(blocked);
        clipboard->setFileTransferBlocked(fileBlocked);
        clipboard->start(deviceId);
    });
    if (!started) {
        ORVO_LOG_ERROR(kNoTag) << "clipboard_start result=failed reason=control_fence";
        if (freshRegistration) stop();
    }
}

void ControlConnectionClipboardHelper::unregisterInputDevices() {
    IInputDeviceRegistry* registry = inputDeviceRegistry();
    for (int32_t* id : {&localId_, &remoteId_}) {
        if (*id >= 0 && registry) registry->destroyInputDevice(*id);
        *id = -1;
    }
    if (clipboard_) clipboard_->setInputDevices(-1, -1, 0);
}

void ControlConnectionClipboardHelper::stop() {
    callbacks_->invalidate();
    const int32_t local = std::exchange(localId_, -1);
    const int32_t remote = std::exchange(remoteId_, -1);
    auto cleanUp = [clipboard = clipboard_, local, remote] {
        if (clipboard) {
            clipboard->stopWatcher();
            clipboard->setInputDevices(-1, -1, 0);
        }
        if (IInputDeviceRegistry* registry = inputDeviceRegistry()) {
            if (local >= 0) registry->destroyInputDevice(local);
            if (remote >= 0) registry->destroyInputDevice(remote);
        }
    };
    client_core::ClientCore* core = client_core::ClientCore::instance();
    if (!core || !core->taskRuntime() || core->taskRuntime()->isStopping()) {
        cleanUp();
        return;
    }
    if (!runOnControl(cleanUp)) {
        ORVO_LOG_ERROR(kNoTag) << "clipboard_stop result=failed reason=control_fence";
    }
}

void ControlConnectionClipboardHelper::setClipboardSyncBlocked(bool blocked) {
    if (blocked == syncBlocked_) return;
    syncBlocked_ = blocked;
    if (!clipboard_) return;
    if (!runOnControl([clipboard = clipboard_, blocked] { clipboard->setClipboardSyncBlocked(blocked); })) {
        ORVO_LOG_ERROR(kNoTag) << "clipboard_sync result=failed reason=control_fence";
    }
}

void ControlConnectionClipboardHelper::initializeSenders() {
    if (!model_ || !clipboard_) return;
    callbacks_->renew();
    const auto guard = callbacks_->makeGuard();
    const uint32_t handle = model_->session()->sessionHandle();
    clipboard_->setRequestSender([this, guard, handle](const qz_pb::RpcRequest& request, bool custom) {
        if (!utils::thread_runtime::isGuardAlive(guard)) return false;
        postToGui(utils::thread_runtime::makeGuardedTask(
            guard, [this, guard, handle, request, custom] { sendRequest(request, custom, handle, guard); }));
        return true;
    });
    clipboard_->setResponseSender([this, guard, handle](const qz_pb::RpcResponse& response) {
        if (!utils::thread_runtime::isGuardAlive(guard)) return false;
        postToGui(utils::thread_runtime::makeGuardedTask(guard, [this, handle, response] { sendResponse(response, handle); }));
        return true;
    });
}

void ControlConnectionClipboardHelper::sendRequest(const qz_pb::RpcRequest& request, bool custom, uint32_t handle,
                                                   const utils::thread_runtime::CallbackGuardPtr& guard) {
    qz_pb::Message message;
    *message.mutable_rpc_request() = request;
    // Runs under the helper's guard: the model that owns the helper is alive.
    const bool sent = model_->isLive() && model_->session()->sessionHandle() == handle &&
                      model_->sendDomainMessage(message, custom);
    if (sent) return;
    ORVO_LOG_ERROR(kNoTag) << "clipboard_request_send result=failed reason=send_rejected";
    const auto answer = failureAnswer(request.clip_request());
    if (!request.has_clip_request() || !answer) return;
    const auto requestId = static_cast<int32_t>(request.request_header().request_id());
    postToControl(utils::thread_runtime::makeGuardedTask(
        guard, [clipboard = clipboard_, requestId, response = *answer] { clipboard->handleResponse(requestId, response); }));
}

void ControlConnectionClipboardHelper::sendResponse(const qz_pb::RpcResponse& response, uint32_t handle) {
    if (!model_->isLive() || model_->session()->sessionHandle() != handle) return;
    qz_pb::Message message;
    *message.mutable_rpc_response() = response;
    if (!model_->sendDomainMessage(message, false)) {
        ORVO_LOG_ERROR(kNoTag) << "clipboard_response_send result=failed reason=send_rejected";
    }
}

bool ControlConnectionClipboardHelper::handleRpcMessage(const qz_pb::Message& message) {
    if (!clipboard_) return false;
    const bool request = message.has_rpc_request() && message.rpc_request().has_clip_request();
    const bool response = message.has_rpc_response() && message.rpc_response().has_clip_response();
    if (!request && !response) return false;
    postToControl(utils::thread_runtime::makeGuardedTask(callbacks_->makeGuard(), [clipboard = clipboard_, message] {
        if (message.has_rpc_request()) {
            const auto id = static_cast<int32_t>(message.rpc_request().request_header().request_id());
            clipboard->handleRequest(id, message.rpc_request().clip_request());
        } else {
            const auto id = static_cast<int32_t>(message.rpc_response().response_header().request_id());
            clipboard->handleResponse(id, message.rpc_response().clip_response());
        }
    }));
    return true;
}

void ControlConnectionClipboardHelper::handleControlPbMessage(const qz_pb::Message& message) {
    if (!message.has_system_state_change() || !message.system_state_change().has_remote_assist_file_transfer_state()) {
        return;
    }
    const bool enabled = message.system_state_change().remote_assist_file_transfer_state().enabled();
    postToGui(utils::thread_runtime::makeGuardedTask(callbacks_->makeGuard(), [this, enabled] {
        fileTransferAllowed_ = enabled;
        notifyRemoteAssistStateChanged();
    }));
}

void ControlConnectionClipboardHelper::notifyRemoteAssistStateChanged() {
    if (!model_) return;
    const bool allowed = !model_->isRemoteAssist() || fileTransferAllowed_;
    if (clipboard_) postToControl([clipboard = clipboard_, allowed] { clipboard->setFileTransferBlocked(!allowed); });
    model_->clipboardFileTransferSignal.emit(nullptr, allowed);
}

bool ControlConnectionClipboardHelper::startDragDropTransfer(const std::vector<std::wstring>& files, bool flag,
                                                             double x, double y, int32_t value) {
    if (!clipboard_) {
        ORVO_LOG_ERROR(kNoTag) << "Clipboard not available";
        return false;
    }
    if (!model_) {
        ORVO_LOG_ERROR(kNoTag) << "Connection model not available";
        return false;
    }
    std::weak_ptr<ControlConnectionModel> weakModel = model_->weak_from_this();
    if (weakModel.expired()) {
        ORVO_LOG_ERROR(kNoTag) << "Connection model is not shared-owned";
        return false;
    }
    postToControl([weakModel, clipboard = clipboard_, files, flag, x, y, value] {
        if (weakModel.lock()) clipboard->initiateDragDropTransfer(files, L"", 0, flag, value, x, y);
    });
    return true;
}

void ControlConnectionClipboardHelper::sendRemoteDownloadPath() {
    if (!model_ || model_->session()->sessionHandle() == 0) {
        ORVO_LOG_WARN(kNoTag) << "remote_download_path result=skipped reason=connection_unavailable";
        return;
    }
    const auto home = absoluteFromEnvironment("HOME");
    if (!home) {
        ORVO_LOG_ERROR(kNoTag) << "remote_download_path result=failed reason=home_unavailable";
        return;
    }
    const std::string path = absoluteFromEnvironment("XDG_DOWNLOAD_DIR").value_or(*home + "/Downloads");
    if (!utils::ensureDirectory(path)) {
        ORVO_LOG_ERROR(kNoTag) << "remote_download_path result=failed reason=directory_unavailable";
        return;
    }
    qz_pb::Message message;
    message.mutable_remote_download_path()->set_download_path(path);
    if (!model_->sendDomainMessage(message, false)) {
        ORVO_LOG_ERROR(kNoTag) << "remote_download_path result=failed reason=send_rejected";
    }
}
