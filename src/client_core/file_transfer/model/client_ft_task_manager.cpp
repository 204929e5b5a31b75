#include "client_core/file_transfer/model/client_ft_task_manager.h"

#include <algorithm>

#include "client_core/file_transfer/model/client_ft_receiving_task.h"
#include "client_core/file_transfer/model/client_ft_sender_task.h"
#include "client_core/file_transfer/model/client_ft_simple_task.h"
#include "client_core/main/client_core.h"
#include "shared/business/feature/feature_flag_helper.h"
#include "shared/business/file_transfer/ftp_helper.h"
#include "utils/log/log.h"
#include "utils/string/string_utils.h"

namespace file_transfer {

namespace {

constexpr const char* kTag = "Client.FileXfr";
// The peer's messages for a task no longer listed (the tick lets ended
// tasks go) or never listed come as fast as the peer sends them: they are
// counted in the log, not written one by one.
constexpr int kUnknownTaskLogInterval = 100;

ControlPoster clientCorePoster() {
    return [](std::function<void()> job, std::uint32_t delayMs) {
        if (auto* core = client_core::ClientCore::instance()) {
            core->postControlTask(std::move(job), delayMs);
        } else {
            ORVO_LOG_ERROR(kTag) << "file_transfer_job result=dropped reason=no_client_core";
        }
    };
}

}  // namespace

FileTransferTaskManager::FileTransferTaskManager(std::shared_ptr<shared::feature_flags::FeatureHelper> featureHelper,
                                                 ControlPoster controlPoster)
    : featureHelper_(featureHelper ? std::move(featureHelper)
                                   : std::make_shared<shared::feature_flags::FeatureHelper>()),
      controlPoster_(controlPoster ? std::move(controlPoster) : clientCorePoster()) {
    timer_.start([this](utils::Timer&) { tick(); });
}

FileTransferTaskManager::~FileTransferTaskManager() {
    timer_.stop();
    std::vector<TaskEntry> taken;
    {
        std::lock_guard lock(mutex_);
        taken.swap(tasks_);
    }
    // The tasks' weak references to this manager have expired: tasks held
    // elsewhere live on silently.
}

void FileTransferTaskManager::postControl(std::function<void()> job, std::uint32_t delayMs) {
    controlPoster_(std::move(job), delayMs);
}

TaskContext FileTransferTaskManager::makeContext(std::uint64_t key, std::uint32_t id, std::int32_t type) {
    TaskContext context;
    context.key = key;
    context.id = id;
    context.type = type;
    context.requestSender = requestSender;
    context.responseSender = responseSender;
    context.manager = weak_from_this();
    return context;
}

template <typename Task, typename... Args>
std::uint64_t FileTransferTaskManager::createTransfer(std::int32_t type, const std::wstring& sourceDirectory,
                                                      const std::wstring& targetDirectory, const std::wstring& name,
                                                      std::int32_t overwriteAction, std::uint64_t resumeKey) {
    {
        std::lock_guard lock(mutex_);
        for (const TaskEntry& entry : tasks_) {
            if (!entry.task || entry.task->type() != type || isFinalState(entry.task->state())) continue;
            const auto* transfer = static_cast<const FileTransferTask*>(entry.task.get());
            if (transfer->isSameTask(sourceDirectory, targetDirectory, name)) {
                ORVO_LOG_ERROR(kTag) << "has a same task";
                return 0;
            }
            // A resume of a transfer that is still listed would share its record.
            if (resumeKey != 0 && entry.key == resumeKey) {
                ORVO_LOG_ERROR(kTag) << "has a same task";
                return 0;
            }
        }
    }
    const std::uint32_t id = nextTaskId();
    const std::uint64_t key = resumeKey != 0 ? resumeKey : makeTaskKey(id);
    TransferTaskParams params{sourceDirectory, targetDirectory, name, overwriteAction, resumeKey};
    auto task = std::make_shared<Task>(makeContext(key, id, type), params);
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back({static_cast<std::int32_t>(id), key, task});
    }
    ORVO_LOG_INFO(kTag) << "ft_task_created: " << (type == Receive ? "receive" : "send") << ", task_id=" << id
                        << ", task_key=" << key;
    postScheduling();
    return key;
}

template <typename Task, typename... Args>
std::uint64_t FileTransferTaskManager::createSimple(std::int32_t type, Args&&... args) {
    const std::uint32_t id = nextTaskId();
    const std::uint64_t key = makeTaskKey(id);
    auto task = std::make_shared<Task>(makeContext(key, id, type), std::forward<Args>(args)...);
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back({static_cast<std::int32_t>(id), key, task});
    }
    task->start();
    return key;
}

