#include "server_core/business/file_transfer/server_ft_receiver_task.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <unordered_set>

#include "shared/business/file_transfer/finished_file_reopen.h"
#include "utils/log/log.h"
#include "utils/string/string_utils.h"
#include "utils/system/file_names.h"
#include "utils/system/file_utils.h"
#include "utils/system/path_utils.h"

namespace file_transfer {
namespace {

namespace fs = std::filesystem;
constexpr const char* kTag = "Server.Transfer";
constexpr const char* kTempSuffix = ".downloading";
// The answer to a name that would lead outside the destination.
constexpr std::int32_t kUnsafeNameResult = qz_pb::FT_PROTOCOL_ERROR;
// Far beyond the ask's way behind the complete, short against a pause.
constexpr std::chrono::milliseconds kFinishedFileSaveDelay{50};
// Files up to this size share their record's save with the files around
// them; a larger file's transfer dwarfs a save of its own.
constexpr std::int64_t kSharedSaveMaxBytes = 256 * 1024;

fs::path withSuffix(const fs::path& path, const char* suffix) { return fs::path(path.native() + suffix); }

bool contains(const std::vector<fs::path>& paths, const fs::path& path) {
    return std::any_of(paths.begin(), paths.end(),
                       [&](const fs::path& item) { return item.native() == path.native(); });
}

// A look that found no entry, as opposed to one that could not look.
bool nothingThere(const std::error_code& error) {
    return error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory;
}

// The helpers below run on the file thread.

// Nothing at all is at `path`, not even a dangling link.
bool nothingAt(const fs::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) != 0 && errno == ENOENT;
}

bool isEmptyRegularFile(const fs::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_size == 0;
}

// Made with the owner and mode of any temporary file, but never over
// anything that is there already, nor through a link.
bool createEmptyFile(const fs::path& path) {
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (descriptor < 0) return false;
    ::close(descriptor);
    return true;
}

void removeIfEmptyRegularFile(const fs::path& path) {
    if (isEmptyRegularFile(path)) ::unlink(path.c_str());
}

}  // namespace

// On the file runner, in one operation as the desktop user however long
// the list: a plain relative path joined to the folder stays inside it, so
// each name costs a component check and one lstat (two more stats for a
// file that is there). Stops early once the task is gone.
FileReceivingTask::ExistingFiles FileReceivingTask::lookUpExistingFiles(const FileTransferDependencies& deps,
                                                                        const fs::path& directory,
                                                                        const std::vector<TransferEntry>& entries,
                                                                        const std::atomic<bool>& stopped) {
    ExistingFiles found;
    found.gate = deps.runFileOperation([&] {
        for (const TransferEntry& entry : entries) {
            if (stopped.load(std::memory_order_relaxed)) return;
            const fs::path relative(entry.relativePath);
            if (!directory.is_absolute() || !isPlainRelativePath(relative)) {
                ++found.unsafe;
                continue;
            }
            const fs::path existing = directory / relative;
            struct stat status {};
            if (::lstat(existing.c_str(), &status) != 0) continue;
            qz_pb::FileInfo* info = found.files.Add();
            info->set_rel_path(shared::file_transfer::toPeerPathSeparators(entry.relativePath));
            info->set_size(static_cast<std::uint64_t>(utils::fileSize(existing)));
            info->set_modified_time(static_cast<std::uint64_t>(utils::fileModificationTime(existing)));
        }
    });
    if (found.gate) found.files.Clear();
    return found;
}

FileReceivingTask::FileReceivingTask(const std::wstring& sourcePath, const std::wstring& destinationPath,
                                     const std::wstring& uniqueId, std::int32_t taskId,
                                     std::vector<TransferEntry> files, const std::wstring& folder,
                                     FileTransferDependencies dependencies)
    : FileTransferTask(sourcePath, destinationPath, taskId, std::move(dependencies)),
      uniqueTaskId(uniqueId),
      sharedEntries(std::make_shared<const std::vector<TransferEntry>>(std::move(files))),
      entries(*sharedEntries),
      folderName(folder) {
    ORVO_LOG_INFO(kTag) << "file_receive_task stage=created file_count=" << entries.size() << taskText();
}

FileReceivingTask::~FileReceivingTask() {
    lookupStopped->store(true);
    invalidateWeakCallbacks();
    ORVO_LOG_INFO(kTag) << "file_receive_task stage=destroyed" << taskText();
    if (metadataUnsaved) saveMetadata();
    closeCurrentFile();
    if (!isTerminal() && !tempPath.empty() && pathExists(tempPath)) clearMetadataWhenDone();
}

bool FileReceivingTask::pathExists(const fs::path& path) const {
    std::error_code error;
    return file_access::exists(path, error, deps);
}

bool FileReceivingTask::targetOrTempExists(const fs::path& target) const {
    return pathExists(target) || pathExists(withSuffix(target, kTempSuffix));
}

bool FileReceivingTask::folderWithin(fs::path& folder) const {
    return dstPath.is_absolute() && utils::isSafeFileName(utils::pathFromWide(folderName)) &&
           utils::resolvePathWithin(dstPath, utils::pathFromWide(folderName), folder);
}

void FileReceivingTask::start(RpcId requestId) {
    const bool havePath = shared::file_transfer::getServerMetaDataPath(uniqueTaskId, metadataPath);
    if (!havePath) metadataPath.clear();
    std::int32_t code = qz_pb::FT_SUCCEEDED;
    if (strategy == qz_pb::FOS_RESUME) {
        if (havePath && shared::file_transfer::loadServerMetadata(metadataPath, metadata)) {
            folderName = metadata.folder_name;
            finishReceivedFiles();
        } else {
            metadata = {};
            ORVO_LOG_ERROR(kTag) << "file_receive_resume result=failed reason=metadata_missing" << taskText();
            code = qz_pb::FT_FILE_NOT_RESUMABLE;
        }
    } else {
        code = prepareTargetFolder();
        metadata.folder_name = folderName;
        if (code == qz_pb::FT_SUCCEEDED && entries.empty() && !folderName.empty()) code = createEmptyFolder();
    }
    setState(Running);
    saveMetadata();
    answerReceiveRequest(requestId, code);
}

