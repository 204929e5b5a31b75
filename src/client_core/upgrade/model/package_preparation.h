#pragma once

// Preparation of upgrade packages: runs the outside program "Upgrade" with
// "prepare" (it downloads the Debian package of an update offer and leaves it
// with a ".ready" marker in the upgrade working directory), follows its
// "DOWNLOAD " progress lines and its exit, records finished packages in
// "prepared.ini", and answers which packages are prepared.
//
// A package counts as prepared only when its bytes hash to the MD5 of the
// update offer, which came over the verified backend channel: the marker's
// text alone proves nothing about the file beside it. verifyPackage() checks
// again right before an installation is requested.
//
// Threading: GUI thread only (needs a Qt event loop there); the program's
// output and exit arrive through it.

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "client_core/upgrade/model/upgrade_check_model.h"

class QProcess;

namespace client_core::upgrade {

// "setup" below the installation directory (the parent of the program's).
std::filesystem::path upgradeDirectory();

// The package's file in `directory` for an https URL with a host whose file
// name is a plain ".deb" name of at most 255 bytes; empty otherwise.
std::filesystem::path packagePathForUrl(const std::string& url, const std::filesystem::path& directory);

// Whether the marker beside `package` names `version` and `md5` (any case)
// and the package's bytes hash to `md5`. Both files must be regular files of
// this user, not links; the marker at most 128 bytes.
bool packageMatches(const std::filesystem::path& package, const std::string& version, const std::string& md5);

class PackagePreparation {
public:
    struct Options {
        std::filesystem::path program;    // the "Upgrade" program
        std::filesystem::path directory;  // the upgrade working directory
        std::string runningVersion;
    };
    // Each "DOWNLOAD " line of the program, with its line end.
    using ProgressSink = std::function<void(const std::string& line)>;
    using FinishedHandler = std::function<void(bool success)>;

    explicit PackagePreparation(Options options);
    ~PackagePreparation();
    PackagePreparation(const PackagePreparation&) = delete;
    PackagePreparation& operator=(const PackagePreparation&) = delete;

    // Defaults: "Upgrade" beside the running program, upgradeDirectory().
    static Options defaultOptions();

    void setProgressSink(ProgressSink sink) { progressSink_ = std::move(sink); }
    void setFinishedHandler(FinishedHandler handler) { finished_ = std::move(handler); }

    // Reads "prepared.ini": packages newer than the running version whose
    // offer is complete and whose files still match.
    void loadPreparedPackages();
    std::optional<UpgradeCheckInfo> findPreparedPackage(const std::string& version) const;
    std::optional<UpgradeCheckInfo> findNewestPreparedPackage() const;
    // The last check before the package is handed to the installation.
    bool verifyPackage(const UpgradeCheckInfo& info) const;

    bool isExecutionRunning() const;
    // 1 when a preparation was started or the running one (same version and
    // MD5) taken over with `takeOver`; 0 when nothing was started. `quiet`:
    // nobody watches it (logged with a take-over).
    int32_t startPreparation(const UpgradeCheckInfo& info, bool takeOver, bool quiet = false);
    const std::string& lastDownloadLine() const { return lastDownloadLine_; }
    const std::optional<UpgradeCheckInfo>& currentPackage() const { return currentPackage_; }

    bool savePreparedInfo(const UpgradeCheckInfo& info);

private:
    // The package's MD5, taken again only when the file changed since.
    std::optional<std::string> rememberedMd5Of(const std::filesystem::path& path) const;
    void onOutput();
    void onFinished(int exitCode, int exitStatus);
    void onFailedToStart();

    Options options_;
    std::unique_ptr<QProcess> process_;
    std::map<std::string, UpgradeCheckInfo> preparedPackages_;
    struct RememberedDigest {
        struct ::stat state;
        std::string md5;
    };
    mutable std::map<std::string, RememberedDigest> digests_;
    std::optional<UpgradeCheckInfo> currentPackage_;
    std::string lastDownloadLine_;
    ProgressSink progressSink_;
    FinishedHandler finished_;
};

}  // namespace client_core::upgrade
