/*
 * Works out which preference file a request belongs to and keeps one settings store per path. The
 * account path is derived from the user id provider at each request, so a change of account shows
 * in the next facade, while those already handed out keep their store. Two settings are read
 * straight from their files instead, without going through the cache.
 */
#include "client_core/config/config_store.h"

#include <algorithm>
#include <cctype>

#include "shared/business/business_state/business_data_paths.h"
#include "shared/business/file_transfer/ftp_helper.h"
#include "utils/system/file_utils.h"
#include "utils/system/ini_settings_file.h"

namespace client_core::config {
namespace {

// An id names the account file only as one plain file-name component.
bool isPlainFileName(const std::string& id) {
    // A slash would move the file into another directory, and a NUL character would cut the name
    // short in system calls.
    return !id.empty() && id != "." && id != ".." && id.find('/') == std::string::npos &&
           id.find('\0') == std::string::npos;
}

bool equalsIgnoringCase(const std::string& a, const char* b) {
    const std::string other(b);
    // The size check comes first because std::equal reads as many characters from the second
    // string as from the first. The casts are needed since std::tolower is undefined for negative
    // char values.
    return a.size() == other.size() && std::equal(a.begin(), a.end(), other.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

std::filesystem::path dataFilePath(const std::string& fileName) {
    const std::filesystem::path directory = shared::business_state::getBusinessDataPaths().userDataDirectory;
    if (directory.empty()) return {};
    utils::ensureDirectory(directory);
    return directory / fileName;
}

utils::SettingsStore* ConfigStore::storeForPath(const std::filesystem::path& path) {
    std::lock_guard lock(cacheMutex_);
    // A new path gets an empty slot, filled on the next line. The returned pointer stays valid as
    // the map grows, because the store lives on the heap and entries are not removed. An empty
    // path is a key like any other and gets one shared store.
    auto& store = stores_[path];
    if (!store) store = std::make_unique<utils::SettingsStore>(path);
    return store.get();
}

size_t ConfigStore::cachedStoreCount() {
    std::lock_guard lock(cacheMutex_);
    return stores_.size();
}

std::filesystem::path ConfigStore::accountFilePath() const {
    const std::string id = userIdProvider_ ? userIdProvider_() : std::string();
    // An id of "42" gives "setting_42.ini"; a missing provider counts as an empty id and gives an
    // empty path.
    return isPlainFileName(id) ? dataFilePath("setting_" + id + ".ini") : std::filesystem::path();
}

utils::SettingsStore* ConfigStore::guestRemindSettingsFile() {
    std::filesystem::path path = accountFilePath();
    if (path.empty()) path = dataFilePath("setting_guest_anonymous_id.ini");
    return storeForPath(path);
}

bool ConfigStore::showGuestGuide() { return sharedSettingsFile()->getBool("global", "show_guest_guide").value_or(false); }

std::filesystem::path ConfigStore::fileReceivePath() const {
    const std::filesystem::path folder = shared::business_state::getBusinessDataPaths().machineDataDirectory;
    if (!folder.empty()) {
        const utils::IniSettingsFile file(folder / "file_transfer.ini");
        const auto value = file.getValue("file_transfer", "receive_path");
        // An empty value counts as missing and falls through to the default folder.
        if (value && !value->empty()) return std::filesystem::path(*value);
    }
    return shared::file_transfer::defaultDownloadDirectory();
}

// While the assistance lock is active the account's preferences are not even built.
bool ConfigStore::hardLockEnabled() { return remoteAssistLockActive || userPreferences().hardLock(); }

bool ConfigStore::hasForcedUpgrade() const {
    // The type is compared exactly, and a forced upgrade counts only with both a version and an
    // address to fetch it from.
    return latestUpgrade_.present && latestUpgrade_.updateType == "UpdateForce" && !latestUpgrade_.version.empty() &&
           !latestUpgrade_.url.empty();
}

bool ConfigStore::isFileTransferTest() const {
    const std::filesystem::path path = dataFilePath("setting.ini");
    if (path.empty()) return false;
    const utils::IniSettingsFile file(path);
    const auto value = file.getValue("Common", "file_transfer_test");
    // "1" and "true" in any letter case switch it on; a missing key or another value, such as
    // "yes", leaves it off.
    return value && (*value == "1" || equalsIgnoringCase(*value, "true"));
}

}  // namespace client_core::config