std::int32_t FileReceivingTask::createEmptyFolder() {
    fs::path folder;
    if (!folderWithin(folder)) {
        ORVO_LOG_WARN(kTag) << "file_receive_security result=rejected reason=unsafe_folder" << taskText();
        return kUnsafeNameResult;
    }
    // Only a folder counts as made: over a file of its name the creation
    // fails and says why.
    std::error_code error;
    if (file_access::isDirectory(folder, error, deps)) return qz_pb::FT_SUCCEEDED;
    error.clear();
    file_access::createDirectories(folder, error, deps);
    if (!error) return qz_pb::FT_SUCCEEDED;
    ORVO_LOG_ERROR(kTag) << "file_receive_directory result=failed stage=create_empty" << taskText();
    const std::int32_t code = shared::file_transfer::failedStepResult(error);
    setErrorCode(code);
    return code;
}

std::int32_t FileReceivingTask::prepareTargetFolder() {
    if (!dstPath.is_absolute()) {
        ORVO_LOG_ERROR(kTag) << "file_receive_directory result=failed reason=no_destination" << taskText();
        return qz_pb::FT_FILE_NOT_FOUND;
    }
    if (folderName.empty()) {
        if (entries.size() == 1 && strategy == qz_pb::FOS_SKIP && isPlainRelativePath(entries[0].relativePath) &&
            pathExists(dstPath / entries[0].relativePath)) {
            return qz_pb::FT_CANCELED;
        }
        return qz_pb::FT_SUCCEEDED;
    }
    fs::path folder;
    if (!folderWithin(folder)) {
        ORVO_LOG_WARN(kTag) << "file_receive_security result=rejected reason=unsafe_strategy_folder" << taskText();
        return kUnsafeNameResult;
    }
    std::error_code error;
    if (!file_access::isDirectory(folder, error, deps)) {
        if (!error || nothingThere(error)) return qz_pb::FT_SUCCEEDED;
        const std::int32_t code = shared::file_transfer::failedStepResult(error);
        ORVO_LOG_ERROR(kTag) << "file_receive_directory result=failed stage=look code=" << code << taskText();
        setErrorCode(code);
        return code;
    }
    switch (strategy) {
        case qz_pb::FOS_UNSPECIFIED:
        case qz_pb::FOS_DUPLICATE: {
            std::wstring candidate;
            for (int n = 1;; ++n) {
                candidate = folderName + L" (" + std::to_wstring(n) + L")";
                if (!pathExists(dstPath / utils::pathFromWide(candidate))) break;
            }
            folderName = candidate;
            ORVO_LOG_INFO(kTag) << "file_receive_directory result=renamed reason=duplicate" << taskText();
            file_access::createDirectories(dstPath / utils::pathFromWide(folderName), error, deps);
            if (!error) return qz_pb::FT_SUCCEEDED;
            const std::int32_t code = shared::file_transfer::failedStepResult(error);
            ORVO_LOG_ERROR(kTag) << "file_receive_directory result=failed stage=create code=" << code << taskText();
            setErrorCode(code);
            return code;
        }
        case qz_pb::FOS_SKIP:
            return qz_pb::FT_CANCELED;
        case qz_pb::FOS_OVERRIDE: {
            if (file_access::removeAll(folder, error, deps) == 0) {
                const std::int32_t code = shared::file_transfer::failedStepResult(error, qz_pb::FT_IO_ERROR);
                ORVO_LOG_ERROR(kTag) << "file_receive_directory result=failed stage=remove code=" << code << taskText();
                setErrorCode(code);
                return code;
            }
            file_access::createDirectories(folder, error, deps);
            if (!error) return qz_pb::FT_SUCCEEDED;
            const std::int32_t code = shared::file_transfer::failedStepResult(error);
            ORVO_LOG_ERROR(kTag) << "file_receive_directory result=failed stage=recreate code=" << code << taskText();
            setErrorCode(code);
            return code;
        }
        default:
            ORVO_LOG_ERROR(kTag) << "Unsupported file operation strategy: " << strategy << taskText();
            return qz_pb::FT_UNEXPECTED_ERROR;
    }
}

void FileReceivingTask::saveMetadata() {
    metadataUnsaved = false;
    ++metadataSaves;
    ORVO_LOG_INFO(kTag) << "file_receive_metadata stage=save" << taskText();
    if (!metadataPath.empty()) shared::file_transfer::saveServerMetadata(metadataPath, metadata);
}

// Saves a little later unless the next ask, which the controller sends
// right behind the complete, has saved first: each save syncs the record
// and its folder, and one save then covers both changes. The next turn of
// the loop would be too early, as the ask is usually still on its way.
// Until then the record still names the finished file, which a resume
// after a crash takes back (reopenFinishedFile).
void FileReceivingTask::saveMetadataSoon() {
    if (deps.mainLoop == nullptr) return saveMetadata();
    metadataUnsaved = true;
    deps.mainLoop->postDelayedTask(weakCallback([this, savesBefore = metadataSaves] {
                                       if (metadataUnsaved && metadataSaves == savesBefore) saveMetadata();
                                   }),
                                   kFinishedFileSaveDelay);
}

