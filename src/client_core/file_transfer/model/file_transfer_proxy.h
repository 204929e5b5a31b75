#pragma once

// Stands between the GUI-thread side of file transfer (the model and the
// remote file engine) and the task manager, whose tasks report on any
// thread. Turns remote file operations into tasks and keeps each caller's
// callback under the task's key until its answer comes back; re-delivers
// every answer and every task event on the GUI thread; forwards task
// control while the task manager lives.
//
// Threading: the file operations and the pending maps belong to the GUI
// thread. The slots run on the task manager's threads and only post; the
// posted work is bound to the proxy's lifetime. Always held by a shared
// pointer; the task manager is held weakly.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "client_core/file_transfer/model/client_ft_events.h"
#include "utils/thread_runtime/signal.h"
#include "utils/thread_runtime/weak_callback.h"

namespace file_transfer {

class FileTransferTaskManager;

using OperationCallback = std::function<void(const FileOperationResult&)>;
using DirInfoCallback = std::function<void(const DirInfo&)>;
using GuiPoster = std::function<void(std::function<void()>)>;

class FileTransferProxy : public utils::thread_runtime::WeakCallbackOwner {
public:
    static constexpr std::int32_t kNoTaskManager = -1;
    static constexpr std::int32_t kRefused = -2;

    // Without a poster, work goes to the client core's main thread.
    explicit FileTransferProxy(const std::shared_ptr<FileTransferTaskManager>& taskManager, GuiPoster poster = {});
    virtual ~FileTransferProxy();

    utils::Signal<const TaskStateChange> taskStateChanged;
    utils::Signal<const TaskProgressChange> taskProgressChanged;

    // Each returns true when the callback waits for the task's answer, false
    // when it has already been called with the proxy's own answer.
    bool removeFile(const std::wstring& path, OperationCallback callback);
    bool removeDirectory(const std::wstring& path, OperationCallback callback);
    bool createDirectory(const std::wstring& path, OperationCallback callback);
    bool renameFile(const std::wstring& path, const std::wstring& newPath, OperationCallback callback);
    bool readDirectory(const std::wstring& path, DirInfoCallback callback);

    bool createReceiveTask(std::uint64_t& key, const std::wstring& sourceDirectory,
                           const std::wstring& targetDirectory, const std::wstring& name, std::int32_t overwriteAction,
                           std::uint64_t resumeKey);
    bool createSendTask(std::uint64_t& key, const std::wstring& sourceDirectory, const std::wstring& targetDirectory,
                        const std::wstring& name, std::int32_t overwriteAction, std::uint64_t resumeKey);
    bool cancelTask(std::uint64_t key);
    bool pauseTask(std::uint64_t key);
    bool pauseTasks(const std::vector<std::uint64_t>& keys);
    bool resumeTask(std::uint64_t key);
    bool resumeTasks(const std::vector<std::uint64_t>& keys);
    bool stopAllTasks();

private:
    void onRemoveFileResult(const FileOperationResult& result);
    void onRemoveDirResult(const FileOperationResult& result);
    void onCreateDirResult(const FileOperationResult& result);
    void onRenameResult(const FileOperationResult& result);
    void onDirInfo(const DirInfo& info);
    void onTaskStateChanged(const TaskStateChange& event);
    void onTaskProgressChanged(const TaskProgressChange& event);
    void subscribe(FileTransferTaskManager& manager, bool connect);
    bool startOperation(const std::wstring& path, std::unordered_map<std::uint64_t, OperationCallback>& pending,
                        const OperationCallback& callback, const std::function<std::uint64_t(FileTransferTaskManager&)>& create);
    void deliver(std::unordered_map<std::uint64_t, OperationCallback>& pending, const char* operation,
                 const FileOperationResult& result);
    void postToGui(std::function<void()> work);

    std::weak_ptr<FileTransferTaskManager> taskManager_;
    GuiPoster poster_;
    std::unordered_map<std::uint64_t, DirInfoCallback> pendingDirReads_;
    std::unordered_map<std::uint64_t, OperationCallback> pendingCreateDirs_;
    std::unordered_map<std::uint64_t, OperationCallback> pendingRemoves_;
    std::unordered_map<std::uint64_t, OperationCallback> pendingRenames_;
};

}  // namespace file_transfer
