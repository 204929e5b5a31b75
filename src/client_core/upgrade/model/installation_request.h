#pragma once

// Installation of a prepared package: one six-line "UPGRADE" request to the
// root service's control socket, the records that let the next start tell
// what happened ("prepared.ini", "install-attempts.ini", rolled back when
// the request is not accepted), the limit of three failed automatic
// attempts per version, and the watch of the root-owned result files.
//
// The package's bytes are checked against the offer's MD5 once more right
// before the request goes out: what the service installs is what the
// backend offered.
//
// Threading: GUI thread only (Qt timers and a local socket; the request
// blocks for at most about 11 s).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "client_core/upgrade/model/upgrade_check_model.h"
#include "client_core/upgrade/model/upgrade_state_store.h"

class QTimer;

namespace client_core::upgrade {

class PackagePreparation;

// Where the request came from.
enum class InstallSource : int32_t { kManual = 0, kRemote = 1, kAutomatic = 2 };

// The content of a task's result file when root wrote it: a link, a file of
// another owner, one others may write, an empty file or one above 128 bytes
// reads as empty, as does any path outside `resultDirectory`.
std::string readTaskResult(const std::filesystem::path& path, const std::filesystem::path& resultDirectory);

// "<resultDirectory>/<uid>-<taskId>": the result file of a task of this user.
std::filesystem::path taskResultFile(const std::filesystem::path& resultDirectory, const std::string& taskId);

// What the ".pid" file beside a task's result file says of the installation
// process: Unknown when it is not trusted or names no process id from 1 to
// 2147483647, Running while that process exists, Ended once it does not.
enum class TaskProcess { kUnknown, kRunning, kEnded };
TaskProcess taskProcessState(const std::filesystem::path& resultPath, const std::filesystem::path& resultDirectory);

// The six lines of the request.
std::string buildUpgradeRequest(const std::filesystem::path& package, const std::string& md5,
                                const std::string& version, const std::string& taskId, bool quiet);

bool isTaskId(const std::string& text);
bool allowsAutomaticInstall(int32_t failures);

class InstallationRequest {
public:
    struct Options {
        std::filesystem::path controlSocket = "/run/orvo-control.sock";
        std::filesystem::path resultDirectory = "/run/orvo-upgrade";
        std::filesystem::path workDirectory;  // holds prepared.ini and install-attempts.ini
        int deadlineMs = 60000;
    };
    using ReadyHandler = std::function<void()>;
    using FinishedHandler = std::function<void(bool success)>;

    InstallationRequest(Options options, const PackagePreparation& packages);
    ~InstallationRequest();
    InstallationRequest(const InstallationRequest&) = delete;
    InstallationRequest& operator=(const InstallationRequest&) = delete;

    void setReadyHandler(ReadyHandler handler) { ready_ = std::move(handler); }
    void setFinishedHandler(FinishedHandler handler) { finished_ = std::move(handler); }

    // True when the service accepted the request; the watch then reports
    // through the handlers. `controller` is the device to tell the outcome
    // (empty when none is connected). `taskId` names the task (the progress
    // window's id, so that the window finds its result); a new one when empty.
    bool startInstallation(const UpgradeCheckInfo& info, InstallSource source, bool quiet,
                           const LastControllerRecord& controller, const std::string& taskId = {});
    // False while an automatic installation of `version` must not run; also
    // counts the outcome of the version's previous attempt.
    bool isAutomaticInstallAllowed(const std::string& version);

    const std::filesystem::path& taskResultPath() const { return taskResultPath_; }
    // The task id of the last request (empty before the first).
    const std::string& taskId() const { return taskId_; }
    bool isWatching() const { return pollTimer_ != nullptr; }

private:
    // "OK" from the service within the time limits.
    bool sendRequest(const std::string& request, const std::string& version);
    void startWatch();
    void stopWatch();
    void onPoll();
    void onDeadline();
    void clearLastTargetVersion();

    Options options_;
    const PackagePreparation& packages_;
    std::filesystem::path taskResultPath_;
    std::string taskId_;
    std::unique_ptr<QTimer> pollTimer_;
    std::unique_ptr<QTimer> deadlineTimer_;
    ReadyHandler ready_;
    FinishedHandler finished_;
};

}  // namespace client_core::upgrade
