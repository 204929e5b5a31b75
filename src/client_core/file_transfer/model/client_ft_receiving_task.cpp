/*
 * Runs the receiving end of a download: it asks the peer for a path, takes the offered file list,
 * and for each file the peer asks about writes the blocks to a partial file that is renamed into
 * place on the file's complete. Peer messages enter through onRequest and onResponse, which hold
 * the guard for the whole call; the private steps rely on that. metaData is the resume record in
 * memory, and it and the partial files on disk change in a fixed order, so that a resumed run can
 * settle what a crash leaves. Asks are served only while the task is Running, and once it is final
 * only completes still get an answer.
 */
#include "client_core/file_transfer/model/client_ft_receiving_task.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <unordered_set>

#include "client_core/file_transfer/model/client_ft_task_manager.h"
#include "shared/business/feature/feature_flag_helper.h"
#include "shared/business/file_transfer/finished_file_reopen.h"
#include "shared/business/file_transfer/ftp_list_reader.h"
#include "utils/log/log.h"
#include "utils/string/string_utils.h"
#include "utils/system/file_names.h"
#include "utils/system/file_utils.h"
#include "utils/system/path_utils.h"
#include "utils/system/process_utils.h"

namespace file_transfer {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTag = "Client.FileXfr";
// Must stay one extension with its dot: the final name is recovered from a recorded partial path
// by replace_extension(), so "a.txt.downloading" gives "a.txt".
constexpr const char* kPartialSuffix = ".downloading";
// Far beyond the next ask's way behind a file's complete, short against a
// pause.
constexpr std::uint32_t kFinishedFileSaveDelayMs = 50;
// While files made ahead wait for their asks, the commit that comes with
// the fresh file after them writes the change anyway.
constexpr std::uint32_t kFinishedFileSaveDelayInBatchMs = 1000;

// Appends to the whole name instead of replacing the extension, so "a.txt" and "a.pdf" get
// different partial names.
fs::path withPartialSuffix(const fs::path& path) {
    fs::path partial = path;
    partial += kPartialSuffix;
    return partial;
}

// Looks at the name itself and not through a link, so a dangling link counts as taken. A status
// query that fails for another reason also gives false; createPartialFile still refuses a name
// that turns out to exist.
bool entryExists(const fs::path& path) {
    std::error_code error;
    return fs::symlink_status(path, error).type() != fs::file_type::not_found && !error;
}

// The log lines here give a path's length through this, in native characters, and not the path.
std::size_t pathUnits(const fs::path& path) { return path.native().size(); }

}  // namespace

// A fresh task writes its record at once, before anything is asked of the peer. A resumed one
// leaves its record alone here and loads it in start(), unless the peer cannot resume; then the
// old record is cleared and the task goes on as a fresh one.
FileReceivingTask::FileReceivingTask(const TaskContext& context, const TransferTaskParams& params)
    : FileTransferTask(context, params) {
    if (resume) {
        auto owner = manager();
        const auto features = owner ? owner->featureHelper() : nullptr;
        // With a manager but no feature helper the peer's level is unknown and counts as
        // unsupported. Without a manager nothing can be looked up, and the resume stays on.
        if (owner && (!features || features->peerFileTransferFtp2() < 1)) {
            ORVO_LOG_ERROR(kTag) << "The peer does not support resumable task, set it to non-resumable"
                                 << taskDescription();
            // Cleared before the fresh record is saved below: should both kinds resolve to one
            // path, the other order would delete the new record.
            fs::path old;
            if (metaDataPath(1, old)) shared::file_transfer::clearClientMetadata(old);
            resume = false;
            // The key stays, so the fresh record replaces the old one.
            if (metaDataPath(0, metaDataFilePath)) {
                metaData.direction = shared::file_transfer::kDirectionDownload;
                saveMetaData();
            }
        }
        return;
    }
    if (metaDataPath(0, metaDataFilePath)) {
        metaData.direction = shared::file_transfer::kDirectionDownload;
        metaData.task_unique_id = utils::generateUuid();
        saveMetaData();
    }
}

// A task dropped before its end keeps what a later resume needs: with FT_PAUSED,
// finalizeCurrentFile closes the stream and returns before any rename, removal or record change.
// The waiting save is written here because the posted one can no longer do it; its weak pointer
// does not lock once destruction has begun.
FileReceivingTask::~FileReceivingTask() {
    auto lock = guard();
    saveDeferredRecord();
    if (!isFinal()) {
        finalizeCurrentFile(qz_pb::FT_PAUSED);
    } else {
        closeCurrentFile();
    }
}

void FileReceivingTask::start() {
    auto lock = guard();
    ORVO_LOG_INFO(kTag) << "is resume task:" << (resume ? 1 : 0) << taskDescription();
    FileTransferTask::start();
    if (resume) {
        // A resume cannot go on without its record, since the names to ask for, the folder and the
        // totals all come from it.
        if (!metaDataPath(1, metaDataFilePath) ||
            !shared::file_transfer::loadClientMetadata(metaDataFilePath, metaData)) {
            ORVO_LOG_ERROR(kTag) << "file_transfer_resume result=failed reason=metadata_missing path_native_units="
                                 << pathUnits(metaDataFilePath) << taskDescription();
            fail(qz_pb::FT_FILE_NOT_RESUMABLE);
            return;
        }
        ORVO_LOG_INFO(kTag) << "Load resumed metadata file" << taskDescription();
        // A record with neither a list file nor an inline list names nothing to ask for, so the
        // task asks for the whole source again, keeping the record path and data it has just
        // loaded.
        if (metaData.binary_file.empty() && metaData.list.empty()) {
            ORVO_LOG_ERROR(kTag) << "No files to resume, get files again" << taskDescription();
            resume = false;
        }
    }
    const std::string source = utils::string::wideToUtf8(sourceDirectory);
    // A source that starts with '/' is joined as UTF-8 text with exactly one separator between:
    // "/home/u" and "/home/u/" both give "/home/u/a" for the name "a". Any other source is
    // appended to the sourcePath already held.
    if (!source.empty() && source.front() == '/') {
        std::string joined = source;
        if (joined.back() != '/') joined += '/';
        sourcePath = fs::path(joined + utils::string::wideToUtf8(name));
    } else {
        sourcePath = sourcePath / utils::pathFromWide(name);
    }
    sendSendRequest();
}

// Opens the exchange; the peer's answer arrives in handleSendResponse. A resume also sends the
// compressed list of the names still to come, and file indexes in later asks count positions in
// the list the peer answers with, not in that of the first run.
void FileReceivingTask::sendSendRequest() {
    qz_pb::RpcRequest request;
    request.mutable_request_header()->set_request_id(id());
    auto* send = request.mutable_file_transfer_ftp_request()->mutable_send_request();
    *send->mutable_id() = taskId(true);
    send->set_path(toPeerPath(sourcePath));
    if (resume) {
        // A short list lives in the record itself; when the record names a list file, the names
        // are read from there, and failing to read it ends the task.
        std::vector<std::wstring> remaining = metaData.list;
        if (!metaData.binary_file.empty() && !metaData.loadFileList(remaining)) {
            ORVO_LOG_ERROR(kTag) << "file_list_load result=failed path_native_units="
                                 << pathUnits(metaData.binary_file) << taskDescription();
            fail(qz_pb::FT_FILE_NOT_RESUMABLE);
            return;
        }
        qz_pb::FileList list;
        for (const std::wstring& item : remaining) list.add_files()->set_rel_path(toPeerPath(item));
        const auto bytes = shared::file_transfer::compressFileList(list);
        send->set_list_data(bytes.data(), bytes.size());
    }
    if (!requestSender || !requestSender(request, false)) {
        // Nothing will ever answer a request that did not leave.
        ORVO_LOG_ERROR(kTag) << "Failed to send request for" << taskDescription();
        fail(qz_pb::FT_UNEXPECTED_ERROR);
        return;
    }
    ORVO_LOG_INFO(kTag) << "file_transfer_receive_request result=sent" << taskDescription();
}

