#include "client_core/file_transfer/model/client_ft_sender_task.h"

#include <cerrno>

#include "client_core/file_transfer/model/client_ft_task_manager.h"
#include "shared/business/feature/feature_flag_helper.h"
#include "shared/business/file_transfer/ftp_helper.h"
#include "shared/business/file_transfer/ftp_list_reader.h"
#include "utils/log/log.h"
#include "utils/string/string_utils.h"
#include "utils/system/file_utils.h"
#include "utils/system/path_utils.h"
#include "utils/system/process_utils.h"

namespace file_transfer {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTag = "Client.FileXfr";
constexpr std::uint32_t kPumpDelayMs = 1;
constexpr std::uint32_t kRefusedDelayMs = 10;

bool isSkipOfFile(const qz_pb::FileTransferConfirm& confirm) {
    return confirm.skip() && confirm.err() == qz_pb::FT_CANCELED;
}

}  // namespace

FileSenderTask::FileSenderTask(const TaskContext& context, const TransferTaskParams& params)
    : FileTransferTask(context, params) {
    blockData().resize(kBlockBytes);
    std::error_code error;
    isFolder = fs::is_directory(sourcePath / utils::pathFromWide(name), error);
    if (!resume && metaDataPath(0, metaDataFilePath)) {
        metaData.direction = shared::file_transfer::kDirectionUpload;
        metaData.task_unique_id = utils::generateUuid();
        saveMetaData();
    }
    ORVO_LOG_INFO(kTag) << "is_directory: " << (isFolder ? 1 : 0) << taskDescription();
}

FileSenderTask::~FileSenderTask() { closeCurrentFile(); }

fs::path FileSenderTask::transferRoot() const {
    return isFolder ? sourcePath / utils::pathFromWide(name) : sourcePath;
}

void FileSenderTask::start() {
    auto lock = guard();
    ORVO_LOG_INFO(kTag) << "is resume task:" << (resume ? 1 : 0) << taskDescription();
    FileTransferTask::start();
    if (resume) {
        if (!metaDataPath(1, metaDataFilePath)) {
            ORVO_LOG_ERROR(kTag) << "file_transfer_resume result=failed reason=metadata_missing path_native_units="
                                 << metaDataFilePath.native().size() << taskDescription();
            fail(qz_pb::FT_FILE_NOT_RESUMABLE);
            return;
        }
        if (!loadResumeList()) {
            ORVO_LOG_ERROR(kTag) << "failed to resumed" << taskDescription();
            fail(qz_pb::FT_FILE_NOT_RESUMABLE);
            return;
        }
        if (!entries.empty()) {
            sendReceiveRequest();
            return;
        }
        ORVO_LOG_ERROR(kTag) << "No files to resume, get files again" << taskDescription();
        resume = false;
    }
    if (!getFiles()) {
        setState(Failed);
        return;
    }
    sendReceiveRequest();
}

bool FileSenderTask::getFiles() {
    const fs::path source = sourcePath / utils::pathFromWide(name);
    if (source.empty() || name.empty() || source.native().find('\0') != std::string::npos) {
        ORVO_LOG_ERROR(kTag) << "file_transfer_source_scan result=failed reason=empty_path_or_embedded_nul"
                             << taskDescription();
        setError(qz_pb::FT_IO_ERROR);
        return false;
    }
    std::error_code error;
    std::uint64_t total = 0;
    if (fs::is_directory(source, error)) {
        bool encodingFailed = false;
        const bool walked = utils::forEachRegularFile(
            source,
            [&](const fs::path& full, const fs::path& relative) {
                if (isFinal()) return false;
                if (!addScannedEntry(full, relative, total)) {
                    encodingFailed = true;
                    return false;
                }
                return true;
            },
            false);
        if (encodingFailed) {
            ORVO_LOG_ERROR(kTag) << "file_transfer_source_scan result=failed reason=invalid_entry_encoding"
                                 << taskDescription();
            setError(qz_pb::FT_IO_ERROR);
            return false;
        }
        // A walk that failed part way (a subfolder that cannot be read) would
        // upload the folder without what it did not reach, and call that done.
        if (!walked && !isFinal()) {
            ORVO_LOG_ERROR(kTag) << "file_transfer_source_scan result=failed reason=walk_failed" << taskDescription();
            setError(qz_pb::FT_IO_ERROR);
            return false;
        }
    } else if (fs::exists(source, error)) {
        entries.push_back({utils::pathFromWide(name), static_cast<std::uint64_t>(std::max<std::int64_t>(0, utils::fileSize(source))),
                           static_cast<std::uint64_t>(utils::fileModificationTime(source))});
        total = entries.back().size;
    } else {
        ORVO_LOG_ERROR(kTag) << "file_transfer_source_scan result=failed reason=file_not_found" << taskDescription();
        setError(qz_pb::FT_FILE_NOT_FOUND);
        return false;
    }
    if (isFinal()) return false;
    setTotalSize(static_cast<std::int64_t>(total), 0);
    saveTransferList();
    return true;
}

