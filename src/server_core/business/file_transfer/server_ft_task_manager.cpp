#include "server_core/business/file_transfer/server_ft_task_manager.h"

#include "server_core/business/file_transfer/server_ft_receiver_task.h"
#include "server_core/business/file_transfer/server_ft_sender_task.h"
#include "shared/business/file_transfer/ftp_helper.h"
#include "utils/log/log.h"
#include "utils/string/string_utils.h"

namespace file_transfer {
namespace {

constexpr const char* kTag = "Server.Transfer";
constexpr int64_t kSweepPeriodMs = 500;

// A path with a NUL is refused (empty): every file-system call would stop
// at the NUL while the checks and the conflict search look at all of it.
std::wstring peerText(const std::string& text) {
    if (text.find('\0') != std::string::npos) return {};
    return utils::string::utf8ToWide(shared::file_transfer::fromPeerPathSeparators(text));
}

// A folder name that is not UTF-8 must not turn into "no folder", which
// would put the files into the destination itself: it becomes a name that
// every safety check of the receiving task refuses.
std::wstring peerFolderName(const std::string& text) {
    std::wstring folder;
    if (utils::string::utf8ToWide(text, folder)) return folder;
    return std::wstring(1, L'\0');
}

std::vector<std::uint8_t> bytesOf(const std::string& data) { return {data.begin(), data.end()}; }

int32_t taskIdOfRequest(const qz_pb::FileTransferFtpRequest& request) {
    switch (request.which_case()) {
        case qz_pb::FileTransferFtpRequest::kFileAsk:
            return request.file_ask().id().task_id();
        case qz_pb::FileTransferFtpRequest::kFileBlock:
            return request.file_block().id().task_id();
        case qz_pb::FileTransferFtpRequest::kComplete:
            return request.complete().id().task_id();
        default:
            return 0;
    }
}

}  // namespace

FileTransferTaskManager::FileTransferTaskManager(FileTransferDependencies deps)
    : deps_(std::move(deps)), sweepTimer_(std::make_unique<utils::Timer>(0, kSweepPeriodMs)) {
    ORVO_LOG_INFO(kTag) << "file_transfer_manager stage=start";
    sweepTimer_->start([this](utils::Timer&) { sweep(); });
}

FileTransferTaskManager::~FileTransferTaskManager() {
    ORVO_LOG_INFO(kTag) << "file_transfer_manager stage=stop";
    sweepTimer_->stop();
    sweepTimer_.reset();
}

void FileTransferTaskManager::sweep() {
    std::lock_guard lock(mutex_);
    for (auto it = tasks_.begin(); it != tasks_.end();) {
        if (!it->second || it->second->isTerminal()) {
            it = tasks_.erase(it);
            continue;
        }
        it->second->onTick();
        ++it;
    }
}

void FileTransferTaskManager::routeRequest(RpcId requestId, const qz_pb::FileTransferFtpRequest& request) {
    switch (request.which_case()) {
        case qz_pb::FileTransferFtpRequest::kReceiveRequest:
            createReceiveTask(requestId, request.receive_request());
            return;
        case qz_pb::FileTransferFtpRequest::kSendRequest:
            createSendTask(requestId, request.send_request());
            return;
        case qz_pb::FileTransferFtpRequest::kFileAsk:
        case qz_pb::FileTransferFtpRequest::kFileBlock:
        case qz_pb::FileTransferFtpRequest::kComplete:
            if (const auto task = findTask(taskIdOfRequest(request))) task->handleRequest(requestId, request);
            return;
        default:
            ORVO_LOG_ERROR(kTag) << "unknown request type";
            return;
    }
}

void FileTransferTaskManager::routeResponse(const qz_pb::FileTransferFtpResponse& response) {
    int32_t taskId = 0;
    switch (response.which_case()) {
        case qz_pb::FileTransferFtpResponse::kReceiveResponse:
            taskId = response.receive_response().id().task_id();
            break;
        case qz_pb::FileTransferFtpResponse::kSendResponse:
            taskId = response.send_response().id().task_id();
            break;
        case qz_pb::FileTransferFtpResponse::kFileConfirm:
            taskId = response.file_confirm().id().task_id();
            break;
        case qz_pb::FileTransferFtpResponse::kBlockConfirm:
            taskId = response.block_confirm().id().task_id();
            break;
        default:
            ORVO_LOG_ERROR(kTag) << "unknown response type";
            return;
    }
    if (const auto task = findTask(taskId)) task->handleResponse(response);
}

void FileTransferTaskManager::createReceiveTask(RpcId requestId, const qz_pb::FileTransferReceiveRequest& request) {
    ORVO_LOG_INFO(kTag) << "file_transfer_task stage=created direction=receive task=" << request.id().task_id();
    std::wstring destination = peerText(request.path());
    if (destination == L":/Default") {
        destination = deps_.receiveDirectory ? deps_.receiveDirectory() : std::wstring();
        if (destination.empty()) destination = pathToWide(shared::file_transfer::defaultDownloadDirectory());
    }
    std::vector<qz_pb::FileInfo> files;
    if (deps_.peerFtpLevel && deps_.peerFtpLevel() >= 2) {
        const qz_pb::FileList list = shared::file_transfer::decompressFileList(bytesOf(request.list_data()));
        files.assign(list.files().begin(), list.files().end());
    } else {
        files.assign(request.files().begin(), request.files().end());
    }
    auto task = std::make_shared<FileReceivingTask>(
        std::wstring(), destination, utils::string::utf8ToWide(request.task_unique_id()), request.id().task_id(), files,
        peerFolderName(request.folder_name()), deps_);
    task->setStrategy(request.file_op_strategy());
    task->setSenders(requestSender_, responseSender_);
    registerAndStart(request.id().task_id(), task, requestId);
}

void FileTransferTaskManager::createSendTask(RpcId requestId, const qz_pb::FileTransferSendRequest& request) {
    ORVO_LOG_INFO(kTag) << "file_transfer_task stage=created direction=send task=" << request.id().task_id();
    const qz_pb::FileList list = shared::file_transfer::decompressFileList(bytesOf(request.list_data()));
    std::vector<qz_pb::FileInfo> files(list.files().begin(), list.files().end());
    auto task = std::make_shared<FileSenderTask>(peerText(request.path()), std::wstring(), files,
                                                 request.id().task_id(), deps_);
    task->setSenders(requestSender_, responseSender_);
    registerAndStart(request.id().task_id(), task, requestId);
}

void FileTransferTaskManager::registerAndStart(std::int32_t taskId, const std::shared_ptr<FileTransferTask>& task,
                                               RpcId requestId) {
    {
        std::lock_guard lock(mutex_);
        tasks_[taskId] = task;
    }
    task->start(requestId);
}

void FileTransferTaskManager::clearAll() {
    ORVO_LOG_INFO(kTag) << "file_transfer_tasks action=clear_all";
    std::lock_guard lock(mutex_);
    for (auto& [id, task] : tasks_) {
        if (task) task->cancel();
    }
    tasks_.clear();
}

void FileTransferTaskManager::setSenders(RequestSender request, ResponseSender response) {
    requestSender_ = std::move(request);
    responseSender_ = std::move(response);
}

std::shared_ptr<FileTransferTask> FileTransferTaskManager::findTask(std::int32_t taskId) const {
    std::lock_guard lock(mutex_);
    const auto it = tasks_.find(taskId);
    return it == tasks_.end() ? nullptr : it->second;
}

std::size_t FileTransferTaskManager::taskCount() const {
    std::lock_guard lock(mutex_);
    return tasks_.size();
}

}  // namespace file_transfer
