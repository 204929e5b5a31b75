#include "client_core/file_transfer/model/file_transfer_model.h"

#include "client_core/file_transfer/model/client_ft_task_manager.h"
#include "client_core/file_transfer/model/file_transfer_proxy.h"
#include "client_core/file_transfer/model/local_data/local_file_engine.h"
#include "client_core/file_transfer/model/remote_data/remote_file_engine.h"
#include "client_core/main/client_core.h"
#include "shared/business/feature/feature_flag_helper.h"
#include "shared/protocols/qz_pb/main.pb.h"

namespace file_transfer {

FileTransferModel::FileTransferModel(std::string deviceId,
                                     std::shared_ptr<shared::feature_flags::FeatureHelper>& featureHelper,
                                     RequestSender requestSender, ResponseSender responseSender)
    : deviceId_(std::move(deviceId)) {
    if (!featureHelper) featureHelper = std::make_shared<shared::feature_flags::FeatureHelper>();
    taskManager_ = std::make_shared<FileTransferTaskManager>(std::move(featureHelper));
    taskManager_->requestSender = std::move(requestSender);
    taskManager_->responseSender = std::move(responseSender);
    proxy_ = std::make_shared<FileTransferProxy>(taskManager_);
    localEngine_ = std::make_unique<LocalFileEngine>();
    remoteEngine_ = std::make_unique<RemoteFileEngine>(deviceId_, proxy_);
    subscribe(true);
}

FileTransferModel::~FileTransferModel() {
    subscribe(false);
    if (taskManager_) taskManager_->stopAllTasks();
    remoteEngine_.reset();
    localEngine_.reset();
    proxy_.reset();
    taskManager_.reset();
}

void FileTransferModel::subscribe(bool connect) {
    if (!proxy_) return;
    using utils::makeSignalSlot;
    const auto state = makeSignalSlot<const TaskStateChange>(this, &FileTransferModel::onTaskStateChanged);
    const auto progress = makeSignalSlot<const TaskProgressChange>(this, &FileTransferModel::onTaskProgressChanged);
    if (connect) {
        if (!proxy_->taskStateChanged.isConnected(state)) proxy_->taskStateChanged.connect(state);
        if (!proxy_->taskProgressChanged.isConnected(progress)) proxy_->taskProgressChanged.connect(progress);
    } else {
        proxy_->taskStateChanged.disconnect(state);
        proxy_->taskProgressChanged.disconnect(progress);
    }
}

void FileTransferModel::onTaskStateChanged(const TaskStateChange& event) { taskStateChanged.emit(nullptr, event); }

void FileTransferModel::onTaskProgressChanged(const TaskProgressChange& event) {
    taskProgressChanged.emit(nullptr, event);
}

IFileDataEngine* FileTransferModel::engine(std::int32_t side) const {
    return side == static_cast<std::int32_t>(FileTransferSide::Local) ? localEngine_.get() : remoteEngine_.get();
}

void FileTransferModel::notifyMissingEngine(const std::wstring& path, const FileAccessCallback& callback) const {
    if (!callback) return;
    if (auto* core = client_core::ClientCore::instance()) {
        core->postMainThreadTask([path, callback] {
            FileAccessResult result;
            result.path = path;
            result.code = kCallbackDisconnected;
            callback(result);
        });
    }
}

void FileTransferModel::getQuickAccessItems(std::int32_t side, const FileAccessCallback& callback) {
    if (auto* e = engine(side)) return e->getQuickAccessItems(callback);
    notifyMissingEngine(L":/", callback);
}

void FileTransferModel::getFolders(std::int32_t side, const std::wstring& path, const FileAccessCallback& callback) {
    if (auto* e = engine(side)) return e->getFolders(path, callback);
    notifyMissingEngine(path, callback);
}

void FileTransferModel::createDirectory(std::int32_t side, const std::wstring& parentPath, const std::wstring& name,
                                        const FileAccessCallback& callback) {
    if (auto* e = engine(side)) return e->createDirectory(parentPath, name, callback);
    notifyMissingEngine(parentPath, callback);
}

void FileTransferModel::deleteFile(std::int32_t side, const std::wstring& path, bool isDirectory,
                                   const FileAccessCallback& callback) {
    if (auto* e = engine(side)) return e->deleteFile(path, isDirectory, callback);
    notifyMissingEngine(path, callback);
}

void FileTransferModel::renameFile(std::int32_t side, const std::wstring& path, const std::wstring& newPath,
                                   const FileAccessCallback& callback) {
    if (auto* e = engine(side)) return e->renameFile(path, newPath, callback);
    notifyMissingEngine(path, callback);
}

bool FileTransferModel::createReceiveTask(std::uint64_t& key, const std::wstring& sourceDirectory,
                                          const std::wstring& targetDirectory, const std::wstring& name,
                                          std::int32_t overwriteAction, std::uint64_t resumeKey) {
    auto proxy = proxy_;
    return proxy && proxy->createReceiveTask(key, sourceDirectory, targetDirectory, name, overwriteAction, resumeKey);
}

bool FileTransferModel::createSendTask(std::uint64_t& key, const std::wstring& sourceDirectory,
                                       const std::wstring& targetDirectory, const std::wstring& name,
                                       std::int32_t overwriteAction, std::uint64_t resumeKey) {
    auto proxy = proxy_;
    return proxy && proxy->createSendTask(key, sourceDirectory, targetDirectory, name, overwriteAction, resumeKey);
}

bool FileTransferModel::cancelTask(std::uint64_t key) { return proxy_ && proxy_->cancelTask(key); }
bool FileTransferModel::pauseTask(std::uint64_t key) { return proxy_ && proxy_->pauseTask(key); }
bool FileTransferModel::resumeTask(std::uint64_t key) { return proxy_ && proxy_->resumeTask(key); }
bool FileTransferModel::resumeTasks(const std::vector<std::uint64_t>& keys) {
    return proxy_ && proxy_->resumeTasks(keys);
}

void FileTransferModel::stopAllTasks() {
    if (taskManager_) taskManager_->stopAllTasks();
}

bool FileTransferModel::supportResumableTransfer() const {
    const auto features = taskManager_ ? taskManager_->featureHelper() : nullptr;
    return features && features->peerFileTransferFtp2() > 0;
}

void FileTransferModel::handleMessage(const qz_pb::Message& message) {
    const auto manager = taskManager_;
    if (!manager) return;
    if (message.which_case() == qz_pb::Message::kRpcResponse &&
        message.rpc_response().which_case() == qz_pb::RpcResponse::kFileTransferFtpResponse) {
        manager->dispatchResponse(message.rpc_response());
    } else if (message.which_case() == qz_pb::Message::kRpcRequest &&
               message.rpc_request().which_case() == qz_pb::RpcRequest::kFileTransferFtpRequest) {
        manager->dispatchRequest(message.rpc_request());
    }
}

}  // namespace file_transfer
