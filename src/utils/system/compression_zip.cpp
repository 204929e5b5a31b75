/*
 * Packs directories into one archive and unpacks an archive below a directory, with minizip
 * handling the format. Packing runs from createZipFromDirectories through packDirectory to
 * packFile, which judges a file by its open descriptor before an entry is begun for it. Extraction
 * takes the entries in archive order, and extractEntry opens the parts of each name one by one,
 * relative to a descriptor of the destination. A minizip handle has one current entry, so each is
 * opened, copied and closed before the next. The first failure ends the walk, but the archive is
 * still closed, and that result counts too.
 */
#include "utils/system/compression_zip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>
#include <system_error>

#include <unzip.h>
#include <zip.h>

#include "utils/log/log.h"
#include "utils/string/string_utils.h"
#include "utils/system/file_names.h"
#include "utils/system/file_utils.h"
#include "utils/system/path_utils.h"
#include "utils/system/safe_file_access.h"
#include "utils/system/unique_fd.h"

namespace utils {
namespace {

namespace fs = std::filesystem;
using detail::UniqueFd;

constexpr const char* kTag = "Utils.Zip";
constexpr std::size_t kPieceSize = 65536;
constexpr std::size_t kNameBufferSize = 4096;
constexpr int kDeflate = 8;
// Bit 11 of an entry's flags (1 << 11 = 2048) declares the name to be UTF-8; packFile checks the
// name before it sets this.
constexpr int kUtf8NameFlag = 2048;

// --- Packing ---

// The real path of an open descriptor, as the kernel resolved it.
bool realPathOf(int fd, const fs::path& fallback, fs::path& out) {
    char buffer[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(link.c_str(), buffer, sizeof buffer);
    // readlink adds no terminator and cuts a long path silently, so a length that fills the buffer
    // counts as cut and the path is resolved by name instead.
    if (length > 0 && static_cast<std::size_t>(length) < sizeof buffer) {
        out = fs::path(std::string(buffer, static_cast<std::size_t>(length)));
        return true;
    }
    std::error_code error;
    out = fs::canonical(fallback, error);
    return !error;
}

// Lives for one packDirectory call: `entry` and `ok` refer to objects of the caller. `ok` records
// a failed file separately from the walker's own result, so a stopped walk cannot pass for a
// complete one.
struct PackContext {
    zipFile zip;
    const ZipDirectoryEntry& entry;
    fs::path realRoot;  // the source directory with every link resolved
    bool& ok;
};

// Copies from the descriptor's current position to its end into the entry that is open in `zip`.
// An empty file writes nothing and succeeds. The caller closes the entry in either case;
// `entryName` serves the log, which gets its length and not its text.
bool writeSourceToEntry(zipFile zip, int sourceFd, const std::string& entryName) {
    std::string piece(kPieceSize, '\0');
    for (;;) {
        const ssize_t got = ::read(sourceFd, piece.data(), piece.size());
        if (got < 0) {
            // A signal arrived before any byte was read, so repeating the read loses nothing.
            if (errno == EINTR) {
                continue;
            }
            ORVO_LOG_ERROR(kTag) << "zip_create result=failed stage=read_source";
            return false;
        }
        if (got == 0) {
            return true;
        }
        const int result = zipWriteInFileInZip(zip, piece.data(), static_cast<unsigned>(got));
        if (result != ZIP_OK) {
            ORVO_LOG_ERROR(kTag) << "zip_create result=failed stage=write_entry code=" << result
                                 << " entry_name_bytes=" << entryName.size();
            return false;
        }
    }
}

// Packs one regular file; false stops the walk of this directory.
bool packFile(PackContext& context, const fs::path& file, const fs::path& relative) {
    // For example, "client" and "sub/b.log" give "client/sub/b.log". The joined name is checked,
    // so one unsuitable file name on disk fails the whole archive.
    const fs::path namePath = (context.entry.archiveDirectory / relative).lexically_normal();
    if (!isSafeArchivePath(namePath)) {
        ORVO_LOG_ERROR(kTag) << "zip_create result=failed stage=validate_entry reason=unsafe_path";
        context.ok = false;
        return false;
    }
    std::string entryName = namePath.generic_string();
    while (!entryName.empty() && entryName.front() == '/') {
        entryName.erase(0, 1);
    }
    // Each entry is flagged as UTF-8 below, so a name with other bytes fails the pack and is not
    // stored under a wrong flag.
    if (entryName.empty() || !string::isValidUtf8(entryName)) {
        context.ok = false;
        return false;
    }

    // Opened before the entry so that a file outside the tree leaves no
    // trace in the archive. O_NONBLOCK: a FIFO swapped in must not hang us.
    UniqueFd source(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat info {};
    // fstat looks at the opened file, so the type checked here belongs to the very file that is
    // read later, even if the path is replaced meanwhile. Anything that is not a regular file
    // fails the pack, unlike the two cases below, which only skip the file.
    if (!source.valid() || ::fstat(source.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        ORVO_LOG_ERROR(kTag) << "zip_create result=failed stage=open_source";
        context.ok = false;
        return false;
    }
    // Links to files are packed with their target's contents, but only when
    // the target lies inside the packed tree: the packer may run as root over
    // a folder that another user can plant links in. A hard link cannot be
    // told from its target, so a file with more than one is left out.
    if (info.st_nlink != 1) {
        ORVO_LOG_WARN(kTag) << "zip_create result=skipped reason=multiple_links entry_name_bytes="
                            << entryName.size();
        // True with `ok` untouched: the walk goes on and the archive can still succeed without
        // this file.
        return true;
    }
    fs::path real;
    // Both sides have their links resolved. If the root were compared as written, a source
    // directory reached through a link would make its own files look like outsiders.
    if (!realPathOf(source.get(), file, real) || !isPathWithin(context.realRoot, real)) {
        ORVO_LOG_WARN(kTag) << "zip_create result=skipped reason=outside_source entry_name_bytes="
                            << entryName.size();
        return true;
    }

    const zip_fileinfo fileInfo{};
    // The negative window size makes zlib emit a bare deflate stream without its own header, which
    // is the form a zip entry holds. The 0 before it (raw) leaves compression and the CRC to
    // minizip.
    const int opened = zipOpenNewFileInZip4_64(context.zip, entryName.c_str(), &fileInfo, nullptr, 0, nullptr, 0,
                                               nullptr, kDeflate, Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS,
                                               DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, 0, kUtf8NameFlag, 0);
    if (opened != ZIP_OK) {
        ORVO_LOG_ERROR(kTag) << "zip_create result=failed stage=open_entry code=" << opened
                             << " entry_name_bytes=" << entryName.size();
        context.ok = false;
        return false;
    }
    bool fileOk = writeSourceToEntry(context.zip, source.get(), entryName);
    // Closed after a failed copy as well, because the archive still has to be finished. Closing
    // writes out what the compressor holds back and records CRC and sizes, so an error here spoils
    // the entry even when each write succeeded.
    const int closed = zipCloseFileInZip(context.zip);
    if (closed != ZIP_OK) {
        ORVO_LOG_ERROR(kTag) << "zip_create result=failed stage=close_entry code=" << closed;
        fileOk = false;
    }
    if (!fileOk) {
        context.ok = false;
    }
    return fileOk;
}

// Checks one source and target folder, then walks the tree. The refusals before the walk are
// silent; they just return false.
bool packDirectory(zipFile zip, const ZipDirectoryEntry& entry) {
    if (entry.sourceDirectory.empty() || !isSafeArchivePath(entry.archiveDirectory)) {
        return false;
    }
    const fs::path root = absoluteNormalPath(entry.sourceDirectory);
    if (root.empty()) {
        return false;
    }
    std::error_code error;
    // Also the existence check: canonical fails for a missing directory, so nothing is walked
    // then.
    const fs::path realRoot = fs::canonical(root, error);
    if (error) {
        return false;
    }
    bool ok = true;
    PackContext context{zip, entry, realRoot, ok};
    // The walk starts from the path as given and realRoot serves only the containment test. Links
    // to files are requested here because packFile decides about them by their target.
    const bool walked = forEachRegularFile(
        root, [&](const fs::path& file, const fs::path& relative) { return packFile(context, file, relative); },
        /*skipShortcuts=*/false);
    return walked && ok;
}

// --- Extracting ---

// Opens the directory `name` inside `parentFd`, creating it when missing,
// without following a link that stands there.
UniqueFd openOrMakeDirectory(int parentFd, const std::string& name) {
    // An existing name is accepted at first, whatever it is. The openat below then sorts it out:
    // O_DIRECTORY refuses a file and O_NOFOLLOW refuses a link, so both come back as an invalid
    // descriptor.
    if (::mkdirat(parentFd, name.c_str(), 0777) != 0 && errno != EEXIST) {
        return UniqueFd();
    }
    return UniqueFd(::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// Walks the directories of `components` below `rootFd`, creating what is
// missing. Every step refuses links, so nothing can lead out of the root.
UniqueFd openDirectoryChain(int rootFd, const std::vector<std::string>& components, std::size_t count) {
    // The duplicate gives the result its own descriptor, so the caller's root stays open. A count
    // of 0, as for "file.txt", returns the root folder itself.
    UniqueFd current(::dup(rootFd));
    for (std::size_t i = 0; i < count && current.valid(); ++i) {
        // Each call passes a single component relative to its parent, so the length of the whole
        // path is not bound by PATH_MAX.
        current = openOrMakeDirectory(current.get(), components[i]);
    }
    return current;
}

// Empty parts are dropped, so "only/dir/" gives "only" and "dir" without an empty last element.
std::vector<std::string> componentsOf(const std::string& name) {
    std::vector<std::string> components;
    for (const std::string& part : string::split(name, "/", string::SplitMode::SkipEmpty)) {
        components.push_back(part);
    }
    return components;
}

// Opens the output file for writing. An existing target is reused only when
// it is a regular file with a single link (so neither a symbolic nor a hard
// link can redirect the write); it is truncated after that check.
UniqueFd openOutputFile(int directoryFd, const std::string& name) {
    // O_TRUNC is left out because it would empty a multiply linked file before the link count is
    // known. With O_NONBLOCK, a FIFO without a reader makes the open fail at once where it would
    // otherwise wait.
    UniqueFd fd(::openat(directoryFd, name.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666));
    if (!fd.valid()) {
        return fd;
    }
    struct stat info {};
    // A file just created has a link count of 1 and passes as well.
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1 ||
        ::ftruncate(fd.get(), 0) != 0) {
        return UniqueFd();
    }
    // Non-blocking mode was wanted for the open alone; the data is written in ordinary mode.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0) {
        ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    }
    return fd;
}

// State of one extraction, reused for each entry. `rootFd` is borrowed and must stay open as long
// as the context is used; `count` may be null.
struct ExtractContext {
    unzFile zip;
    fs::path root;
    int rootFd;
    std::string buffer;
    std::uint64_t* count;
};

// Reads the current entry's name (a second read for names of 4096 bytes or
// more); false after logging.
bool readEntryName(unzFile zip, std::string& name) {
    unz_file_info64 info{};
    char small[kNameBufferSize];
    int result = unzGetCurrentFileInfo64(zip, &info, small, sizeof small, nullptr, 0, nullptr, 0);
    if (result != UNZ_OK) {
        ORVO_LOG_ERROR(kTag) << "zip_extract result=failed stage=read_entry_info code=" << result;
        return false;
    }
    // Strictly less: a name of 4095 bytes came back whole, while 4096 bytes or more go through the
    // second read. The length comes from the header, not from a terminator.
    if (info.size_filename < kNameBufferSize) {
        name.assign(small, info.size_filename);
        return true;
    }
    // One byte more than the name leaves room for the terminator. The zip format stores name
    // lengths in 16 bits, so this allocates at most 65536 bytes.
    std::string large(info.size_filename + 1, '\0');
    result = unzGetCurrentFileInfo64(zip, &info, large.data(), static_cast<uLong>(large.size()), nullptr, 0,
                                     nullptr, 0);
    if (result != UNZ_OK) {
        ORVO_LOG_ERROR(kTag) << "zip_extract result=failed stage=read_entry_name code=" << result;
        return false;
    }
    name.assign(large.data(), info.size_filename);
    return true;
}

// Copies the open entry to `outputFd` until minizip reports 0, the end of the data. It closes
// neither side, and what was written before a failure stays in the file.
bool extractFileData(ExtractContext& context, int outputFd) {
    bool ok = true;
    for (;;) {
        const int got = unzReadCurrentFile(context.zip, context.buffer.data(),
                                           static_cast<unsigned>(context.buffer.size()));
        if (got < 0) {
            ORVO_LOG_ERROR(kTag) << "zip_extract result=failed stage=read_entry code=" << got;
            ok = false;
            break;
        }
        if (got == 0) {
            break;
        }
        if (!writeAllToDescriptor(outputFd, std::string_view(context.buffer.data(), static_cast<std::size_t>(got)))) {
            ORVO_LOG_ERROR(kTag) << "zip_extract result=failed stage=write_output";
            ok = false;
            break;
        }
    }
    return ok;
}

// Handles the current entry; false fails the extraction.
bool extractEntry(ExtractContext& context) {
    std::string name;
    if (!readEntryName(context.zip, name)) {
        return false;
    }
    // Must come before the checks: "..\evil" becomes "../evil" and is refused, and "a\b.txt"
    // becomes the file "b.txt" in folder "a".
    for (char& c : name) {
        if (c == '\\') {
            c = '/';
        }
    }
    const std::size_t firstKept = name.find_first_not_of('/');
    if (firstKept == std::string::npos) {
        return true;  // nothing left of the name: skipped
    }
    name.erase(0, firstKept);
    // The name is checked before any normalising, so "a/./b" and "a//b" are refused, not tidied
    // up.
    if (!string::isValidUtf8(name) || !isSafeRelativePath(fs::path(name))) {
        ORVO_LOG_ERROR(kTag) << "zip_extract result=failed stage=validate_entry reason=unsafe_path entry_name_bytes="
                             << name.size();
        return false;
    }
    // `target` is only compared, as a second test on the joined path; the file itself is opened
    // through its components.
    const fs::path target = (context.root / name).lexically_normal();
    if (!isPathWithin(context.root, target)) {
        ORVO_LOG_ERROR(kTag)
            << "zip_extract result=failed stage=validate_entry reason=outside_destination entry_name_bytes="
            << name.size();
        return false;
    }

    // The name is not empty here and does not start with '/', so there is at least one component,
    // and both back() and size() - 1 below are valid.
    const std::vector<std::string> components = componentsOf(name);
    // A trailing slash marks a directory entry. It is created but not counted in extractedFiles.
    if (name.back() == '/') {
        if (!openDirectoryChain(context.rootFd, components, components.size()).valid()) {
            ORVO_LOG_ERROR(kTag) << "zip_extract result=failed stage=create_entry_directory";
            return false;
        }
        return true;
    }
    const UniqueFd parent = openDirectoryChain(context.rootFd, components, components.size() - 1);
    if (!parent.valid()) {
        ORVO_LOG_ERROR(kTag) << "zip_extract result=failed stage=create_entry_parent";
        return false;
    }
    // Opened before the output file, so an entry that minizip cannot open does not truncate a file
    // already standing there.
    const int opened = unzOpenCurrentFile(context.zip);
    if (opened != UNZ_OK) {
        ORVO_LOG_ERROR(kTag) << "zip_extract result=failed stage=open_entry code=" << opened;
        return false;
    }
    UniqueFd output = openOutputFile(parent.get(), components.back());
    if (!output.valid()) {
        ORVO_LOG_ERROR(kTag) << "zip_extract result=failed stage=open_output";
        unzCloseCurrentFile(context.zip);
        return false;
    }
    const bool dataOk = extractFileData(context, output.get());
    output.reset();
    // The CRC of the entry is checked here.
    const int closed = unzCloseCurrentFile(context.zip);
    if (closed != UNZ_OK) {
        ORVO_LOG_ERROR(kTag) << "zip_extract result=failed stage=close_entry code=" << closed;
        return false;
    }
    // Checked separately because minizip compares the CRC only once all data has been read; after
    // a copy that broke off, closing can still report success.
    if (!dataOk) {
        return false;
    }
    // Counted last, so a file whose CRC does not match is left out although its data is on disk.
    if (context.count != nullptr) {
        ++*context.count;
    }
    return true;
}

}  // namespace

bool isSafeArchivePath(const std::filesystem::path& path) {
    if (path.empty() || path.has_root_name() || path.has_root_directory() || !isSafeRelativePath(path)) {
        return false;
    }
    // Whole elements are compared, so "a/../b" is caught here but "a..b" is not. The path is
    // judged as given; packFile normalises before it calls this.
    for (const fs::path& element : path) {
        if (element == "..") {
            return false;
        }
    }
    return true;
}

bool createZipFromDirectories(const std::filesystem::path& archivePath,
                              const std::vector<ZipDirectoryEntry>& entries) {
    if (archivePath.empty() || entries.empty()) {
        return false;
    }
    if (!ensureParentDirectory(archivePath)) {
        ORVO_LOG_ERROR(kTag) << "zip_create result=failed stage=create_parent_directory";
        return false;
    }
    // minizip does not create folders, hence the step above. An existing archive is truncated
    // here, before the entries are looked at.
    zipFile zip = zipOpen64(archivePath.c_str(), APPEND_STATUS_CREATE);
    if (zip == nullptr) {
        ORVO_LOG_ERROR(kTag) << "zip_create result=failed stage=open_archive";
        return false;
    }
    bool ok = true;
    for (const ZipDirectoryEntry& entry : entries) {
        if (!packDirectory(zip, entry)) {
            ok = false;
            break;
        }
    }
    // Writes the central directory and releases the handle, so it also runs after a failed entry.
    const int closed = zipClose(zip, nullptr);
    if (closed != ZIP_OK) {
        ORVO_LOG_ERROR(kTag) << "zip_create result=failed stage=close_archive code=" << closed;
    }
    return ok && closed == ZIP_OK;
}

bool extractZipArchive(const std::filesystem::path& archivePath, const std::filesystem::path& destination,
                       std::uint64_t* extractedFiles) {
    // Reset ahead of every return, so a caller does not read a stale count after a failure.
    if (extractedFiles != nullptr) {
        *extractedFiles = 0;
    }
    if (archivePath.empty() || destination.empty()) {
        return false;
    }
    std::error_code error;
    // Checked before the destination is created, so a wrong archive path leaves no new folder
    // behind. A directory given as the archive is logged with code 0, as the status call itself
    // succeeded.
    const fs::file_status status = fs::status(archivePath, error);
    if (error || !fs::is_regular_file(status)) {
        ORVO_LOG_ERROR(kTag) << "zip_extract result=failed stage=validate_archive code=" << error.value();
        return false;
    }
    if (!ensureDirectory(destination)) {
        ORVO_LOG_ERROR(kTag) << "zip_extract result=failed stage=create_destination";
        return false;
    }
    fs::path root = absoluteNormalPath(destination);
    // A destination written as "dir/" ends in an empty element that no entry
    // path shares; the folder is meant.
    if (!root.has_filename() && root.has_relative_path()) {
        root = root.parent_path();
    }
    // The destination itself may be a link; links are refused from here downwards. An empty root
    // becomes -1 and is reported like a failed open.
    const UniqueFd rootFd(root.empty() ? -1 : ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!rootFd.valid()) {
        ORVO_LOG_ERROR(kTag) << "zip_extract result=failed stage=normalize_destination";
        return false;
    }
    unzFile zip = unzOpen64(archivePath.c_str());
    if (zip == nullptr) {
        ORVO_LOG_ERROR(kTag) << "zip_extract result=failed stage=open_archive";
        return false;
    }

    ExtractContext context{zip, root, rootFd.get(), std::string(kPieceSize, '\0'), extractedFiles};
    bool ok = true;
    int position = unzGoToFirstFile(zip);
    while (position == UNZ_OK) {
        if (!extractEntry(context)) {
            ok = false;
            break;
        }
        position = unzGoToNextFile(zip);
    }
    // The end of the list is the normal way out. Another code means the next header could not be
    // read. After a failed entry `ok` is already false, which avoids a second log line.
    if (ok && position != UNZ_OK && position != UNZ_END_OF_LIST_OF_FILE) {
        ORVO_LOG_ERROR(kTag) << "zip_extract result=failed stage=iterate_entries code=" << position;
        ok = false;
    }
    const int closed = unzClose(zip);
    if (closed != UNZ_OK) {
        ORVO_LOG_ERROR(kTag) << "zip_extract result=failed stage=close_archive code=" << closed;
    }
    return ok && closed == UNZ_OK;
}

}  // namespace utils
