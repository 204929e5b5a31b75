#include "server_core/business/file_transfer/server_ft_task_manager.h"

#include "server_core/business/file_transfer/server_ft_receiver_task.h"
#include "server_core/business/file_transfer/server_ft_sender_task.h"
#include "shared/business/file_transfer/ftp_helper.h"
#include "shared/business/file_transfer/ftp_list_reader.h"
#include "shared/protocols/qz_pb/transfer_limits.h"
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

TransferEntry entryOf(const qz_pb::FileInfo& file) {
    return {pathTextFromPeer(file.rel_path()), static_cast<std::int64_t>(file.size()),
            static_cast<std::int64_t>(file.modified_time())};
}

std::string selectedPathOf(const qz_pb::FileInfo& file) { return pathTextFromPeer(file.rel_path()); }

bool admitIntoRoom(std::size_t count, std::size_t room) {
    if (count <= room) return true;
    ORVO_LOG_WARN(kTag) << "file_transfer_task result=rejected reason=too_many_live_entries count=" << count
                        << " room=" << room << " limit=" << qz_pb::kFileTransferMaxListEntries;
    return false;
}

// The list of an upload or a download, read into the task's records one
// entry at a time, without a copy of the whole list; false when the reader
// refused it or it names more than `room` entries (an unreadable list
// reads as an empty one).
template <typename Record, typename Convert>
bool readCompressedList(const std::string& listData, std::size_t room, std::vector<Record>& records,
                        Convert convert) {
    bool admitted = true;
    const shared::file_transfer::ListRead read = shared::file_transfer::readFileList(
        listData,
        [&](std::size_t count) {
            admitted = admitIntoRoom(count, room);
            if (admitted) records.reserve(count);
        },
        [&](qz_pb::FileInfo& file) {
            if (admitted) records.push_back(convert(file));
        });
    if (!admitted) records = {};
    return admitted && read != shared::file_transfer::ListRead::TooMany &&
           read != shared::file_transfer::ListRead::TooLarge;
}

bool readPlainEntries(const google::protobuf::RepeatedPtrField<qz_pb::FileInfo>& files, std::size_t room,
                      std::vector<TransferEntry>& entries) {
    if (!shared::file_transfer::admitListCount(static_cast<std::size_t>(files.size()), "file_receive_list") ||
        !admitIntoRoom(static_cast<std::size_t>(files.size()), room)) {
        return false;
    }
    entries.reserve(static_cast<std::size_t>(files.size()));
    for (const qz_pb::FileInfo& file : files) entries.push_back(entryOf(file));
    return true;
}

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
            listed_.erase(it->first);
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
            if (!hasRoomForTask(request.receive_request().id().task_id())) {
                return refuseList(requestId, request.receive_request().id(), true);
            }
            createReceiveTask(requestId, request.receive_request());
            return;
        case qz_pb::FileTransferFtpRequest::kSendRequest:
            if (!hasRoomForTask(request.send_request().id().task_id())) {
                return refuseList(requestId, request.send_request().id(), false);
            }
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
    auto make = [this, requestId, id = request.id(), destination, uniqueId = utils::string::utf8ToWide(request.task_unique_id()),
                 folder = peerFolderName(request.folder_name()),
                 strategy = request.file_op_strategy()](std::optional<std::vector<TransferEntry>> files) {
        if (!files || !hasRoomForTask(id.task_id())) {
            refuseList(requestId, id, true);
            return;
        }
        const std::size_t listed = files->size();
        auto task = std::make_shared<FileReceivingTask>(std::wstring(), destination, uniqueId, id.task_id(),
                                                        std::move(*files), folder, deps_);
        task->setStrategy(strategy);
        task->setSenders(requestSender_, responseSender_);
        registerAndStart(id.task_id(), task, requestId, listed);
    };
    if (deps_.peerFtpLevel && deps_.peerFtpLevel() >= 2) {
        readListThen<TransferEntry>(request.id().task_id(), request.list_data(), entryOf, std::move(make));
        return;
    }
    std::vector<TransferEntry> files;
    if (!readPlainEntries(request.files(), listRoom(request.id().task_id()), files)) {
        make(std::nullopt);
        return;
    }
    make(std::move(files));
}