std::uint64_t FileTransferTaskManager::createReceiveTask(const std::wstring& sourceDirectory,
                                                         const std::wstring& targetDirectory, const std::wstring& name,
                                                         std::int32_t overwriteAction, std::uint64_t resumeKey) {
    return createTransfer<FileReceivingTask>(Receive, sourceDirectory, targetDirectory, name, overwriteAction,
                                             resumeKey);
}

std::uint64_t FileTransferTaskManager::createSendTask(const std::wstring& sourceDirectory,
                                                      const std::wstring& targetDirectory, const std::wstring& name,
                                                      std::int32_t overwriteAction, std::uint64_t resumeKey) {
    return createTransfer<FileSenderTask>(Send, sourceDirectory, targetDirectory, name, overwriteAction, resumeKey);
}

std::uint64_t FileTransferTaskManager::createRenameTask(const std::wstring& path, const std::wstring& newName) {
    return createSimple<RenameFileTask>(Rename, path, newName);
}

std::uint64_t FileTransferTaskManager::createRemoveFileTask(const std::wstring& path) {
    return createSimple<RemoveFileTask>(RemoveFile, path);
}

std::uint64_t FileTransferTaskManager::createRemoveDirectoryTask(const std::wstring& path) {
    return createSimple<RemoveDirectoryTask>(RemoveDirectory, path);
}

std::uint64_t FileTransferTaskManager::createReadDirectoryTask(const std::wstring& path) {
    // Every listing is sent at once, also while another of the same path
    // waits for its answer: each key gets its own DirInfo.
    return createSimple<ReadDirectoryTask>(ReadDirectory, path);
}

std::uint64_t FileTransferTaskManager::createCreateDirectoryTask(const std::wstring& path) {
    return createSimple<CreateDirectoryTask>(CreateDirectory, path);
}

std::uint64_t FileTransferTaskManager::createFileExistsTask(const std::wstring& path, std::vector<std::wstring> names) {
    return createSimple<FileExistsTask>(FileExists, path, std::move(names));
}

std::shared_ptr<BaseTask> FileTransferTaskManager::find(std::uint64_t key) const {
    std::lock_guard lock(mutex_);
    for (const TaskEntry& entry : tasks_) {
        if (entry.key == key) return entry.task;
    }
    return nullptr;
}

std::shared_ptr<BaseTask> FileTransferTaskManager::findById(std::int64_t requestId) const {
    const auto id = static_cast<std::int32_t>(static_cast<std::uint32_t>(requestId & 0xffffffff));
    std::lock_guard lock(mutex_);
    for (const TaskEntry& entry : tasks_) {
        if (entry.id == id) return entry.task;
    }
    return nullptr;
}

void FileTransferTaskManager::pauseTask(std::uint64_t key) {
    auto task = find(key);
    if (!task) {
        ORVO_LOG_ERROR(kTag) << "task not found, task:" << key;
        return;
    }
    ORVO_LOG_INFO(kTag) << "pausing task:" << key;
    task->pause(0);
}

void FileTransferTaskManager::cancelTask(std::uint64_t key) {
    auto self = weak_from_this().lock();
    if (!self) return;
    postControl([self, key] { self->runCancel(key); }, 0);
}

void FileTransferTaskManager::runCancel(std::uint64_t key) {
    if (auto task = find(key)) {
        ORVO_LOG_INFO(kTag) << "file_transfer_task_cancel result=requested task=" << key;
        task->cancel(1);
        return;
    }
    std::filesystem::path path;
    if (!shared::file_transfer::getClientMetaDataPath(std::to_wstring(key), path)) {
        ORVO_LOG_ERROR(kTag) << "shared_file_transfer::getClientMetaDataPath failed";
        return;
    }
    shared::file_transfer::ClientMetaData record;
    if (shared::file_transfer::loadClientMetadata(path, record) &&
        record.direction == shared::file_transfer::kDirectionUpload) {
        requestRemoteMetaDataClear(record.task_unique_id);
    }
    shared::file_transfer::clearClientMetadata(path);
}

void FileTransferTaskManager::stopAllTasks() {
    std::vector<TaskEntry> taken;
    {
        std::lock_guard lock(mutex_);
        taken.swap(tasks_);
    }
    ORVO_LOG_INFO(kTag) << "stop all file transfer tasks, count:" << taken.size();
    for (const TaskEntry& entry : taken) {
        if (entry.task) entry.task->markStopRequested();
    }
    auto self = weak_from_this().lock();
    auto job = [self, taken = std::move(taken)]() mutable {
        for (TaskEntry& entry : taken) {
            if (entry.task) entry.task->pause(1);
        }
        taken.clear();
    };
    if (!self) {
        // Destruction: the tasks' manager references have expired already.
        job();
        return;
    }
    postControl(std::move(job), 0);
}