bool FileSenderTask::addScannedEntry(const fs::path& full, const fs::path& relative, std::uint64_t& total) {
    std::string text;
    if (!utils::pathToUtf8(relative, text)) return false;
    const std::int64_t size = std::max<std::int64_t>(0, utils::fileSize(full));
    entries.push_back({relative, static_cast<std::uint64_t>(size),
                       static_cast<std::uint64_t>(utils::fileModificationTime(full))});
    total += static_cast<std::uint64_t>(size);
    setDirectorySize(static_cast<std::int64_t>(total));
    return true;
}

void FileSenderTask::saveTransferList() {
    std::vector<std::wstring> relative;
    relative.reserve(entries.size());
    for (const auto& entry : entries) relative.push_back(utils::string::utf8ToWide(entry.relativePath.native()));
    ORVO_LOG_INFO(kTag) << "save file transfer list, file_count:" << relative.size() << taskDescription();
    storeTransferList(relative);
    saveMetaData();
}

bool FileSenderTask::loadResumeList() {
    if (!shared::file_transfer::loadClientMetadata(metaDataFilePath, metaData)) return false;
    ORVO_LOG_INFO(kTag) << "Load resumed metadata file" << taskDescription();
    if (metaData.file_index == 0) {
        // No file was under way: the upload starts afresh from a new scan,
        // keeping its task_unique_id.
        resume = false;
        return true;
    }
    setTotalSize(metaData.total_size, metaData.transferred_size);
    std::vector<std::wstring> remaining = metaData.list;
    if (!metaData.binary_file.empty() && !metaData.loadFileList(remaining)) {
        ORVO_LOG_ERROR(kTag) << "file_list_load result=failed path_native_units="
                             << metaData.binary_file.native().size() << taskDescription();
        return false;
    }
    const fs::path root = transferRoot();
    for (const std::wstring& item : remaining) {
        const fs::path relative = utils::pathFromWide(item);
        const fs::path full = root / relative;
        entries.push_back({relative, static_cast<std::uint64_t>(std::max<std::int64_t>(0, utils::fileSize(full))),
                           static_cast<std::uint64_t>(utils::fileModificationTime(full))});
    }
    // The record now counts positions in the remaining list; a list file is
    // rewritten to match, so a second resume reads the same list.
    if (!entries.empty()) {
        storeTransferList(remaining);
        metaData.file_index = 0;
        saveMetaData();
    }
    return true;
}

bool FileSenderTask::pipelined() const {
    auto owner = manager();
    const auto features = owner ? owner->featureHelper() : nullptr;
    return features && features->peerFileTransferFtp2() >= 2;
}

qz_pb::RpcRequest FileSenderTask::makeRequest() const {
    qz_pb::RpcRequest request;
    request.mutable_request_header()->set_request_id(id());
    return request;
}

