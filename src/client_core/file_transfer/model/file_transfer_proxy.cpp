#include "client_core/file_transfer/model/file_transfer_proxy.h"

#include "client_core/file_transfer/model/client_ft_task_manager.h"
#include "client_core/main/client_core.h"
#include "utils/log/log.h"

namespace file_transfer {

namespace {
constexpr const char* kTag = "Client.FileXfr";
}

FileTransferProxy::FileTransferProxy(const std::shared_ptr<FileTransferTaskManager>& taskManager, GuiPoster poster)
    : taskManager_(taskManager), poster_(std::move(poster)) {
    if (!poster_) {
        poster_ = [](std::function<void()> work) {
            if (auto* core = client_core::ClientCore::instance()) core->postMainThreadTask(std::move(work));
        };
    }
    if (taskManager) subscribe(*taskManager, true);
}

FileTransferProxy::~FileTransferProxy() {
    if (auto manager = taskManager_.lock()) subscribe(*manager, false);
    invalidateWeakCallbacks();
}

void FileTransferProxy::subscribe(FileTransferTaskManager& m, bool connect) {
    using utils::makeSignalSlot;
    using P = FileTransferProxy;
    const auto link = [connect](auto& signal, const auto& slot) {
        if (connect) {
            if (!signal.isConnected(slot)) signal.connect(slot);
        } else {
            signal.disconnect(slot);
        }
    };
    link(m.removeFileSignal, makeSignalSlot<const FileOperationResult>(this, &P::onRemoveFileResult));
    link(m.removeDirectorySignal, makeSignalSlot<const FileOperationResult>(this, &P::onRemoveDirResult));
    link(m.createDirectorySignal, makeSignalSlot<const FileOperationResult>(this, &P::onCreateDirResult));
    link(m.renameSignal, makeSignalSlot<const FileOperationResult>(this, &P::onRenameResult));
    link(m.directorySignal, makeSignalSlot<const DirInfo>(this, &P::onDirInfo));
    link(m.taskStateSignal, makeSignalSlot<const TaskStateChange>(this, &P::onTaskStateChanged));
    link(m.taskProgressSignal, makeSignalSlot<const TaskProgressChange>(this, &P::onTaskProgressChanged));
}

void FileTransferProxy::postToGui(std::function<void()> work) { poster_(weakCallback(std::move(work))); }

bool FileTransferProxy::startOperation(const std::wstring& path,
                                       std::unordered_map<std::uint64_t, OperationCallback>& pending,
                                       const OperationCallback& callback,
                                       const std::function<std::uint64_t(FileTransferTaskManager&)>& create) {
    auto manager = taskManager_.lock();
    FileOperationResult own;
    own.path = path;
    if (!manager) {
        own.errorCode = kNoTaskManager;
        callback(own);
        return false;
    }
    const std::uint64_t key = create(*manager);
    if (key == 0) {
        ORVO_LOG_WARN(kTag) << "file_operation result=canceled";
        own.errorCode = kRefused;
        callback(own);
        return false;
    }
    pending[key] = callback;
    return true;
}

bool FileTransferProxy::removeFile(const std::wstring& path, OperationCallback callback) {
    return startOperation(path, pendingRemoves_, callback,
                          [&](FileTransferTaskManager& m) { return m.createRemoveFileTask(path); });
}

bool FileTransferProxy::removeDirectory(const std::wstring& path, OperationCallback callback) {
    return startOperation(path, pendingRemoves_, callback,
                          [&](FileTransferTaskManager& m) { return m.createRemoveDirectoryTask(path); });
}

bool FileTransferProxy::createDirectory(const std::wstring& path, OperationCallback callback) {
    return startOperation(path, pendingCreateDirs_, callback,
                          [&](FileTransferTaskManager& m) { return m.createCreateDirectoryTask(path); });
}

bool FileTransferProxy::renameFile(const std::wstring& path, const std::wstring& newPath, OperationCallback callback) {
    return startOperation(path, pendingRenames_, callback,
                          [&](FileTransferTaskManager& m) { return m.createRenameTask(path, newPath); });
}

bool FileTransferProxy::readDirectory(const std::wstring& path, DirInfoCallback callback) {
    auto manager = taskManager_.lock();
    DirInfo own;
    own.path = path;
    if (!manager) {
        own.errorCode = kNoTaskManager;
        callback(own);
        return false;
    }
    const std::uint64_t key = manager->createReadDirectoryTask(path);
    if (key == 0) {
        ORVO_LOG_WARN(kTag) << "directory_read result=canceled";
        own.errorCode = kRefused;
        callback(own);
        return false;
    }
    pendingDirReads_[key] = std::move(callback);
    return true;
}

void FileTransferProxy::deliver(std::unordered_map<std::uint64_t, OperationCallback>& pending, const char* operation,
                                const FileOperationResult& result) {
    auto found = pending.find(result.key);
    if (found == pending.end()) {
        ORVO_LOG_WARN(kTag) << "file_operation_result result=dropped operation=" << operation
                            << " reason=callback_missing task_key=" << result.key << " code=" << result.errorCode;
        return;
    }
    OperationCallback callback = std::move(found->second);
    pending.erase(found);
    callback(result);
}

void FileTransferProxy::onRemoveFileResult(const FileOperationResult& result) {
    postToGui([this, result] { deliver(pendingRemoves_, "remove_file", result); });
}

void FileTransferProxy::onRemoveDirResult(const FileOperationResult& result) {
    postToGui([this, result] { deliver(pendingRemoves_, "remove_directory", result); });
}

void FileTransferProxy::onCreateDirResult(const FileOperationResult& result) {
    postToGui([this, result] { deliver(pendingCreateDirs_, "create_directory", result); });
}

void FileTransferProxy::onRenameResult(const FileOperationResult& result) {
    postToGui([this, result] { deliver(pendingRenames_, "rename", result); });
}

void FileTransferProxy::onDirInfo(const DirInfo& info) {
    postToGui([this, info] {
        auto found = pendingDirReads_.find(info.key);
        if (found == pendingDirReads_.end()) {
            ORVO_LOG_WARN(kTag) << "directory_read_result result=dropped reason=callback_missing task_key=" << info.key
                                << " code=" << info.errorCode << " count=" << info.entries.size();
            return;
        }
        DirInfoCallback callback = std::move(found->second);
        pendingDirReads_.erase(found);
        callback(info);
    });
}

void FileTransferProxy::onTaskStateChanged(const TaskStateChange& event) {
    postToGui([this, event] { taskStateChanged.emit(nullptr, event); });
}

void FileTransferProxy::onTaskProgressChanged(const TaskProgressChange& event) {
    postToGui([this, event] { taskProgressChanged.emit(nullptr, event); });
}

bool FileTransferProxy::createReceiveTask(std::uint64_t& key, const std::wstring& sourceDirectory,
                                          const std::wstring& targetDirectory, const std::wstring& name,
                                          std::int32_t overwriteAction, std::uint64_t resumeKey) {
    auto manager = taskManager_.lock();
    if (!manager) return false;
    key = manager->createReceiveTask(sourceDirectory, targetDirectory, name, overwriteAction, resumeKey);
    return true;
}

bool FileTransferProxy::createSendTask(std::uint64_t& key, const std::wstring& sourceDirectory,
                                       const std::wstring& targetDirectory, const std::wstring& name,
                                       std::int32_t overwriteAction, std::uint64_t resumeKey) {
    auto manager = taskManager_.lock();
    if (!manager) return false;
    key = manager->createSendTask(sourceDirectory, targetDirectory, name, overwriteAction, resumeKey);
    return true;
}

bool FileTransferProxy::cancelTask(std::uint64_t key) {
    auto manager = taskManager_.lock();
    if (!manager) return false;
    manager->cancelTask(key);
    return true;
}

bool FileTransferProxy::pauseTask(std::uint64_t key) {
    auto manager = taskManager_.lock();
    if (!manager) return false;
    manager->pauseTask(key);
    return true;
}

bool FileTransferProxy::pauseTasks(const std::vector<std::uint64_t>& keys) {
    auto manager = taskManager_.lock();
    if (!manager) return false;
    for (std::uint64_t key : keys) manager->pauseTask(key);
    return true;
}

bool FileTransferProxy::resumeTask(std::uint64_t key) {
    auto manager = taskManager_.lock();
    if (!manager) return false;
    manager->acknowledgeTask(key);
    return true;
}

bool FileTransferProxy::resumeTasks(const std::vector<std::uint64_t>& keys) {
    auto manager = taskManager_.lock();
    if (!manager) return false;
    for (std::uint64_t key : keys) manager->acknowledgeTask(key);
    return true;
}

bool FileTransferProxy::stopAllTasks() {
    auto manager = taskManager_.lock();
    if (!manager) return false;
    manager->stopAllTasks();
    return true;
}

}  // namespace file_transfer