// Reason 1 ends the task as Canceled with FT_CANCELED. Any other reason ends it as Failed and adds
// no error of its own, so a caller with a specific code sets it first, as the directory failure in
// handleSendResponse does.
void FileReceivingTask::cancel(std::int32_t reason) {
    auto lock = guard();
    if (isFinal()) return;
    if (reason == 1) {
        setError(qz_pb::FT_CANCELED);
        setState(Canceled);
    } else {
        setState(Failed);
    }
    // The record must be cleared last: letGo and finalizeCurrentFile may each still save it, and
    // sendComplete with FT_CANCELED for the whole task then removes it. In the other order a save
    // would bring the record back.
    letGo(batch.takeAll());
    finalizeCurrentFile(qz_pb::FT_CANCELED);
    sendComplete(qz_pb::FT_CANCELED, true);
}

// Keeps everything a resume needs: the open file's partial, the files made ahead and all their
// entries. Only the stream is closed and a waiting record change written before the peer is told;
// FT_PAUSED makes sendComplete leave the record in place.
void FileReceivingTask::pause(std::int32_t mode) {
    auto lock = guard();
    if (isFinal()) return;
    setState(mode == 0 ? Paused : Stopped);
    closeCurrentFile();
    saveDeferredRecord();
    sendComplete(qz_pb::FT_PAUSED, true);
}

// The peer drives the transfer from here: for each file an ask, then its blocks, then a complete.
// The guard is held through the whole step, so a cancel or a pause falls between two messages and
// never inside one.
void FileReceivingTask::onRequest(std::int64_t requestId, const qz_pb::FileTransferFtpRequest& request) {
    auto lock = guard();
    if (isFinal()) {
        // A late complete is still answered, so the peer can end its task.
        if (request.has_complete()) sendResult(requestId, request.complete().error());
        ORVO_LOG_EVERY(utils::kLogWarn, kTag, 100)
            << "file_receive_request result=dropped reason=task_ended" << taskDescription();
        return;
    }
    switch (request.which_case()) {
        case qz_pb::FileTransferFtpRequest::kFileAsk:
            processNextFile(requestId, request.file_ask());
            break;
        case qz_pb::FileTransferFtpRequest::kFileBlock:
            receiveNextBlock(requestId, request.file_block());
            break;
        case qz_pb::FileTransferFtpRequest::kComplete:
            handleComplete(requestId, request.complete());
            break;
        case qz_pb::FileTransferFtpRequest::kDirSizeRead:
            setDirectorySize(static_cast<std::int64_t>(request.dir_size_read().size()));
            break;
        default:
            break;
    }
}

void FileReceivingTask::onResponse(std::int64_t, const qz_pb::FileTransferFtpResponse& response) {
    auto lock = guard();
    if (isFinal() || !manager()) {
        ORVO_LOG_EVERY(utils::kLogWarn, kTag, 100)
            << "file_receive_response result=dropped reason=task_ended" << taskDescription();
        return;
    }
    // A second send_response after Running is the peer repeating itself.
    if (response.has_send_response() && state() == Starting) handleSendResponse(response.send_response());
}

// Below level 2, or with no feature helper, the offer is the plain repeated field, whose count is
// checked before anything is copied. From level 2 on it is the packed list_data, whose entries are
// moved in one by one; there only TooMany and TooLarge reject the offer.
bool FileReceivingTask::readOfferedList(const qz_pb::FileTransferSendResponse& response) {
    auto owner = manager();
    const auto features = owner ? owner->featureHelper() : nullptr;
    if (!features || features->peerFileTransferFtp() < 2) {
        if (!shared::file_transfer::admitListCount(static_cast<std::size_t>(response.files_size()),
                                                   "file_transfer_manifest")) {
            return false;
        }
        fileInfos.assign(response.files().begin(), response.files().end());
        return true;
    }
    const shared::file_transfer::ListRead read = shared::file_transfer::readFileList(
        response.list_data(), [this](std::size_t count) { fileInfos.reserve(count); },
        [this](qz_pb::FileInfo& info) { fileInfos.push_back(std::move(info)); });
    return read != shared::file_transfer::ListRead::TooMany && read != shared::file_transfer::ListRead::TooLarge;
}

// Turns the peer's offer into this run's list. A resume takes its folder and totals from the
// record; a fresh run adds up the sizes and settles a folder collision first. In both cases the
// list is stored and the record saved before this returns, and as the guard is held no ask is
// served earlier.
void FileReceivingTask::handleSendResponse(const qz_pb::FileTransferSendResponse& response) {
    if (response.err() != qz_pb::FT_SUCCEEDED) {
        ORVO_LOG_ERROR(kTag) << "File transfer request failed for" << taskDescription()
                             << ", error: " << response.err();
        // A refused resume is reported as not resumable, whatever code the peer gave.
        const std::int32_t code = resume ? qz_pb::FT_FILE_NOT_RESUMABLE : response.err();
        setError(code);
        setState(Failed);
        sendComplete(code, true);
        return;
    }
    if (!readOfferedList(response)) {
        ORVO_LOG_ERROR(kTag) << "file_transfer_manifest result=rejected reason=file_list" << taskDescription();
        // A packed list that was rejected midway may have delivered entries already. They are
        // dropped, so no index can resolve to one of them.
        fileInfos = {};
        setError(qz_pb::FT_PROTOCOL_ERROR);
        setState(Failed);
        sendComplete(qz_pb::FT_PROTOCOL_ERROR, true);
        return;
    }
    folderName = utils::string::utf8ToWide(response.folder_name());
    isFolder = !folderName.empty();
    if (resume) {
        // The peer's answer covers only the remaining files, so its sizes would give too small a
        // total. The folder name is the recorded one as well: the first run may have renamed
        // "docs" to "docs (1)", and the rest belongs there.
        setTotalSize(metaData.total_size, metaData.transferred_size);
        folderName = metaData.folder_name;
        isFolder = !folderName.empty();
        // The record's list now names only what this run works on; a list
        // file is rewritten to match, so a second resume counts positions
        // in the same list as the record's file index.
        std::vector<std::wstring> remaining;
        for (const auto& info : fileInfos) {
            remaining.push_back(utils::string::utf8ToWide(shared::file_transfer::fromPeerPathSeparators(info.rel_path())));
        }
        storeTransferList(remaining);
        metaData.file_index = 0;
        saveMetaData();
        // Needs fileInfos and folderName in their final form, because it resolves each listed name
        // against the folder.
        adoptEmptyRecordedPartials();
    } else {
        std::int64_t total = 0;
        for (const auto& info : fileInfos) total += static_cast<std::int64_t>(info.size());
        setTotalSize(total, 0);
        const std::int32_t folderResult = resolveFolderCollision();
        if (folderResult != qz_pb::FT_SUCCEEDED) {
            cancel(2);
            return;
        }
        // Recorded after the collision check, which may have changed the name; a resume returns to
        // the folder stored here.
        metaData.folder_name = folderName;
        // Parent folders are otherwise made at a file's ask. An empty folder gets no ask, so it is
        // made here or not at all.
        if (fileInfos.empty() && !folderName.empty()) {
            std::error_code error;
            fs::create_directories(targetPath / utils::pathFromWide(folderName), error);
            if (error) {
                ORVO_LOG_ERROR(kTag) << "file_transfer_directory_create result=failed reason=io_error path_native_units="
                                     << pathUnits(targetPath) << taskDescription();
                setError(shared::file_transfer::failedStepResult(error));
                cancel(2);
                return;
            }
        }
        std::vector<std::wstring> relative;
        relative.reserve(fileInfos.size());
        for (const auto& info : fileInfos) {
            relative.push_back(utils::string::utf8ToWide(shared::file_transfer::fromPeerPathSeparators(info.rel_path())));
        }
        storeTransferList(relative);
        saveMetaData();
    }
    ORVO_LOG_INFO(kTag) << "file_transfer_manifest result=accepted file_count=" << fileInfos.size()
                        << taskDescription();
}

