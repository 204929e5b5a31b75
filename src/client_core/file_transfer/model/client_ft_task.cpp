#include "client_core/file_transfer/model/client_ft_task.h"

#include <cmath>
#include <limits>

#include "client_core/file_transfer/model/client_ft_task_manager.h"
#include "utils/log/log.h"
#include "utils/string/string_utils.h"
#include "utils/system/path_utils.h"

namespace file_transfer {

namespace {

constexpr const char* kTag = "Client.FileXfr";
constexpr std::size_t kInlineListLimit = 100;

bool isValidTransition(std::int32_t from, std::int32_t to) {
    if (isFinalState(from)) return false;
    if (from == Starting && to == Waiting) return false;
    if (from == Running && (to == Waiting || to == Starting)) return false;
    return true;
}

}  // namespace

std::string toPeerPath(const std::wstring& path) {
    return shared::file_transfer::toPeerPathSeparators(utils::string::wideToUtf8(path));
}

std::string toPeerPath(const std::filesystem::path& path) {
    return shared::file_transfer::toPeerPathSeparators(path.native());
}

FileTransferTask::FileTransferTask(const TaskContext& context, const TransferTaskParams& params)
    : BaseTask(context),
      sourceDirectory(params.sourceDirectory),
      targetDirectory(params.targetDirectory),
      sourcePath(utils::pathFromWide(params.sourceDirectory)),
      targetPath(utils::pathFromWide(params.targetDirectory)),
      name(params.name),
      lastReportTime(std::chrono::steady_clock::now()),
      startTime(lastReportTime),
      lastError_(qz_pb::FT_SUCCEEDED),
      resumeKey(params.resumeKey) {
    if (params.overwriteAction >= 0 && params.overwriteAction <= 2) {
        overwriteAction = params.overwriteAction;
    } else {
        ORVO_LOG_WARN(kTag) << "file_transfer_overwrite_action result=fallback code=" << params.overwriteAction
                            << " fallback=keep_both" << taskDescription();
    }
    resume = resumeKey != 0;
    ORVO_LOG_INFO(kTag) << "file_transfer_task_create result=ready type=" << type() << " overwrite=" << overwriteAction
                        << " resume=" << (resume ? 1 : 0) << taskDescription();
    setState(Waiting);
}

std::int32_t FileTransferTask::lastError() const { return lastError_; }

bool FileTransferTask::isSameTask(const std::wstring& source, const std::wstring& target,
                                  const std::wstring& itemName) const {
    return source == sourceDirectory && target == targetDirectory && itemName == name;
}

void FileTransferTask::start() {
    auto lock = guard();
    setState(Starting);
    lastReportTime = std::chrono::steady_clock::now();
    startTime = lastReportTime;
}

void FileTransferTask::setState(std::int32_t newState) {
    auto lock = guard();
    // A step that fails between a stop and the stop's job (the stop closes
    // the channel the step sends on) ends the transfer as stopped, so the
    // user can resume it.
    if (newState == Failed && stopRequested()) newState = Stopped;
    const std::int32_t current = state();
    if (!isValidTransition(current, newState)) {
        ORVO_LOG_ERROR(kTag) << "invalid state change" << taskDescription();
        return;
    }
    if (current == newState) return;
    ORVO_LOG_INFO(kTag) << "cur_state:" << current << ", new_state:" << newState << ", last_err:" << lastError_
                        << taskDescription();
    switch (newState) {
        case Running:
            ORVO_LOG_INFO(kTag) << "file_transfer_task result=started" << taskDescription();
            break;
        case Canceled:
            ORVO_LOG_INFO(kTag) << "file_transfer_task result=canceled" << taskDescription();
            break;
        case Failed:
            ORVO_LOG_ERROR(kTag) << "file_transfer_task result=failed code=" << lastError_ << taskDescription();
            break;
        case Succeeded:
            ORVO_LOG_INFO(kTag) << "file_transfer_task result=success" << taskDescription();
            break;
        default:
            break;
    }
    storeState(newState);
    if (newState == Stopped && (current == Waiting || current == Starting)) return;
    emitStateChange(current, newState);
}

void FileTransferTask::emitStateChange(std::int32_t oldState, std::int32_t newState) {
    auto owner = manager();
    if (!owner) return;
    TaskStateChange event;
    event.key = key();
    event.oldState = oldState;
    event.newState = newState;
    event.errorCode = newState == Canceled ? qz_pb::FT_CANCELED : newState == Failed ? lastError_ : 0;
    event.totalSize = totalSize;
    event.transferred = transferred - baselineTransferred;
    const auto elapsedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - startTime).count();
    event.elapsedSeconds = static_cast<std::int32_t>(std::ceil(static_cast<double>(elapsedMs) / 1000.0));
    event.resume = resume;
    if (isFolder) {
        event.extension = "folder";
    } else {
        const std::wstring extension = utils::pathFromWide(name).extension().wstring();
        std::string text;
        if (!extension.empty() && !utils::string::wideToUtf8(extension, text)) {
            ORVO_LOG_WARN(kTag) << "file_transfer_extension result=ignored reason=invalid_encoding"
                                << taskDescription();
            text.clear();
        }
        if (!text.empty() && text.front() == '.') text.erase(0, 1);
        event.extension = text;
    }
    owner->taskStateSignal.emit(owner.get(), event);
}