void FileSenderTask::sendReceiveRequest() {
    qz_pb::RpcRequest request = makeRequest();
    auto* receive = request.mutable_file_transfer_ftp_request()->mutable_receive_request();
    receive->mutable_id()->set_task_id(static_cast<std::int32_t>(id()));
    receive->mutable_id()->set_file_index(-1);
    receive->set_path(toPeerPath(targetDirectory));
    receive->set_file_op_strategy(static_cast<qz_pb::FileOperationStrategy>(resume ? qz_pb::FOS_RESUME
                                                                                   : overwriteStrategy()));
    if (isFolder) receive->set_folder_name(utils::string::wideToUtf8(name));
    receive->set_task_unique_id(utils::string::wideToUtf8(metaData.task_unique_id));
    qz_pb::FileList list;
    for (const auto& entry : entries) {
        qz_pb::FileInfo* info = list.add_files();
        info->set_rel_path(toPeerPath(entry.relativePath));
        info->set_size(entry.size);
        info->set_modified_time(entry.modifiedTime);
    }
    auto owner = manager();
    const auto features = owner ? owner->featureHelper() : nullptr;
    if (features && features->peerFileTransferFtp() >= 2) {
        const auto bytes = shared::file_transfer::compressFileList(list);
        receive->set_list_data(bytes.data(), bytes.size());
    } else {
        *receive->mutable_files() = list.files();
    }
    if (!requestSender || !requestSender(request, false)) {
        ORVO_LOG_ERROR(kTag) << "Failed to send request for" << taskDescription();
        fail(qz_pb::FT_UNEXPECTED_ERROR);
    }
}

void FileSenderTask::cancel(std::int32_t reason) {
    auto lock = guard();
    if (isFinal()) return;
    if (reason == 1) {
        setError(qz_pb::FT_CANCELED);
        setState(Canceled);
    } else {
        setState(Failed);
    }
    closeCurrentFile();
    sendComplete(qz_pb::FT_CANCELED, true);
}

void FileSenderTask::pause(std::int32_t mode) {
    auto lock = guard();
    if (isFinal()) return;
    setState(mode == 0 ? Paused : Stopped);
    closeCurrentFile();
    sendComplete(qz_pb::FT_PAUSED, true);
}

void FileSenderTask::onResponse(std::int64_t, const qz_pb::FileTransferFtpResponse& response) {
    auto lock = guard();
    if (isFinal()) {
        // The answer to the whole-task complete comes after the end.
        if (!response.has_result()) {
            ORVO_LOG_EVERY(utils::kLogWarn, kTag, 100)
                << "file_send_response result=dropped reason=task_ended" << taskDescription();
        }
        return;
    }
    switch (response.which_case()) {
        case qz_pb::FileTransferFtpResponse::kBlockConfirm:
            handleBlockConfirm(response.block_confirm());
            break;
        case qz_pb::FileTransferFtpResponse::kFileConfirm:
            handleAskConfirm(response.file_confirm());
            break;
        case qz_pb::FileTransferFtpResponse::kReceiveResponse:
            handleReceiveResponse(response.receive_response());
            break;
        default:
            break;
    }
}

void FileSenderTask::handleReceiveResponse(const qz_pb::FileTransferReceiveResponse& response) {
    if (entryIndex != -1) return;  // a repeated answer
    if (response.err() != qz_pb::FT_SUCCEEDED) {
        ORVO_LOG_ERROR(kTag) << "File transfer request failed for" << taskDescription()
                             << ", error: " << response.err();
        if (response.err() == qz_pb::FT_CANCELED && action() == FileTransferOverwriteAction::Skip) {
            // The peer keeps its existing file, as the user chose.
            ORVO_LOG_WARN(kTag) << "file_transfer_item result=skipped reason=already_exists" << taskDescription();
            shared::file_transfer::clearClientMetadata(metaDataFilePath);
            setState(Succeeded);
            return;
        }
        setState(Failed);
        sendComplete(response.err(), true);
        return;
    }
    // The files already there are some of those announced.
    if (!shared::file_transfer::admitListCount(static_cast<std::size_t>(response.files_size()),
                                               "file_transfer_receive_answer")) {
        setError(qz_pb::FT_PROTOCOL_ERROR);
        setState(Failed);
        sendComplete(qz_pb::FT_PROTOCOL_ERROR, true);
        return;
    }
    for (const auto& info : response.files()) {
        existingNames.insert(fs::path(shared::file_transfer::fromPeerPathSeparators(info.rel_path())));
    }
    entryIndex = -1;
    sendNextFile();
}

