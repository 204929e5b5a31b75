/*
 * Picks the log folders to collect, zips those that exist into a per-user temporary directory, and
 * reads or removes the result. createLogArchive drives the other helpers: it resolves and checks
 * the directory, clears the target name, derives the install root from the running program and
 * passes the existing folders to the zip helper. A failed build is told by an empty path and a log
 * line. The caller owns a returned archive and has to remove it.
 */
#include "shared/business/log_upload/log_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iterator>

#include "platform/process_self.h"
#include "utils/log/log.h"
#include "utils/system/compression_zip.h"
#include "utils/system/file_utils.h"
#include "utils/thread_runtime/thread_pool.h"

namespace shared::log_upload {
namespace {

constexpr const char* kTag = "LogUpload";

// The archive directory must be this user's private directory: a directory
// planted by someone else could redirect or read the archive.
bool ensurePrivateDirectory(const std::filesystem::path& directory) {
    // archiveTempDirectory returns an empty path when there is no temporary directory, and that
    // ends here.
    if (directory.empty()) {
        return false;
    }
    std::error_code error;
    std::filesystem::create_directories(directory.parent_path(), error);
    // mkdir never follows a link, and the mode is fixed on the descriptor
    // opened without following one: a link planted at this place meanwhile
    // is refused instead of lending its target the private mode.
    const bool created = ::mkdir(directory.c_str(), 0700) == 0;
    // An entry that already exists goes on to the checks below, which decide whether it may be
    // used.
    if (!created && errno != EEXIST) {
        return false;
    }
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat info {};
    bool usable = ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
    // The umask can take bits from the mkdir mode, so a new directory gets its mode set
    // explicitly. The second fstat refreshes info, because the last line judges the mode stored
    // there. An existing directory keeps its mode.
    if (usable && created) {
        usable = ::fchmod(fd, 0700) == 0 && ::fstat(fd, &info) == 0;
    }
    ::close(fd);
    // Only write access for group or others is refused: 0755 passes, 0770 and 0707 do not.
    return usable && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

std::vector<LogSource> collectLogSources(const std::filesystem::path& installRoot) {
    std::filesystem::path root = installRoot.empty() ? std::filesystem::path("log") : installRoot / "log";
    // The variable replaces the whole root and no "log" is appended: /var/log/orvo gives
    // /var/log/orvo/client/log. An empty value counts as unset.
    if (const char* overrideRoot = std::getenv("ZRB_LOG_ROOT"); overrideRoot != nullptr && *overrideRoot != '\0') {
        const std::filesystem::path candidate(overrideRoot);
        if (!candidate.has_root_directory()) {
            return {};
        }
        root = candidate;
    }
    return {
        {"ClientLog", root / "client" / "log"},   {"ServerLog", root / "server" / "log"},
        {"ServiceLog", root / "service" / "log"}, {"UpgradeLog", root / "upgrade" / "log"},
        {"HealthdLog", root / "healthd" / "log"}, {"WebViewHostLog", root / "webview_host"},
    };
}

std::filesystem::path archiveTempDirectory() {
    std::error_code error;
    const std::filesystem::path temp = std::filesystem::temp_directory_path(error);
    if (error) {
        ORVO_LOG_ERROR(kTag) << "log_archive_temp result=failed reason=temp_directory_unavailable code="
                             << error.value();
        return {};
    }
    return temp / ("orvo_log_upload-" + std::to_string(::geteuid()));
}

std::string makeArchiveFileName(std::int64_t milliseconds) {
    return "log_file_picker_" + std::to_string(milliseconds) + ".zip";
}

std::filesystem::path createLogArchive() {
    const std::filesystem::path directory = archiveTempDirectory();
    if (!ensurePrivateDirectory(directory)) {
        ORVO_LOG_ERROR(kTag) << "log_archive_create result=failed reason=temp_directory_unavailable";
        return {};
    }
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    const std::filesystem::path archive = directory / makeArchiveFileName(now);
    // Clears a file left under the same name, which a second archive within the same millisecond
    // would meet.
    removeArchiveFile(archive);
    std::filesystem::path programDirectory = platform::executableDirectory();
    // The install root is one level above the program's directory, so /opt/orvo/bin leads to
    // /opt/orvo. An unknown program directory stays empty, and the sources then start at the
    // relative "log".
    const std::filesystem::path installRoot = programDirectory.empty() ? programDirectory : programDirectory.parent_path();
    try {
        std::vector<utils::ZipDirectoryEntry> entries;
        for (const LogSource& source : collectLogSources(installRoot)) {
            // Programs that have no log folder here are left out instead of failing the archive.
            if (utils::isDirectory(source.sourceDirectory)) {
                entries.push_back({source.sourceDirectory, source.archiveFolder});
            }
        }
        if (utils::createZipFromDirectories(archive, entries)) {
            return archive;
        }
        ORVO_LOG_ERROR(kTag) << "log_archive_create result=failed reason=zip_failed source_count=" << entries.size();
    } catch (const std::exception&) {
        ORVO_LOG_ERROR(kTag) << "log_archive_create result=failed reason=exception";
    } catch (...) {
        ORVO_LOG_ERROR(kTag) << "log_archive_create result=failed reason=unknown_exception";
    }
    // The failed zip and both handlers end here, so a partly written archive does not stay behind.
    removeArchiveFile(archive);
    return {};
}

bool readArchiveFile(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        ORVO_LOG_ERROR(kTag) << "log_archive_read result=failed reason=open_failed";
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

void removeArchiveFile(const std::filesystem::path& path) {
    if (!utils::removeFileIfExists(path)) {
        ORVO_LOG_LIMITED(utils::kLogWarn, kTag, 1) << "log_archive_cleanup result=failed reason=remove_failed";
    }
}

void removeArchiveFileAsync(const std::filesystem::path& path) {
    // The task holds its own copy of the path, since the caller's may be gone when it runs. If the
    // pool takes no task, the file is removed on the calling thread.
    if (!utils::ThreadPool::instance().post([path] { removeArchiveFile(path); })) {
        removeArchiveFile(path);
    }
}

}  // namespace shared::log_upload