// See finished_file_reopen.h: a crash after a finished file's rename and
// before the record's next save.
bool FileReceivingTask::reopenFinishedFile(const shared::file_transfer::MetaDataFileEntry& saved) {
    const shared::file_transfer::FinishedFileAccess access{
        .reopenableFileSize = [this](const fs::path& path) -> std::optional<std::uint64_t> {
            std::error_code error;
            if (file_access::isDirectory(path, error, deps) || error) return std::nullopt;
            const std::uint64_t size = file_access::fileSize(path, error, deps);
            if (error) return std::nullopt;
            return size;
        },
        .rename = [this](const fs::path& from, const fs::path& to) {
            std::error_code error;
            file_access::rename(from, to, error, deps);
            return !error;
        }};
    if (!shared::file_transfer::reopenFinishedFile(saved, kTempSuffix, access)) return false;
    ORVO_LOG_INFO(kTag) << "file_receive_resume result=reopened reason=finished_before_record_saved" << taskText();
    return true;
}

// The small files right after the asked one get entries of their own, to
// be saved with the asked file's: a run of consecutive files, each at most
// kSharedSaveMaxBytes, in a folder that exists, with both its final and its
// temporary name free, while the record has room. Returns their temporary
// paths, not made yet.
std::vector<fs::path> FileReceivingTask::addEntriesAhead(const fs::path& askedTarget, std::int64_t askedSize) {
    std::vector<fs::path> added;
    fs::path directory = dstPath;
    if (askedSize < 0 || askedSize > kSharedSaveMaxBytes) return added;
    if (!folderName.empty() && !folderWithin(directory)) return added;
    const std::size_t room = shared::file_transfer::ServerMetaData::kMaxEntries;
    std::vector<shared::file_transfer::MetaDataFileEntry> candidates;
    for (auto next = static_cast<std::size_t>(id.file_index());
         next < entries.size() && metadata.entries.size() + candidates.size() < room; ++next) {
        const TransferEntry& entry = entries[next];
        fs::path target;
        const fs::path relative(entry.relativePath);
        if (entry.size < 0 || entry.size > kSharedSaveMaxBytes || !isPlainRelativePath(relative) ||
            !utils::resolvePathWithin(directory, relative, target)) {
            break;
        }
        const auto sameTarget = [&](const auto& candidate) { return candidate.file_name.native() == target.native(); };
        if (target.native() == askedTarget.native() || target.native() == targetPath.native() ||
            std::any_of(candidates.begin(), candidates.end(), sameTarget)) {
            break;
        }
        candidates.push_back({target, entry.size, entry.modifiedTime, withSuffix(target, kTempSuffix)});
    }
    if (candidates.empty()) return added;
    std::size_t free = 0;
    deps.runFileOperation([&] {
        for (; free < candidates.size(); ++free) {
            const shared::file_transfer::MetaDataFileEntry& candidate = candidates[free];
            std::error_code error;
            if (!fs::is_directory(candidate.file_name.parent_path(), error) || !nothingAt(candidate.file_name) ||
                !nothingAt(candidate.temp_file_path)) {
                break;
            }
        }
    });
    candidates.resize(free);
    for (const shared::file_transfer::MetaDataFileEntry& candidate : candidates) {
        // An older entry of the name, with neither of its files there, has
        // nothing left to resume.
        std::erase_if(metadata.entries,
                      [&](const auto& saved) { return saved.file_name.native() == candidate.file_name.native(); });
        if (metadata.entries.size() >= room) break;
        metadata.entries.push_back(candidate);
        added.push_back(candidate.temp_file_path);
    }
    return added;
}

// After the save that names them: makes the empty temporary files of the
// entries just added ahead and opens the asked file's. An entry whose file
// cannot be made is dropped again; true when that needs a save.
bool FileReceivingTask::makeTemporaryFiles(const std::vector<fs::path>& ahead) {
    std::vector<fs::path> failed;
    if (deps.runFileOperation([&] {
            for (const fs::path& path : ahead) {
                if (!createEmptyFile(path)) failed.push_back(path);
            }
            file.open(tempPath, std::ios::binary | std::ios::out | std::ios::trunc);
            if (file.is_open()) openedTemp = tempPath;
        })) {
        failed = ahead;
    }
    for (const fs::path& path : ahead) {
        if (!contains(failed, path)) madeAhead.push_back(path);
    }
    if (failed.empty()) return false;
    std::erase_if(metadata.entries, [&](const auto& saved) { return contains(failed, saved.temp_file_path); });
    return true;
}

// A file made ahead (here, or by an earlier server before a pause: any
// recorded file whose temporary file is still empty, as nothing of it was
// received) is taken as it was made while nothing changed since: the ask
// announces the listed size and time, its temporary file is still empty and
// its final name still free. Otherwise its entry is dropped, its temporary
// file removed while still empty, and it goes the ordinary way, like a file
// that no record names.
bool FileReceivingTask::takeMadeAhead(const shared::file_transfer::MetaDataFileEntry& saved,
                                      shared::file_transfer::MetaDataFileEntry& record) {
    std::erase_if(madeAhead, [&](const fs::path& path) { return path.native() == saved.temp_file_path.native(); });
    const bool asListed = saved.file_size == record.file_size && saved.last_modified == record.last_modified;
    bool taken = false;
    deps.runFileOperation([&] {
        taken = asListed && isEmptyRegularFile(saved.temp_file_path) && nothingAt(saved.file_name);
        if (!taken) return removeIfEmptyRegularFile(saved.temp_file_path);
        file.open(saved.temp_file_path, std::ios::binary | std::ios::out | std::ios::app);
        if (file.is_open()) openedTemp = saved.temp_file_path;
    });
    if (taken) {
        record.temp_file_path = saved.temp_file_path;
        tempPath = saved.temp_file_path;
        targetPath = saved.file_name;
        return true;
    }
    ORVO_LOG_INFO(kTag) << "file_receive_ahead result=dropped" << taskText();
    std::erase_if(metadata.entries,
                  [&](const auto& entry) { return entry.temp_file_path.native() == saved.temp_file_path.native(); });
    metadataUnsaved = true;
    probedTarget.reset();
    return false;
}

bool FileReceivingTask::partialIsEmpty(const shared::file_transfer::MetaDataFileEntry& saved) const {
    bool empty = false;
    deps.runFileOperation([&] { empty = isEmptyRegularFile(saved.temp_file_path); });
    return empty;
}