// The folder name can come from the peer, so it has to be a safe single name that resolves inside
// targetPath. A download without a folder uses targetPath itself. On false, root must not be used.
bool FileReceivingTask::folderRoot(fs::path& root) const {
    if (folderName.empty()) {
        root = targetPath;
        return true;
    }
    const fs::path folder = utils::pathFromWide(folderName);
    return utils::isSafeFileName(folder) && utils::resolvePathWithin(targetPath, folder, root);
}

std::int32_t FileReceivingTask::resolveFolderCollision() {
    if (folderName.empty()) return qz_pb::FT_SUCCEEDED;
    fs::path candidate;
    if (!folderRoot(candidate)) {
        ORVO_LOG_WARN(kTag) << "file_transfer_receive result=rejected reason=unsafe_folder_strategy folder_chars="
                            << folderName.size() << " target_path_chars=" << targetDirectory.size()
                            << taskDescription();
        return qz_pb::FT_UNEXPECTED_ERROR;
    }
    std::error_code error;
    // Only a real directory is a collision here. A missing name, a file or a link to a directory
    // passes through unchanged.
    if (!fs::is_directory(fs::symlink_status(candidate, error))) return qz_pb::FT_SUCCEEDED;
    switch (action()) {
        case FileTransferOverwriteAction::Skip:
            // The files go into the existing folder; each one that exists
            // there is skipped on its own.
            return qz_pb::FT_SUCCEEDED;
        case FileTransferOverwriteAction::Overwrite:
            // Nothing is removed yet. The old content goes in removeReplacedTree, after the files
            // have arrived and only when the run ended without an error.
            replacingFolder = true;
            return qz_pb::FT_SUCCEEDED;
        default:
            break;
    }
    // The number is always put behind the name as it was offered: with "docs" and "docs (1)"
    // present the result is "docs (2)", never "docs (1) (1)".
    for (int n = 1;; ++n) {
        const std::wstring next = folderName + L" (" + std::to_wstring(n) + L")";
        if (!entryExists(targetPath / utils::pathFromWide(next))) {
            folderName = next;
            break;
        }
    }
    ORVO_LOG_INFO(kTag) << "file_transfer_folder_collision result=renamed" << taskDescription();
    return qz_pb::FT_SUCCEEDED;
}

// Answers one ask with exactly one confirm on every way out, sent either here or by the helper
// that refused or took the file. A file made ahead is tried first, then a recorded partial file,
// then a fresh start.
void FileReceivingTask::processNextFile(std::int64_t requestId, const qz_pb::FileTransferAsk& ask) {
    if (state() != Running) {
        sendConfirm(requestId, true, qz_pb::FT_UNEXPECTED_ERROR, 0);
        return;
    }
    // Only the stream closes. A previous file that got no complete keeps its partial file and its
    // entry.
    closeCurrentFile();
    setCurrentFileIndex(ask.id().file_index());
    // The peer passed over the files made ahead before this one.
    letGo(batch.takeBefore(currentFileIndex));
    // Taken out of the batch before the target is checked, so that a refusal just below can still
    // release its entry and its empty partial file.
    const std::optional<FileMadeAhead> made = batch.take(currentFileIndex);
    fs::path target;
    if (!resolveTargetPath(requestId, target)) {
        letGo(made);
        return;
    }
    shared::file_transfer::MetaDataFileEntry entry;
    entry.file_name = target;
    entry.file_size = static_cast<std::int64_t>(ask.file_size());
    entry.last_modified = static_cast<std::int64_t>(ask.last_modified());
    // On false the file's entry and its partial file have been let go, so the check below no
    // longer finds that entry.
    if (made && takeMadeAhead(requestId, *made, entry)) return;
    const ResumeCheck check = checkResumeRecord(requestId, target, entry);
    ORVO_LOG_INFO(kTag) << "has_record:" << (check.hasRecord ? 1 : 0) << ", resumable:" << (check.resumable ? 1 : 0)
                        << taskDescription();
    if (check.answered) return;
    // The record knows the file, but its source changed or its partial file cannot be continued.
    // This ask is refused; the peer goes on to its next file and the recorded error makes the task
    // end as Failed.
    if (check.hasRecord && !check.resumable) {
        setError(qz_pb::FT_FILE_NOT_RESUMABLE);
        sendConfirm(requestId, true, qz_pb::FT_FILE_NOT_RESUMABLE, 0);
        return;
    }
    if (!check.hasRecord) {
        startFreshFile(requestId, ask, entry);
        return;
    }
    // The entry and its bytes are on disk already; the new file index is
    // written once the confirm is on its way.
    recordSaveDeferred = true;
    const std::int64_t size = utils::fileSize(partialPath);
    if (size < 0) {
        ORVO_LOG_ERROR(kTag) << "file_transfer_resume result=failed code=" << qz_pb::FT_IO_ERROR
                             << " reason=file_size path_chars=" << pathUnits(partialPath) << taskDescription();
        setError(qz_pb::FT_FILE_NOT_RESUMABLE);
        sendConfirm(requestId, true, qz_pb::FT_FILE_NOT_RESUMABLE, 0);
        saveDeferredRecord();
        return;
    }
    // The bytes on disk decide where to go on: a partial file of 12 bytes gives resume point 12,
    // and append mode puts the peer's next byte at offset 12. This holds because receiveNextBlock
    // flushes each block before confirming it.
    const auto resumePoint = static_cast<std::uint64_t>(size);
    ORVO_LOG_INFO(kTag) << "file_transfer_receive_file result=preparing resumable=1" << taskDescription();
    output = std::fopen(partialPath.c_str(), "ab");
    if (output == nullptr) {
        const std::int32_t code = shared::file_transfer::failedStepResultFromErrno();
        ORVO_LOG_ERROR(kTag) << "file_transfer_receive_file result=failed code=" << code
                             << " reason=open_failed path_native_units=" << pathUnits(partialPath)
                             << taskDescription();
        setError(code);
        sendConfirm(requestId, true, code, 0);
        saveDeferredRecord();
        return;
    }
    ORVO_LOG_INFO(kTag) << "file_transfer_receive_file result=started resume_point=" << resumePoint
                        << taskDescription();
    addTransferred(static_cast<std::int64_t>(resumePoint));
    sendConfirm(requestId, false, qz_pb::FT_SUCCEEDED, resumePoint);
    saveDeferredRecord();
}

