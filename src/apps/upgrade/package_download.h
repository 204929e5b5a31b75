#pragma once

// "prepare": the desktop user's half of an upgrade. Downloads the package,
// checks its digest and leaves it with its ready marker ("VERSION\nMD5\n")
// beside it, as the GUI client expects. Runs on the calling thread.

#include <filesystem>
#include <iosfwd>
#include <string>

namespace upgrade {

struct PrepareRequest {
    std::string url;  // https only
    std::string md5;
    std::string version;
    std::filesystem::path packagePath;  // absolute, a ".deb"
    std::string caBundle;               // PEM file of trusted CAs; empty: the system's
};

enum PrepareResult {
    kPrepared = 0,
    kPrepareBadArguments = 2,
    kPrepareDownloadFailed = 3,
    kPrepareDigestMismatch = 4,
    kPrepareWriteFailed = 5,
};

// Progress goes to `progress` as "DOWNLOAD <percent>" lines; reasons of a
// failure to `log`. Nothing is left at the package path or its marker
// unless the whole package arrived with the digest asked for.
PrepareResult preparePackage(const PrepareRequest& request, std::ostream& progress, std::ostream& log);

enum class DownloadResult { kComplete, kFailed, kWriteFailed };

// Downloads `url` (https only, certificate checked against `caBundle` or,
// when empty, the system's CAs) into `fd`; "DOWNLOAD <percent>" lines go to
// `progress` when given. A failure is logged as "<logName> result=failed
// reason=download code=<curl code>", with " write_failed=1" (and the result
// kWriteFailed) when it was writing to `fd` that failed.
DownloadResult downloadToFile(const std::string& url, const std::string& caBundle, int fd, std::ostream* progress,
                              std::ostream& log, const char* logName);

// The CA bundle the installation's backend settings name ("ca_bundle" in
// section "Backend" of install_config.ini in the machine data folder);
// empty when none is named.
std::string installationCaBundle(const std::filesystem::path& machineDataDirectory = "/var/lib/Hollin/orvo");

}  // namespace upgrade
