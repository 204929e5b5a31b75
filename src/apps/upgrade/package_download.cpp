#include "apps/upgrade/package_download.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <ostream>

#include "apps/upgrade/package_digest.h"
#include "utils/system/ini_settings_file.h"

namespace upgrade {
namespace {

// A package is a few hundred MiB at most; a stream without end is not one.
constexpr curl_off_t kMaxPackageBytes = curl_off_t{2} << 30;

struct Download {
    int fd = -1;
    std::ostream* progress = nullptr;
    int lastPercent = -1;
    bool writeFailed = false;
};

size_t writeBody(char* data, size_t size, size_t count, void* user) {
    auto* download = static_cast<Download*>(user);
    const size_t total = size * count;
    size_t done = 0;
    while (done < total) {
        const ssize_t wrote = ::write(download->fd, data + done, total - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            download->writeFailed = true;
            return 0;
        }
        done += static_cast<size_t>(wrote);
    }
    return total;
}

int reportProgress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
    auto* download = static_cast<Download*>(user);
    if (total <= 0) return 0;
    const int percent = static_cast<int>(now * 100 / total);
    if (percent != download->lastPercent) {
        download->lastPercent = percent;
        *download->progress << "DOWNLOAD " << percent << "\n" << std::flush;
    }
    return 0;
}

bool validRequest(const PrepareRequest& request, std::ostream& log) {
    const std::string name = request.packagePath.filename().string();
    if (request.url.rfind("https://", 0) != 0) {
        log << "prepare result=failed reason=not_https\n";
    } else if (!isMd5Text(request.md5)) {
        log << "prepare result=failed reason=bad_md5\n";
    } else if (request.version.empty() || request.version.find_first_of("\r\n") != std::string::npos) {
        log << "prepare result=failed reason=bad_version\n";
    } else if (!request.packagePath.is_absolute() || name.size() < 5 || name.substr(name.size() - 4) != ".deb") {
        log << "prepare result=failed reason=bad_package_path\n";
    } else {
        return true;
    }
    return false;
}

// Writes `text` to `path` through a temporary name beside it.
bool writeFileAtomically(const std::filesystem::path& path, const std::string& text) {
    const std::filesystem::path temporary = path.string() + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const bool wrote = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (wrote && std::rename(temporary.c_str(), path.c_str()) == 0) return true;
    ::unlink(temporary.c_str());
    return false;
}

}  // namespace

DownloadResult downloadToFile(const std::string& url, const std::string& caBundle, int fd, std::ostream* progress,
                              std::ostream& log, const char* logName) {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return DownloadResult::kFailed;
    Download state{fd, progress};
    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, 20L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, kMaxPackageBytes);
    if (!caBundle.empty()) curl_easy_setopt(handle, CURLOPT_CAINFO, caBundle.c_str());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &state);
    if (progress) {
        curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, reportProgress);
        curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &state);
        curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    }
    const CURLcode result = curl_easy_perform(handle);
    if (result != CURLE_OK) {
        log << logName << " result=failed reason=download code=" << result
            << (state.writeFailed ? " write_failed=1" : "") << "\n";
        return state.writeFailed ? DownloadResult::kWriteFailed : DownloadResult::kFailed;
    }
    return DownloadResult::kComplete;
}

PrepareResult preparePackage(const PrepareRequest& request, std::ostream& progress, std::ostream& log) {
    if (!validRequest(request, log)) return kPrepareBadArguments;
    const std::filesystem::path marker = request.packagePath.string() + ".ready";
    const std::filesystem::path partial = request.packagePath.string() + ".part";
    // An older package or marker at these names is no longer what it says.
    ::unlink(marker.c_str());
    ::unlink(request.packagePath.c_str());
    std::error_code ignored;
    std::filesystem::create_directories(request.packagePath.parent_path(), ignored);
    const int fd = ::open(partial.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        log << "prepare result=failed reason=create errno=" << errno << "\n";
        return kPrepareWriteFailed;
    }
    const DownloadResult download = downloadToFile(request.url, request.caBundle, fd, &progress, log, "prepare");
    const bool downloaded = download == DownloadResult::kComplete;
    std::optional<std::string> digest;
    if (downloaded && ::lseek(fd, 0, SEEK_SET) == 0) digest = md5OfFile(partial, fd);
    const bool synced = downloaded && ::fsync(fd) == 0;
    ::close(fd);
    PrepareResult result = kPrepared;
    if (!downloaded) {
        // A full disk or file-size limit is this machine's fault, not the server's.
        result = download == DownloadResult::kWriteFailed ? kPrepareWriteFailed : kPrepareDownloadFailed;
    } else if (!digest || !sameMd5(*digest, request.md5)) {
        log << "prepare result=failed reason=md5_mismatch\n";
        result = kPrepareDigestMismatch;
    } else if (!synced || std::rename(partial.c_str(), request.packagePath.c_str()) != 0 ||
               !writeFileAtomically(marker, request.version + "\n" + request.md5 + "\n")) {
        log << "prepare result=failed reason=write errno=" << errno << "\n";
        ::unlink(request.packagePath.c_str());
        result = kPrepareWriteFailed;
    }
    ::unlink(partial.c_str());
    if (result == kPrepared) log << "prepare result=success version=" << request.version << "\n";
    return result;
}

std::string installationCaBundle(const std::filesystem::path& machineDataDirectory) {
    const utils::IniSettingsFile settings(machineDataDirectory / "install_config.ini");
    return settings.getValue("Backend", "ca_bundle").value_or("");
}

}  // namespace upgrade
