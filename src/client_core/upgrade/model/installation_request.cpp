/*
 * Hands a prepared package to the root service and follows the task until its result file names an
 * outcome. startInstallation() first settles the previous attempt, then writes its own records,
 * checks the package and sends the request last; each group of records has a Rollback that is
 * dismissed only once the service has accepted. From then on two timers share the result path: one
 * polls the file, the other sets a time limit. The task id links both halves, because
 * isAutomaticInstallAllowed() later finds the same result file through the stored "pending_task".
 */
#include "client_core/upgrade/model/installation_request.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QLocalSocket>
#include <QSettings>
#include <QTimer>
#include <QUuid>
#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <regex>
#include <vector>

#include "client_core/upgrade/model/package_preparation.h"
#include "shared/business/business_api/business_api.h"
#include "utils/log/log.h"
#include "utils/system/ini_settings_file.h"

namespace client_core::upgrade {
namespace {

constexpr const char* kTag = "Client.Upgrade";
// Also the size of the read buffer in readTaskResult(), so a file that passes the size check fits
// into one read.
constexpr off_t kMaxResultBytes = 128;

// Applied to the directory as well as the file, since write access to the directory is enough to
// replace a file in it. Mode 0644 passes, 0664 fails on the group bit.
bool isRootOwnedAndClosed(const struct stat& info) {
    return info.st_uid == 0 && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Runs its action at scope exit unless dismissed: the roll-back of one step.
class Rollback {
public:
    // Actions capture local variables by reference, so a Rollback must be declared after what it
    // uses. Several in one scope run in reverse order of declaration.
    explicit Rollback(std::function<void()> action) : action_(std::move(action)) {}
    ~Rollback() {
        if (action_) action_();
    }
    void dismiss() { action_ = nullptr; }
    Rollback(const Rollback&) = delete;
    Rollback& operator=(const Rollback&) = delete;

private:
    std::function<void()> action_;
};

// A count or flag of "install-attempts.ini": its leading decimal number (0
// when there is none), kept whole rather than dropped when it lies beyond
// the int range.
long long storedNumber(const utils::IniSettingsFile& attempts, const std::string& section, const char* key) {
    const std::string text = attempts.getValue(section, key).value_or("");
    char* end = nullptr;
    // Text after the digits is ignored and a missing key reads as empty text, where strtoll()
    // moves `end` nowhere and the result is 0.
    const long long number = std::strtoll(text.c_str(), &end, 10);
    return end == text.c_str() ? 0 : number;
}

}  // namespace

// The id becomes part of a file name and a line of the request, so the whole text must match: no
// slash, line break or upper-case digit gets through.
bool isTaskId(const std::string& text) {
    static const std::regex kTaskId("^[0-9a-f]{32}$");
    return std::regex_match(text, kTaskId);
}

bool allowsAutomaticInstall(int32_t failures) { return failures < 3; }

std::string readTaskResult(const std::filesystem::path& path, const std::filesystem::path& resultDirectory) {
    // The trailing slash keeps a sibling directory whose name merely starts the same, such as
    // "results-old" beside "results", from matching.
    const std::string prefix = resultDirectory.string() + "/";
    if (path.string().rfind(prefix, 0) != 0) return {};
    struct stat directory {};
    // lstat() does not follow a link, so a link standing in for the directory fails S_ISDIR.
    if (::lstat(resultDirectory.c_str(), &directory) != 0 || !S_ISDIR(directory.st_mode) ||
        !isRootOwnedAndClosed(directory)) {
        return {};
    }
    // O_NOFOLLOW refuses a link as the last path component, and O_NONBLOCK keeps the open from
    // hanging on a FIFO. The checks below use the descriptor, so they concern the very file that
    // is read even if its name is replaced meanwhile.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return {};
    struct stat file {};
    std::string text;
    if (::fstat(fd, &file) == 0 && S_ISREG(file.st_mode) && isRootOwnedAndClosed(file) && file.st_size >= 1 &&
        file.st_size <= kMaxResultBytes) {
        char buffer[kMaxResultBytes];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) text.assign(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    return text;
}

std::filesystem::path taskResultFile(const std::filesystem::path& resultDirectory, const std::string& taskId) {
    return resultDirectory / (std::to_string(::getuid()) + "-" + taskId);
}

TaskProcess taskProcessState(const std::filesystem::path& resultPath, const std::filesystem::path& resultDirectory) {
    // The pid file goes through the same ownership and size checks as a result; one that fails
    // them reads as empty and ends as kUnknown.
    const std::string text = readTaskResult(resultPath.string() + ".pid", resultDirectory);
    int64_t pid = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
    // The number must fill the whole text, so "12x" is refused. The range check keeps 0 and
    // negative values from kill(), which would address process groups.
    if (error != std::errc() || end != text.data() + text.size() || pid < 1 || pid > 2147483647) {
        return TaskProcess::kUnknown;
    }
    // Signal 0 only tests for existence. EPERM means the process exists under another user, so
    // ESRCH alone counts as ended.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH ? TaskProcess::kRunning : TaskProcess::kEnded;
}

std::string buildUpgradeRequest(const std::filesystem::path& package, const std::string& md5,
                                const std::string& version, const std::string& taskId, bool quiet) {
    return "UPGRADE\n" + package.string() + "\n" + md5 + "\n" + version + "\n" + taskId + "\n" + (quiet ? "1" : "0") +
           "\n";
}

InstallationRequest::InstallationRequest(Options options, const PackagePreparation& packages)
    : options_(std::move(options)), packages_(packages) {}

// The timer handlers capture `this`, so they must be cut off before the members go.
InstallationRequest::~InstallationRequest() { stopWatch(); }

bool InstallationRequest::isAutomaticInstallAllowed(const std::string& version) {
    utils::IniSettingsFile attempts(options_.workDirectory / "install-attempts.ini");
    // Clamped before the narrowing, so 99999999999 becomes 3 instead of wrapping, and -5 becomes
    // 0.
    int32_t failures = static_cast<int32_t>(std::clamp(storedNumber(attempts, version, "failures"), 0LL, 3LL));
    const std::string pending = attempts.getValue(version, "pending_task").value_or("");
    if (pending.empty()) return allowsAutomaticInstall(failures);
    // A malformed id is never turned into a path. The record stays as it is, so the version
    // remains blocked for automatic installs.
    if (!isTaskId(pending)) return false;
    const bool automatic = storedNumber(attempts, version, "automatic") != 0;
    const std::filesystem::path resultPath = taskResultFile(options_.resultDirectory, pending);
    const std::string result = readTaskResult(resultPath, options_.resultDirectory);
    if (result == "success") {
        failures = 0;
    } else if (result == "failed-install" || result == "failed-startup") {
        // Capped at three: 2 becomes 3, and 3 stays 3. Failures of manual attempts leave the count
        // alone.
        if (automatic) failures = std::min(failures, 2) + 1;
    } else if (result != "failed-prepare") {
        // Reached with no result, "ready" or an unknown text. Without a running process the
        // attempt counts as interrupted; kUnknown is treated like kEnded here.
        if (taskProcessState(resultPath, options_.resultDirectory) == TaskProcess::kRunning) {
            return false;  // still running
        }
        if (automatic) failures = std::min(failures, 2) + 1;
    }
    // The count is stored before the pending task is dropped: if storing fails, the task is still
    // there to be settled by the next call.
    if (!attempts.setInt(version, "failures", failures) || !attempts.removeKey(version, "pending_task")) {
        ORVO_LOG_WARN(kTag) << "upgrade_attempt_record result=failed stage=completion";
        return false;
    }
    return allowsAutomaticInstall(failures);
}

bool InstallationRequest::startInstallation(const UpgradeCheckInfo& info, InstallSource source, bool quiet,
                                            const LastControllerRecord& controller, const std::string& givenTaskId) {
    const std::filesystem::path package = packagePathForUrl(info.url, options_.workDirectory);
    if (package.empty()) {
        ORVO_LOG_ERROR(kTag) << "upgrade_service_request result=failed stage=package_path reason=invalid_file_name";
        return false;
    }
    const std::string taskId =
        isTaskId(givenTaskId) ? givenTaskId : QUuid::createUuid().toString(QUuid::Id128).toStdString();
    // Set before the steps that can refuse the request, so taskId() and taskResultPath() may also
    // describe one that was not accepted.
    taskId_ = taskId;
    taskResultPath_ = taskResultFile(options_.resultDirectory, taskId);
    const std::string request = buildUpgradeRequest(package, info.md5, info.version, taskId, quiet);

    // Called for every source, because it settles the previous pending task before that key is
    // overwritten below. Only automatic requests obey the answer.
    const bool allowed = isAutomaticInstallAllowed(info.version);
    if (source == InstallSource::kAutomatic && !allowed) {
        ORVO_LOG_INFO(kTag) << "upgrade_service_request result=blocked reason=automatic_install_unavailable version="
                            << info.version;
        return false;
    }
    utils::IniSettingsFile attempts(options_.workDirectory / "install-attempts.ini");
    // The flag goes first, so a new pending task is not stored beside the flag of an earlier
    // attempt.
    if (!attempts.setInt(info.version, "automatic", source == InstallSource::kAutomatic ? 1 : 0) ||
        !attempts.setValue(info.version, "pending_task", taskId)) {
        ORVO_LOG_WARN(kTag) << "upgrade_attempt_record result=failed";
        return false;
    }
    Rollback pendingTask([&] { attempts.removeKey(info.version, "pending_task"); });

    auto prepared = openPreparedSettings(options_.workDirectory);
    // Must be read before the next line overwrites it; the roll-back restores this earlier record.
    const LocalResultRecord previous = loadLocalResult(*prepared);
    saveLocalResult(*prepared, {info.version, taskId});
    Rollback localResult([&] {
        saveLocalResult(*prepared, previous);
        prepared->sync();
    });
    saveLastTargetVersion(*prepared, info.version);
    // sync() writes the changes out, and status() then tells whether that worked.
    prepared->sync();
    if (prepared->status() != QSettings::NoError) {
        ORVO_LOG_ERROR(kTag) << "upgrade_service_request result=failed stage=save_restart_target code="
                             << static_cast<int>(prepared->status());
        return false;
    }
    // Unlike the local result, the target and the controller go back to empty, not to their
    // earlier values.
    Rollback target([&] {
        saveLastTargetVersion(*prepared, std::string());
        saveLastController(*prepared, LastControllerRecord{});
        prepared->sync();
    });
    LastControllerRecord record = controller;
    // Without a device there is nobody to tell, and the record stays free of a task id.
    if (!record.deviceId.empty()) record.taskId = taskId;
    saveLastController(*prepared, record);
    prepared->sync();
    if (prepared->status() != QSettings::NoError) {
        ORVO_LOG_ERROR(kTag) << "upgrade_service_request result=failed stage=save_controller code="
                             << static_cast<int>(prepared->status());
        return false;
    }
    // The package was prepared earlier; it must still be the offer's bytes.
    if (!packages_.verifyPackage(info)) {
        ORVO_LOG_ERROR(kTag) << "upgrade_service_request result=failed stage=package_verify version=" << info.version;
        return false;
    }
    // Sent last, so the records are on disk before the service can act on the request. A refusal
    // here undoes all three groups.
    if (!sendRequest(request, info.version)) return false;

    target.dismiss();
    localResult.dismiss();
    pendingTask.dismiss();
    shared::business_api::reportDeviceUpdatePrepare();
    startWatch();
    return true;
}

bool InstallationRequest::sendRequest(const std::string& request, const std::string& version) {
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(options_.controlSocket.string()), QIODevice::ReadWrite);
    if (!socket.waitForConnected(3000)) {
        ORVO_LOG_ERROR(kTag) << "upgrade_service_request result=failed stage=connect code="
                             << static_cast<int>(socket.error());
        return false;
    }
    socket.write(request.data(), static_cast<qint64>(request.size()));
    if (!socket.waitForBytesWritten(3000)) {
        ORVO_LOG_ERROR(kTag) << "upgrade_service_request result=failed stage=write code="
                             << static_cast<int>(socket.error());
        return false;
    }
    QElapsedTimer stopwatch;
    stopwatch.start();
    // A wait may end with only part of a line, so the loop goes on until a whole line is there. A
    // line other than "OK" is a rejection.
    for (;;) {
        if (socket.canReadLine()) {
            const bool accepted = socket.readLine() == "OK\n";
            socket.disconnectFromServer();
            ORVO_LOG_INFO(kTag) << "upgrade_service_request result=" << (accepted ? "accepted" : "rejected")
                                << " version=" << version;
            return accepted;
        }
        const qint64 elapsed = stopwatch.elapsed();
        // The wait gets what is left of five seconds: 3800 ms after 1200 ms. The bound keeps the
        // argument at 1 or more, as a negative one would wait without limit.
        if (elapsed > 4999 || !socket.waitForReadyRead(static_cast<int>(5000 - elapsed))) {
            ORVO_LOG_ERROR(kTag) << "upgrade_service_request result=failed stage=response code="
                                 << static_cast<int>(socket.error()) << " duration_ms=" << stopwatch.elapsed();
            return false;
        }
    }
}

void InstallationRequest::startWatch() {
    stopWatch();
    pollTimer_ = std::make_unique<QTimer>();
    pollTimer_->setInterval(500);
    QObject::connect(pollTimer_.get(), &QTimer::timeout, [this] { onPoll(); });
    deadlineTimer_ = std::make_unique<QTimer>();
    deadlineTimer_->setSingleShot(true);
    QObject::connect(deadlineTimer_.get(), &QTimer::timeout, [this] { onDeadline(); });
    pollTimer_->start();
    deadlineTimer_->start(options_.deadlineMs);
}

void InstallationRequest::stopWatch() {
    // Timers may be stopped from their own handlers: delete them later, but
    // stop them and cut their handlers now, so that none runs for a request
    // destroyed in the meantime.
    for (std::unique_ptr<QTimer>* timer : {&pollTimer_, &deadlineTimer_}) {
        if (!*timer) continue;
        (*timer)->stop();
        (*timer)->disconnect();
        // release() leaves the pointer null, which is what makes isWatching() false.
        timer->release()->deleteLater();
    }
}

void InstallationRequest::onPoll() {
    const std::string result = readTaskResult(taskResultPath_, options_.resultDirectory);
    if (result == "ready") {
        // Once ready, the time limit no longer applies, but polling goes on for the outcome. The
        // handler is called at each poll that still reads "ready", so it must bear repeated calls.
        if (deadlineTimer_) deadlineTimer_->stop();
        if (ready_) ready_();
        return;
    }
    const bool failed = result.rfind("failed", 0) == 0;
    if (result != "success" && !failed) return;
    for (QTimer* timer : {pollTimer_.get(), deadlineTimer_.get()}) {
        if (timer) timer->stop();
    }
    // Done before the handler runs, so that the handler sees isWatching() false and can start a
    // new request whose timers are left alone.
    stopWatch();
    if (failed) clearLastTargetVersion();
    if (finished_) finished_(!failed);
}

void InstallationRequest::onDeadline() {
    // An installation whose process still runs has not failed: keep watching
    // for its result rather than reporting a failure and inviting a second
    // request for the same version.
    if (taskProcessState(taskResultPath_, options_.resultDirectory) == TaskProcess::kRunning) {
        ORVO_LOG_INFO(kTag) << "upgrade_install_watch result=extended reason=process_running";
        if (deadlineTimer_) deadlineTimer_->start(options_.deadlineMs);
        return;
    }
    if (pollTimer_) pollTimer_->stop();
    stopWatch();
    clearLastTargetVersion();
    if (finished_) finished_(false);
}

// Drops only the restart target; the local result, the controller and the pending task stay
// recorded.
void InstallationRequest::clearLastTargetVersion() {
    auto prepared = openPreparedSettings(options_.workDirectory);
    saveLastTargetVersion(*prepared, std::string());
    prepared->sync();
}

}  // namespace client_core::upgrade
