/*
 * Lists, creates, renames, checks and removes files on behalf of a remote controller, and stores
 * the folder that received files go to. The file_access wrappers and getFileDirectory pass a
 * lambda to runFileOperation, which hands it to the installed executor; the lambda fills the
 * caller's locals by reference. The browsing utilities, from createNewFolder to checkFilesExist,
 * call the file system directly, so their caller must already be inside an operation. Peer text
 * becomes a local path through pathFromPeer, and failures travel back as FileTransferError
 * numbers. No state is kept between calls except on disk.
 */
#include "server_core/business/file_transfer/server_ft_data_utils.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/user_context.h"
#include "shared/business/business_state/business_data_paths.h"
#include "shared/business/file_transfer/ftp_helper.h"
#include "utils/log/log.h"
#include "utils/string/string_utils.h"
#include "utils/system/file_utils.h"
#include "utils/system/ini_settings_file.h"
#include "utils/system/path_utils.h"

namespace file_transfer {
namespace {

namespace fs = std::filesystem;
constexpr const char* kTag = "Server.Transfer";

constexpr const char* kNewFolderName = "新建文件夹";

// Two failures are kept apart: the operation writes its own error through the reference it
// captured, and `error` is overwritten only when the gate refused. The return value tells the
// gate's verdict alone, so a failed file-system call still returns an empty code here.
std::error_code gateResult(const FileTransferDependencies& deps, const FileOperation& operation,
                           std::error_code& error) {
    const std::error_code gate = deps.runFileOperation(operation);
    if (gate) error = gate;
    return gate;
}

// "/" as a drive, any other entry as a file or folder; links count by their
// target, and what is neither (broken links, sockets, devices, pipes) is left
// out. One lstat, and a stat only for a link: listings of large folders are
// dominated by these calls.
void appendDirectoryEntry(const fs::path& path, bool drive, qz_pb::DirectoryData& listing) {
    std::string text;
    if (!utils::pathToUtf8(path, text)) return;
    // "/" has an empty filename, so its whole text serves as the name; "/home/a.txt" gives
    // "a.txt".
    const std::string name = path.filename().empty() ? text : path.filename().native();
    if (!utils::string::isValidUtf8(name)) return;
    struct stat own {};
    if (lstat(path.c_str(), &own) != 0) return;
    const bool isLink = S_ISLNK(own.st_mode);
    // For anything but a link the lstat result already describes the target, so the second call is
    // saved.
    struct stat target = own;
    if (isLink && stat(path.c_str(), &target) != 0) return;
    const bool isDirectory = S_ISDIR(target.st_mode);
    if (!isDirectory && !S_ISREG(target.st_mode)) return;

    qz_pb::FileEntry* entry = listing.add_entries();
    entry->set_name(name);
    entry->set_full_path(shared::file_transfer::toPeerPathSeparators(text));
    // The time is the link's own while the size below is the target's. A time before 1970 is
    // negative and would wrap to a huge unsigned value, so it is sent as 0.
    entry->set_modified_time(own.st_mtime > 0 ? static_cast<std::uint64_t>(own.st_mtime) : 0);
    if (drive) {
        entry->set_entry_type(qz_pb::FT_DirDrive);
        entry->set_size(0);
        entry->set_icon_type("disk");
    } else if (isDirectory) {
        entry->set_entry_type(isLink ? qz_pb::FT_DirLink : qz_pb::FT_Dir);
        entry->set_size(0);
    } else {
        entry->set_entry_type(isLink ? qz_pb::FT_FileLink : qz_pb::FT_File);
        entry->set_size(static_cast<std::uint64_t>(target.st_size));
        // The extension keeps its dot and is the last one only: "a.tar.gz" gives ".gz", and
        // ".bashrc" gives an empty string.
        const std::string extension = path.extension().native();
        entry->set_icon_type(utils::string::isValidUtf8(extension) ? extension : std::string());
    }
}

std::optional<fs::path> userHome() {
    std::error_code error;
    std::optional<uid_t> uid = geteuid();
    // On a user thread the effective uid is already the desktop user's; only a caller running as
    // root has to look the user up.
    if (*uid == 0) uid = platform::getRuntimeDirectoryOwner(error);
    if (!uid) return std::nullopt;
    const auto context = platform::makeUserProcessContext(*uid, error);
    if (!context) return std::nullopt;
    for (const std::string& entry : context->environment) {
        // 5 is the length of "HOME=". An entry with nothing after it gives an empty path, which
        // readDirectory leaves out of the listing.
        if (entry.starts_with("HOME=")) return fs::path(entry.substr(5));
    }
    return std::nullopt;
}

// Must run inside an operation. On failure the response carries the error, and whatever was
// gathered in `listing` stays there.
void readDirectory(const std::wstring& wide, qz_pb::DirectoryData& listing, qz_pb::FileDirectory& response) {
    if (wide == L":/") {
        response.set_path(":/");
        appendDirectoryEntry("/", true, listing);
        if (const auto home = userHome(); home && !home->empty()) appendDirectoryEntry(*home, false, listing);
        response.set_file_error(qz_pb::FT_SUCCEEDED);
        return;
    }
    fs::path directory = utils::pathFromWide(wide);
    if (directory.empty()) {
        response.set_file_error(qz_pb::FT_IO_ERROR);
        return;
    }
    std::error_code error;
    const fs::file_status status = fs::status(directory, error);
    // A missing path also sets the error here, so it ends as FT_FILE_NOT_FOUND and never reaches
    // the parent_path step.
    if (error) {
        response.set_file_error(static_cast<qz_pb::FileTransferError>(fileErrorToResult(error)));
        return;
    }
    // A path to a file lists the folder holding it: "/home/a/x.txt" lists "/home/a", and the
    // response's path names that folder.
    if (!fs::is_directory(status)) directory = directory.parent_path();
    std::string text;
    if (!utils::pathToUtf8(directory, text)) {
        response.set_file_error(qz_pb::FT_IO_ERROR);
        return;
    }
    response.set_path(shared::file_transfer::toPeerPathSeparators(text));
    fs::directory_iterator it(directory, error);
    // The error_code forms keep a failing directory from throwing. A failed increment ends the
    // loop; entries read before it are kept and sent along with the error.
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        appendDirectoryEntry(it->path(), false, listing);
    }
    response.set_file_error(static_cast<qz_pb::FileTransferError>(fileErrorToResult(error)));
}

// Anything at `path`, a dangling link included: one lstat.
bool pathExistsQuietly(const fs::path& path) {
    // The error is dropped: a path that cannot be examined counts as absent. The call that
    // follows, such as create_directory or rename, then reports the reason.
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

qz_pb::FileTransferError asError(std::int32_t value) { return static_cast<qz_pb::FileTransferError>(value); }

}  // namespace

std::error_code FileTransferDependencies::runFileOperation(const FileOperation& operation) const {
    // Without an executor the operation is refused, not run inline, since inline it would touch
    // files with the calling thread's identity. errno is set as well for callers that read it
    // instead of the result.
    if (!fileAccessExecutor) {
        errno = EACCES;
        return std::make_error_code(std::errc::permission_denied);
    }
    return fileAccessExecutor(operation);
}

namespace file_access {

bool exists(const fs::path& path, std::error_code& error, const FileTransferDependencies& deps) {
    bool result = false;
    gateResult(
        deps,
        [&] {
            const fs::file_status status = fs::status(path, error);
            // fs::status reports a missing path as an error too. Clearing it makes "not there" a
            // plain false, so an error left after the call means the question could not be
            // answered.
            if (fs::status_known(status)) {
                error.clear();
                result = status.type() != fs::file_type::not_found;
            }
        },
        error);
    return result && !error;
}

// Unlike exists, a missing path gives false with its error still set.
bool isDirectory(const fs::path& path, std::error_code& error, const FileTransferDependencies& deps) {
    bool result = false;
    gateResult(
        deps, [&] { result = fs::is_directory(fs::status(path, error)); }, error);
    return result && !error;
}

// False with an empty error means the directory was there already, so success is judged by
// `error`, not by the result.
bool createDirectories(const fs::path& path, std::error_code& error, const FileTransferDependencies& deps) {
    bool result = false;
    gateResult(
        deps, [&] { result = fs::create_directories(path, error); }, error);
    return result && !error;
}

// Removing a path that does not exist gives false with no error.
bool remove(const fs::path& path, std::error_code& error, const FileTransferDependencies& deps) {
    bool result = false;
    gateResult(
        deps, [&] { result = fs::remove(path, error); }, error);
    return result && !error;
}

// 0 means a refused gate or nothing to remove. When remove_all itself fails it returns the largest
// 64-bit value, so check `error` before using the count.
std::uint64_t removeAll(const fs::path& path, std::error_code& error, const FileTransferDependencies& deps) {
    std::uint64_t result = 0;
    if (gateResult(
            deps, [&] { result = fs::remove_all(path, error); }, error))
        return 0;
    return result;
}

// As with removeAll, a failing file_size call yields the largest 64-bit value; the number counts
// only when `error` is empty.
std::uint64_t fileSize(const fs::path& path, std::error_code& error, const FileTransferDependencies& deps) {
    std::uint64_t result = 0;
    if (gateResult(
            deps, [&] { result = fs::file_size(path, error); }, error))
        return 0;
    return result;
}

// An existing file at `to` is replaced, as POSIX rename does; renamePath is the variant that
// refuses this.
void rename(const fs::path& from, const fs::path& to, std::error_code& error, const FileTransferDependencies& deps) {
    gateResult(
        deps, [&] { fs::rename(from, to, error); }, error);
}

}  // namespace file_access

void getFileDirectory(const std::wstring& path, qz_pb::FileDirectory& response, const FileTransferDependencies& deps) {
    qz_pb::DirectoryData listing;
    // The lambda may use these locals by reference because runFileOperation returns only after it
    // has run. Only the file access happens inside; packing the answer is left to the calling
    // thread.
    if (const std::error_code gate = deps.runFileOperation([&] { readDirectory(path, listing, response); })) {
        response.set_file_error(asError(shared::file_transfer::failedStepResult(gate)));
    }
    // The listing travels in one form only: compressed bytes from level 2 up, otherwise plain
    // entries. An empty peerFtpLevel counts as the plain case.
    if (deps.peerFtpLevel && deps.peerFtpLevel() > 1) {
        const std::vector<std::uint8_t> bytes = shared::file_transfer::compressDirectoryListing(listing);
        if (!bytes.empty()) response.set_dir_data(bytes.data(), bytes.size());
        return;
    }
    // Entries are moved, which spares copying the strings of a large folder; `listing` is not used
    // afterwards.
    for (qz_pb::FileEntry& entry : *listing.mutable_entries()) *response.add_entries() = std::move(entry);
}

// Picks out two cases before the shared mapping: a missing path is FT_FILE_NOT_FOUND, while a path
// that runs through a file, such as "/a/file.txt/b", is FT_IO_ERROR.
std::int32_t fileErrorToResult(const std::error_code& error) {
    if (error == std::errc::no_such_file_or_directory) return qz_pb::FT_FILE_NOT_FOUND;
    if (error == std::errc::not_a_directory) return qz_pb::FT_IO_ERROR;
    return shared::file_transfer::transferResultFromError(error);
}

std::wstring createNewFolder(const std::wstring& parent, std::int32_t& result) {
    const fs::path base = utils::pathFromWide(parent);
    fs::path candidate = base / kNewFolderName;
    // Tries the bare name, then the name with " (1)", " (2)" and so on until one is free. A
    // dangling link counts as taken, because create_directory could not use its name.
    for (int counter = 1; pathExistsQuietly(candidate); ++counter) {
        candidate = base / (std::string(kNewFolderName) + " (" + std::to_string(counter) + ")");
    }
    std::error_code error;
    const bool created = fs::create_directory(candidate, error);
    result = created ? qz_pb::FT_SUCCEEDED : shared::file_transfer::transferResultFromError(error);
    // The path is returned even when creation failed; `result` tells whether the folder was made.
    return pathToWide(candidate);
}

void renamePath(const std::wstring& from, const std::wstring& to, std::int32_t& result) {
    const fs::path source = utils::pathFromWide(from);
    const fs::path target = utils::pathFromWide(to);
    std::error_code error;
    // symlink_status looks at the link itself, so a link whose target is gone can still be
    // renamed.
    if (source.empty() || !fs::exists(fs::symlink_status(source, error))) {
        result = shared::file_transfer::failedStepResult(error);
        return;
    }
    // rename would silently replace an existing file, so an occupied target is refused first.
    // Renaming a path to itself is refused by the same test.
    if (target.empty() || pathExistsQuietly(target)) {
        result = qz_pb::FT_IO_ERROR;
        return;
    }
    fs::rename(source, target, error);
    result = shared::file_transfer::transferResultFromError(error);
}

void removeFileEntry(const std::wstring& path, std::int32_t& result) {
    const fs::path target = utils::pathFromWide(path);
    std::error_code error;
    // fs::status follows links, so a link to a directory is refused like a directory. An empty
    // path is no directory and falls through to the check below.
    if (fs::is_directory(fs::status(target, error))) {
        result = qz_pb::FT_IO_ERROR;
        return;
    }
    if (target.empty()) {
        result = qz_pb::FT_FILE_NOT_FOUND;
        return;
    }
    // fs::remove returns false without an error when nothing was there; the error is supplied here
    // so that the peer gets FT_FILE_NOT_FOUND.
    if (!fs::remove(target, error) && !error) error = std::make_error_code(std::errc::no_such_file_or_directory);
    result = fileErrorToResult(error);
}

void removeDirectoryTree(const std::wstring& path, std::int32_t& result) {
    const fs::path target = utils::pathFromWide(path);
    if (target.empty()) {
        result = qz_pb::FT_FILE_NOT_FOUND;
        return;
    }
    std::error_code error;
    // A symbolic link is removed itself, its target left alone. A missing tree sets no error, so
    // unlike in removeFileEntry it is not reported as not found.
    fs::remove_all(target, error);
    result = fileErrorToResult(error);
}

void checkFilesExist(const std::wstring& directory, const qz_pb::FileExist& request,
                     qz_pb::FileExistResponse& response) {
    const fs::path base = utils::pathFromWide(directory);
    response.set_path(request.path());
    for (const std::string& name : request.names()) {
        qz_pb::FileExistResult* result = response.add_results();
        result->set_name(name);
        const fs::path relative = pathFromPeer(name);
        // The result was added before this test, so each requested name gets an answer in request
        // order; an unusable name keeps the message's default flags.
        if (base.empty() || relative.empty()) continue;
        const fs::path target = base / relative;
        result->set_has_same(pathExistsQuietly(target));
        // The suffix is appended to the native text, since operator/ would add a new component:
        // "a/b.txt" is looked up as "a/b.txt.downloading".
        result->set_has_transfering(pathExistsQuietly(fs::path(target.native() + ".downloading")));
    }
}

void clearSendTemp(const std::wstring& taskUniqueId, std::int32_t& result) {
    fs::path metadata;
    // A task without a record gives FT_FILE_NOT_FOUND; a record that was found but could not be
    // cleared gives FT_IO_ERROR.
    if (!shared::file_transfer::getServerMetaDataPath(taskUniqueId, metadata)) {
        ORVO_LOG_ERROR(kTag) << "file_transfer_temp_lookup result=failed reason=metadata_missing unique_task_id="
                             << taskUniqueId;
        result = qz_pb::FT_FILE_NOT_FOUND;
        return;
    }
    ORVO_LOG_INFO(kTag) << "file_transfer_temp_lookup result=success unique_task_id=" << taskUniqueId;
    result = shared::file_transfer::clearServerMetadata(metadata) ? qz_pb::FT_SUCCEEDED : qz_pb::FT_IO_ERROR;
}

// Well-formed UTF-8 is the path's own bytes: no round trip through wide
// text (a list may hold hundreds of thousands of paths).
fs::path pathFromPeer(const std::string& text) { return fs::path(pathTextFromPeer(text)); }

std::string pathTextFromPeer(const std::string& text) {
    // A system call reads a path up to its first NUL, so "a", NUL, "b" would reach the file "a".
    // Empty text is the refusal, and callers must test for it.
    if (text.find('\0') != std::string::npos || !utils::string::isValidUtf8(text)) return {};
    return shared::file_transfer::fromPeerPathSeparators(text);
}

std::wstring pathToWide(const fs::path& path) {
    std::string text;
    if (!utils::pathToUtf8(path, text)) return {};
    return utils::string::utf8ToWide(text);
}

// Works on the text alone, component by component: "a/b.txt" and "a..b" pass, while "/x", "../x"
// and "a/../b" are refused.
bool isPlainRelativePath(const fs::path& path) {
    if (path.empty() || path.is_absolute() || path.has_root_name() || path.has_root_directory()) return false;
    for (const fs::path& part : path) {
        if (part == "." || part == "..") return false;
    }
    return true;
}

}  // namespace file_transfer

namespace host::business::file_transfer {
namespace {

// Worked out on each call, so a changed machine data directory applies to the next read or write.
std::filesystem::path settingsPath() {
    return shared::business_state::getBusinessDataPaths().machineDataDirectory / "file_transfer.ini";
}

}  // namespace

std::wstring receiveDirectory() {
    const std::optional<std::string> value =
        utils::IniSettingsFile(settingsPath()).getValue("file_transfer", "receive_path");
    // A stored empty value counts as unset, so setReceiveDirectory with an empty string brings the
    // default download folder back.
    if (value && !value->empty()) return utils::string::utf8ToWide(*value);
    return ::file_transfer::pathToWide(shared::file_transfer::defaultDownloadDirectory());
}

void setReceiveDirectory(const std::wstring& directory) {
    utils::IniSettingsFile(settingsPath())
        .setValue("file_transfer", "receive_path", utils::string::wideToUtf8(directory));
}

}  // namespace host::business::file_transfer
