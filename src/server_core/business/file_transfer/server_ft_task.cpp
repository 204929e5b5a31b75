#include "server_core/business/file_transfer/server_ft_task.h"

#include "utils/log/log.h"
#include "utils/system/path_utils.h"

namespace file_transfer {
namespace {
constexpr const char* kTag = "Server.Transfer";
}

FileTransferTask::FileTransferTask(const std::wstring& sourcePath, const std::wstring& destinationPath,
                                   std::int32_t taskId, FileTransferDependencies dependencies)
    : srcPath(utils::pathFromWide(sourcePath)),
      dstPath(utils::pathFromWide(destinationPath)),
      deps(std::move(dependencies)) {
    id.set_task_id(taskId);
    id.set_file_index(-1);
}

void FileTransferTask::setState(std::int32_t state) {
    switch (state) {
        case Running:
            ORVO_LOG_INFO(kTag) << "ft_task_started: " << taskText();
            break;
        case Canceled:
            ORVO_LOG_INFO(kTag) << "ft_task_canceled: " << taskText();
            break;
        case Failed:
            ORVO_LOG_ERROR(kTag) << "ft_task_failed: " << taskText() << ", error_code: " << errorCode;
            break;
        case Completed:
            ORVO_LOG_INFO(kTag) << "ft_task_completed: " << taskText();
            break;
        default:
            ORVO_LOG_ERROR(kTag) << "invalid state change" << taskText();
            break;
    }
    state_.store(state);
}

void FileTransferTask::setErrorCode(std::int32_t code) {
    errorCode = code;
    if (code != 1) {
        failed = true;
        ORVO_LOG_ERROR(kTag) << "file_transfer_state result=failed code=" << code << taskText();
    }
}

void FileTransferTask::setStrategy(std::int32_t value) {
    strategy = value;
    ORVO_LOG_INFO(kTag) << "strategy:" << value << taskText();
}

void FileTransferTask::cancel() {
    std::lock_guard lock(mutex_);
    if (state_.load() == Completed) return;
    state_.store(Canceled);
    canceled_ = true;
}

bool FileTransferTask::isCanceled() const {
    std::lock_guard lock(mutex_);
    return canceled_;
}

qz_pb::TaskId FileTransferTask::taskId() const {
    std::lock_guard lock(mutex_);
    return id;
}

void FileTransferTask::setFileIndex(std::int32_t index) {
    std::lock_guard lock(mutex_);
    id.set_file_index(index);
}

std::string FileTransferTask::taskText() const {
    return " task:" + std::to_string(id.task_id()) + ":" + std::to_string(id.file_index());
}

void FileTransferTask::setSenders(RequestSender request, ResponseSender response) {
    requestSender = std::move(request);
    responseSender = std::move(response);
}

}  // namespace file_transfer
