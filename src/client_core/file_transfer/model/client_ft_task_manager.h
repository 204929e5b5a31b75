#pragma once

// The controller's engine of file-transfer tasks towards one controlled
// device: creates downloads, uploads and one-request remote file operations,
// keeps the live ones in creation order, starts waiting transfers under a
// limit of five uploads and five downloads, ticks every task once a second,
// routes the peer's requests and responses to their task by request id,
// pauses, cancels and stops tasks, and publishes what the tasks report.
//
// A second listing of a path whose first listing is still unanswered is
// sent at once as a task of its own, so every key handed out gets exactly
// one DirInfo.
//
// Threading: create operations and pauseTask run on the caller's thread;
// dispatchRequest/dispatchResponse on the thread that delivers the peer's
// messages; the tick on the timer's thread; the scheduler there and, right
// after a transfer is created, on the control runner, so that a new
// transfer starts at once instead of at the next tick; cancel and stop jobs
// on the control runner (the poster given at construction). One mutex
// guards the list; it is held while the tick calls onTimer, never while
// start, onRequest, onResponse, pause or cancel run. The tick holds the
// manager while it runs, so the manager never ends inside it. A second mutex makes
// one scheduler run at a time, so no waiting task is started twice. Signals are
// emitted on the task's thread; subscribers re-post to their own threads.
// Always owned by a shared pointer.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client_core/file_transfer/model/client_ft_events.h"
#include "client_core/file_transfer/model/client_task_base.h"
#include "utils/thread_runtime/signal.h"
#include "utils/thread_runtime/timer.h"

namespace shared::feature_flags {
class FeatureHelper;
}

namespace file_transfer {

// Runs a job on the client control runner after `delayMs`.
using ControlPoster = std::function<void(std::function<void()> job, std::uint32_t delayMs)>;

struct TaskEntry {
    std::int32_t id = 0;
    std::uint64_t key = 0;
    std::shared_ptr<BaseTask> task;
};

class FileTransferTaskManager : public std::enable_shared_from_this<FileTransferTaskManager> {
public:
    static constexpr int kMaxActivePerDirection = 5;

    // Without a poster, jobs go to the client core's control runner.
    explicit FileTransferTaskManager(std::shared_ptr<shared::feature_flags::FeatureHelper> featureHelper,
                                     ControlPoster controlPoster = {});
    ~FileTransferTaskManager();
    FileTransferTaskManager(const FileTransferTaskManager&) = delete;
    FileTransferTaskManager& operator=(const FileTransferTaskManager&) = delete;

    // Set once by the owner before the first task.
    RequestSender requestSender;
    ResponseSender responseSender;

    utils::Signal<const FileOperationResult> removeFileSignal;
    utils::Signal<const FileOperationResult> removeDirectorySignal;
    utils::Signal<const FileOperationResult> createDirectorySignal;
    utils::Signal<const FileOperationResult> renameSignal;
    utils::Signal<const FileExistInfo> fileExistsSignal;
    utils::Signal<const DirInfo> directorySignal;
    utils::Signal<const TaskStateChange> taskStateSignal;
    utils::Signal<const TaskProgressChange> taskProgressSignal;

    std::shared_ptr<shared::feature_flags::FeatureHelper> featureHelper() const { return featureHelper_; }

    // Each returns the new task's key, 0 when no task was created.
    std::uint64_t createReceiveTask(const std::wstring& sourceDirectory, const std::wstring& targetDirectory,
                                    const std::wstring& name, std::int32_t overwriteAction, std::uint64_t resumeKey);
    std::uint64_t createSendTask(const std::wstring& sourceDirectory, const std::wstring& targetDirectory,
                                 const std::wstring& name, std::int32_t overwriteAction, std::uint64_t resumeKey);
    std::uint64_t createRenameTask(const std::wstring& path, const std::wstring& newName);
    std::uint64_t createRemoveFileTask(const std::wstring& path);
    std::uint64_t createRemoveDirectoryTask(const std::wstring& path);
    std::uint64_t createReadDirectoryTask(const std::wstring& path);
    std::uint64_t createCreateDirectoryTask(const std::wstring& path);
    std::uint64_t createFileExistsTask(const std::wstring& path, std::vector<std::wstring> names);

    void pauseTask(std::uint64_t key);
    // Posts the cancel job and returns.
    void cancelTask(std::uint64_t key);
    // Empties the list, marks every task as asked to stop and stops them on
    // the control runner.
    void stopAllTasks();
    void acknowledgeTask(std::uint64_t) {}

    void dispatchRequest(const qz_pb::RpcRequest& request);
    void dispatchResponse(const qz_pb::RpcResponse& response);

    // Asks the peer to delete an upload's temporary files; nothing for an
    // empty id. The answer is not awaited.
    void requestRemoteMetaDataClear(const std::wstring& taskUniqueId);
    void postControl(std::function<void()> job, std::uint32_t delayMs);

    // For tests and diagnostics: the state of a listed task, -1 when not listed.
    std::int32_t taskState(std::uint64_t key) const;
    std::size_t taskCount() const;

private:
    template <typename Task, typename... Args>
    std::uint64_t createTransfer(std::int32_t type, const std::wstring& sourceDirectory,
                                 const std::wstring& targetDirectory, const std::wstring& name,
                                 std::int32_t overwriteAction, std::uint64_t resumeKey);
    template <typename Task, typename... Args>
    std::uint64_t createSimple(std::int32_t type, Args&&... args);
    TaskContext makeContext(std::uint64_t key, std::uint32_t id, std::int32_t type);
    std::shared_ptr<BaseTask> find(std::uint64_t key) const;
    std::shared_ptr<BaseTask> findById(std::int64_t requestId) const;
    void tick();
    void scheduleTasks();
    void postScheduling();
    void runCancel(std::uint64_t key);

    std::shared_ptr<shared::feature_flags::FeatureHelper> featureHelper_;
    ControlPoster controlPoster_;
    mutable std::mutex mutex_;
    std::mutex schedulingMutex_;
    std::vector<TaskEntry> tasks_;
    utils::Timer timer_{0, 1000};
};

}  // namespace file_transfer