void FileTransferTask::onTimer() {
    auto lock = guard();
    if (isFinal() || !manager()) return;
    const auto now = std::chrono::steady_clock::now();
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - lastReportTime).count();
    if (elapsed == 0) return;
    lastReportTime = now;
    reportProgress(elapsed);
}

void FileTransferTask::reportProgress(std::int64_t elapsedMs) {
    const std::int64_t total = totalSize > 0 ? totalSize : peerSize;
    auto owner = manager();
    if (isFinal() || total == 0 || !owner) return;
    TaskProgressChange event;
    event.key = key();
    event.totalSize = total;
    if (progressStarted) {
        if (transferred < lastReportedTransferred) {
            ORVO_LOG_ERROR(kTag) << "downloaded:" << transferred << ", last_downloaded:" << lastReportedTransferred
                                 << taskDescription();
            return;
        }
        if (elapsedMs >= 1) {
            event.speed = static_cast<double>(transferred - lastReportedTransferred) /
                          (static_cast<double>(elapsedMs) / 1000.0);
            if (transferred > 0 && event.speed > 0 && total >= transferred) {
                // A large rest at a crawl is more seconds than the field holds.
                const double seconds = static_cast<double>(total - transferred) / event.speed;
                event.remainingSeconds = seconds < std::numeric_limits<std::int32_t>::max()
                                             ? static_cast<std::int32_t>(seconds)
                                             : std::numeric_limits<std::int32_t>::max();
            }
        }
        lastReportedTransferred = transferred;
        event.transferred = std::min(transferred, total);
    }
    owner->taskProgressSignal.emit(owner.get(), event);
}

void FileTransferTask::setTotalSize(std::int64_t total, std::int64_t done) {
    ORVO_LOG_INFO(kTag) << "total_size:" << total << ", downloaded:" << done << keyDescription();
    setState(Running);
    totalSize = total;
    transferred = done;
    lastReportedTransferred = done;
    if (resume) return;
    progressStarted = true;
    reportProgress(0);
    metaData.total_size = total;
    metaData.transferred_size = done;
}

void FileTransferTask::addTransferred(std::int64_t count) {
    transferred += count;
    if (resume && !progressStarted) {
        lastReportedTransferred = transferred;
        baselineTransferred = transferred;
        progressStarted = true;
    }
}

void FileTransferTask::setCurrentFileIndex(std::int32_t index) {
    currentFileIndex = index;
    metaData.file_index = index;
}

void FileTransferTask::markFileDone(std::int64_t fileSize) {
    metaData.file_index += 1;
    metaData.transferred_size += fileSize;
}

void FileTransferTask::setError(std::int32_t code) {
    lastError_ = code;
    if (code != qz_pb::FT_SUCCEEDED) markError();
    ORVO_LOG_INFO(kTag) << "err:" << code << taskDescription();
}

void FileTransferTask::fail(std::int32_t code) {
    setError(code);
    setState(Failed);
}

std::int32_t FileTransferTask::overwriteStrategy() const {
    switch (action()) {
        case FileTransferOverwriteAction::Skip:
            return qz_pb::FOS_SKIP;
        case FileTransferOverwriteAction::Overwrite:
            return qz_pb::FOS_OVERRIDE;
        default:
            return qz_pb::FOS_DUPLICATE;
    }
}

bool FileTransferTask::metaDataPath(int which, std::filesystem::path& out) const {
    const std::uint64_t chosen = which == 0 ? key() : resumeKey;
    if (chosen == 0) {
        ORVO_LOG_ERROR(kTag) << "invalid resumed key" << taskDescription();
        return false;
    }
    return shared::file_transfer::getClientMetaDataPath(std::to_wstring(chosen), out);
}

bool FileTransferTask::listFilePath(std::filesystem::path& out) const {
    if (metaData.task_unique_id.empty()) {
        ORVO_LOG_ERROR(kTag) << "task_unique_id is empty" << taskDescription();
        return false;
    }
    std::filesystem::path directory;
    if (!shared::file_transfer::getMetaDataDirectory(directory)) return false;
    out = directory / utils::pathFromWide(metaData.task_unique_id + L".list");
    return true;
}

void FileTransferTask::saveMetaData() { shared::file_transfer::saveClientMetadata(metaDataFilePath, metaData); }

bool FileTransferTask::saveFileList(const std::vector<std::wstring>& relativePaths) {
    std::filesystem::path path;
    if (!listFilePath(path) || !shared::file_transfer::saveFileList(path, relativePaths)) return false;
    metaData.binary_file = path;
    return true;
}

void FileTransferTask::storeTransferList(const std::vector<std::wstring>& relativePaths) {
    metaData.list.clear();
    metaData.binary_file.clear();
    if (relativePaths.size() >= kInlineListLimit && saveFileList(relativePaths)) return;
    // Without a list file (no task id) a short or failed list stays inline
    // only when it fits; a long one is fetched again at a resume.
    if (relativePaths.size() < kInlineListLimit) metaData.list = relativePaths;
}

std::string FileTransferTask::taskDescription() const {
    return " task:" + std::to_string(id()) + ":" + std::to_string(currentFileIndex);
}

std::string FileTransferTask::keyDescription() const { return " task key:" + std::to_string(key()); }

}  // namespace file_transfer
