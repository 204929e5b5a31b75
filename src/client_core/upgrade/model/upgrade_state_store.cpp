/*
 * Translates the upgrade records to and from keys of an INI-backed QSettings. Strings cross
 * through q() and text(), and a missing key reads as an empty string or 0, so callers judge a
 * loaded record by its content. Record functions open a GroupScope and use keys relative to it,
 * while the target version is addressed by full path, so the settings must come in with no group
 * open. The two notice functions touch no settings: one builds the JSON text, the other sends it.
 */
#include "client_core/upgrade/model/upgrade_state_store.h"

#include <QSettings>
#include <QString>
#include <QVariant>
#include <nlohmann/json.hpp>

#include "shared/business/business_api/business_api.h"

namespace client_core::upgrade {
namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }
std::string text(const QVariant& value) { return value.toString().toStdString(); }

// The accepted codes have gaps: 6, 7 and 10 to 50 are refused although larger codes pass.
bool isPlatformCode(int value) {
    switch (value) {
        case 0: case 1: case 2: case 3: case 4: case 5: case 8: case 9: case 51:
            return true;
        default:
            return false;
    }
}

// Group scope that always ends, whatever path the caller takes out.
class GroupScope {
public:
    // Groups nest in QSettings, so a scope left open would prefix the keys of whatever runs next
    // on the same object.
    GroupScope(QSettings& settings, const QString& name) : settings_(settings) { settings_.beginGroup(name); }
    ~GroupScope() { settings_.endGroup(); }
    GroupScope(const GroupScope&) = delete;
    GroupScope& operator=(const GroupScope&) = delete;

private:
    QSettings& settings_;
};

}  // namespace

std::unique_ptr<QSettings> openPreparedSettings(const std::filesystem::path& workDirectory) {
    auto settings = std::make_unique<QSettings>(QString::fromStdString((workDirectory / "prepared.ini").string()),
                                                QSettings::IniFormat);
    // Has to precede the first read or write; otherwise non-ASCII text in the file would not be
    // handled as UTF-8.
    settings->setIniCodec("UTF-8");
    return settings;
}

LastControllerRecord loadLastController(QSettings& settings) {
    GroupScope group(settings, "public");
    LastControllerRecord record;
    record.deviceId = text(settings.value("lastcontrolleddeviceid"));
    bool ok = false;
    const int platform = settings.value("lastcontrolledplatform").toInt(&ok);
    // Text such as "x" fails the conversion and 7 fails the code list; both load as 0.
    record.platform = ok && isPlatformCode(platform) ? platform : 0;
    record.taskId = text(settings.value("lastupgradetaskid"));
    return record;
}

void saveLastController(QSettings& settings, const LastControllerRecord& record) {
    GroupScope group(settings, "public");
    // Without a device id the other two keys go as well, so an old platform or task is not
    // attached to the next controller.
    if (record.deviceId.empty()) {
        settings.remove("lastcontrolleddeviceid");
        settings.remove("lastcontrolledplatform");
        settings.remove("lastupgradetaskid");
        return;
    }
    settings.setValue("lastcontrolleddeviceid", q(record.deviceId));
    settings.setValue("lastcontrolledplatform", record.platform);
    if (record.taskId.empty()) {
        settings.remove("lastupgradetaskid");
    } else {
        settings.setValue("lastupgradetaskid", q(record.taskId));
    }
}

UpgradeCheckInfo loadPreparedPackage(QSettings& settings, const std::string& version) {
    GroupScope group(settings, q(version));
    UpgradeCheckInfo info;
    // Comes from the argument, not the file: an unknown version still yields a record with its
    // version set but an empty url.
    info.version = version;
    info.url = text(settings.value("url"));
    info.md5 = text(settings.value("md5"));
    info.releaseType = text(settings.value("release_type"));
    // Presence decides, not content: an empty "subtitle" still wins over the older "sub_title".
    info.subtitle = text(settings.contains("subtitle") ? settings.value("subtitle") : settings.value("sub_title"));
    info.versionCode = settings.value("version_code", 0).toInt();
    info.updateType = text(settings.value("update_type"));
    info.updatePromptType = text(settings.value("update_prompt_type"));
    return info;
}

void savePreparedPackage(QSettings& settings, const UpgradeCheckInfo& info) {
    GroupScope group(settings, q(info.version));
    settings.setValue("url", q(info.url));
    settings.setValue("md5", q(info.md5));
    settings.setValue("release_type", q(info.releaseType));
    settings.setValue("subtitle", q(info.subtitle));
    settings.setValue("version_code", info.versionCode);
    settings.setValue("update_type", q(info.updateType));
    settings.setValue("update_prompt_type", q(info.updatePromptType));
}

std::string takeLastTargetVersion(QSettings& settings, bool consume) {
    // An empty value counts as absent here, which is what lets the older top-level key take over.
    std::string version = text(settings.value("public/lasttargetchangeversion"));
    if (version.empty()) version = text(settings.value("startup_target"));
    if (consume) {
        saveLastTargetVersion(settings, std::string());
        // Written out at once, so that a crash right afterwards does not bring the consumed
        // version back on the next start.
        settings.sync();
    }
    return version;
}

void saveLastTargetVersion(QSettings& settings, const std::string& version) {
    settings.setValue("public/lasttargetchangeversion", q(version));
    // If the older key stayed, saving an empty version would make takeLastTargetVersion fall back
    // to it.
    settings.remove("startup_target");
}

LocalResultRecord loadLocalResult(QSettings& settings) {
    GroupScope group(settings, "local_result");
    return LocalResultRecord{text(settings.value("target_version")), text(settings.value("task_id"))};
}

void saveLocalResult(QSettings& settings, const LocalResultRecord& record) {
    // Handled before the group opens, because remove() is relative: inside the scope it would look
    // for "local_result/local_result".
    if (record.taskId.empty()) {
        settings.remove("local_result");
        return;
    }
    GroupScope group(settings, "local_result");
    settings.setValue("target_version", q(record.targetVersion));
    settings.setValue("task_id", q(record.taskId));
}

std::string terminalUpgradeNotice(const std::string& deviceId, const LastControllerRecord& controller, int32_t result) {
    // nlohmann::json orders members by key, as the peers expect.
    const nlohmann::json notice = {
        {"event", "terminal_upgrade"},
        {"extra_data",
         {{"type", "silent_upgrade"},
          {"server_id", deviceId},
          {"version", 1},
          {"result", result},
          {"participants_info", nlohmann::json::array({{{"client_id", controller.deviceId},
                                                         {"platform", controller.platform}}})}}},
    };
    // The default handler throws on invalid UTF-8, for example in a stored device id; this one
    // puts a replacement character there and still gives a notice.
    return notice.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void sendTerminalUpgradeNotice(const std::string& userId, const std::string& deviceId,
                               const LastControllerRecord& controller, int32_t result) {
    if (controller.deviceId.empty()) return;
    shared::business_api::sendNotifyMessageByUser(userId, terminalUpgradeNotice(deviceId, controller, result));
}

}  // namespace client_core::upgrade
