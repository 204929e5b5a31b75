#pragma once

// The core object behind one file-transfer window, for one peer device:
// owns the task manager, the proxy and the two file engines (this machine
// and the peer), forwards browsing and file operations to the engine of a
// side, task control to the proxy, the peer's file-transfer messages to the
// task manager, and re-publishes task events on the GUI thread.
//
// Threading: built, used and destroyed on the GUI thread; handleMessage is
// called on the client control thread and only reads the task manager
// pointer, which changes in the constructor and destructor alone. Signals
// are emitted on the GUI thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client_core/file_transfer/model/client_ft_events.h"
#include "client_core/file_transfer/model/client_task_base.h"
#include "client_core/file_transfer/model/file_data_engine.h"
#include "utils/thread_runtime/signal.h"

namespace qz_pb {
class Message;
}
namespace shared::feature_flags {
class FeatureHelper;
}

namespace file_transfer {

class FileTransferTaskManager;
class FileTransferProxy;

enum FileTransferSpeedState : std::uint32_t { kSpeedNormal = 0 };

class FileTransferModel {
public:
    // An empty helper is replaced by a default one; the caller's pointer is
    // empty afterwards.
    FileTransferModel(std::string deviceId, std::shared_ptr<shared::feature_flags::FeatureHelper>& featureHelper,
                      RequestSender requestSender, ResponseSender responseSender);
    ~FileTransferModel();
    FileTransferModel(const FileTransferModel&) = delete;
    FileTransferModel& operator=(const FileTransferModel&) = delete;

    utils::Signal<const TaskStateChange> taskStateChanged;
    utils::Signal<const TaskProgressChange> taskProgressChanged;
    utils::Signal<const std::uint32_t> speedStateChanged;

    // Side 0 is this machine, any other value the peer.
    void getQuickAccessItems(std::int32_t side, const FileAccessCallback& callback);
    void getFolders(std::int32_t side, const std::wstring& path, const FileAccessCallback& callback);
    void createDirectory(std::int32_t side, const std::wstring& parentPath, const std::wstring& name,
                         const FileAccessCallback& callback);
    void deleteFile(std::int32_t side, const std::wstring& path, bool isDirectory, const FileAccessCallback& callback);
    void renameFile(std::int32_t side, const std::wstring& path, const std::wstring& newPath,
                    const FileAccessCallback& callback);

    IFileDataEngine* engine(std::int32_t side) const;
    std::shared_ptr<FileTransferProxy> proxy() const { return proxy_; }
    std::shared_ptr<FileTransferTaskManager> taskManager() const { return taskManager_; }
    std::uint32_t speedState() const { return speedState_; }

    // True when the request reached the task manager.
    bool createReceiveTask(std::uint64_t& key, const std::wstring& sourceDirectory,
                           const std::wstring& targetDirectory, const std::wstring& name, std::int32_t overwriteAction,
                           std::uint64_t resumeKey);
    bool createSendTask(std::uint64_t& key, const std::wstring& sourceDirectory, const std::wstring& targetDirectory,
                        const std::wstring& name, std::int32_t overwriteAction, std::uint64_t resumeKey);
    bool cancelTask(std::uint64_t key);
    bool pauseTask(std::uint64_t key);
    bool resumeTask(std::uint64_t key);
    bool resumeTasks(const std::vector<std::uint64_t>& keys);
    void stopAllTasks();
    bool supportResumableTransfer() const;

    // Passes file-transfer requests and responses of the peer on; ignores
    // every other message.
    void handleMessage(const qz_pb::Message& message);

private:
    void notifyMissingEngine(const std::wstring& path, const FileAccessCallback& callback) const;
    void onTaskStateChanged(const TaskStateChange& event);
    void onTaskProgressChanged(const TaskProgressChange& event);
    void subscribe(bool connect);

    std::string deviceId_;
    std::shared_ptr<FileTransferTaskManager> taskManager_;
    std::shared_ptr<FileTransferProxy> proxy_;
    std::unique_ptr<IFileDataEngine> localEngine_;
    std::unique_ptr<IFileDataEngine> remoteEngine_;
    std::uint32_t speedState_ = kSpeedNormal;
};

}  // namespace file_transfer