// The record that names the file (and the small files taken with it) is
// committed first, then the partial files are made, then the confirm goes:
// a crash at any point leaves entries whose partial files are empty or
// missing, never a partial file no record names.
bool FileReceivingTask::startFreshFile(std::int64_t requestId, const qz_pb::FileTransferAsk& ask,
                                       const shared::file_transfer::MetaDataFileEntry& entry) {
    // Added before the batch is planned, so the asked file counts towards the record's limit: with
    // an otherwise empty record at most nine files can join it.
    metaData.entries.push_back(entry);
    const std::vector<FileMadeAhead> planned = planBatch(currentFileIndex, ask.file_size());
    // The save that follows writes a waiting change too, so a save posted earlier has nothing left
    // to do.
    recordSaveDeferred = false;
    saveMetaData();
    makePartialFilesAhead(planned);
    ORVO_LOG_INFO(kTag) << "file_transfer_receive_file result=preparing resumable=0" << taskDescription();
    // Creation refuses an existing name, so a file that appeared after the collision check makes
    // this ask fail and is not written to.
    const int fd = createPartialFile(partialPath);
    output = fd < 0 ? nullptr : ::fdopen(fd, "ab");
    if (output == nullptr) {
        // errno is read before close() and the log call, either of which may change it.
        const std::int32_t code = shared::file_transfer::failedStepResultFromErrno();
        if (fd >= 0) ::close(fd);
        ORVO_LOG_ERROR(kTag) << "file_transfer_receive_file result=failed code=" << code
                             << " reason=open_failed path_native_units=" << pathUnits(partialPath)
                             << taskDescription();
        // The entry must not claim a name that is not ours (or a file
        // that is not used).
        const fs::path refused = partialPath;
        std::erase_if(metaData.entries, [&](const auto& recorded) { return recorded.temp_file_path == refused; });
        // An empty partialPath makes a later finalizeCurrentFile return early. Otherwise it would
        // rename or remove a file that is not ours.
        partialPath.clear();
        saveMetaData();
        // A descriptor here means the file was made by this call and only the stream failed, so it
        // is ours to remove. With no descriptor the name may be someone else's and stays
        // untouched.
        if (fd >= 0) removeEmptyPartialFile(refused);
        setError(code);
        sendConfirm(requestId, true, code, 0);
        return false;
    }
    ORVO_LOG_INFO(kTag) << "file_transfer_receive_file result=started resume_point=0" << taskDescription();
    addTransferred(0);
    sendConfirm(requestId, false, qz_pb::FT_SUCCEEDED, 0);
    return true;
}

// The small files right behind the asked one, while each is small, lands
// in a folder that exists, has both its names free and fits the record.
// Their entries join the record; their partial files are made after the
// save.
std::vector<FileMadeAhead> FileReceivingTask::planBatch(std::int32_t askedIndex, std::uint64_t askedSize) {
    std::vector<FileMadeAhead> planned;
    fs::path root;
    // The limit is inclusive: an asked file of 262144 bytes may take others with it, one of 262145
    // bytes is fetched alone.
    if (askedSize > DownloadBatch::kSmallFileBytes || !folderRoot(root)) return planned;
    const auto count = static_cast<std::int32_t>(fileInfos.size());
    // Indexes are 1-based. For the first ask of fourteen small files the record holds one entry;
    // indexes 2 to 10 fill it to ten and the loop stops, so 11 starts the next batch at its own
    // ask. Entries left over from a resumed run take up places too.
    for (std::int32_t index = askedIndex + 1;
         index <= count && metaData.entries.size() < DownloadBatch::kMaxRecordEntries; ++index) {
        const qz_pb::FileInfo& info = fileInfos[static_cast<std::size_t>(index - 1)];
        fs::path target;
        // Any failed condition ends the plan instead of skipping one file, so a batch is an
        // unbroken run right behind the asked file.
        if (info.size() > DownloadBatch::kSmallFileBytes || !targetOf(root, info, target)) break;
        const fs::path partial = withPartialSuffix(target);
        std::error_code error;
        // Folders are not made ahead; that belongs to a file's own ask in resolveTargetPath. A
        // taken name also stops the plan, because the overwrite action is applied only when the
        // file is asked.
        if (!fs::is_directory(target.parent_path(), error) || entryExists(target) || entryExists(partial)) break;
        // Planned files are not on disk yet, so a list that names one file twice would pass the
        // checks above. For a, b, b, d the second b is caught here and the batch ends after the
        // first.
        const bool named = std::any_of(metaData.entries.begin(), metaData.entries.end(), [&](const auto& recorded) {
            return recorded.file_name == target || recorded.temp_file_path == partial;
        });
        if (named) break;
        shared::file_transfer::MetaDataFileEntry entry;
        entry.file_name = target;
        entry.file_size = static_cast<std::int64_t>(info.size());
        entry.last_modified = static_cast<std::int64_t>(info.modified_time());
        entry.temp_file_path = partial;
        metaData.entries.push_back(std::move(entry));
        planned.push_back({index, target, partial});
    }
    return planned;
}

// Runs once the entries are saved. A file whose name was refused loses its entry and does not join
// the batch, so its own ask later goes through the collision check like any other file.
void FileReceivingTask::makePartialFilesAhead(const std::vector<FileMadeAhead>& planned) {
    bool refused = false;
    for (const FileMadeAhead& file : planned) {
        const int fd = createPartialFile(file.partialPath);
        // The descriptor is closed at once and opened again at the file's ask, so waiting files
        // hold none open.
        if (fd >= 0) {
            ::close(fd);
            batch.add(file);
            continue;
        }
        // Taken meanwhile by someone else: the entry must not claim it.
        refused = true;
        std::erase_if(metaData.entries,
                      [&](const auto& recorded) { return recorded.temp_file_path == file.partialPath; });
    }
    if (refused) saveMetaData();
    if (!planned.empty()) {
        ORVO_LOG_INFO(kTag) << "file_transfer_batch result=made count=" << planned.size() << taskDescription();
    }
}

