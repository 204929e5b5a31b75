#include "server_core/business/file_transfer/file_transfer_module.h"

#include <nlohmann/json.hpp>

#include "server_core/business/file_transfer/file_transfer_ftp.h"
#include "server_core/foundation/i_controlled_connection.h"
#include "server_core/foundation/i_ipc_sender.h"
#include "server_core/foundation/i_runtime_context.h"
#include "shared/business/feature/feature_flag_helper.h"
#include "shared/protocols/qz_pb/main.pb.h"
#include "utils/log/log.h"
#include "utils/string/json_utils.h"
#include "utils/string/string_utils.h"

namespace host::business::file_transfer {
namespace {

constexpr const char* kTag = "Server.FileXfer";

constexpr int32_t kControlledStates[] = {0, 1, 2, 3, 4};
constexpr int32_t kMessageTypes[] = {qz_pb::Message::kRpcRequest, qz_pb::Message::kRpcResponse,
                                     qz_pb::Message::kRemoteDownloadPath};
constexpr int32_t kIpcReceivePath = 14;
constexpr int32_t kIpcQueryReceivePath = 52;
constexpr int32_t kIpcCommands[] = {kIpcReceivePath, kIpcQueryReceivePath};
constexpr int32_t kIpcNotifyTransferResult = 16;
constexpr int32_t kIpcNotifyDownloadPath = 37;
constexpr int32_t kIpcNotifyPath = 47;

}  // namespace

FileTransferModule::FileTransferModule(shared::feature_flags::FeatureHelper* featureHelper,
                                       DesktopUserResolver desktopUser)
    : peerFeatures_(featureHelper), desktopUser_(std::move(desktopUser)) {}

FileTransferModule::~FileTransferModule() = default;

void FileTransferModule::initialize(foundation::BusinessContext& context) {
    context_ = &context;
    ::file_transfer::FileTransferDependencies deps;
    if (context.runtime != nullptr) {
        deps.mainLoop = context.runtime->mainLoop();
        deps.fileRunner = context.runtime->fileRunner();
    }
    if (desktopUser_) {
        std::error_code error;
        const std::optional<uid_t> uid = desktopUser_(error);
        ::file_transfer::prepareFileAccessForUser(deps, uid, error);
    } else {
        ::file_transfer::prepareFileAccess(deps);
    }
    deps.receiveDirectory = [this] { return context_ != nullptr ? receiveDirectory() : std::wstring(); };
    shared::feature_flags::FeatureHelper* features = peerFeatures_;
    deps.peerFtpLevel = [features] { return features != nullptr ? features->peerFileTransferFtp() : 0; };
    deps.peerFtp2Level = [features] { return features != nullptr ? features->peerFileTransferFtp2() : 0; };
    deps.reportResult = [this](const ::file_transfer::FileTransferResult& result) { reportResult(result); };
    ftp_ = std::make_unique<::file_transfer::FileTransferFTP>(std::move(deps));
    ftp_->requestSender = [this](const qz_pb::RpcRequest& request, bool preferFileChannel) {
        return sendRpcRequest(request, preferFileChannel);
    };
    ftp_->responseSender = [this](const qz_pb::RpcResponse& response) { return sendRpcResponse(response); };
}

void FileTransferModule::deinitialize() {
    if (ftp_) {
        ftp_->onUncontrolled();
        ftp_.reset();
    }
    context_ = nullptr;
}

std::span<const int32_t> FileTransferModule::controlledStateTypes() const { return kControlledStates; }

void FileTransferModule::onControlledStateChanged(foundation::SessionPhase phase) {
    if (!ftp_) return;
    if (phase == foundation::SessionPhase::Controlled) {
        ftp_->onControlled();
    } else {
        ftp_->onUncontrolled();
    }
}

std::span<const int32_t> FileTransferModule::controllerMessageTypes() const { return kMessageTypes; }

bool FileTransferModule::onControllerMessage(const foundation::ControllerMessage& message) {
    qz_pb::Message envelope;
    if (message.data == nullptr || message.size > static_cast<uint64_t>(INT32_MAX) ||
        !envelope.ParseFromArray(message.data, static_cast<int>(message.size))) {
        return false;
    }
    switch (message.type) {
        case qz_pb::Message::kRpcRequest:
            if (!ftp_ || !envelope.has_rpc_request() || !envelope.rpc_request().has_file_transfer_ftp_request()) {
                return false;
            }
            ftp_->handleRequest(envelope.rpc_request().request_header(),
                                envelope.rpc_request().file_transfer_ftp_request());
            return true;
        case qz_pb::Message::kRpcResponse:
            if (!ftp_ || !envelope.has_rpc_response() || !envelope.rpc_response().has_file_transfer_ftp_response()) {
                return false;
            }
            ftp_->handleResponse(envelope.rpc_response().response_header(),
                                 envelope.rpc_response().file_transfer_ftp_response());
            return true;
        case qz_pb::Message::kRemoteDownloadPath:
            if (context_ == nullptr || !envelope.has_remote_download_path()) return false;
            ORVO_LOG_INFO(kTag) << "remote_download_path stage=received";
            sendToGui(kIpcNotifyDownloadPath,
                      utils::json::dump({{"download_path", envelope.remote_download_path().download_path()}}));
            return true;
        default:
            return false;
    }
}

std::span<const int32_t> FileTransferModule::ipcMessageTypes() const { return kIpcCommands; }

bool FileTransferModule::onIpcMessage(const foundation::IpcMessage& message) {
    switch (message.cmd) {
        case kIpcReceivePath:
            if (context_ != nullptr) handleReceivePath(message.payload);
            return true;
        case kIpcQueryReceivePath:
            if (context_ != nullptr) {
                sendToGui(kIpcNotifyPath, utils::json::dump({{"path", utils::string::wideToUtf8(receiveDirectory())}}));
            }
            return true;
        default:
            return false;
    }
}

void FileTransferModule::handleReceivePath(const std::string& payload) {
    nlohmann::json object;
    std::string error;
    if (!utils::json::parseObject(payload, object, error)) {
        ORVO_LOG_ERROR(kTag) << "file_receive_path result=failed reason=invalid_json";
        return;
    }
    const nlohmann::json* data = utils::json::findMember(object, "data");
    std::string text;
    if (data == nullptr || !utils::json::readString(*data, text, error, utils::json::ReadMode::Lenient)) {
        ORVO_LOG_ERROR(kTag) << "file_receive_path result=failed reason=data_missing";
        return;
    }
    ORVO_LOG_INFO(kTag) << "file_receive_path result=updated";
    setReceiveDirectory(utils::string::utf8ToWide(text));
}

bool FileTransferModule::sendRpcRequest(const qz_pb::RpcRequest& request, bool preferFileChannel) {
    foundation::IConnectionContext* connection =
        context_ != nullptr && context_->connection != nullptr ? context_->connection->currentConnection() : nullptr;
    if (connection == nullptr) {
        ORVO_LOG_ERROR(kTag) << "unimplemented: "
                             << "sendRpcRequest";
        return false;
    }
    // The request is lent to the envelope, not copied: a block goes out
    // straight from the task's buffer (the send serialises at once).
    qz_pb::Message envelope;
    envelope.unsafe_arena_set_allocated_rpc_request(const_cast<qz_pb::RpcRequest*>(&request));
    const bool sent = preferFileChannel ? connection->sendFileData(envelope) : connection->sendTextData(envelope);
    (void)envelope.unsafe_arena_release_rpc_request();
    return sent;
}

bool FileTransferModule::sendRpcResponse(const qz_pb::RpcResponse& response) {
    foundation::IConnectionContext* connection =
        context_ != nullptr && context_->connection != nullptr ? context_->connection->currentConnection() : nullptr;
    if (connection == nullptr) {
        ORVO_LOG_ERROR(kTag) << "unimplemented: "
                             << "sendRpcResponse";
        return false;
    }
    qz_pb::Message envelope;
    *envelope.mutable_rpc_response() = response;
    return connection->sendTextData(envelope);
}

void FileTransferModule::reportResult(const ::file_transfer::FileTransferResult& result) {
    if (context_ == nullptr) return;
    sendToGui(kIpcNotifyTransferResult, utils::json::dump({{"is_send", result.is_send},
                                                           {"path", utils::string::wideToUtf8(result.path)},
                                                           {"file_name", utils::string::wideToUtf8(result.file_name)},
                                                           {"success", result.success}}));
}

void FileTransferModule::sendToGui(int32_t command, const std::string& payload) {
    if (context_ == nullptr || context_->ipcSender == nullptr) return;
    foundation::IpcMessage message;
    message.cmd = command;
    message.payload = payload;
    context_->ipcSender->send(message);
}

}  // namespace host::business::file_transfer