void FileSenderTask::sendNextFile() {
    for (;;) {
        ++entryIndex;
        ++fileGeneration;
        closeCurrentFile();
        pendingBytes = 0;
        blockCount = 0;
        lastSentBlock = 0;
        lastConfirmedBlock = 0;
        endOfFile = false;
        if (entryIndex >= static_cast<std::int32_t>(entries.size())) {
            ORVO_LOG_INFO(kTag) << "All files sent, current index:" << entryIndex << taskDescription();
            recordSaveDeferred = false;  // the whole task's complete removes the record
            finishWith(hasError() ? qz_pb::FT_IO_ERROR : qz_pb::FT_SUCCEEDED);
            return;
        }
        // The record already names this file when the previous one's
        // complete counted it done: writing it again would only repeat the
        // same bytes (and their syncs) once per file.
        const bool recordChanges = metaData.file_index != entryIndex + 1;
        setCurrentFileIndex(entryIndex + 1);
        if (recordChanges) {
            saveMetaData();
            recordSaveDeferred = false;
        }
        const SourceEntry& entry = entries[static_cast<std::size_t>(entryIndex)];
        if (action() == FileTransferOverwriteAction::Skip && existingNames.count(entry.relativePath) > 0) {
            ORVO_LOG_WARN(kTag) << "file_transfer_item result=skipped reason=already_exists" << taskDescription();
            continue;
        }
        currentSourcePath = transferRoot() / entry.relativePath;
        std::error_code error;
        if (!fs::exists(currentSourcePath, error)) {
            ORVO_LOG_ERROR(kTag) << "file_transfer_item result=failed reason=source_missing" << taskDescription();
            setError(qz_pb::FT_FILE_NOT_FOUND);
            continue;
        }
        ORVO_LOG_INFO(kTag) << "file_transfer_item result=started" << taskDescription();
        qz_pb::RpcRequest request = makeRequest();
        auto* ask = request.mutable_file_transfer_ftp_request()->mutable_file_ask();
        ask->mutable_id()->set_task_id(static_cast<std::int32_t>(id()));
        ask->mutable_id()->set_file_index(currentFileIndex);
        ask->set_last_modified(entry.modifiedTime);
        ask->set_file_size(entry.size);
        if (requestSender) requestSender(request, false);
        if (recordSaveDeferred) {
            saveMetaData();
            recordSaveDeferred = false;
        }
        return;
    }
}

void FileSenderTask::finishWith(std::int32_t code) {
    if (code == qz_pb::FT_SUCCEEDED) {
        setState(Succeeded);
    } else {
        if (lastError() == qz_pb::FT_SUCCEEDED) setError(code);
        setState(Failed);
    }
    sendComplete(code, true);
}

const SourceEntry* FileSenderTask::currentEntry() const {
    if (entryIndex < 0 || entryIndex >= static_cast<std::int32_t>(entries.size())) {
        ORVO_LOG_ERROR(kTag) << "Invalid file index: " << entryIndex << ", total size:" << entries.size()
                             << taskDescription();
        return nullptr;
    }
    return &entries[static_cast<std::size_t>(entryIndex)];
}

void FileSenderTask::handleAskConfirm(const qz_pb::FileTransferConfirm& confirm) {
    if (source != nullptr || endOfFile) return;  // a repeated confirm of the file under way
    if (confirm.skip()) {
        if (isSkipOfFile(confirm)) {
            ORVO_LOG_INFO(kTag) << "file_transfer_item result=skipped reason=peer_skip" << taskDescription();
        } else if (confirm.err() != qz_pb::FT_SUCCEEDED) {
            ORVO_LOG_ERROR(kTag) << "file_transfer_item result=skipped reason=peer_error code=" << confirm.err()
                                 << taskDescription();
            markError();
        }
        sendNextFile();
        return;
    }
    if (confirm.err() != qz_pb::FT_SUCCEEDED) {
        setError(confirm.err());
        setState(Failed);
        sendComplete(confirm.err(), true);
        return;
    }
    const SourceEntry* entry = currentEntry();
    if (entry == nullptr) {
        setError(qz_pb::FT_UNEXPECTED_ERROR);
        setState(Failed);
        sendComplete(qz_pb::FT_UNEXPECTED_ERROR, true);
        return;
    }
    source = std::fopen(currentSourcePath.c_str(), "rb");
    if (source == nullptr) {
        const std::int32_t code = shared::file_transfer::failedStepResultFromErrno();
        ORVO_LOG_ERROR(kTag) << "file_transfer_source_open result=failed reason=io_error path_native_units="
                             << currentSourcePath.native().size()
                             << " extension_native_units=" << currentSourcePath.extension().native().size()
                             << taskDescription();
        setError(code);
        setState(Failed);
        sendComplete(qz_pb::FT_IO_ERROR, true);
        return;
    }
    const auto point = confirm.resume_point();
    if (point > static_cast<std::uint64_t>(std::max<std::int64_t>(0, utils::fileSize(currentSourcePath))) ||
        fseeko(source, static_cast<off_t>(point), SEEK_SET) != 0) {
        ORVO_LOG_ERROR(kTag) << "Failed to resume" << taskDescription();
        closeCurrentFile();
        setError(qz_pb::FT_FILE_NOT_RESUMABLE);
        setState(Failed);
        sendComplete(qz_pb::FT_FILE_NOT_RESUMABLE, true);
        return;
    }
    addTransferred(static_cast<std::int64_t>(point));
    bytesRead = point;
    sendNextBlock();
}