// A file made ahead is taken while its entry still names it, its partial
// file is still our empty file and its final name is still free. False when
// it has been let go and goes the normal way.
bool FileReceivingTask::takeMadeAhead(std::int64_t requestId, const FileMadeAhead& made,
                                      const shared::file_transfer::MetaDataFileEntry& asked) {
    // Both names must match: the file asked for now and the partial file made for it. The partial
    // name alone does not prove that this index still means the same file.
    auto recorded = std::find_if(metaData.entries.begin(), metaData.entries.end(), [&](const auto& existing) {
        return existing.temp_file_path == made.partialPath && existing.file_name == asked.file_name;
    });
    const int fd = recorded == metaData.entries.end() || entryExists(made.finalPath)
                       ? -1
                       : openEmptyPartialFile(made.partialPath);
    output = fd < 0 ? nullptr : ::fdopen(fd, "ab");
    if (output == nullptr) {
        if (fd >= 0) ::close(fd);
        ORVO_LOG_INFO(kTag) << "file_transfer_batch result=released reason=changed" << taskDescription();
        letGo(made);
        return false;
    }
    // The entry is valid here: a failed search gave descriptor -1 and has returned above.
    if (recorded->file_size != asked.file_size || recorded->last_modified != asked.last_modified) {
        // Its source changed since the list. The empty partial file holds
        // nothing of the old one and stays: letting it go and making it
        // again would leave it behind, named by no record, after a crash
        // in between. The entry names the file as asked before its first
        // byte.
        recorded->file_size = asked.file_size;
        recorded->last_modified = asked.last_modified;
        recordSaveDeferred = false;
        saveMetaData();
    }
    // The final name comes from the file made ahead and not from the ask. An adopted entry for "b"
    // whose partial file is "b (1).downloading" lands as "b (1)", the name the earlier run settled
    // on.
    finalPath = made.finalPath;
    partialPath = made.partialPath;
    ORVO_LOG_INFO(kTag) << "file_transfer_receive_file result=started resume_point=0 made_ahead=1"
                        << taskDescription();
    addTransferred(0);
    sendConfirm(requestId, false, qz_pb::FT_SUCCEEDED, 0);
    return true;
}

// A resumed run: a recorded partial file that is still empty holds nothing
// to resume, so it is taken like one made ahead (and let go like one).
void FileReceivingTask::adoptEmptyRecordedPartials() {
    fs::path root;
    if (metaData.entries.empty() || !folderRoot(root)) return;
    // The record names a few files, the list may name hundreds of
    // thousands: only an entry whose path is one of the record's is
    // resolved.
    std::unordered_set<std::string> recordedPaths;
    for (const auto& recorded : metaData.entries) {
        // Written relative to the folder, in the form the peer's names take after their separators
        // are converted, so the filter below is a plain string lookup. A listed name that is
        // spelled differently does not match, is not adopted and goes the normal way at its ask.
        recordedPaths.insert(recorded.file_name.lexically_relative(root).lexically_normal().native());
    }
    // Each entry once, for the first file of its name.
    std::vector<bool> adopted(metaData.entries.size(), false);
    for (std::size_t i = 0; i < fileInfos.size(); ++i) {
        if (!recordedPaths.contains(shared::file_transfer::fromPeerPathSeparators(fileInfos[i].rel_path()))) continue;
        fs::path target;
        if (!targetOf(root, fileInfos[i], target)) continue;
        for (std::size_t k = 0; k < metaData.entries.size(); ++k) {
            const auto& recorded = metaData.entries[k];
            // A partial file that already has bytes is left out; checkResumeRecord continues it
            // from its size when it is asked.
            if (adopted[k] || recorded.file_name != target || !isEmptyPartialFile(recorded.temp_file_path)) continue;
            adopted[k] = true;
            // Stripping the suffix gives back the name chosen in the earlier run: "b
            // (1).txt.downloading" becomes "b (1).txt", even though the entry's file_name is
            // "b.txt".
            fs::path final = recorded.temp_file_path;
            final.replace_extension();
            batch.add({static_cast<std::int32_t>(i + 1), final, recorded.temp_file_path});
            break;
        }
    }
}

// Entries first (saved), then only the partial files still empty: a crash
// in between leaves an empty file no record names, never an entry naming
// a file that is not ours.
void FileReceivingTask::letGo(const std::vector<FileMadeAhead>& files) {
    // Every ask passes its skipped files through here, mostly none; returning early spares a
    // record save each time.
    if (files.empty()) return;
    for (const FileMadeAhead& file : files) {
        std::erase_if(metaData.entries,
                      [&](const auto& recorded) { return recorded.temp_file_path == file.partialPath; });
    }
    recordSaveDeferred = false;
    saveMetaData();
    for (const FileMadeAhead& file : files) removeEmptyPartialFile(file.partialPath);
    ORVO_LOG_INFO(kTag) << "file_transfer_batch result=released count=" << files.size() << taskDescription();
}

void FileReceivingTask::letGo(const std::optional<FileMadeAhead>& file) {
    if (file) letGo(std::vector<FileMadeAhead>{*file});
}

// Writes only when a change is waiting. Steps that save the record anyway clear the flag first, so
// a posted save that fires after them does nothing.
void FileReceivingTask::saveDeferredRecord() {
    if (!recordSaveDeferred) return;
    recordSaveDeferred = false;
    saveMetaData();
}

// Spares a record commit for each finished file: the change is marked and written by one posted
// save, after 50 ms, or after 1000 ms while files made ahead still wait. Without a manager there
// is nothing to post to and the record is saved at once.
void FileReceivingTask::saveRecordSoon() {
    auto owner = manager();
    recordSaveDeferred = true;
    if (!owner) return saveDeferredRecord();
    // One save waits at a time: files that finish meanwhile ride on it.
    if (recordSaveScheduled) return;
    recordSaveScheduled = true;
    // The callback holds a weak pointer and so does not keep the task alive. A task that is gone
    // by then has written its waiting change in the destructor.
    owner->postControl(
        [weak = weak_from_this()] {
            auto self = weak.lock();
            if (!self) return;
            auto lock = self->guard();
            // Reset even when nothing is left to write, because otherwise no later finished file
            // could schedule a save.
            self->recordSaveScheduled = false;
            self->saveDeferredRecord();
        },
        batch.empty() ? kFinishedFileSaveDelayMs : kFinishedFileSaveDelayInBatchMs);
}

// See finished_file_reopen.h: a crash between a finished file's rename and
// the record's next save.
bool FileReceivingTask::reopenFinishedFile(const shared::file_transfer::MetaDataFileEntry& recorded) {
    const shared::file_transfer::FinishedFileAccess access{
        .reopenableFileSize = [](const fs::path& path) -> std::optional<std::uint64_t> {
            std::error_code error;
            // The link itself is examined, so a link standing at the finished file's name is not
            // reopened.
            if (!fs::is_regular_file(fs::symlink_status(path, error)) || error) return std::nullopt;
            const std::int64_t size = utils::fileSize(path);
            if (size < 0) return std::nullopt;
            return static_cast<std::uint64_t>(size);
        },
        .rename = [](const fs::path& from, const fs::path& to) {
            std::error_code error;
            fs::rename(from, to, error);
            return !error;
        }};
    // On true, checkResumeRecord carries on as if the partial file had been there all along: the
    // file is resumable and processNextFile opens its partial path, with its size as the resume
    // point.
    if (!shared::file_transfer::reopenFinishedFile(recorded, kPartialSuffix, access)) return false;
    ORVO_LOG_INFO(kTag) << "file_transfer_resume result=reopened reason=finished_before_record_saved"
                        << taskDescription();
    return true;
}

