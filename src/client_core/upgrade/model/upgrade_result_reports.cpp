#include "client_core/upgrade/model/upgrade_result_reports.h"

#include <QSettings>

#include "client_core/upgrade/model/installation_request.h"
#include "utils/log/log.h"
#include "utils/string/version.h"

namespace client_core::upgrade {
namespace {

// The coordinator's steps log without a tag.
constexpr const char* kTag = "";

bool isFinalResult(const std::string& result) { return result == "success" || result.rfind("failed", 0) == 0; }

// The results the local result consumption knows; any other text waits for
// the task's process to end.
bool isKnownLocalResult(const std::string& result) {
    return result == "success" || result == "failed-prepare" || result == "failed-install" ||
           result == "failed-startup";
}

}  // namespace

UpgradeResultReports::UpgradeResultReports(Options options, Hooks hooks)
    : options_(std::move(options)), hooks_(std::move(hooks)) {
    pendingController_ = loadLastController(*openPreparedSettings(options_.workDirectory));
    noticeTimer_.setInterval(kNoticeIntervalMs);
    QObject::connect(&noticeTimer_, &QTimer::timeout, [this] { dispatchResultNotice(); });
    if (!pendingController_.deviceId.empty()) noticeTimer_.start();
    localResultTimer_.setInterval(kLocalResultIntervalMs);
    QObject::connect(&localResultTimer_, &QTimer::timeout, [this] { consumeLocalResult(); });
}

UpgradeResultReports::~UpgradeResultReports() = default;

void UpgradeResultReports::setPendingController(const LastControllerRecord& controller) {
    pendingController_ = controller;
    if (!pendingController_.deviceId.empty()) noticeTimer_.start();
}

void UpgradeResultReports::onRoomCreated() {
    roomReady_ = true;
    if (!pendingController_.deviceId.empty()) noticeTimer_.start();
    dispatchResultNotice();
}

void UpgradeResultReports::onConnectionClosed() {
    roomReady_ = false;
    noticeTimer_.stop();
}

void UpgradeResultReports::dispatchResultNotice() {
    if (!roomReady_ || pendingController_.deviceId.empty()) return;
    if (!isTaskId(pendingController_.taskId)) {
        noticeTimer_.stop();
        ORVO_LOG_WARN(kTag) << "upgrade_result_notice result=ignored reason=invalid_task";
        return;
    }
    const std::string result =
        readTaskResult(taskResultFile(options_.resultDirectory, pendingController_.taskId), options_.resultDirectory);
    if (!isFinalResult(result)) return;
    const std::optional<Identity> identity = hooks_.identity ? hooks_.identity() : std::nullopt;
    if (!identity) return;

    const LastControllerRecord controller = pendingController_;
    pendingController_ = {};
    noticeTimer_.stop();
    auto prepared = openPreparedSettings(options_.workDirectory);
    saveLastController(*prepared, {});
    prepared->sync();
    const bool success = result == "success";
    ORVO_LOG_INFO(kTag) << "upgrade_result_notice result=dispatched success=" << (success ? 1 : 0);
    sendTerminalUpgradeNotice(identity->userId, identity->deviceId, controller, success ? 2 : 1);
}

void UpgradeResultReports::setMainWindowPresent(bool present) {
    if (!present) {
        localResultTimer_.stop();
        return;
    }
    localResultTimer_.start();
    QTimer::singleShot(kFirstLocalResultDelayMs, &localResultTimer_, [this] { consumeLocalResult(); });
}

bool UpgradeResultReports::hasPendingLocalResult() const {
    return !loadLocalResult(*openPreparedSettings(options_.workDirectory)).taskId.empty();
}

void UpgradeResultReports::consumeLocalResult() {
    if (!hooks_.mainWindowAlive || !hooks_.mainWindowAlive()) return;
    auto prepared = openPreparedSettings(options_.workDirectory);
    const LocalResultRecord record = loadLocalResult(*prepared);
    if (record.taskId.empty()) return;
    if (!isTaskId(record.taskId) || !utils::string::isVersionString(record.targetVersion, true)) {
        saveLocalResult(*prepared, {});
        prepared->sync();
        ORVO_LOG_LIMITED(utils::kLogWarn, kTag, 3) << "upgrade_local_result result=ignored reason=invalid_task";
        return;
    }
    const std::filesystem::path resultFile = taskResultFile(options_.resultDirectory, record.taskId);
    std::string result = readTaskResult(resultFile, options_.resultDirectory);
    bool interrupted = false;
    if (!isKnownLocalResult(result)) {
        // Still running, or nothing to judge by yet: the next tick tries again.
        if (taskProcessState(resultFile, options_.resultDirectory) != TaskProcess::kEnded) return;
        // The process may have written its result just before it ended.
        result = readTaskResult(resultFile, options_.resultDirectory);
        interrupted = true;
    }
    const UpgradeCheckInfo package = loadPreparedPackage(*prepared, record.targetVersion);
    saveLocalResult(*prepared, {});
    prepared->sync();
    if (prepared->status() != QSettings::NoError) {
        ORVO_LOG_LIMITED(utils::kLogError, kTag, 3) << "upgrade_local_result result=failed stage=consume";
        return;
    }
    const bool success = result == "success";
    if (shouldPromptUpgrade(success, package.updatePromptType) && hooks_.showResultCard) {
        hooks_.showResultCard(success, package.subtitle, record.targetVersion);
    }
    ORVO_LOG_INFO(kTag) << "upgrade_local_result result=consumed success=" << (success ? 1 : 0)
                        << " interrupted=" << (interrupted ? 1 : 0);
}

}  // namespace client_core::upgrade
