/*
 * Stores, reads back and removes the resume records of file transfers, and holds the small
 * conversions that go with them: path separators, compressed lists, error results and the download
 * folder. Record operations first check the path with isUsableMetaDataPath, then go through a
 * MetadataFile, whose fields are read in exactly the order they were written. Counts and text
 * lengths are checked before memory is sized from them, and a save takes effect only at its
 * commit. Clearing loads the record first to learn which other files belong to it, and removes the
 * record itself last. Temporary files are removed with the caller's own rights, or under stricter
 * rules when the process runs as root.
 */
#include "shared/business/file_transfer/ftp_helper.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "platform/user_context.h"
#include "shared/business/business_state/business_data_paths.h"
#include "shared/business/file_transfer/ftp_list_reader.h"
#include "shared/business/file_transfer/metadata_file_linux.h"
#include "utils/log/log.h"
#include "utils/string/compression_zlib.h"
#include "utils/string/string_utils.h"
#include "utils/system/path_utils.h"

namespace shared::file_transfer {
namespace {

static_assert(sizeof(wchar_t) == 4, "metadata texts are stored as UTF-32 units");

// Counted in UTF-32 units, not bytes: a text of 512 units takes 2048 bytes after its length.
constexpr std::uint64_t kMaxTextLength = 512;
constexpr std::uint64_t kMaxTaskIdLength = 36;
constexpr std::int64_t kMaxEntries = 10;
// Ties the limit published in the header to the one applied on load. If they drifted apart, a
// writer that respects the header could save a record that the next load refuses.
static_assert(ServerMetaData::kMaxEntries == static_cast<std::size_t>(kMaxEntries));
constexpr std::int64_t kMaxListItems = 200000;

// Matches whole paths only: ":/Default" is left alone, but ":/Default/x" is an ordinary path and
// becomes ":\Default\x".
bool isVirtualRoot(const std::string& path) { return path.empty() || path == ":/" || path == ":/Default"; }

template <typename T>
T readValue(MetadataFile& file) {
    // Starts from zero. The value means something only while the file is good(), so callers check
    // that before they use it as a count.
    T value{};
    file.read(&value, sizeof(value));
    return value;
}

// Callers name T explicitly, which fixes the width on disk. A size_t count, for example, is always
// written as a signed 64-bit integer, as readValue expects it.
template <typename T>
void writeValue(MetadataFile& file, T value) {
    file.write(&value, sizeof(value));
}

bool readWideField(MetadataFile& file, std::wstring& text, std::uint64_t maximum) {
    const auto count = readValue<std::int64_t>(file);
    if (!file.good()) return false;
    // The cast lets one comparison refuse both bad cases: a count of -5 becomes a number close to
    // 2^64 and so exceeds any maximum. It must come before the resize, which would otherwise take
    // its size from the file.
    if (static_cast<std::uint64_t>(count) > maximum) {
        ORVO_LOG_ERROR("") << "ftp_metadata_read result=failed reason=field_too_large length=" << count;
        return false;
    }
    text.resize(static_cast<std::size_t>(count));
    if (count > 0) file.read(text.data(), text.size() * sizeof(wchar_t));
    return file.good();
}

// Applies no limit of its own. A folder name of 513 units is written as it is, and the record is
// then refused when it is loaded.
void writeWideField(MetadataFile& file, const std::wstring& text) {
    writeValue<std::int64_t>(file, static_cast<std::int64_t>(text.size()));
    if (!text.empty()) file.write(text.data(), text.size() * sizeof(wchar_t));
}

bool readPathField(MetadataFile& file, const char* label, std::filesystem::path& path) {
    std::wstring text;
    if (!readWideField(file, text, kMaxTextLength)) return false;
    path = utils::pathFromWide(text);
    // An empty text is a valid empty path (no temporary file, no separate list). An empty path
    // from a text that was not empty means that the conversion failed, and this must not pass for
    // "none".
    if (!text.empty() && path.empty()) {
        ORVO_LOG_ERROR("") << "ftp_metadata_path_read result=failed reason=invalid_encoding field=" << label;
        return false;
    }
    return true;
}

void writePathField(MetadataFile& file, const std::filesystem::path& path) {
    writeWideField(file, utils::string::utf8ToWide(path.native()));
}

// Fills entries that the caller has already sized from readEntryCount. The field order has to
// mirror writeEntries; the two numbers between the paths are not checked for range here.
bool readEntries(MetadataFile& file, std::vector<MetaDataFileEntry>& entries) {
    for (MetaDataFileEntry& entry : entries) {
        if (!readPathField(file, "file_name", entry.file_name)) return false;
        entry.file_size = readValue<std::int64_t>(file);
        entry.last_modified = readValue<std::int64_t>(file);
        if (!readPathField(file, "temp_file_path", entry.temp_file_path)) return false;
    }
    return file.good();
}

void writeEntries(MetadataFile& file, const std::vector<MetaDataFileEntry>& entries) {
    // The count is written even when there are no entries, because readEntryCount expects it. It
    // is not limited here: 11 entries are saved, but the load refuses them.
    writeValue<std::int64_t>(file, static_cast<std::int64_t>(entries.size()));
    for (const MetaDataFileEntry& entry : entries) {
        writePathField(file, entry.file_name);
        writeValue<std::int64_t>(file, entry.file_size);
        writeValue<std::int64_t>(file, entry.last_modified);
        writePathField(file, entry.temp_file_path);
    }
}

// The entry count of a record; negative when it cannot be used.
std::int64_t readEntryCount(MetadataFile& file, const char* event) {
    const auto count = readValue<std::int64_t>(file);
    // Zero is a usable count, so callers test for a negative result and not for zero.
    if (!file.good() || count < 0) return -1;
    if (count > kMaxEntries) {
        ORVO_LOG_ERROR("") << event << " result=failed reason=file_count_too_large count=" << count;
        return -1;
    }
    return count;
}

// Reads `count` list items and keeps those from position fileIndex - 1 on.
bool readListItems(MetadataFile& file, std::int64_t count, std::int32_t fileIndex, const char* failure,
                   std::vector<std::wstring>& out) {
    // Collected apart from `out`, so an item that fails halfway leaves the caller's list as it
    // was.
    std::vector<std::wstring> kept;
    for (std::int64_t position = 0; position < count; ++position) {
        std::wstring item;
        if (!readWideField(file, item, kMaxTextLength)) {
            ORVO_LOG_ERROR("") << failure;
            return false;
        }
        // Items vary in length, so the skipped ones must be read too in order to reach the rest.
        // With five items, index 3 keeps positions 2 to 4, indexes 0 and 1 both keep all five, and
        // index 7 keeps none.
        if (position >= static_cast<std::int64_t>(fileIndex) - 1) kept.push_back(std::move(item));
    }
    out = std::move(kept);
    return file.good();
}

// The record may name only the list that its own task id leads to, so the path is worked out again
// and compared. This matters because clearClientMetadata removes the file named there. An empty id
// is refused, since it would match a file called ".list".
bool isExpectedListPath(const std::filesystem::path& binaryFile, const std::wstring& taskUniqueId) {
    std::filesystem::path directory;
    if (taskUniqueId.empty() || !getMetaDataDirectory(directory)) return false;
    return binaryFile == directory / utils::pathFromWide(taskUniqueId + L".list");
}

// The error is dropped: callers only need to know whether there is a desktop user to act for, and
// nullopt says there is none.
std::optional<uid_t> desktopUserId() {
    std::error_code error;
    return platform::getRuntimeDirectoryOwner(error);
}

bool removeAsDesktopUser(const std::filesystem::path& path) {
    const std::optional<uid_t> uid = desktopUserId();
    if (!uid) return false;
    std::error_code error;
    try {
        // Removing a link this way deletes the link and not its target. A file that is already
        // gone sets no error and so counts as removed.
        platform::runAsUser(*uid, [&] { std::filesystem::remove(path, error); });
    } catch (const std::system_error&) {
        // Thrown when the switch to the user fails. Nothing is then retried with root's rights.
        return false;
    }
    return !error;
}

// Root must not be steered by a path that another user controls: the walk
// to the file never follows a link, and only the desktop user's own regular
// file is unlinked with root's rights. Everything else is left to the
// desktop user's rights, which a planted link cannot widen.
bool removeTaskTemporaryFileAsRoot(const std::filesystem::path& path) {
    // A relative path would depend on the working directory, and a path ending in '/' has no file
    // name to unlink.
    if (!path.is_absolute() || path.filename().empty()) return false;
    // O_NOFOLLOW covers only the last component of a path, so opening the whole parent at once
    // would still follow links further up. Opening one component at a time from "/" applies the
    // flag to each of them.
    int directory = ::open("/", O_CLOEXEC | O_NOFOLLOW | O_DIRECTORY | O_RDONLY);
    if (directory < 0) return false;
    for (const std::filesystem::path& part : path.parent_path().relative_path()) {
        const int next = openat(directory, part.c_str(), O_CLOEXEC | O_NOFOLLOW | O_DIRECTORY | O_RDONLY);
        // Kept before the close, which may overwrite errno.
        const int openError = errno;
        ::close(directory);
        // The parent descriptor is already closed here, so returning leaks nothing. A missing
        // folder means that the file is gone too, which counts as removed. Other failures, such as
        // a link in place of a folder, are left to the user's rights.
        if (next < 0) return openError == ENOENT || removeAsDesktopUser(path);
        directory = next;
    }
    const std::string name = path.filename().native();
    bool removed = false;
    struct stat status {};
    // Looks at the name itself without following it, so a link shows up as a link in the next
    // branch.
    if (fstatat(directory, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        removed = errno == ENOENT;
    } else if (S_ISLNK(status.st_mode)) {
        removed = removeAsDesktopUser(path);
    } else if (const std::optional<uid_t> uid = desktopUserId();
               uid && S_ISREG(status.st_mode) && status.st_uid == *uid) {
        // Unlinks the name inside the folder that the walk opened, so renaming a folder higher up
        // does not redirect it. What matches no branch, such as a pipe, a file of another owner or
        // any file when no desktop user is known, stays and is reported as not removed.
        removed = unlinkat(directory, name.c_str(), 0) == 0;
    }
    ::close(directory);
    return removed;
}

bool removeTaskTemporaryFile(const std::filesystem::path& path) {
    // The effective user decides, because it determines the rights of the removal. Without root,
    // the process can remove no more than its own user could.
    if (geteuid() == 0) return removeTaskTemporaryFileAsRoot(path);
    std::error_code error;
    std::filesystem::remove(path, error);
    return !error;
}

std::vector<std::uint8_t> compressMessage(const google::protobuf::MessageLite& message, const char* event) {
    std::string serialized;
    if (!message.SerializeToString(&serialized)) {
        ORVO_LOG_ERROR("") << event << " result=failed stage=serialize";
        return {};
    }
    std::vector<std::uint8_t> compressed = utils::string::zlibCompress(serialized);
    // The empty vector is handed on as the sign of failure, so callers must check for it before
    // sending the result.
    if (compressed.empty()) {
        ORVO_LOG_ERROR("") << event << " result=failed stage=compress input_bytes=" << serialized.size();
    }
    return compressed;
}

bool getTaskMetaDataPath(const std::wstring& name, const std::wstring& id, const char* event,
                         std::filesystem::path& out) {
    // The id comes separately from the name, because the name already has its prefix and suffix:
    // an empty id would otherwise give "task_.metadata" unnoticed.
    if (id.empty()) {
        ORVO_LOG_WARN("") << event << " result=rejected reason=empty_task_id";
        return false;
    }
    std::filesystem::path directory;
    if (!getMetaDataDirectory(directory)) {
        ORVO_LOG_ERROR("") << event << " result=failed stage=resolve_directory";
        return false;
    }
    out = directory / utils::pathFromWide(name);
    return true;
}

}  // namespace

std::string toPeerPathSeparators(std::string path) {
    if (!isVirtualRoot(path)) std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

std::string fromPeerPathSeparators(std::string path) {
    // The virtual roots keep their '/' in the wire form as well, so the same check serves both
    // directions.
    if (!isVirtualRoot(path)) std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// Only builds the path; it neither creates the folder nor checks that it exists.
bool getMetaDataDirectory(std::filesystem::path& out) {
    const std::filesystem::path root = business_state::getMachineDataDirectory();
    if (root.empty()) {
        ORVO_LOG_ERROR("") << "ftp_metadata_directory result=failed stage=resolve_root";
        return false;
    }
    out = root / "ftp_metadata";
    return true;
}

bool getClientMetaDataPath(const std::wstring& taskKey, std::filesystem::path& out) {
    return getTaskMetaDataPath(L"task_" + taskKey + L".metadata", taskKey, "ftp_client_metadata_path", out);
}

bool getServerMetaDataPath(const std::wstring& taskUniqueId, std::filesystem::path& out) {
    return getTaskMetaDataPath(L"svr_" + taskUniqueId + L".metadata", taskUniqueId, "ftp_server_metadata_path", out);
}

bool isUsableMetaDataPath(const std::filesystem::path& path) {
    std::string text;
    // The converted text is not used. What counts is that the conversion works, so that a path
    // that is not valid UTF-8 is refused before its place and name are checked.
    if (!utils::pathToUtf8(path, text)) {
        ORVO_LOG_ERROR("") << "ftp_metadata_path result=unavailable reason=invalid_path_encoding";
        return false;
    }
    return isMetaDataFilePath(path);
}

// Fills `record` field by field, so after a false return it may hold part of the file and must not
// be used. The order of the reads is the file format and has to change together with
// saveClientMetadata.
bool loadClientMetadata(const std::filesystem::path& path, ClientMetaData& record) {
    if (!isUsableMetaDataPath(path)) return false;
    MetadataFile file;
    file.open(path, false);
    if (!file.isOpen()) {
        ORVO_LOG_ERROR("") << "ftp_client_metadata_load result=failed stage=open code=" << errno;
        return false;
    }
    record.file_index = readValue<std::int32_t>(file);
    if (!readWideField(file, record.folder_name, kMaxTextLength)) return false;
    record.direction = readValue<std::int32_t>(file);
    if (!readWideField(file, record.task_unique_id, kMaxTaskIdLength)) return false;
    if (!readPathField(file, "binary_file", record.binary_file)) return false;
    // Checked right after the read, so that a record naming a foreign file is refused as a whole
    // and its path never reaches a removal.
    if (!record.binary_file.empty() && !isExpectedListPath(record.binary_file, record.task_unique_id)) return false;
    record.total_size = readValue<std::int64_t>(file);
    record.transferred_size = readValue<std::int64_t>(file);
    const std::int64_t entries = readEntryCount(file, "ftp_client_metadata_load");
    if (entries < 0) return false;
    record.entries.resize(static_cast<std::size_t>(entries));
    if (!readEntries(file, record.entries)) return false;
    // With a separate list the file ends here, and the items are read later through loadFileList.
    // Only a record without one goes on with an inline list.
    if (!record.binary_file.empty()) return file.good();

    const auto count = readValue<std::int64_t>(file);
    if (!file.good() || count < 0) return false;
    if (count > kMaxListItems) {
        ORVO_LOG_ERROR("") << "ftp_client_metadata_load result=failed reason=list_count_too_large count=" << count;
        return false;
    }
    // An index one past the end is allowed: with five items, index 6 loads an empty list, while 7
    // is refused. The negative index is ruled out first, because readListItems would treat it like
    // 0.
    if (record.file_index < 0 || count < static_cast<std::int64_t>(record.file_index) - 1) return false;
    return readListItems(file, count, record.file_index, "ftp_client_metadata_load result=failed stage=read_list",
                         record.list);
}

void saveClientMetadata(const std::filesystem::path& path, const ClientMetaData& record) {
    if (!isUsableMetaDataPath(path)) return;
    MetadataFile file;
    // Opens for writing. The new content replaces an earlier record only at commit(), so a save
    // that stops before it leaves the old one in place.
    file.open(path, true);
    if (!file.isOpen()) {
        ORVO_LOG_ERROR("") << "ftp_client_metadata_save result=failed stage=open code=" << errno;
        return;
    }
    writeValue<std::int32_t>(file, record.file_index);
    writeWideField(file, record.folder_name);
    writeValue<std::int32_t>(file, record.direction);
    writeWideField(file, record.task_unique_id);
    writePathField(file, record.binary_file);
    writeValue<std::int64_t>(file, record.total_size);
    writeValue<std::int64_t>(file, record.transferred_size);
    writeEntries(file, record.entries);
    // Mirrors the branch in loadClientMetadata: exactly one form of the list is stored, and `list`
    // is not written when binary_file is set.
    if (record.binary_file.empty()) {
        // Writes the list as given, while the load drops the first file_index - 1 items. The list
        // must therefore start at the first file of the transfer: saving c, d, e with index 3
        // would bring back only e.
        writeValue<std::int64_t>(file, static_cast<std::int64_t>(record.list.size()));
        for (const std::wstring& item : record.list) writeWideField(file, item);
    }
    file.commit();
}

bool ClientMetaData::loadFileList(std::vector<std::wstring>& out) const {
    // Checked here again, because binary_file can be set without a load having verified it.
    if (!isExpectedListPath(binary_file, task_unique_id)) return false;
    MetadataFile file;
    file.open(binary_file, false);
    if (!file.isOpen()) {
        ORVO_LOG_ERROR("") << "ftp_file_list_load result=failed stage=open code=" << errno;
        return false;
    }
    const auto count = readValue<std::int64_t>(file);
    if (!file.good() || count < 0) return false;
    if (count > kMaxListItems) {
        ORVO_LOG_ERROR("") << "ftp_file_list_load result=failed reason=count_too_large count=" << count;
        return false;
    }
    // Unlike the inline list, a list shorter than file_index is no error here: index 7 with five
    // items succeeds and gives an empty list.
    return readListItems(file, count, file_index, "ftp_file_list_load result=failed stage=read_item", out);
}

bool saveFileList(const std::filesystem::path& path, const std::vector<std::wstring>& items) {
    if (!isUsableMetaDataPath(path)) return false;
    MetadataFile file;
    file.open(path, true);
    if (!file.isOpen()) {
        ORVO_LOG_ERROR("") << "ftp_file_list_save result=failed stage=open code=" << errno;
        return false;
    }
    writeValue<std::int64_t>(file, static_cast<std::int64_t>(items.size()));
    for (const std::wstring& item : items) writeWideField(file, item);
    // Hands on the result of the commit, so the caller learns whether the list is in place before
    // saving a record that names it.
    return file.commit();
}

bool clearClientMetadata(const std::filesystem::path& path) {
    if (!isUsableMetaDataPath(path)) return false;
    ClientMetaData record;
    // A record that cannot be read does not reliably say which files belong to it, so only the
    // record itself is removed.
    if (!loadClientMetadata(path, record)) return removeMachineMetadata(path);
    // The list goes first. If it cannot be removed, the record stays, still names it, and the
    // clear can be tried again.
    if (!record.binary_file.empty() && !removeMachineMetadata(record.binary_file)) return false;
    return clearMetadataWithTemporaryFiles(path, record.entries);
}

// As with the client record, a false return can leave `record` partly filled. The fields are the
// folder name, the entry count and the entries, in the order in which saveServerMetadata writes
// them.
bool loadServerMetadata(const std::filesystem::path& path, ServerMetaData& record) {
    if (!isUsableMetaDataPath(path)) return false;
    MetadataFile file;
    file.open(path, false);
    if (!file.isOpen()) {
        ORVO_LOG_ERROR("") << "ftp_server_metadata_load result=failed stage=open code=" << errno;
        return false;
    }
    if (!readWideField(file, record.folder_name, kMaxTextLength)) return false;
    const std::int64_t entries = readEntryCount(file, "ftp_server_metadata_load");
    if (entries < 0) return false;
    // Sized only after the count has passed its limit, so a damaged file cannot ask for more than
    // 10 entries.
    record.entries.resize(static_cast<std::size_t>(entries));
    return readEntries(file, record.entries);
}

void saveServerMetadata(const std::filesystem::path& path, const ServerMetaData& record) {
    if (!isUsableMetaDataPath(path)) return;
    MetadataFile file;
    file.open(path, true);
    if (!file.isOpen()) {
        ORVO_LOG_ERROR("") << "ftp_server_metadata_save result=failed stage=open code=" << errno;
        return;
    }
    writeWideField(file, record.folder_name);
    writeEntries(file, record.entries);
    file.commit();
}

bool clearServerMetadata(const std::filesystem::path& path) {
    if (!isUsableMetaDataPath(path)) return false;
    ServerMetaData record;
    // Only a record that was read completely may name temporary files to remove; otherwise the
    // record alone goes.
    if (loadServerMetadata(path, record)) return clearMetadataWithTemporaryFiles(path, record.entries);
    return removeMachineMetadata(path);
}

bool clearMetadataWithTemporaryFiles(const std::filesystem::path& metadataPath,
                                     const std::vector<MetaDataFileEntry>& entries) {
    // Comes before the loop, so that a wrong metadata path leaves the temporary files untouched as
    // well.
    if (!isUsableMetaDataPath(metadataPath)) return false;
    bool allRemoved = true;
    for (const MetaDataFileEntry& entry : entries) {
        // One failure does not end the loop: the remaining files are still tried, and allRemoved
        // carries the failure to the result.
        if (entry.temp_file_path.empty() || removeTaskTemporaryFile(entry.temp_file_path)) continue;
        ORVO_LOG_ERROR("") << "ftp_metadata_clear result=failed stage=remove_temp_file";
        allRemoved = false;
    }
    if (!removeMachineMetadata(metadataPath)) {
        ORVO_LOG_ERROR("") << "ftp_metadata_clear result=failed stage=remove_metadata_file";
        return false;
    }
    return allRemoved;
}

std::vector<std::uint8_t> compressDirectoryListing(const google::protobuf::MessageLite& message) {
    return compressMessage(message, "ftp_directory_compress");
}

std::vector<std::uint8_t> compressFileList(const google::protobuf::MessageLite& message) {
    return compressMessage(message, "ftp_file_list_compress");
}

qz_pb::DirectoryData decompressDirectoryListing(const std::vector<std::uint8_t>& bytes) {
    qz_pb::DirectoryData listing;
    readDirectoryListing(
        {reinterpret_cast<const char*>(bytes.data()), bytes.size()},
        [&](std::size_t count) { listing.mutable_entries()->Reserve(static_cast<int>(count)); },
        [&](qz_pb::FileEntry& entry) { *listing.add_entries() = std::move(entry); });
    return listing;
}

qz_pb::FileList decompressFileList(const std::vector<std::uint8_t>& bytes) {
    qz_pb::FileList list;
    readFileList(
        {reinterpret_cast<const char*>(bytes.data()), bytes.size()},
        [&](std::size_t count) { list.mutable_files()->Reserve(static_cast<int>(count)); },
        [&](qz_pb::FileInfo& file) { *list.add_files() = std::move(file); });
    return list;
}

std::int32_t transferResultFromError(const std::error_code& error) {
    if (!error) return qz_pb::FT_SUCCEEDED;
    // Comparing with std::errc matches by meaning, so ENOSPC from the system category is
    // recognised as well as from the generic one. EPERM is a different condition from EACCES and
    // ends up as the unexpected error.
    if (error == std::errc::permission_denied) return qz_pb::FT_PERMISSION_DENIED;
    if (error == std::errc::no_space_on_device) return qz_pb::FT_OUT_OF_DISK_SPACE;
    if (error == std::errc::io_error) return qz_pb::FT_IO_ERROR;
    return qz_pb::FT_UNEXPECTED_ERROR;
}

std::int32_t transferResultFromErrno() {
    // Copied first, before any other call can change errno. Zero becomes an empty error_code and
    // so counts as success.
    const int number = errno;
    return transferResultFromError(number == 0 ? std::error_code() : std::error_code(number, std::generic_category()));
}

std::int32_t failedStepResult(const std::error_code& error, std::int32_t unexplained) {
    // A real error takes precedence over `unexplained`, and as it is not empty it cannot map to
    // success.
    if (error) return transferResultFromError(error);
    // Turns a caller's FT_SUCCEEDED into the unexpected error, which keeps the promise that a
    // failed step never reads as a success.
    return unexplained == qz_pb::FT_SUCCEEDED ? qz_pb::FT_UNEXPECTED_ERROR : unexplained;
}

std::int32_t failedStepResultFromErrno(std::int32_t unexplained) {
    const int number = errno;
    return failedStepResult(number == 0 ? std::error_code() : std::error_code(number, std::generic_category()),
                            unexplained);
}

std::filesystem::path defaultDownloadDirectory() {
    std::optional<uid_t> uid = geteuid();
    // Root's own home is not the one wanted, so root looks up the desktop user and gives up when
    // there is none.
    if (*uid == 0) uid = desktopUserId();
    if (!uid) return {};
    std::error_code error;
    const std::optional<platform::UserProcessContext> context = platform::makeUserProcessContext(*uid, error);
    if (!context) return {};
    for (const std::string& entry : context->environment) {
        // Takes what follows the five characters of "HOME=": "HOME=/home/u" gives
        // "/home/u/Downloads".
        if (entry.starts_with("HOME=")) return std::filesystem::path(entry.substr(5)) / "Downloads";
    }
    return {};
}

}  // namespace shared::file_transfer