// Sends the refusing confirm itself before each false return, so the caller only has to leave. The
// index comes from the peer and is 1-based, so 0, -1 or one past the list is refused before
// fileInfos is read.
bool FileReceivingTask::resolveTargetPath(std::int64_t requestId, fs::path& target) {
    if (currentFileIndex < 1 || currentFileIndex > static_cast<std::int32_t>(fileInfos.size())) {
        ORVO_LOG_ERROR(kTag) << "Invalid file index: " << currentFileIndex << taskDescription();
        sendConfirm(requestId, true, qz_pb::FT_UNEXPECTED_ERROR, 0);
        return false;
    }
    fs::path root;
    if (!folderRoot(root)) {
        ORVO_LOG_WARN(kTag) << "file_transfer_receive result=rejected reason=unsafe_folder path_native_units="
                            << pathUnits(targetPath) << taskDescription();
        sendConfirm(requestId, true, qz_pb::FT_UNEXPECTED_ERROR, 0);
        return false;
    }
    const qz_pb::FileInfo& info = fileInfos[static_cast<std::size_t>(currentFileIndex - 1)];
    if (!targetOf(root, info, target)) {
        ORVO_LOG_WARN(kTag) << "file_transfer_receive result=rejected reason=unsafe_relative_path relative_path_chars="
                            << info.rel_path().size() << " root_path_chars=" << pathUnits(root) << taskDescription();
        sendConfirm(requestId, true, qz_pb::FT_UNEXPECTED_ERROR, 0);
        return false;
    }
    std::error_code error;
    // Making the folder here also lets later files join a batch: the ask for "sub/a" creates
    // "sub", and planBatch then finds it for "sub/b".
    if (!utils::ensureDirectory(target.parent_path(), error)) {
        const std::int32_t code = shared::file_transfer::failedStepResult(error);
        ORVO_LOG_ERROR(kTag) << "file_transfer_parent_create result=failed code=" << code
                             << " path_native_units=" << pathUnits(target) << taskDescription();
        setError(code);
        sendConfirm(requestId, true, code, 0);
        return false;
    }
    return true;
}

// Maps a name from the peer to a path below root: "sub/a" under "/t/docs" gives "/t/docs/sub/a".
// On false, target is left as it was.
bool FileReceivingTask::targetOf(const fs::path& root, const qz_pb::FileInfo& info, fs::path& target) {
    const std::string& peerRelative = info.rel_path();
    const fs::path relative(shared::file_transfer::fromPeerPathSeparators(peerRelative));
    fs::path joined;
    // A relative path must be relative: no root, no NUL, no climbing out.
    const bool plain =
        !peerRelative.empty() && peerRelative.find('\0') == std::string::npos && !relative.has_root_path();
    // A name such as "." or "sub/.." resolves to the folder itself, which
    // then ends in an empty element: it names no file.
    if (!plain || !utils::resolvePathWithin(root, relative, joined) || joined == root || !joined.has_filename()) {
        return false;
    }
    // Record entries are matched to targets by path equality, so two spellings of one file have to
    // end up as the same path.
    target = joined.lexically_normal();
    return true;
}

// Decides how an asked file continues. Without a record it picks the final and partial names for a
// fresh start, or answers the ask itself when the collision refuses it. With a record the file is
// either resumable, with its recorded names restored, or not, and then the caller refuses it.
FileReceivingTask::ResumeCheck FileReceivingTask::checkResumeRecord(
    std::int64_t requestId, const fs::path& target, shared::file_transfer::MetaDataFileEntry& entry) {
    ResumeCheck check;
    auto found = std::find_if(metaData.entries.begin(), metaData.entries.end(),
                              [&](const auto& existing) { return existing.file_name == target; });
    if (found == metaData.entries.end()) {
        fs::path chosen;
        const std::int32_t code = resolveCollision(target, chosen);
        if (code != qz_pb::FT_SUCCEEDED) {
            // Skip answers FT_CANCELED: the peer passes to its next file.
            sendConfirm(requestId, true, code, 0);
            check.answered = true;
            return check;
        }
        finalPath = chosen;
        partialPath = withPartialSuffix(finalPath);
        // The entry's file_name stays the asked target while the partial path carries the chosen
        // name, for example "b" with "b (1).downloading". A resumed run finds the entry by the
        // first and the landing place by the second.
        entry.temp_file_path = partialPath;
        return check;
    }
    check.hasRecord = true;
    const fs::path recordedPartial = found->temp_file_path;
    fs::path recordedFinal = recordedPartial;
    recordedFinal.replace_extension();
    const bool sameSource = found->file_size == entry.file_size && found->last_modified == entry.last_modified;
    // The order matters: reopenFinishedFile may rename a file on disk, so it is tried only when
    // the source is unchanged and the partial file is missing.
    if (sameSource && !recordedPartial.empty() && (entryExists(recordedPartial) || reopenFinishedFile(*found))) {
        entry.temp_file_path = recordedPartial;
        partialPath = recordedPartial;
        finalPath = recordedFinal;
        check.resumable = true;
        return check;
    }
    if (!recordedPartial.empty() && !entryExists(recordedPartial) && !entryExists(recordedFinal)) {
        // Nothing of the file ever reached the disk (a crash right after
        // the commit that named it): it comes afresh.
        ORVO_LOG_INFO(kTag) << "file_transfer_resume result=restarted reason=nothing_received" << taskDescription();
        metaData.entries.erase(found);
        // Ends because each round erases one matching entry; with none left the branch above
        // settles the names. The erased entry is not saved here, as startFreshFile saves the
        // record with the new one.
        return checkResumeRecord(requestId, target, entry);
    }
    // Reached with an unchanged source when the entry has no partial path, or when the partial
    // file is gone and what stands at the final name could not be reopened. The entry stays in the
    // record.
    if (sameSource) {
        ORVO_LOG_ERROR(kTag) << "file_transfer_resume result=failed reason=partial_file_missing path_native_units="
                             << pathUnits(recordedPartial) << taskDescription();
        return check;
    }
    ORVO_LOG_ERROR(kTag) << "file_transfer_resume result=failed reason=source_changed file_path_native_units="
                         << pathUnits(target) << " extension_native_units=" << pathUnits(target.extension())
                         << taskDescription();
    // Bytes of the old version cannot be continued with those of the new one, so the partial file
    // goes. A file that is already missing is no error for fs::remove.
    if (!found->temp_file_path.empty()) {
        std::error_code error;
        fs::remove(found->temp_file_path, error);
        if (error) {
            ORVO_LOG_ERROR(kTag) << "file_transfer_partial_file_remove result=failed reason=io_error"
                                 << taskDescription();
        }
    }
    // The stale entry goes, so a later run of this file starts afresh.
    metaData.entries.erase(found);
    saveMetaData();
    return check;
}