void FileTransferTaskManager::createSendTask(RpcId requestId, const qz_pb::FileTransferSendRequest& request) {
    ORVO_LOG_INFO(kTag) << "file_transfer_task stage=created direction=send task=" << request.id().task_id();
    readListThen<std::string>(
        request.id().task_id(), request.list_data(), selectedPathOf,
        [this, requestId, id = request.id(), source = peerText(request.path())](
            std::optional<std::vector<std::string>> selection) {
            if (!selection || !hasRoomForTask(id.task_id())) {
                refuseList(requestId, id, false);
                return;
            }
            const std::size_t listed = selection->size();
            auto task =
                std::make_shared<FileSenderTask>(source, std::wstring(), std::move(*selection), id.task_id(), deps_);
            task->setSenders(requestSender_, responseSender_);
            registerAndStart(id.task_id(), task, requestId, listed);
        });
}

template <typename Record>
void FileTransferTaskManager::readListThen(std::int32_t taskId, const std::string& listData,
                                           Record (*convert)(const qz_pb::FileInfo&),
                                           std::function<void(std::optional<std::vector<Record>>)> done) {
    const std::size_t room = listRoom(taskId);
    if (listData.empty() || deps_.fileRunner == nullptr || deps_.mainLoop == nullptr) {
        std::vector<Record> records;
        const bool read = readCompressedList(listData, room, records, convert);
        done(read ? std::optional(std::move(records)) : std::nullopt);
        return;
    }
    auto hand = [this, taskId, alive = std::weak_ptr<const bool>(alive_), clearing = clearings_,
                 done = std::move(done)](bool read, const std::shared_ptr<std::vector<Record>>& records) {
        if (alive.expired() || clearing != clearings_) return;
        // Other lists may have been taken while this one was read.
        if (read && !admitIntoRoom(records->size(), listRoom(taskId))) read = false;
        done(read ? std::optional(std::move(*records)) : std::nullopt);
    };
    deps_.fileRunner->postTask([mainLoop = deps_.mainLoop, listData, room, convert, hand = std::move(hand)] {
        auto records = std::make_shared<std::vector<Record>>();
        const bool read = readCompressedList(listData, room, *records, convert);
        mainLoop->postTask([hand, read, records] { hand(read, records); });
    });
}

void FileTransferTaskManager::refuseList(RpcId requestId, const qz_pb::TaskId& taskId, bool upload) {
    ORVO_LOG_EVERY(utils::kLogWarn, kTag, 100)
        << "file_transfer_task result=rejected reason=file_list direction=" << (upload ? "receive" : "send")
        << " task=" << taskId.task_id();
    qz_pb::RpcResponse rpc;
    rpc.mutable_response_header()->set_request_id(requestId);
    qz_pb::FileTransferFtpResponse* response = rpc.mutable_file_transfer_ftp_response();
    if (upload) {
        *response->mutable_receive_response()->mutable_id() = taskId;
        response->mutable_receive_response()->set_err(qz_pb::FT_PROTOCOL_ERROR);
    } else {
        *response->mutable_send_response()->mutable_id() = taskId;
        response->mutable_send_response()->set_err(qz_pb::FT_PROTOCOL_ERROR);
    }
    if (responseSender_) responseSender_(rpc);
}

void FileTransferTaskManager::registerAndStart(std::int32_t taskId, const std::shared_ptr<FileTransferTask>& task,
                                               RpcId requestId, std::size_t listed) {
    {
        std::lock_guard lock(mutex_);
        tasks_[taskId] = task;
        listed_[taskId] = listed;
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
    listed_.clear();
    ++clearings_;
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

std::size_t FileTransferTaskManager::listRoom(std::int32_t taskId) const {
    std::lock_guard lock(mutex_);
    std::size_t live = 0;
    for (const auto& [id, task] : tasks_) {
        if (id == taskId || !task || task->isTerminal()) continue;
        const auto listed = listed_.find(id);
        if (listed != listed_.end()) live += listed->second;
    }
    return live >= qz_pb::kFileTransferMaxListEntries ? 0 : qz_pb::kFileTransferMaxListEntries - live;
}

bool FileTransferTaskManager::hasRoomForTask(std::int32_t taskId) const {
    std::size_t live = 0;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, task] : tasks_) {
            if (id != taskId && task && !task->isTerminal()) ++live;
        }
    }
    if (live < qz_pb::kFileTransferMaxLiveTasks) return true;
    ORVO_LOG_EVERY(utils::kLogWarn, kTag, 100)
        << "file_transfer_task result=rejected reason=too_many_live_tasks task=" << taskId
        << " limit=" << qz_pb::kFileTransferMaxLiveTasks;
    return false;
}

std::size_t FileTransferTaskManager::taskCount() const {
    std::lock_guard lock(mutex_);
    return tasks_.size();
}

}  // namespace file_transfer
