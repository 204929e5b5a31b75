#pragma once

// What the upgrade remembers across restarts of orvo, in "prepared.ini" of
// the upgrade working directory: the prepared packages (one group per
// version), the version the last installation request targeted, the local
// upgrade task waiting for its result, and the controlling device that is
// told the outcome. Plus the "terminal_upgrade" notice to that device.
//
// Free functions without state: each works on the caller's open QSettings
// (INI format, UTF-8) and never syncs, except takeLastTargetVersion when it
// consumes. Called on the GUI thread.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "client_core/upgrade/model/upgrade_check_model.h"

class QSettings;

namespace client_core::upgrade {

struct LastControllerRecord {
    std::string deviceId;
    int32_t platform = 0;  // a device platform code; 0 when unknown
    std::string taskId;
    bool operator==(const LastControllerRecord&) const = default;
};

struct LocalResultRecord {
    std::string targetVersion;
    std::string taskId;  // empty: no local task pending
    bool operator==(const LocalResultRecord&) const = default;
};

// A fresh settings object on "prepared.ini" of the upgrade working directory.
std::unique_ptr<QSettings> openPreparedSettings(const std::filesystem::path& workDirectory);

LastControllerRecord loadLastController(QSettings& settings);
void saveLastController(QSettings& settings, const LastControllerRecord& record);
UpgradeCheckInfo loadPreparedPackage(QSettings& settings, const std::string& version);
void savePreparedPackage(QSettings& settings, const UpgradeCheckInfo& info);
std::string takeLastTargetVersion(QSettings& settings, bool consume);
void saveLastTargetVersion(QSettings& settings, const std::string& version);
LocalResultRecord loadLocalResult(QSettings& settings);
void saveLocalResult(QSettings& settings, const LocalResultRecord& record);

// The notice's compact JSON text (exposed for tests).
std::string terminalUpgradeNotice(const std::string& deviceId, const LastControllerRecord& controller, int32_t result);
// Tells the controller of the last installation request its outcome
// (2 success, 1 failure) through the backend; nothing without a controller.
void sendTerminalUpgradeNotice(const std::string& userId, const std::string& deviceId,
                               const LastControllerRecord& controller, int32_t result);

}  // namespace client_core::upgrade