// A taken partial name counts as much as a taken final name, since both are needed. Skip returns
// FT_CANCELED without recording an error, so skipped files do not make the download fail.
std::int32_t FileReceivingTask::resolveCollision(const fs::path& target, fs::path& chosen) {
    chosen = target;
    if (!entryExists(target) && !entryExists(withPartialSuffix(target))) return qz_pb::FT_SUCCEEDED;
    switch (action()) {
        case FileTransferOverwriteAction::Skip:
            return qz_pb::FT_CANCELED;
        case FileTransferOverwriteAction::Overwrite:
            for (const auto& [path, line] :
                 {std::pair{target, "file_transfer_existing_file_remove result=failed reason=io_error"},
                  std::pair{withPartialSuffix(target), "file_transfer_partial_file_remove result=failed reason=io_error"}}) {
                std::error_code error;
                if (!entryExists(path)) continue;
                // fs::remove does not descend, so a folder with content at this name makes it
                // fail. The task then records the specific error while the peer is told
                // FT_IO_ERROR.
                fs::remove(path, error);
                if (error) {
                    ORVO_LOG_ERROR(kTag) << line << taskDescription();
                    setError(shared::file_transfer::failedStepResult(error));
                    return qz_pb::FT_IO_ERROR;
                }
            }
            return qz_pb::FT_SUCCEEDED;
        default:
            break;
    }
    // The number goes before the last extension only: "a.txt" becomes "a (1).txt" and "a.tar.gz"
    // becomes "a.tar (1).gz". A name such as ".profile" has no extension and becomes ".profile
    // (1)".
    const std::string stem = target.stem().native();
    const std::string extension = target.extension().native();
    for (int n = 1;; ++n) {
        const fs::path candidate = target.parent_path() / (stem + " (" + std::to_string(n) + ")" + extension);
        if (!entryExists(candidate) && !entryExists(withPartialSuffix(candidate))) {
            chosen = candidate;
            ORVO_LOG_INFO(kTag) << "file_transfer_collision result=renamed" << taskDescription();
            return qz_pb::FT_SUCCEEDED;
        }
    }
}

// Appends the block to the open file. The block id plays no part in where the bytes go; it is only
// echoed in the confirm.
void FileReceivingTask::receiveNextBlock(std::int64_t requestId, const qz_pb::FileTransferBlock& block) {
    const auto length = static_cast<std::int32_t>(block.data().size());
    if (output == nullptr) {
        ORVO_LOG_ERROR(kTag) << "No file stream open to write block for task " << taskDescription();
        sendBlockConfirm(requestId, block.block_id(), 0, qz_pb::FT_UNEXPECTED_ERROR);
        return;
    }
    const std::size_t written = std::fwrite(block.data().data(), 1, block.data().size(), output);
    // Flushed before the confirm, so the file's size covers every confirmed block even if the
    // process is killed next, and a resume can start from that size. It also makes a write error
    // show up at the block that caused it.
    if (written != block.data().size() || std::fflush(output) != 0) {
        const std::int32_t code = shared::file_transfer::failedStepResultFromErrno(qz_pb::FT_IO_ERROR);
        ORVO_LOG_ERROR(kTag) << "Failed to write block " << block.block_id() << ", err:" << code << taskDescription();
        setError(code);
        // An error code makes sendBlockConfirm finalise the file, which closes it and drops its
        // partial file and entry. Later blocks for it then find no open stream.
        sendBlockConfirm(requestId, block.block_id(), 0, qz_pb::FT_IO_ERROR);
        return;
    }
    addTransferred(length);
    sendBlockConfirm(requestId, block.block_id(), length, qz_pb::FT_SUCCEEDED);
}

// Index -1 ends the whole task, any other index one file. The peer's own code is echoed first, so
// the result does not tell whether the rename afterwards worked; a failed rename shows in the
// task's recorded error.
void FileReceivingTask::handleComplete(std::int64_t requestId, const qz_pb::FileTransferComplete& complete) {
    const std::int32_t code = complete.error();
    sendResult(requestId, code);
    if (code == qz_pb::FT_SUCCEEDED) {
        ORVO_LOG_INFO(kTag) << "file_receive_complete result=success" << taskDescription();
    } else {
        ORVO_LOG_ERROR(kTag) << "file_receive_complete result=failed code=" << code << taskDescription();
    }
    const bool wholeTask = complete.id().file_index() == -1;
    // A per-file complete names the file it ends; one for another file
    // than the open one finalises nothing.
    if (wholeTask || complete.id().file_index() == currentFileIndex) finalizeCurrentFile(code);
    // A file the peer gave up before asking for it (it vanished there).
    if (!wholeTask && complete.id().file_index() != currentFileIndex) letGo(batch.take(complete.id().file_index()));
    if (isFinal()) return;
    if (!wholeTask) {
        // One failed file does not stop the others. The recorded error makes the task end as
        // Failed after the last one.
        if (code != qz_pb::FT_SUCCEEDED) setError(code);
        // What counts is the last file asked. With twelve files the completes of 1 to 11 return
        // here, and that of 12 ends the task without waiting for a whole-task complete.
        if (currentFileIndex != static_cast<std::int32_t>(fileInfos.size())) return;
    }
    if (state() != Running) {
        // A whole-task complete before the list arrived.
        setError(code == qz_pb::FT_SUCCEEDED ? qz_pb::FT_UNEXPECTED_ERROR : code);
        setState(Failed);
        return;
    }
    ORVO_LOG_INFO(kTag) << "All files are completed for" << taskDescription();
    // A peer that ends early leaves files made ahead that it never asked for.
    if (!batch.empty()) {
        // Entries of these files may have kept finalizeCurrentFile from removing the record. With
        // them gone the check is made once more; a list not reached to its end still keeps its
        // record.
        letGo(batch.takeAll());
        removeRecordWhenDone();
    }
    if (code == qz_pb::FT_SUCCEEDED && !hasError()) {
        // Done before the state changes, so the folder has its final content when Succeeded is
        // set.
        if (replacingFolder) removeReplacedTree();
        setState(Succeeded);
    } else {
        if (code != qz_pb::FT_SUCCEEDED && !hasError()) setError(code);
        setState(Failed);
    }
}

// Deletes what the replaced folder held before. Each received file and the folders leading to it
// are kept: after receiving "sub/a", both "sub" and "sub/a" stay, while "old" and "sub/x" go.
void FileReceivingTask::removeReplacedTree() {
    fs::path root;
    if (!folderRoot(root)) return;
    std::set<fs::path> keep;
    for (const fs::path& file : receivedFiles) {
        // The second condition ends the climb at the top of the file system, should a path not lie
        // below root.
        for (fs::path part = file; part != root && part.has_relative_path(); part = part.parent_path()) {
            keep.insert(part);
        }
    }
    std::vector<fs::path> stale;
    std::error_code error;
    // Paths are collected first and removed afterwards, so that the tree does not change under the
    // iterator. Links to directories are not followed by default. After an iteration error, what
    // was found so far is still removed.
    for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        if (keep.count(it->path()) == 0) {
            stale.push_back(it->path());
            // A stale folder goes as a whole through remove_all, so its content need not be
            // listed.
            it.disable_recursion_pending();
        }
    }
    for (const fs::path& path : stale) {
        std::error_code removeError;
        fs::remove_all(path, removeError);
        if (removeError) {
            ORVO_LOG_ERROR(kTag) << "file_transfer_directory_remove result=failed reason=io_error path_native_units="
                                 << pathUnits(path) << taskDescription();
        }
    }
}