// A record on disk may still name finished files (their removal waits for
// the files made ahead, and a kill can come first); a load refuses a record
// with more than its limit. Entries whose temporary file is gone have
// nothing left to resume by the time a file no record names is asked.
bool FileReceivingTask::makeRoomForEntry() {
    constexpr std::size_t room = shared::file_transfer::ServerMetaData::kMaxEntries;
    if (metadata.entries.size() < room) return true;
    std::vector<fs::path> gone;
    deps.runFileOperation([&] {
        for (const shared::file_transfer::MetaDataFileEntry& saved : metadata.entries) {
            if (nothingAt(saved.temp_file_path)) gone.push_back(saved.temp_file_path);
        }
    });
    std::erase_if(metadata.entries, [&](const auto& saved) { return contains(gone, saved.temp_file_path); });
    if (metadata.entries.size() < room) return true;
    ORVO_LOG_WARN(kTag) << "file_receive_metadata result=full" << taskText();
    return false;
}

// The controller counts a file done once it has sent its complete, and a
// resume announces only the files after it. A kill before that complete's
// rename leaves the file whole under its temporary name, with a record
// that no ask will reach: it is put in place here, unless its final name
// was taken meanwhile. Runs before the start's save.
void FileReceivingTask::finishReceivedFiles() {
    fs::path directory = dstPath;
    if (!folderName.empty() && !folderWithin(directory)) return;
    // The record names a few files, the list may name hundreds of
    // thousands: each entry is looked up among the record's, not resolved.
    auto relativeOf = [&](const fs::path& target) { return target.lexically_relative(directory).lexically_normal(); };
    std::unordered_set<std::string> recorded;
    for (const shared::file_transfer::MetaDataFileEntry& saved : metadata.entries) {
        recorded.insert(relativeOf(saved.file_name).native());
    }
    std::unordered_set<std::string> announced;
    for (const TransferEntry& entry : entries) {
        if (recorded.contains(entry.relativePath) && isPlainRelativePath(entry.relativePath)) {
            announced.insert(entry.relativePath);
        }
    }
    std::vector<fs::path> finished;
    deps.runFileOperation([&] {
        for (const shared::file_transfer::MetaDataFileEntry& saved : metadata.entries) {
            const std::string& partial = saved.temp_file_path.native();
            if (announced.contains(relativeOf(saved.file_name).native()) || !partial.ends_with(kTempSuffix)) continue;
            const fs::path final(partial.substr(0, partial.size() - std::char_traits<char>::length(kTempSuffix)));
            struct stat status {};
            if (::lstat(partial.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
                status.st_size != saved.file_size) {
                continue;
            }
            if (::renameat2(AT_FDCWD, partial.c_str(), AT_FDCWD, final.c_str(), RENAME_NOREPLACE) == 0) {
                finished.push_back(saved.temp_file_path);
            }
        }
    });
    if (finished.empty()) return;
    ORVO_LOG_INFO(kTag) << "file_receive_resume result=finished reason=complete_sent_before_kill count="
                        << finished.size() << taskText();
    std::erase_if(metadata.entries, [&](const auto& saved) { return contains(finished, saved.temp_file_path); });
}

// A kill between the save that names files made ahead and the making of
// their temporary files leaves entries with neither a temporary nor a
// final file: nothing of such a file was received, and it starts afresh.
bool FileReceivingTask::forgetUnmadeFile(const shared::file_transfer::MetaDataFileEntry& saved) {
    bool neither = false;
    deps.runFileOperation([&] { neither = nothingAt(saved.file_name) && nothingAt(saved.temp_file_path); });
    if (!neither) return false;
    ORVO_LOG_INFO(kTag) << "file_receive_resume result=fresh reason=nothing_received" << taskText();
    std::erase_if(metadata.entries,
                  [&](const auto& entry) { return entry.file_name.native() == saved.file_name.native(); });
    metadataUnsaved = true;
    return true;
}

// An end other than a pause. The entries made ahead go first, then their
// temporary files while still empty; so do those of entries whose temporary
// file is still empty (made ahead before a pause, and never asked since: a
// resumed controller passes over a name it was told is taken). Entries
// whose temporary file is gone (finished files that a kill left in the
// record) have nothing to resume.
void FileReceivingTask::letGoOfEntriesAtTheEnd() {
    std::vector<fs::path> ahead = std::exchange(madeAhead, {});
    std::vector<fs::path> gone;
    deps.runFileOperation([&] {
        for (const shared::file_transfer::MetaDataFileEntry& saved : metadata.entries) {
            if (nothingAt(saved.temp_file_path)) {
                gone.push_back(saved.temp_file_path);
            } else if (!contains(ahead, saved.temp_file_path) && isEmptyRegularFile(saved.temp_file_path)) {
                ahead.push_back(saved.temp_file_path);
            }
        }
    });
    std::erase_if(metadata.entries, [&](const auto& saved) { return contains(ahead, saved.temp_file_path); });
    std::erase_if(metadata.entries, [&](const auto& saved) { return contains(gone, saved.temp_file_path); });
    // Removed while the record on disk still names them, so that a kill in
    // between leaves none that no record names.
    if (!ahead.empty()) {
        deps.runFileOperation([&] {
            for (const fs::path& path : ahead) removeIfEmptyRegularFile(path);
        });
    }
    // Saved before the clear, which removes the temporary files that the
    // record on disk names: what took the place of one of ours stays.
    if (!ahead.empty() || !gone.empty()) saveMetadata();
    // Nothing follows such an end, not even when the controller passed over
    // the last files: a record without entries has nothing left to resume.
    if (metadata.entries.empty() && !metadataPath.empty()) {
        metadataUnsaved = false;
        shared::file_transfer::clearServerMetadata(metadataPath);
    }
}

// The controller passed over the files between its previous ask and this
// one (their source was gone, or it skipped them): those made ahead are let
// go the way an end lets go of them, their empty temporary files first,
// and the record without them is on disk before this ask is answered, so
// that no resume after a pause brings one of them in.
void FileReceivingTask::letGoOfPassedOver(std::int32_t previous) {
    const std::int32_t asked = id.file_index();
    if (madeAhead.empty() || previous < 0 || asked <= previous + 1 ||
        asked > static_cast<std::int32_t>(entries.size()) + 1) {
        return;
    }
    fs::path directory = dstPath;
    if (!folderName.empty() && !folderWithin(directory)) return;
    // Files are made ahead only right after an asked one, at most a
    // record's worth: a jump far down the list looks at no more entries.
    const std::int32_t last =
        std::min(asked, previous + 1 + static_cast<std::int32_t>(shared::file_transfer::ServerMetaData::kMaxEntries));
    std::vector<fs::path> passed;
    for (std::int32_t index = previous + 1; index < last; ++index) {
        fs::path target;
        const fs::path relative(entries[static_cast<std::size_t>(index - 1)].relativePath);
        if (!isPlainRelativePath(relative) || !utils::resolvePathWithin(directory, relative, target)) continue;
        const fs::path partial = withSuffix(target, kTempSuffix);
        if (contains(madeAhead, partial)) passed.push_back(partial);
    }
    if (passed.empty()) return;
    ORVO_LOG_INFO(kTag) << "file_receive_ahead result=passed_over count=" << passed.size() << taskText();
    std::erase_if(madeAhead, [&](const fs::path& path) { return contains(passed, path); });
    deps.runFileOperation([&] {
        for (const fs::path& path : passed) removeIfEmptyRegularFile(path);
    });
    std::erase_if(metadata.entries, [&](const auto& saved) { return contains(passed, saved.temp_file_path); });
    saveMetadata();
}

void FileReceivingTask::answerReceiveRequest(RpcId requestId, std::int32_t code) {
    if (code != qz_pb::FT_SUCCEEDED || entries.empty()) {
        sendReceiveResponse(requestId, code, nullptr);
        return;
    }
    const fs::path directory = folderName.empty() ? dstPath : dstPath / utils::pathFromWide(folderName);
    if (deps.fileRunner == nullptr || deps.mainLoop == nullptr) {
        ExistingFiles found = lookUpExistingFiles(deps, directory, entries, *lookupStopped);
        sendReceiveResponse(requestId, code, &found);
        return;
    }
    auto answer = weakCallback([this, requestId](const std::shared_ptr<ExistingFiles>& found) {
        if (!isTerminal()) sendReceiveResponse(requestId, qz_pb::FT_SUCCEEDED, found.get());
    });
    deps.fileRunner->postTask([deps = deps, directory, files = sharedEntries, stopped = lookupStopped, answer] {
        auto found = std::make_shared<ExistingFiles>(lookUpExistingFiles(deps, directory, *files, *stopped));
        deps.mainLoop->postTask([answer, found] { answer(found); });
    });
}

void FileReceivingTask::sendReceiveResponse(RpcId requestId, std::int32_t code, ExistingFiles* found) {
    qz_pb::RpcResponse rpc;
    rpc.mutable_response_header()->set_request_id(requestId);
    qz_pb::FileTransferReceiveResponse* response = rpc.mutable_file_transfer_ftp_response()->mutable_receive_response();
    *response->mutable_id() = id;
    response->set_err(static_cast<qz_pb::FileTransferError>(code));
    if (found != nullptr) {
        if (found->unsafe > 0) {
            ORVO_LOG_WARN(kTag) << "file_receive_security result=rejected reason=unsafe_response_path count="
                                << found->unsafe << taskText();
        }
        if (found->gate) {
            response->set_err(static_cast<qz_pb::FileTransferError>(
                shared::file_transfer::failedStepResult(found->gate)));
        } else {
            response->mutable_files()->Swap(&found->files);
        }
    }
    if (response->err() == qz_pb::FT_SUCCEEDED) {
        ORVO_LOG_INFO(kTag) << "file_receive_response result=success" << taskText();
    } else {
        ORVO_LOG_ERROR(kTag) << "file_receive_response result=failed code=" << response->err() << taskText();
    }
    if (!responseSender || !responseSender(rpc)) {
        ORVO_LOG_ERROR(kTag) << "Failed to send response for" << taskText();
        response->clear_files();
        response->set_err(qz_pb::FT_IO_ERROR);
        if (responseSender) responseSender(rpc);
    }
}

void FileReceivingTask::handleRequest(RpcId requestId, const qz_pb::FileTransferFtpRequest& request) {
    if (isTerminal()) {
        ORVO_LOG_EVERY(utils::kLogWarn, kTag, 100)
            << "file_receive_request result=dropped reason=task_ended" << taskText();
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
        default:
            break;
    }
}

void FileReceivingTask::processNextFile(RpcId requestId, const qz_pb::FileTransferAsk& ask) {
    closeCurrentFile();
    openedTemp.clear();
    const std::int32_t previous = id.file_index();
    id = ask.id();
    letGoOfPassedOver(previous);
    tempPath.clear();
    targetPath.clear();
    fs::path target;
    if (!resolveTargetPath(requestId, target)) return;
    shared::file_transfer::MetaDataFileEntry record{
        target, static_cast<std::int64_t>(ask.file_size()), static_cast<std::int64_t>(ask.last_modified()), {}};
    const ResumeOutcome outcome = findResumeRecord(requestId, target, record);
    const bool resumable = outcome == ResumeOutcome::Resumable || outcome == ResumeOutcome::MadeAhead;
    const bool hasRecord = resumable || outcome == ResumeOutcome::NotResumable;
    ORVO_LOG_INFO(kTag) << "has_record:" << (hasRecord ? 1 : 0) << ", resumable:" << (resumable ? 1 : 0) << taskText();
    std::uint64_t resumePoint = 0;
    // Set when a save must follow the confirm, before this file's first
    // block is handled on this loop.
    bool saveAfterConfirm = false;
    switch (outcome) {
        case ResumeOutcome::Refused:
            return;
        case ResumeOutcome::MadeAhead:
            break;  // opened in the trip that looked at it
        case ResumeOutcome::Fresh: {
            // The record names the file before its temporary file exists: a
            // kill at any point resumes it under its own name.
            if (makeRoomForEntry()) metadata.entries.push_back(record);
            const std::vector<fs::path> ahead = addEntriesAhead(target, record.file_size);
            saveMetadata();
            saveAfterConfirm = makeTemporaryFiles(ahead);
            break;
        }
        case ResumeOutcome::Resumable: {
            saveMetadata();
            std::error_code error;
            resumePoint = file_access::fileSize(tempPath, error, deps);
            if (error) {
                ORVO_LOG_ERROR(kTag) << "file_receive_resume result=failed stage=temp_size code="
                                     << shared::file_transfer::failedStepResult(error) << taskText();
                setErrorCode(qz_pb::FT_FILE_NOT_RESUMABLE);
                sendConfirm(requestId, qz_pb::FT_FILE_NOT_RESUMABLE, 0);
                return;
            }
            break;
        }
        case ResumeOutcome::NotResumable:
            setErrorCode(qz_pb::FT_FILE_NOT_RESUMABLE);
            sendConfirm(requestId, qz_pb::FT_FILE_NOT_RESUMABLE, 0);
            return;
    }
    ORVO_LOG_INFO(kTag) << "file_receive stage=prepare" << taskText();
    std::error_code openRefusal;
    if (openedTemp.empty() || openedTemp.native() != tempPath.native()) {
        // A fresh file starts at 0: a stale temporary file without a record
        // (an unknown strategy keeps it) must not end up in front of the new
        // bytes.
        const std::ios::openmode mode =
            std::ios::binary | std::ios::out | (outcome == ResumeOutcome::Fresh ? std::ios::trunc : std::ios::app);
        closeCurrentFile();
        openRefusal = deps.runFileOperation([&] { file.open(tempPath, mode); });
        if (openRefusal) file.setstate(std::ios::failbit);
    }
    openedTemp.clear();
    if (!file.is_open()) {
        const std::int32_t code = openRefusal ? shared::file_transfer::failedStepResult(openRefusal)
                                              : shared::file_transfer::failedStepResultFromErrno();
        ORVO_LOG_ERROR(kTag) << "file_receive result=failed stage=open_temp code=" << code << taskText();
        setErrorCode(code);
        sendConfirm(requestId, code, 0);
        if (saveAfterConfirm) saveMetadata();
        return;
    }
    ORVO_LOG_INFO(kTag) << "file_receive stage=started" << taskText();
    sendConfirm(requestId, qz_pb::FT_SUCCEEDED, resumePoint);
    if (saveAfterConfirm) saveMetadata();
}

void FileReceivingTask::saveAfterAnswer() {
    if (metadataUnsaved) saveMetadata();
}

bool FileReceivingTask::resolveTargetPath(RpcId requestId, fs::path& target) {
    const std::int32_t index = id.file_index();
    if (index < 1 || index > static_cast<std::int32_t>(entries.size())) {
        ORVO_LOG_ERROR(kTag) << "Invalid file index: " << index << taskText();
        sendConfirm(requestId, qz_pb::FT_UNEXPECTED_ERROR, 0);
        return false;
    }
    fs::path directory = dstPath;
    if (!dstPath.is_absolute()) {
        ORVO_LOG_WARN(kTag) << "file_receive_security result=rejected reason=no_destination" << taskText();
        sendConfirm(requestId, qz_pb::FT_FILE_NOT_FOUND, 0);
        return false;
    }
    if (!folderName.empty() && !folderWithin(directory)) {
        ORVO_LOG_WARN(kTag) << "file_receive_security result=rejected reason=unsafe_folder_path" << taskText();
        sendConfirm(requestId, kUnsafeNameResult, 0);
        return false;
    }
    const fs::path relative(entries[static_cast<std::size_t>(index - 1)].relativePath);
    if (!isPlainRelativePath(relative) || !utils::resolvePathWithin(directory, relative, target)) {
        ORVO_LOG_WARN(kTag) << "file_receive_security result=rejected reason=unsafe_file_path" << taskText();
        sendConfirm(requestId, kUnsafeNameResult, 0);
        return false;
    }
    const fs::path parent = target.parent_path();
    // The collision check's looks share this trip to the file thread: each
    // trip is a thread hand-off, a good part of a small file's time.
    bool parentThere = true;
    probedTarget.reset();
    if (deps.runFileOperation([&] {
            parentThere = parent.empty() || pathExists(parent);
            if (!parentThere) return;
            probedTarget.emplace(target, targetOrTempExists(target));
        })) {
        parentThere = false;  // refused: the folder's creation reports why
    }
    if (!parentThere) {
        std::error_code error;
        file_access::createDirectories(parent, error, deps);
        if (error) {
            const std::int32_t code = shared::file_transfer::failedStepResult(error);
            ORVO_LOG_ERROR(kTag) << "file_receive_directory result=failed stage=create_parent code=" << code
                                 << taskText();
            setErrorCode(code);
            sendConfirm(requestId, code, 0);
            return false;
        }
    }
    return true;
}

FileReceivingTask::ResumeOutcome FileReceivingTask::findResumeRecord(RpcId requestId, const fs::path& target,
                                                                     shared::file_transfer::MetaDataFileEntry& record) {
    const auto found = std::find_if(metadata.entries.begin(), metadata.entries.end(),
                                    [&](const auto& saved) { return saved.file_name.native() == target.native(); });
    if (found != metadata.entries.end()) {
        // A copy: the steps below may drop the entry.
        const shared::file_transfer::MetaDataFileEntry saved = *found;
        if (contains(madeAhead, saved.temp_file_path) || partialIsEmpty(saved)) {
            if (takeMadeAhead(saved, record)) return ResumeOutcome::MadeAhead;
        } else if (saved.file_size == record.file_size && saved.last_modified == record.last_modified) {
            if (!saved.temp_file_path.empty() && (pathExists(saved.temp_file_path) || reopenFinishedFile(saved))) {
                record.temp_file_path = saved.temp_file_path;
                tempPath = saved.temp_file_path;
                targetPath = tempPath.parent_path() / tempPath.stem();
                return ResumeOutcome::Resumable;
            }
            if (!forgetUnmadeFile(saved)) {
                ORVO_LOG_ERROR(kTag) << "file_receive_resume result=failed reason=temp_missing" << taskText();
                return ResumeOutcome::NotResumable;
            }
        } else {
            ORVO_LOG_ERROR(kTag) << "file_receive_resume result=failed reason=source_changed" << taskText();
            if (!saved.temp_file_path.empty()) {
                std::error_code error;
                file_access::remove(saved.temp_file_path, error, deps);
                if (error) {
                    ORVO_LOG_ERROR(kTag) << "file_receive_cleanup result=failed target=temp" << taskText();
                }
            }
            return ResumeOutcome::NotResumable;
        }
    }
    fs::path chosen;
    const std::int32_t code = chooseTargetPath(target, chosen);
    if (code != qz_pb::FT_SUCCEEDED) {
        sendConfirm(requestId, code, 0);
        return ResumeOutcome::Refused;
    }
    targetPath = chosen;
    tempPath = withSuffix(chosen, kTempSuffix);
    record.temp_file_path = tempPath;
    return ResumeOutcome::Fresh;
}

std::int32_t FileReceivingTask::chooseTargetPath(const fs::path& target, fs::path& chosen) {
    chosen = target;
    // Both looks in one trip to the file thread (the calls inside run there
    // directly), unless the parent folder's trip took them already.
    bool conflict = false;
    if (probedTarget && probedTarget->first == target) {
        conflict = probedTarget->second;
    } else {
        deps.runFileOperation([&] { conflict = targetOrTempExists(target); });
    }
    probedTarget.reset();
    if (!conflict || strategy > qz_pb::FOS_RESUME || strategy < 0) return qz_pb::FT_SUCCEEDED;
    if (strategy == qz_pb::FOS_SKIP) return qz_pb::FT_CANCELED;
    if (strategy == qz_pb::FOS_OVERRIDE) {
        std::int32_t code = qz_pb::FT_SUCCEEDED;
        for (const auto& [path, label] :
             {std::pair{target, "output"}, std::pair{withSuffix(target, kTempSuffix), "temp"}}) {
            if (!pathExists(path)) continue;
            std::error_code error;
            file_access::remove(path, error, deps);
            if (!error) continue;
            code = shared::file_transfer::failedStepResult(error);
            ORVO_LOG_ERROR(kTag) << "file_receive_cleanup result=failed target=" << label << " code=" << code
                                 << taskText();
            setErrorCode(code);
        }
        return code;
    }
    const std::string stem = target.stem().native();
    const std::string extension = target.extension().native();
    for (int n = 1;; ++n) {
        const fs::path candidate = target.parent_path() / (stem + " (" + std::to_string(n) + ")" + extension);
        if (!pathExists(candidate) && !pathExists(withSuffix(candidate, kTempSuffix))) {
            chosen = candidate;
            return qz_pb::FT_SUCCEEDED;
        }
    }
}

void FileReceivingTask::sendConfirm(RpcId requestId, std::int32_t code, std::uint64_t resumePoint) {
    // A Skip of an existing target is told as a skip, so the controller
    // passes to its next file instead of ending the upload.
    const bool skipped = code == qz_pb::FT_CANCELED;
    if (!responseSender) {
        ORVO_LOG_ERROR(kTag) << "file_receive_confirm result=dropped reason=response_sender_unavailable" << taskText();
        return;
    }
    qz_pb::RpcResponse rpc;
    rpc.mutable_response_header()->set_request_id(requestId);
    qz_pb::FileTransferConfirm* confirm = rpc.mutable_file_transfer_ftp_response()->mutable_file_confirm();
    *confirm->mutable_id() = id;
    confirm->set_skip(skipped);
    confirm->set_err(static_cast<qz_pb::FileTransferError>(code));
    confirm->set_resume_point(resumePoint);
    if (code == qz_pb::FT_SUCCEEDED) {
        ORVO_LOG_INFO(kTag) << "file_receive_confirm result=sent accepted=true resume_point=" << resumePoint
                            << " requested_skip=0 skipped=0" << taskText();
    } else {
        ORVO_LOG_WARN(kTag) << "file_receive_confirm result=sent accepted=false code=" << code
                            << " requested_skip=1 skipped=" << (skipped ? 1 : 0) << taskText();
    }
    responseSender(rpc);
}

void FileReceivingTask::receiveNextBlock(RpcId requestId, const qz_pb::FileTransferBlock& block) {
    // A block of a file the controller gave up (its blocks may still come
    // in behind the next ask) belongs to no open file: neither written nor
    // answered, as an answer would read as one of the open file's.
    if (block.id().file_index() != id.file_index()) {
        ORVO_LOG_EVERY(utils::kLogWarn, kTag, 100)
            << "file_receive_block result=dropped reason=other_file file_index=" << block.id().file_index()
            << taskText();
        return;
    }
    std::int32_t code = qz_pb::FT_SUCCEEDED;
    if (file.is_open()) {
        if (deps.runFileOperation([&] {
                file.write(block.data().data(), static_cast<std::streamsize>(block.data().size()));
                file.flush();
            })) {
            file.setstate(std::ios::badbit);
        }
        if (!file.good()) {
            code = shared::file_transfer::failedStepResultFromErrno(qz_pb::FT_IO_ERROR);
            ORVO_LOG_ERROR(kTag) << "Failed to write block " << block.block_id() << ", err:" << code << taskText();
            setErrorCode(code);
        }
    } else {
        ORVO_LOG_ERROR(kTag) << "No file stream open to write block for task " << taskText();
        code = qz_pb::FT_UNEXPECTED_ERROR;
    }
    sendBlockConfirm(requestId, block.block_id(), static_cast<std::int32_t>(block.data().size()), code);
}

void FileReceivingTask::sendBlockConfirm(RpcId requestId, std::int32_t blockId, std::int32_t length,
                                         std::int32_t code) {
    if (code != qz_pb::FT_SUCCEEDED) finalizeCurrentFile(code);
    if (!responseSender) return;
    qz_pb::RpcResponse rpc;
    rpc.mutable_response_header()->set_request_id(requestId);
    qz_pb::FileTransferBlockConfirm* confirm = rpc.mutable_file_transfer_ftp_response()->mutable_block_confirm();
    *confirm->mutable_id() = id;
    confirm->set_block_id(blockId);
    confirm->set_err(static_cast<qz_pb::FileTransferError>(code));
    confirm->set_block_len(length);
    responseSender(rpc);
}

void FileReceivingTask::handleComplete(RpcId requestId, const qz_pb::FileTransferComplete& complete) {
    const bool wholeTask = complete.id().file_index() == -1;
    const std::int32_t code = finalizeCurrentFile(complete.error());
    sendResult(requestId, code);
    if (isTerminal()) return;
    if (!wholeTask && id.file_index() < static_cast<std::int32_t>(entries.size())) return;
    if (code != qz_pb::FT_PAUSED) letGoOfEntriesAtTheEnd();
    if (code != qz_pb::FT_PAUSED && deps.reportResult) {
        const fs::path firstPath = entries.empty() ? fs::path() : fs::path(entries.front().relativePath);
        const std::wstring first = firstPath.empty() ? std::wstring() : pathToWide(*firstPath.begin());
        deps.reportResult({false, pathToWide(dstPath), first, code == qz_pb::FT_SUCCEEDED});
    }
    ORVO_LOG_INFO(kTag) << "The task is completed" << taskText();
    // Written now, not a little later: a cancelling controller clears the
    // record right behind this complete, and a late write would bring it
    // back.
    saveAfterAnswer();
    setState(code == qz_pb::FT_SUCCEEDED ? Completed : Failed);
}

void FileReceivingTask::sendResult(RpcId requestId, std::int32_t code) {
    if (code == qz_pb::FT_SUCCEEDED) {
        ORVO_LOG_INFO(kTag) << "file_receive_result result=success" << taskText();
    } else {
        ORVO_LOG_ERROR(kTag) << "file_receive_result result=failed code=" << code << taskText();
    }
    if (!responseSender) return;
    qz_pb::RpcResponse rpc;
    rpc.mutable_response_header()->set_request_id(requestId);
    qz_pb::FileTransferResult* result = rpc.mutable_file_transfer_ftp_response()->mutable_result();
    *result->mutable_id() = id;
    result->set_file_error(static_cast<qz_pb::FileTransferError>(code));
    responseSender(rpc);
}

std::int32_t FileReceivingTask::finalizeCurrentFile(std::int32_t code) {
    closeCurrentFile();
    if (tempPath.empty()) return code;
    // The look and the rename share one trip to the file thread.
    bool tempThere = false;
    std::error_code error;
    if (const std::error_code gate = deps.runFileOperation([&] {
            tempThere = pathExists(tempPath);
            if (tempThere && code == qz_pb::FT_SUCCEEDED) file_access::rename(tempPath, targetPath, error, deps);
        })) {
        // Neither looked at nor moved: the file and its record stay for a resume.
        if (code != qz_pb::FT_SUCCEEDED) return code;
        return failToPutInPlace(shared::file_transfer::failedStepResult(gate));
    }
    if (!tempThere) return code;
    if (code != qz_pb::FT_PAUSED) {
        if (code == qz_pb::FT_SUCCEEDED && error) {
            // Not at its name, the file is lost for the user: it fails and
            // its temporary file goes, as with any failed file.
            code = failToPutInPlace(shared::file_transfer::failedStepResult(error));
        }
        if (code == qz_pb::FT_SUCCEEDED) {
            ORVO_LOG_INFO(kTag) << "file_receive_finalize result=success" << taskText();
        } else {
            ORVO_LOG_INFO(kTag) << "file_receive_finalize action=remove_temp" << taskText();
            deps.runFileOperation([&] { utils::removeFileIfExists(tempPath); });
        }
        std::erase_if(metadata.entries, [&](const shared::file_transfer::MetaDataFileEntry& record) {
            return record.temp_file_path.native() == tempPath.native();
        });
        const bool moreToCome = code == qz_pb::FT_SUCCEEDED && !isTerminal() &&
                                id.file_index() < static_cast<std::int32_t>(entries.size());
        if (moreToCome && !madeAhead.empty()) {
            metadataUnsaved = true;
        } else if (moreToCome) {
            saveMetadataSoon();
        } else {
            saveMetadata();
        }
    }
    clearMetadataWhenDone();
    return code;
}

std::int32_t FileReceivingTask::failToPutInPlace(std::int32_t code) {
    ORVO_LOG_ERROR(kTag) << "file_receive_finalize result=failed code=" << code << taskText();
    setErrorCode(code);
    return code;
}

void FileReceivingTask::clearMetadataWhenDone() {
    if (metadata.entries.empty() && id.file_index() >= static_cast<std::int32_t>(entries.size()) &&
        !metadataPath.empty()) {
        metadataUnsaved = false;
        shared::file_transfer::clearServerMetadata(metadataPath);
    }
}

// Closing needs no identity, and must happen even when the gate is gone.
void FileReceivingTask::closeCurrentFile() {
    if (file.is_open()) file.close();
    file.clear();
}

}  // namespace file_transfer
