/*
 * Writes the usable display settings to an ini file and later hands them to the restorer. store()
 * replaces the whole file, with one numbered section per display and the session stamp last.
 * restore() compares that stamp with the current login session, reads the entries, deletes the
 * file and only then calls the restorer, while clear() just deletes it. The three methods meet
 * through the file alone, since the object holds no settings, and each leaves an existing file
 * untouched when no session can be read.
 */
#include "server_core/business/video/display/display_restore_cache_linux.h"

#include <charconv>

#include "server_core/foundation/environment/linux_desktop_context.h"
#include "server_core/support/display/display_info_manipulate.h"
#include "shared/business/business_state/business_data_paths.h"
#include "utils/log/log.h"
#include "utils/system/file_utils.h"
#include "utils/system/ini_settings_file.h"

namespace host {
namespace {

constexpr const char* kTag = "Server.Display";
constexpr const char* kSession = "session";

std::optional<DisplayRestoreCache::SessionMark> readDesktopSession() {
    std::error_code error;
    const std::optional<foundation::LinuxDesktopContext> context = foundation::readLinuxDesktopContext(error);
    if (!context) return std::nullopt;
    return DisplayRestoreCache::SessionMark{context->uid, context->sessionId, context->createdMonotonic};
}

// A non-empty run of decimal digits that fits 64 bits.
std::optional<std::uint64_t> parseUnsigned(const std::optional<std::string>& text) {
    // from_chars alone would read "1000x" as 1000 and stop at the x, so text with anything but
    // digits is turned away first. Signs and blanks fail here too.
    if (!text || text->empty() || text->find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    // 18446744073709551616 is all digits yet one more than 64 bits hold; from_chars reports it as
    // out of range and it ends here.
    if (error != std::errc() || end != text->data() + text->size()) return std::nullopt;
    return value;
}

}  // namespace

// An empty function is replaced by the default, so both members can be called without a check.
DisplayRestoreCache::DisplayRestoreCache(SessionReader readSession, Restorer restorer)
    : readSession_(readSession ? std::move(readSession) : SessionReader(readDesktopSession)),
      restorer_(restorer ? std::move(restorer) : Restorer(support::display::restoreDisplaySettings)) {}

std::filesystem::path DisplayRestoreCache::cachePath() const {
    return shared::business_state::getBusinessDataPaths().userDataDirectory / "cache_setting.ini";
}

void DisplayRestoreCache::store(const std::vector<support::display::DisplaySetting>& settings) {
    // The session is read before the old file is touched, so a missing context leaves the earlier
    // settings in place.
    const std::optional<SessionMark> session = readSession_();
    if (!session) {
        ORVO_LOG_WARN(kTag) << "display_restore_cache stage=store result=skipped reason=context_unavailable";
        return;
    }
    const std::filesystem::path path = cachePath();
    // Values are set key by key in whatever file is there. Without this removal, storing one
    // display after three would leave the old sections 1 and 2 to be restored as well.
    if (!utils::removeFileIfExists(path)) {
        ORVO_LOG_WARN(kTag) << "display_restore_cache stage=store result=failed reason=remove_failed";
        return;
    }
    utils::IniSettingsFile file(path);
    bool written = true;
    int stored = 0;
    for (const auto& entry : settings) {
        if (entry.name.empty() || entry.width <= 0 || entry.height <= 0) continue;
        // The counter moves only for usable entries, so sections run 0, 1, 2 without gaps whatever
        // was skipped.
        const std::string section = std::to_string(stored++);
        // After the first failed write the short circuit skips all later ones, and the file is
        // removed below.
        written = written && file.setValue(section, "device_name", entry.name) &&
                  file.setInt(section, "width", entry.width) && file.setInt(section, "height", entry.height) &&
                  file.setInt(section, "screen_id", entry.screenId) && file.setInt(section, "dpi_scale", entry.dpi);
    }
    if (stored == 0) return;
    // The stamp goes in last: a file cut short while being written lacks part of it and fails the
    // session comparison in restore().
    if (written && file.setValue(kSession, "uid", std::to_string(session->uid)) &&
        file.setValue(kSession, "session_id", session->sessionId) &&
        file.setValue(kSession, "started", std::to_string(session->started))) {
        return;
    }
    utils::removeFileIfExists(path);
    ORVO_LOG_WARN(kTag) << "display_restore_cache stage=store result=failed reason=write_failed";
}

void DisplayRestoreCache::clear() {
    if (!readSession_()) {
        ORVO_LOG_WARN(kTag) << "display_restore_cache stage=clear result=skipped reason=context_unavailable";
        return;
    }
    if (!utils::removeFileIfExists(cachePath())) {
        ORVO_LOG_WARN(kTag) << "display_restore_cache stage=clear result=failed reason=remove_failed";
    }
}

void DisplayRestoreCache::restore() {
    const std::filesystem::path path = cachePath();
    // The overload with an error code does not throw; a path that cannot be examined counts as no
    // file.
    std::error_code ignored;
    if (!std::filesystem::exists(path, ignored)) return;
    const std::optional<SessionMark> session = readSession_();
    if (!session) {
        ORVO_LOG_WARN(kTag) << "display_restore_cache stage=restore result=skipped reason=context_unavailable";
        return;
    }
    const utils::IniSettingsFile file(path);
    // A missing or malformed key gives an empty optional, which equals no value, so it counts as
    // another session.
    const bool sameSession = parseUnsigned(file.getValue(kSession, "uid")) == session->uid &&
                             file.getValue(kSession, "session_id") == session->sessionId &&
                             parseUnsigned(file.getValue(kSession, "started")) == session->started;
    std::vector<support::display::DisplaySetting> entries;
    if (sameSession) {
        for (const std::string& section : file.listSections()) {
            if (section == kSession) continue;
            support::display::DisplaySetting entry;
            entry.name = file.getValue(section, "device_name").value_or("");
            entry.width = file.getInt(section, "width").value_or(0);
            entry.height = file.getInt(section, "height").value_or(0);
            // A missing screen id or scale becomes -1 and does not disqualify the entry; only
            // name, width and height do.
            entry.screenId = file.getInt(section, "screen_id").value_or(-1);
            entry.dpi = file.getInt(section, "dpi_scale").value_or(-1);
            if (!entry.name.empty() && entry.width > 0 && entry.height > 0) entries.push_back(std::move(entry));
        }
    }
    // The file goes before anything is applied. If the restorer brought the server down, the next
    // start would otherwise meet the same file and repeat it.
    if (!utils::removeFileIfExists(path)) {
        ORVO_LOG_WARN(kTag) << "display_restore_cache stage=restore result=failed reason=remove_failed";
        return;
    }
    if (!sameSession) {
        ORVO_LOG_INFO(kTag) << "display_restore_cache stage=restore result=skipped reason=session_changed";
        return;
    }
    // The list can be empty here, when the stamp matched but no section was usable.
    restorer_(entries);
}

}  // namespace host