// Ends the open file according to the code: FT_PAUSED keeps everything, success renames the
// partial file into place, and any other code removes it. Unless paused, the entry then leaves the
// record. A second call for the same file does nothing, because partialPath has been cleared.
void FileReceivingTask::finalizeCurrentFile(std::int32_t code) {
    closeCurrentFile();
    if (partialPath.empty() || !entryExists(partialPath)) return;
    if (code == qz_pb::FT_PAUSED) return;
    bool renamed = false;
    if (code == qz_pb::FT_SUCCEEDED) {
        ORVO_LOG_INFO(kTag) << "file_transfer_receive_file result=finalizing path_native_units="
                            << pathUnits(partialPath) << taskDescription();
        std::error_code error;
        fs::rename(partialPath, finalPath, error);
        renamed = !error;
        if (error) {
            // The file is lost for the user: fail it and drop the partial.
            const std::int32_t failure = shared::file_transfer::failedStepResult(error);
            ORVO_LOG_ERROR(kTag) << "file_transfer_receive_file result=failed code=" << failure
                                 << " reason=rename_failed path_native_units=" << pathUnits(finalPath)
                                 << taskDescription();
            setError(failure);
        } else {
            // removeReplacedTree reads this list to tell new files from old ones.
            receivedFiles.push_back(finalPath);
        }
    }
    if (!renamed) {
        ORVO_LOG_INFO(kTag) << "file_transfer_partial_file_remove result=requested path_native_units="
                            << pathUnits(partialPath) << taskDescription();
        std::error_code error;
        fs::remove(partialPath, error);
        if (error) {
            ORVO_LOG_ERROR(kTag) << "file_transfer_partial_file_remove result=failed reason=io_error path_native_units="
                                 << pathUnits(partialPath) << taskDescription();
        }
    }
    if (currentFileIndex >= 1 && currentFileIndex <= static_cast<std::int32_t>(fileInfos.size())) {
        markFileDone(static_cast<std::int64_t>(fileInfos[static_cast<std::size_t>(currentFileIndex - 1)].size()));
    }
    const fs::path finished = partialPath;
    std::erase_if(metaData.entries, [&](const auto& entry) { return entry.temp_file_path == finished; });
    partialPath.clear();
    // The save may wait only when the file is in place and more asks are due. Of twelve files the
    // first eleven can wait; the last one, a failed one, or one in a task that has ended saves at
    // once.
    const bool moreToCome = renamed && !isFinal() && currentFileIndex < static_cast<std::int32_t>(fileInfos.size());
    if (moreToCome) {
        // Safe to defer: a resume after a crash before the save finds the
        // file in place and reopens it (reopenFinishedFile).
        saveRecordSoon();
        return;
    }
    recordSaveDeferred = false;
    saveMetaData();
    removeRecordWhenDone();
}

// Removes the record only when no entry is left and the last listed file was reached. A peer that
// stops at the third of ten files leaves a record from which the rest can be resumed.
void FileReceivingTask::removeRecordWhenDone() {
    if (metaData.entries.empty() && currentFileIndex >= static_cast<std::int32_t>(fileInfos.size())) {
        if (shared::file_transfer::clearClientMetadata(metaDataFilePath)) {
            ORVO_LOG_INFO(kTag) << "Successfully removed metadata file" << taskDescription();
        } else {
            ORVO_LOG_ERROR(kTag) << "Failed to remove metadata file, error: " << qz_pb::FT_IO_ERROR
                                 << taskDescription();
        }
    }
}

// Clearing the pointer makes repeated calls harmless and tells receiveNextBlock that no file is
// open.
void FileReceivingTask::closeCurrentFile() {
    if (output != nullptr) {
        std::fclose(output);
        output = nullptr;
    }
}

// Index -1 stands for the whole task, the same mark handleComplete looks for in the peer's
// messages.
qz_pb::TaskId FileReceivingTask::taskId(bool wholeTask) const {
    qz_pb::TaskId value;
    value.set_task_id(static_cast<std::int32_t>(id()));
    value.set_file_index(wholeTask ? -1 : currentFileIndex);
    return value;
}

// The resume point is the byte offset the peer should send from, 0 for a fresh file. With skip set
// the file is not received and the code says why.
void FileReceivingTask::sendConfirm(std::int64_t requestId, bool skip, std::int32_t code, std::uint64_t resumePoint) {
    qz_pb::RpcResponse response;
    response.mutable_response_header()->set_request_id(requestId);
    auto* confirm = response.mutable_file_transfer_ftp_response()->mutable_file_confirm();
    *confirm->mutable_id() = taskId(false);
    confirm->set_skip(skip);
    confirm->set_err(static_cast<qz_pb::FileTransferError>(code));
    confirm->set_resume_point(resumePoint);
    if (responseSender) responseSender(response);
}

void FileReceivingTask::sendBlockConfirm(std::int64_t requestId, std::int32_t blockId, std::int32_t length,
                                         std::int32_t code) {
    // Finalised before the confirm is built, so the stream is closed and the removal tried by the
    // time the peer hears of the error.
    if (code != qz_pb::FT_SUCCEEDED) finalizeCurrentFile(code);
    qz_pb::RpcResponse response;
    response.mutable_response_header()->set_request_id(requestId);
    auto* confirm = response.mutable_file_transfer_ftp_response()->mutable_block_confirm();
    *confirm->mutable_id() = taskId(false);
    confirm->set_block_id(blockId);
    confirm->set_block_len(length);
    confirm->set_err(static_cast<qz_pb::FileTransferError>(code));
    if (responseSender) responseSender(response);
}

void FileReceivingTask::sendResult(std::int64_t requestId, std::int32_t code) {
    qz_pb::RpcResponse response;
    response.mutable_response_header()->set_request_id(requestId);
    auto* result = response.mutable_file_transfer_ftp_response()->mutable_result();
    *result->mutable_id() = taskId(false);
    result->set_file_error(static_cast<qz_pb::FileTransferError>(code));
    const bool sent = responseSender && responseSender(response);
    // A failure code from the peer is logged as failed too, even when the response itself was
    // sent.
    if (sent && code == qz_pb::FT_SUCCEEDED) {
        ORVO_LOG_INFO(kTag) << "file_receive_response result=success" << taskDescription();
    } else {
        ORVO_LOG_ERROR(kTag) << "file_receive_response result=failed code=" << code << taskDescription();
    }
}

// Tells the peer that this side has ended. For the whole task, any code other than success or
// paused also clears the resume record, whether or not the message left, so it has to come after
// the last save of that record.
void FileReceivingTask::sendComplete(std::int32_t code, bool wholeTask) {
    qz_pb::RpcRequest request;
    request.mutable_request_header()->set_request_id(id());
    auto* complete = request.mutable_file_transfer_ftp_request()->mutable_complete();
    *complete->mutable_id() = taskId(wholeTask);
    complete->set_error(static_cast<qz_pb::FileTransferError>(code));
    if (requestSender) requestSender(request, false);
    if (code == qz_pb::FT_SUCCEEDED || code == qz_pb::FT_PAUSED) {
        ORVO_LOG_INFO(kTag) << "file_receive_complete_send result=success whole_task=" << (wholeTask ? 1 : 0)
                            << " code=" << code << taskDescription();
    } else {
        ORVO_LOG_ERROR(kTag) << "file_receive_complete_send result=failed whole_task=" << (wholeTask ? 1 : 0)
                             << " code=" << code << taskDescription();
        if (wholeTask) {
            // A finished file's change still waiting would write the
            // cleared record back.
            recordSaveDeferred = false;
            shared::file_transfer::clearClientMetadata(metaDataFilePath);
        }
    }
}

}  // namespace file_transfer