void FileTransferTaskManager::dispatchRequest(const qz_pb::RpcRequest& request) {
    if (request.which_case() != qz_pb::RpcRequest::kFileTransferFtpRequest) {
        ORVO_LOG_ERROR(kTag) << "no file_transfer_ftp_request";
        return;
    }
    const std::int64_t requestId = request.has_request_header() ? request.request_header().request_id() : 0;
    auto task = findById(requestId);
    if (!task) {
        ORVO_LOG_EVERY(utils::kLogError, kTag, kUnknownTaskLogInterval) << "task not found, task:" << requestId;
        return;
    }
    task->onRequest(requestId, request.file_transfer_ftp_request());
}

void FileTransferTaskManager::dispatchResponse(const qz_pb::RpcResponse& response) {
    if (response.which_case() != qz_pb::RpcResponse::kFileTransferFtpResponse) {
        ORVO_LOG_ERROR(kTag) << "no file_transfer_ftp_response";
        return;
    }
    const std::int64_t requestId = response.has_response_header() ? response.response_header().request_id() : 0;
    auto task = findById(requestId);
    if (!task) {
        ORVO_LOG_EVERY(utils::kLogError, kTag, kUnknownTaskLogInterval) << "task not found, task:" << requestId;
        return;
    }
    task->onResponse(requestId, response.file_transfer_ftp_response());
}

void FileTransferTaskManager::requestRemoteMetaDataClear(const std::wstring& taskUniqueId) {
    if (taskUniqueId.empty()) return;
    ORVO_LOG_INFO(kTag) << "remote_transfer_metadata_clear result=requested";
    qz_pb::RpcRequest request;
    request.mutable_request_header()->set_request_id(nextTaskId());
    request.mutable_file_transfer_ftp_request()->mutable_clear_send_temp()->set_task_unique_id(
        utils::string::wideToUtf8(taskUniqueId));
    if (requestSender) requestSender(request, false);
}

void FileTransferTaskManager::tick() {
    // A task holds the manager for the moment of a progress report; an
    // owner letting go meanwhile would leave that moment's end to destroy
    // the manager inside this tick, on the list's mutex it holds. Held
    // here, the manager can only end once the tick is over.
    const std::shared_ptr<FileTransferTaskManager> self = weak_from_this().lock();
    if (!self) return;
    {
        std::lock_guard lock(mutex_);
        std::erase_if(tasks_, [](const TaskEntry& entry) { return !entry.task || isFinalState(entry.task->state()); });
        for (const TaskEntry& entry : tasks_) entry.task->onTimer();
    }
    scheduleTasks();
}

// Waiting for the next tick would hold every new transfer back by up to a
// second; the scheduler runs on the control runner instead, since a task's
// start scans its source and must not run on the creating (window) thread.
void FileTransferTaskManager::postScheduling() {
    std::weak_ptr<FileTransferTaskManager> weak = weak_from_this();
    postControl(
        [weak] {
            if (auto self = weak.lock()) self->scheduleTasks();
        },
        0);
}

void FileTransferTaskManager::scheduleTasks() {
    std::lock_guard scheduling(schedulingMutex_);
    std::vector<std::shared_ptr<BaseTask>> ready;
    {
        std::lock_guard lock(mutex_);
        int uploads = 0;
        int downloads = 0;
        for (const TaskEntry& entry : tasks_) {
            if (uploads >= kMaxActivePerDirection && downloads >= kMaxActivePerDirection) break;
            const std::int32_t type = entry.task->type();
            int* count = type == Send ? &uploads : type == Receive ? &downloads : nullptr;
            if (count == nullptr || *count >= kMaxActivePerDirection) continue;
            const std::int32_t state = entry.task->state();
            if (state == Starting || state == Running) {
                ++*count;
            } else if (state == Waiting) {
                ready.push_back(entry.task);
                ++*count;
            }
        }
    }
    for (const auto& task : ready) {
        if (task->state() == Waiting) task->start();
    }
}

std::int32_t FileTransferTaskManager::taskState(std::uint64_t key) const {
    auto task = find(key);
    return task ? task->state() : -1;
}

std::size_t FileTransferTaskManager::taskCount() const {
    std::lock_guard lock(mutex_);
    return tasks_.size();
}

}  // namespace file_transfer
