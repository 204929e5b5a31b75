#include "server_core/business/file_transfer/server_ft_sender_task.h"

#include <chrono>

#include "shared/business/file_transfer/ftp_helper.h"
#include "shared/business/file_transfer/ftp_list_writer.h"
#include "shared/protocols/qz_pb/transfer_limits.h"
#include "utils/log/log.h"
#include "utils/string/string_utils.h"
#include "utils/system/file_utils.h"
#include "utils/system/path_utils.h"
#include "utils/thread_runtime/task_runner.h"

namespace file_transfer {
namespace {

namespace fs = std::filesystem;
constexpr const char* kTag = "Server.Transfer";
constexpr auto kPumpDelay = std::chrono::milliseconds(1);
constexpr auto kPumpBackoff = std::chrono::milliseconds(10);

bool isSkipOfFile(const qz_pb::FileTransferConfirm& confirm) {
    return confirm.skip() && (confirm.err() == qz_pb::FT_SUCCEEDED || confirm.err() == qz_pb::FT_CANCELED);
}

}  // namespace

FileSenderTask::FileSenderTask(const std::wstring& sourcePath, const std::wstring& destinationPath,
                               std::vector<std::string> files, std::int32_t taskId,
                               FileTransferDependencies dependencies)
    : FileTransferTask(sourcePath, destinationPath, taskId, std::move(dependencies)), selection(std::move(files)) {
    blockData().resize(kTransferBlockBytes);
    ORVO_LOG_INFO(kTag) << "file_send_task stage=created file_count=" << selection.size() << taskText();
}

FileSenderTask::~FileSenderTask() {
    // A pump callback may be running on the main loop while the last
    // reference goes away on another thread.
    invalidateWeakCallbacks();
    ORVO_LOG_INFO(kTag) << "file_send_task stage=destroyed" << taskText();
    closeCurrentFile();
}

qz_pb::RpcRequest FileSenderTask::makeRequest() const {
    qz_pb::RpcRequest request;
    request.mutable_request_header()->set_request_id(id.task_id());
    return request;
}

void FileSenderTask::start(RpcId requestId) {
    ORVO_LOG_INFO(kTag) << "file_send_task stage=start" << taskText();
    sourceRoot = srcPath.parent_path();
    if (deps.fileRunner == nullptr) {
        ORVO_LOG_ERROR(kTag) << "file transfer io thread is null" << taskText();
        return;
    }
    auto self = shared_from_this();
    const fs::path source = srcPath;
    deps.fileRunner->postTask([self, requestId, source] { self->getFileList(requestId, source); });
}

bool FileSenderTask::getFileList(RpcId requestId, const fs::path& source) {
    bool ok = true;
    bool tooLarge = false;
    std::error_code error;
    if (file_access::isDirectory(source, error, deps)) {
        isFolder = true;
        folderName = pathToWide(source.filename());
        if (selection.empty()) {
            // A walk that failed part way (a subfolder the user may not
            // read) would offer the folder without what it did not reach.
            // An entry that could not be added stops the walk, which still
            // counts as walked: the stop itself fails the listing.
            bool walked = false;
            bool entryRefused = false;
            const std::error_code gate = deps.runFileOperation([&] {
                walked = utils::forEachRegularFile(
                    source,
                    [&](const fs::path& path, const fs::path& relative) {
                        if (!walkedListHasRoom(relative.native())) {
                            tooLarge = true;
                            return false;
                        }
                        entryRefused = !addFileEntry(path, relative.native());
                        return !entryRefused;
                    },
                    false);
            });
            if (gate || !walked || tooLarge || entryRefused) ok = false;
        } else {
            // One trip to the user's thread for the whole selection (each
            // entry's look there runs inline), not one a file.
            const std::error_code gate = deps.runFileOperation([&] {
                entries.reserve(selection.size());
                // Each path moves from the selection into its entry: the two
                // never hold the list's names twice.
                for (std::string& text : selection) {
                    const fs::path relative(text);
                    if (relative.empty() || !isPlainRelativePath(relative) ||
                        !addFileEntry(fullSourcePath(relative), std::move(text))) {
                        ok = false;
                        break;
                    }
                }
            });
            if (gate) ok = false;
            selection = {};
        }
    } else if (file_access::exists(source, error, deps)) {
        ok = addFileEntry(fullSourcePath(source.filename()), source.filename().native()) && ok;
    } else {
        ok = false;
    }
    // A listing that failed offers nothing of what it saw, and keeps none of
    // it for a confirmation the controller may send anyway.
    if (ok) {
        prepareOffer();
    } else {
        entries.clear();
    }
    const std::int32_t code = ok ? qz_pb::FT_SUCCEEDED : tooLarge ? qz_pb::FT_PROTOCOL_ERROR : qz_pb::FT_FILE_NOT_FOUND;
    std::weak_ptr<FileSenderTask> weak = weak_from_this();
    deps.mainLoop->postTask([weak, requestId, code] {
        const auto task = weak.lock();
        if (!task || task->isTerminal()) return;
        task->setState(Running);
        task->sendSendResponse(requestId, code);
    });
    return ok;
}

// The controller takes a list of at most qz_pb::kFileTransferMaxListEntries
// names and qz_pb::kFileTransferMaxListBytes inflated: a walk past either
// stops there rather than hold a whole tree's names for a list it refuses.
bool FileSenderTask::walkedListHasRoom(const std::string& relativePath) {
    walkedBytes += relativePath.size();
    if (entries.size() < qz_pb::kFileTransferMaxListEntries && walkedBytes <= qz_pb::kFileTransferMaxListBytes) {
        return true;
    }
    ORVO_LOG_WARN(kTag) << "file_send_prepare result=rejected reason=list_too_large count=" << entries.size()
                        << " limit=" << qz_pb::kFileTransferMaxListEntries << taskText();
    return false;
}

bool FileSenderTask::addFileEntry(const fs::path& fullPath, std::string relativePath) {
    if (isTerminal()) return false;
    std::int64_t size = -1;
    std::int64_t modified = 0;
    bool regular = true;
    const std::error_code gate = deps.runFileOperation([&] {
        // Something there that is no regular file (a pipe, a device) would
        // hold every read of the main loop: a file gone meanwhile is told
        // when its turn comes.
        std::error_code error;
        const fs::file_status status = fs::status(fullPath, error);
        regular = error || !fs::exists(status) || fs::is_regular_file(status);
        if (!regular) return;
        size = utils::fileSize(fullPath);
        modified = utils::fileModificationTime(fullPath);
    });
    if (gate) {
        ORVO_LOG_ERROR(kTag) << "file_send_prepare result=failed stage=metadata code=" << gate.value() << taskText();
        return false;
    }
    if (!regular) {
        ORVO_LOG_ERROR(kTag) << "file_send_prepare result=rejected reason=not_regular_file" << taskText();
        return false;
    }
    entries.push_back({std::move(relativePath), size, modified});
    totalSize += size;
    return true;
}

fs::path FileSenderTask::fullSourcePath(const fs::path& relativePath) const {
    return isFolder ? sourceRoot / utils::pathFromWide(folderName) / relativePath : sourceRoot / relativePath;
}

void FileSenderTask::prepareOffer() {
    const bool compressed = deps.peerFtpLevel && deps.peerFtpLevel() > 1;
    shared::file_transfer::CompressedListWriter writer("ftp_file_list_compress");
    std::size_t unnamed = 0;
    qz_pb::FileInfo info;
    for (const TransferEntry& entry : entries) {
        const std::wstring text = pathToWide(entry.relativePath);
        if (text.empty()) {
            ++unnamed;
            continue;
        }
        info.set_rel_path(shared::file_transfer::toPeerPathSeparators(utils::string::wideToUtf8(text)));
        info.set_size(static_cast<std::uint64_t>(entry.size));
        info.set_modified_time(static_cast<std::uint64_t>(entry.modifiedTime));
        if (compressed) {
            writer.add(info);
        } else {
            *offer.add_files() = info;
        }
    }
    if (unnamed > 0) {
        ORVO_LOG_WARN(kTag) << "file_send result=skipped reason=name_empty count=" << unnamed << taskText();
    }
    if (!compressed) return;
    const std::vector<std::uint8_t> bytes = writer.finish();
    if (!bytes.empty()) offer.set_list_data(bytes.data(), bytes.size());
}

void FileSenderTask::sendSendResponse(RpcId requestId, std::int32_t code) {
    if (code == qz_pb::FT_SUCCEEDED) {
        ORVO_LOG_INFO(kTag) << "file_send_response result=success rpc_id=" << requestId
                            << " file_count=" << entries.size() << taskText();
    } else {
        ORVO_LOG_ERROR(kTag) << "file_send_response result=failed rpc_id=" << requestId << " code=" << code
                             << " file_count=" << entries.size() << taskText();
    }
    qz_pb::RpcResponse rpc;
    rpc.mutable_response_header()->set_request_id(requestId);
    qz_pb::FileTransferSendResponse* response = rpc.mutable_file_transfer_ftp_response()->mutable_send_response();
    *response->mutable_id() = id;
    response->set_err(static_cast<qz_pb::FileTransferError>(code));
    if (isFolder) response->set_folder_name(utils::string::wideToUtf8(folderName));
    response->mutable_files()->Swap(offer.mutable_files());
    response->set_list_data(std::move(*offer.mutable_list_data()));
    if (!responseSender || !responseSender(rpc)) {
        ORVO_LOG_ERROR(kTag) << "Failed to send response for" << taskText();
        response->clear_files();
        response->clear_list_data();
        response->set_err(qz_pb::FT_IO_ERROR);
        if (responseSender) responseSender(rpc);
    }
    if (code == qz_pb::FT_SUCCEEDED) {
        currentIndex = -1;
        startNextFile();
    }
}

void FileSenderTask::startNextFile() {
    ++currentIndex;
    ++pumpGeneration;
    bufferedBytes = 0;
    blockCount = 0;
    lastBlockId = 0;
    lastConfirmedBlock = 0;
    endOfFile = false;
    sourceDrained = false;
    drainedFileThere = false;
    prefetched.reset();
    if (currentIndex >= static_cast<std::int32_t>(entries.size())) {
        ORVO_LOG_INFO(kTag) << "All files sent for" << taskText();
        const std::int32_t code = failed ? qz_pb::FT_UNSPECIFIED : qz_pb::FT_SUCCEEDED;
        sendComplete(code, true);
        finishTask(code);
        return;
    }
    setFileIndex(currentIndex + 1);
    const TransferEntry& entry = entries[static_cast<std::size_t>(currentIndex)];
    currentPath = fullSourcePath(entry.relativePath);
    std::error_code error;
    if (!file_access::exists(currentPath, error, deps)) {
        ORVO_LOG_ERROR(kTag) << "file_send result=failed reason=file_missing code=" << qz_pb::FT_FILE_NOT_FOUND
                             << taskText();
        sendComplete(qz_pb::FT_FILE_NOT_FOUND, false);
        setErrorCode(qz_pb::FT_FILE_NOT_FOUND);
        startNextFile();
        return;
    }
    ORVO_LOG_INFO(kTag) << "file_send stage=file_started" << taskText();
    qz_pb::RpcRequest request = makeRequest();
    qz_pb::FileTransferAsk* ask = request.mutable_file_transfer_ftp_request()->mutable_file_ask();
    *ask->mutable_id() = id;
    ask->set_last_modified(static_cast<std::uint64_t>(entry.modifiedTime));
    ask->set_file_size(static_cast<std::uint64_t>(entry.size));
    if (requestSender) requestSender(request, false);
}

bool FileSenderTask::currentEntry(TransferEntry& entry) const {
    if (currentIndex < 0 || currentIndex >= static_cast<std::int32_t>(entries.size())) {
        ORVO_LOG_ERROR(kTag) << "Invalid file index: " << currentIndex << ", total size:" << entries.size()
                             << taskText();
        return false;
    }
    entry = entries[static_cast<std::size_t>(currentIndex)];
    return true;
}

void FileSenderTask::handleRequest(RpcId requestId, const qz_pb::FileTransferFtpRequest& request) {
    if (request.which_case() == qz_pb::FileTransferFtpRequest::kComplete) handleComplete(requestId, request.complete());
}

void FileSenderTask::handleResponse(const qz_pb::FileTransferFtpResponse& response) {
    // Until the listing's outcome reached the main loop (state Running) the
    // file runner may still be filling `entries`; a confirmation cannot
    // belong to an offered file yet.
    if (state() != Running) return;
    switch (response.which_case()) {
        case qz_pb::FileTransferFtpResponse::kFileConfirm:
            handleAskConfirm(response.file_confirm());
            break;
        case qz_pb::FileTransferFtpResponse::kBlockConfirm:
            handleBlockConfirm(response.block_confirm());
            break;
        default:
            break;
    }
}

void FileSenderTask::handleAskConfirm(const qz_pb::FileTransferConfirm& confirm) {
    if (isTerminal()) return;
    if (isSkipOfFile(confirm)) {
        // The controller keeps its existing file: nothing of this one is
        // sent, and the transfer goes on without counting a failure.
        ORVO_LOG_INFO(kTag) << "file_send result=skipped reason=peer_skip code=" << confirm.err() << taskText();
        startNextFile();
        return;
    }
    if (confirm.skip() || confirm.err() != qz_pb::FT_SUCCEEDED) {
        ORVO_LOG_ERROR(kTag) << "Skipping file for" << taskText() << ", err:" << confirm.err();
        setErrorCode(confirm.err());
        sendComplete(confirm.err(), true);
        return;
    }
    TransferEntry entry;
    if (!currentEntry(entry)) {
        setErrorCode(qz_pb::FT_UNEXPECTED_ERROR);
        sendComplete(qz_pb::FT_UNEXPECTED_ERROR, true);
        return;
    }
    closeCurrentFile();
    // Opening, positioning and the first read share one trip to the file
    // thread: each trip is a thread hand-off, which is most of a small
    // file's time here.
    bool positioned = false;
    int openErrno = 0;
    // The controller's point may lie past any size a file can have.
    const std::uint64_t resumePoint = confirm.resume_point();
    bytesLeft = entry.size > 0 && resumePoint < static_cast<std::uint64_t>(entry.size)
                    ? entry.size - static_cast<std::int64_t>(resumePoint)
                    : 0;
    prefetched.reset();
    std::string& buffer = blockData();
    const std::error_code gate = deps.runFileOperation([&] {
        file.open(currentPath, std::ios::binary | std::ios::in);
        openErrno = errno;
        positioned = file.is_open() && confirm.resume_point() <= static_cast<std::uint64_t>(INT64_MAX) &&
                     utils::seekInputTo(file, static_cast<std::int64_t>(confirm.resume_point()), entry.size);
        if (positioned) prefetched = readBlockHere(buffer);
    });
    if (gate) {
        file.setstate(std::ios::failbit);
        prefetched.reset();
    }
    if (gate || !file.is_open()) {
        if (file.is_open()) closeCurrentFile();
        const std::int32_t code =
            shared::file_transfer::failedStepResult(gate ? gate : std::error_code(openErrno, std::generic_category()));
        ORVO_LOG_ERROR(kTag) << "file_send result=failed stage=open code=" << code << taskText();
        setErrorCode(code);
        sendComplete(code, true);
        return;
    }
    if (!positioned) {
        ORVO_LOG_ERROR(kTag) << "Failed to resume" << taskText();
        closeCurrentFile();
        setErrorCode(qz_pb::FT_FILE_NOT_RESUMABLE);
        sendComplete(qz_pb::FT_FILE_NOT_RESUMABLE, true);
        return;
    }
    sendNextBlock();
}

void FileSenderTask::sendNextBlock() {
    if (!requestSender) {
        ORVO_LOG_ERROR(kTag) << "unimplemented: "
                             << "sendNextBlock";
        return;
    }
    if (speedy()) {
        pumpBlocks();
        return;
    }
    if (!readNextBlock()) return;
    requestSender(blockRequestToSend(), false);
    bufferedBytes = 0;
}

// Hands on blocks while the window has room and the sender takes them, then
// comes back after 1 ms (10 ms after a refusal, offering the same block
// again). The pump of a file ends at its end; a pump left over from an
// abandoned file finds a newer generation and stops.
void FileSenderTask::pumpBlocks() {
    bool refused = false;
    while (blocksInFlight() < shared::file_transfer::kSpeedyBlocksInFlight) {
        if (!readNextBlock()) return;
        if (!requestSender(blockRequestToSend(), true)) {
            refused = true;
            break;
        }
        bufferedBytes = 0;
    }
    const std::uint64_t generation = pumpGeneration;
    deps.mainLoop->postDelayedTask(weakCallback([this, generation] {
                                       if (generation == pumpGeneration) pumpBlocks();
                                   }),
                                   refused ? kPumpBackoff : kPumpDelay);
}

std::int32_t FileSenderTask::blocksInFlight() const {
    const std::int32_t handedOn = blockCount - (bufferedBytes > 0 ? 1 : 0);
    return handedOn - lastConfirmedBlock;
}

std::string& FileSenderTask::blockData() {
    return *blockRequest.mutable_file_transfer_ftp_request()->mutable_file_block()->mutable_data();
}

// The block request is kept and refilled, so no block costs an allocation;
// its data holds the bytes read.
const qz_pb::RpcRequest& FileSenderTask::blockRequestToSend() {
    blockRequest.mutable_request_header()->set_request_id(id.task_id());
    qz_pb::FileTransferBlock* block = blockRequest.mutable_file_transfer_ftp_request()->mutable_file_block();
    *block->mutable_id() = id;
    block->set_block_id(blockCount);
    return blockRequest;
}

FileSenderTask::BlockRead FileSenderTask::readBlockHere(std::string& buffer) {
    // Room for what is left and one byte more (a whole block at most):
    // growing the buffer fills the new room, which for a small file would
    // cost more than its bytes. A file read past its listed size grew
    // meanwhile: the rest goes in whole blocks.
    const bool grown = bytesLeft == 0 && blockCount > 0;
    const std::int64_t room = grown ? static_cast<std::int64_t>(kTransferBlockBytes) : bytesLeft + 1;
    buffer.resize(static_cast<std::size_t>(std::min<std::int64_t>(kTransferBlockBytes, room)));
    BlockRead read;
    file.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    read.count = file.gcount();
    read.atEnd = file.eof();
    // Whether the file is still there at its end, looked at in the same trip.
    std::error_code error;
    read.stillThere = read.atEnd && fs::exists(currentPath, error);
    return read;
}

bool FileSenderTask::readNextBlock() {
    if (endOfFile || isTerminal()) return false;
    if (bufferedBytes > 0) return true;
    if (!file.is_open()) {
        ORVO_LOG_ERROR(kTag) << "No file stream open for" << taskText();
        sendComplete(qz_pb::FT_UNEXPECTED_ERROR, false);
        failed = true;
        startNextFile();
        return false;
    }
    std::string& buffer = blockData();
    std::streamsize count = 0;
    bool atEnd = sourceDrained;
    bool stillThere = drainedFileThere;
    if (!sourceDrained) {
        BlockRead read;
        if (prefetched) {
            read = *prefetched;
            prefetched.reset();
        } else if (deps.runFileOperation([&] { read = readBlockHere(buffer); })) {
            file.setstate(std::ios::badbit);
            read = {};
        }
        count = read.count;
        atEnd = read.atEnd;
        stillThere = read.stillThere;
        buffer.resize(static_cast<std::size_t>(count));
        bytesLeft = std::max<std::int64_t>(0, bytesLeft - count);
        sourceDrained = atEnd;
        drainedFileThere = stillThere;
    }
    if (count > 0) {
        bufferedBytes = count;
        ++blockCount;
        return true;
    }
    if (stillThere) {
        ORVO_LOG_INFO(kTag) << "File sent completely for" << taskText();
        closeCurrentFile();
        lastBlockId = blockCount;
        endOfFile = true;
        if (blockCount == lastConfirmedBlock) {
            sendComplete(qz_pb::FT_SUCCEEDED, false);
            startNextFile();
        }
        return false;
    }
    if (atEnd) {
        ORVO_LOG_ERROR(kTag) << "File no longer exists: " << taskText();
    } else {
        ORVO_LOG_ERROR(kTag) << "Failed to read file for" << taskText();
    }
    closeCurrentFile();
    sendComplete(qz_pb::FT_IO_ERROR, true);
    setErrorCode(qz_pb::FT_IO_ERROR);
    // Failed, and told like any other end: the controller's whole-task
    // complete that follows finds the task ended.
    finishTask(qz_pb::FT_IO_ERROR);
    return false;
}

void FileSenderTask::handleBlockConfirm(const qz_pb::FileTransferBlockConfirm& confirm) {
    if (isTerminal()) return;
    // Only a block of this file that was sent and not yet confirmed counts:
    // in speedy mode the rest of an abandoned file's blocks are still
    // answered after the next file began.
    if (confirm.block_id() <= lastConfirmedBlock || confirm.block_id() > blockCount) return;
    if (confirm.err() == qz_pb::FT_SUCCEEDED) {
        lastConfirmedBlock = confirm.block_id();
        if (!speedy()) {
            sendNextBlock();
        } else if (endOfFile && confirm.block_id() == lastBlockId) {
            sendComplete(qz_pb::FT_SUCCEEDED, false);
            startNextFile();
        }
        return;
    }
    ORVO_LOG_ERROR(kTag) << "block " << confirm.block_id() << " failed, error:" << confirm.err() << taskText();
    closeCurrentFile();
    sendComplete(confirm.err(), false);
    failed = true;
    startNextFile();
}

void FileSenderTask::sendComplete(std::int32_t code, bool wholeTask) {
    qz_pb::RpcRequest request = makeRequest();
    qz_pb::FileTransferComplete* complete = request.mutable_file_transfer_ftp_request()->mutable_complete();
    *complete->mutable_id() = id;
    if (wholeTask) complete->mutable_id()->set_file_index(-1);
    complete->set_error(static_cast<qz_pb::FileTransferError>(code));
    if (requestSender) requestSender(request, false);
    if (code == qz_pb::FT_SUCCEEDED) {
        ORVO_LOG_INFO(kTag) << "file_send_complete result=success whole_task=" << (wholeTask ? 1 : 0) << taskText();
    } else {
        ORVO_LOG_ERROR(kTag) << "file_send_complete result=failed whole_task=" << (wholeTask ? 1 : 0)
                             << " code=" << code << taskText();
    }
}

void FileSenderTask::onTick() {
    if (state() != Pending || totalSize.load() <= 0 || !requestSender) return;
    qz_pb::RpcRequest request = makeRequest();
    qz_pb::DirectorySizeRead* size = request.mutable_file_transfer_ftp_request()->mutable_dir_size_read();
    *size->mutable_id() = taskId();
    size->set_size(static_cast<std::uint64_t>(totalSize.load()));
    requestSender(request, false);
}

void FileSenderTask::handleComplete(RpcId requestId, const qz_pb::FileTransferComplete& complete) {
    if (complete.id().file_index() != -1) return;
    sendResult(requestId, complete.error());
    finishTask(complete.error());
}

void FileSenderTask::sendResult(RpcId requestId, std::int32_t code) {
    qz_pb::RpcResponse rpc;
    rpc.mutable_response_header()->set_request_id(requestId);
    qz_pb::FileTransferResult* result = rpc.mutable_file_transfer_ftp_response()->mutable_result();
    *result->mutable_id() = id;
    result->set_file_error(static_cast<qz_pb::FileTransferError>(code));
    if (responseSender) responseSender(rpc);
    if (code == qz_pb::FT_SUCCEEDED) {
        ORVO_LOG_INFO(kTag) << "file_send_result result=success" << taskText();
    } else {
        ORVO_LOG_ERROR(kTag) << "file_send_result result=failed code=" << code << taskText();
    }
}

void FileSenderTask::finishTask(std::int32_t code) {
    if (isTerminal()) return;
    closeCurrentFile();
    setState(code == qz_pb::FT_SUCCEEDED ? Completed : Failed);
    if (code != qz_pb::FT_PAUSED && deps.reportResult) {
        deps.reportResult({true, std::wstring(), pathToWide(srcPath.filename()), code == qz_pb::FT_SUCCEEDED});
    }
}

// Closing needs no identity, and must happen even when the gate is gone.
void FileSenderTask::closeCurrentFile() {
    if (file.is_open()) file.close();
    file.clear();
}

}  // namespace file_transfer