bool FileSenderTask::readNextBlock() {
    if (pendingBytes > 0) return true;
    if (endOfFile || isFinal()) return false;
    if (source == nullptr) {
        ORVO_LOG_ERROR(kTag) << "No file stream open for" << taskDescription();
        sendComplete(qz_pb::FT_UNEXPECTED_ERROR, false);
        markError();
        sendNextFile();
        return false;
    }
    std::string& buffer = blockData();
    // Room for what the scan found left and one byte more (so the last
    // block also meets the end), a whole block at most: growing the buffer
    // fills the new room, which would cost a small file more than its bytes.
    const SourceEntry* entry = currentEntry();
    const std::uint64_t left = entry != nullptr && entry->size > bytesRead ? entry->size - bytesRead : 0;
    buffer.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kBlockBytes, left + 1)));
    const std::size_t count = std::fread(buffer.data(), 1, buffer.size(), source);
    bytesRead += count;
    buffer.resize(count);
    if (count > 0) {
        pendingBytes = count;
        ++blockCount;
        return true;
    }
    std::error_code error;
    const bool readError = std::ferror(source) != 0;
    if (!readError && fs::exists(currentSourcePath, error)) {
        ORVO_LOG_INFO(kTag) << "File sent completely for" << taskDescription();
        closeCurrentFile();
        lastSentBlock = blockCount;
        endOfFile = true;
        if (blockCount == lastConfirmedBlock) {
            sendComplete(qz_pb::FT_SUCCEEDED, false);
            sendNextFile();
        }
        return false;
    }
    ORVO_LOG_ERROR(kTag) << (readError ? "Failed to read file" : "File no longer exists") << taskDescription();
    closeCurrentFile();
    setError(qz_pb::FT_IO_ERROR);
    setState(Failed);
    sendComplete(qz_pb::FT_IO_ERROR, true);
    return false;
}

void FileSenderTask::sendNextBlock() {
    auto owner = manager();
    if (!requestSender || !owner) {
        ORVO_LOG_ERROR(kTag) << "unimplemented: " << "sendNextBlock" << taskDescription();
        return;
    }
    if (pipelined()) {
        pumpBlocks(*owner);
        return;
    }
    if (!readNextBlock()) return;
    requestSender(blockRequestToSend(), false);
    addTransferred(static_cast<std::int64_t>(pendingBytes));
    pendingBytes = 0;
}

// Hands on blocks while the window has room and the peer takes them, then
// comes back after 1 ms (10 ms after a refusal, offering the same block
// again). The pump of a file ends at its end.
void FileSenderTask::pumpBlocks(FileTransferTaskManager& owner) {
    bool refused = false;
    while (blocksInFlight() < shared::file_transfer::kSpeedyBlocksInFlight) {
        if (!readNextBlock()) return;
        if (!requestSender(blockRequestToSend(), true)) {
            refused = true;
            break;
        }
        pendingBytes = 0;
    }
    std::weak_ptr<FileSenderTask> weak = weak_from_this();
    const std::uint64_t generation = fileGeneration;
    owner.postControl(
        [weak, generation] {
            auto self = weak.lock();
            if (!self) return;
            auto lock = self->guard();
            if (self->fileGeneration == generation && !self->isFinal()) self->sendNextBlock();
        },
        refused ? kRefusedDelayMs : kPumpDelayMs);
}

std::int32_t FileSenderTask::blocksInFlight() const {
    const std::int32_t handedOn = blockCount - (pendingBytes > 0 ? 1 : 0);
    return handedOn - lastConfirmedBlock;
}

std::string& FileSenderTask::blockData() {
    return *blockRequest.mutable_file_transfer_ftp_request()->mutable_file_block()->mutable_data();
}

// The block request is kept and refilled, so no block costs an allocation;
// its data holds the bytes read.
const qz_pb::RpcRequest& FileSenderTask::blockRequestToSend() {
    blockRequest.mutable_request_header()->set_request_id(id());
    auto* block = blockRequest.mutable_file_transfer_ftp_request()->mutable_file_block();
    block->mutable_id()->set_task_id(static_cast<std::int32_t>(id()));
    block->mutable_id()->set_file_index(currentFileIndex);
    block->set_block_id(blockCount);
    return blockRequest;
}

void FileSenderTask::handleBlockConfirm(const qz_pb::FileTransferBlockConfirm& confirm) {
    // Only the block in flight (stop-and-wait) or one sent and not yet
    // confirmed (pipelined) is confirmed; repeats and strays are dropped.
    if (!manager() || confirm.block_id() <= lastConfirmedBlock || confirm.block_id() > blockCount) return;
    if (!pipelined() && confirm.block_id() != blockCount) return;
    if (confirm.err() == qz_pb::FT_SUCCEEDED) {
        lastConfirmedBlock = confirm.block_id();
        if (!pipelined()) {
            if (endOfFile) return;
            sendNextBlock();
            return;
        }
        addTransferred(confirm.block_len());
        if (endOfFile && confirm.block_id() == lastSentBlock) {
            sendComplete(qz_pb::FT_SUCCEEDED, false);
            sendNextFile();
        }
        return;
    }
    ORVO_LOG_ERROR(kTag) << "block " << confirm.block_id() << " failed, error:" << confirm.err() << taskDescription();
    setError(confirm.err());
    closeCurrentFile();
    sendComplete(confirm.err(), false);
    sendNextFile();
}

void FileSenderTask::sendComplete(std::int32_t code, bool wholeTask) {
    qz_pb::RpcRequest request = makeRequest();
    auto* complete = request.mutable_file_transfer_ftp_request()->mutable_complete();
    complete->mutable_id()->set_task_id(static_cast<std::int32_t>(id()));
    complete->mutable_id()->set_file_index(wholeTask ? -1 : currentFileIndex);
    complete->set_error(static_cast<qz_pb::FileTransferError>(code));
    if (requestSender) requestSender(request, false);
    const bool kept = code == qz_pb::FT_SUCCEEDED || code == qz_pb::FT_PAUSED;
    if (kept) {
        ORVO_LOG_INFO(kTag) << "file_send_complete_send result=success whole_task=" << (wholeTask ? 1 : 0)
                            << " code=" << code << taskDescription();
    } else {
        ORVO_LOG_ERROR(kTag) << "file_send_complete_send result=failed whole_task=" << (wholeTask ? 1 : 0)
                             << " code=" << code << taskDescription();
    }
    if (wholeTask && !kept) {
        shared::file_transfer::clearClientMetadata(metaDataFilePath);
        if (auto owner = manager()) owner->requestRemoteMetaDataClear(metaData.task_unique_id);
        return;
    }
    if (!wholeTask && code == qz_pb::FT_SUCCEEDED) {
        const SourceEntry* entry = currentEntry();
        markFileDone(entry ? static_cast<std::int64_t>(entry->size) : 0);
        if (metaData.file_index > static_cast<std::int32_t>(entries.size())) {
            shared::file_transfer::clearClientMetadata(metaDataFilePath);
        } else {
            recordSaveDeferred = true;  // every successful file's complete goes on to sendNextFile
        }
    }
    if (wholeTask && code == qz_pb::FT_SUCCEEDED) shared::file_transfer::clearClientMetadata(metaDataFilePath);
}

void FileSenderTask::closeCurrentFile() {
    if (source != nullptr) {
        std::fclose(source);
        source = nullptr;
    }
}

}  // namespace file_transfer
