#include "client_core/homepage/remote_assist/model/saved_device_code_file.h"

#include <optional>

#include "client_core/homepage/remote_assist/model/saved_code_seal.h"
#include "utils/system/settings_store.h"

namespace client_core::remote_assist {
namespace {

constexpr char kCode[] = "code";
constexpr char kRecent[] = "is_recent";
constexpr char kFavorite[] = "is_favorite";
constexpr size_t kMaxUserIdBytes = 128;

const char* flagKey(SavedDeviceFlag flag) { return flag == SavedDeviceFlag::Recent ? kRecent : kFavorite; }

// A user id names a file only as one plain component of its name.
bool isPlainUserId(const std::string& userId) {
    if (userId.empty() || userId.size() > kMaxUserIdBytes || userId == "." || userId == "..") return false;
    for (unsigned char c : userId) {
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) return false;
    }
    return true;
}

template <typename Store>
bool flagged(const Store& store, const std::string& id) {
    return store.getBool(id, kRecent).value_or(false) || store.getBool(id, kFavorite).value_or(false);
}

void dropGroupWhenUnflagged(utils::SettingsStore& store, const std::string& id) {
    auto transaction = store.beginTransaction();
    if (!transaction) return;
    if (!flagged(*transaction, id)) transaction->removeGroup(id);
    transaction->commit();
}

}  // namespace

bool isAssistId(const std::string& text) {
    if (text.size() != 9) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

std::filesystem::path savedDeviceCodeFilePath(const std::filesystem::path& dataDirectory, const std::string& userId) {
    if (dataDirectory.empty() || !isPlainUserId(userId)) return {};
    return dataDirectory / ("saved_device_code_" + userId + ".ini");
}

std::unordered_map<std::string, std::string> readSavedCodes(const std::filesystem::path& dataDirectory,
                                                            const std::string& userId,
                                                            const std::vector<std::string>& ids) {
    std::unordered_map<std::string, std::string> codes;
    const std::filesystem::path path = savedDeviceCodeFilePath(dataDirectory, userId);
    if (path.empty()) return codes;
    std::vector<std::string> valid;
    for (const std::string& id : ids) {
        if (isAssistId(id)) valid.push_back(id);
    }
    if (valid.empty()) return codes;
    utils::SettingsStore store(path);
    for (auto& [id, stored] : store.getStringsByGroup(valid, kCode)) {
        if (std::optional<std::string> code = openSavedCode(userId, id, stored)) codes.emplace(id, std::move(*code));
    }
    return codes;
}

void writeSavedCode(const std::filesystem::path& dataDirectory, const std::string& userId, const std::string& id,
                    const std::string& code) {
    if (!isAssistId(id)) return;
    const std::filesystem::path path = savedDeviceCodeFilePath(dataDirectory, userId);
    if (path.empty()) return;
    utils::SettingsStore store(path);
    const std::optional<std::string> sealed = code.empty() ? std::nullopt : sealSavedCode(userId, id, code);
    if (sealed) {
        store.setString(id, kCode, *sealed);
        return;
    }
    // No code, or one that cannot be kept protected: none is kept.
    store.remove(id, kCode);
    dropGroupWhenUnflagged(store, id);
}

void writeSavedFlag(const std::filesystem::path& dataDirectory, const std::string& userId, const std::string& id,
                    SavedDeviceFlag flag, bool value) {
    if (!isAssistId(id)) return;
    const std::filesystem::path path = savedDeviceCodeFilePath(dataDirectory, userId);
    if (path.empty()) return;
    utils::SettingsStore store(path);
    store.setBool(id, flagKey(flag), value);
    dropGroupWhenUnflagged(store, id);
}

void writeRecentFlag(const std::filesystem::path& dataDirectory, const std::string& userId, const std::string& id,
                     bool value) {
    writeSavedFlag(dataDirectory, userId, id, SavedDeviceFlag::Recent, value);
}

void writeFavoriteFlag(const std::filesystem::path& dataDirectory, const std::string& userId, const std::string& id,
                       bool value) {
    writeSavedFlag(dataDirectory, userId, id, SavedDeviceFlag::Favorite, value);
}

void syncSavedFlags(const std::filesystem::path& dataDirectory, const std::string& userId, SavedDeviceFlag flag,
                    const std::set<std::string>& ids) {
    const std::filesystem::path path = savedDeviceCodeFilePath(dataDirectory, userId);
    if (path.empty()) return;
    utils::SettingsStore store(path);
    auto transaction = store.beginTransaction();
    if (!transaction) return;
    for (const std::string& group : transaction->childGroups()) {
        transaction->setBool(group, flagKey(flag), ids.count(group) > 0);
        if (!flagged(*transaction, group)) {
            transaction->removeGroup(group);
            continue;
        }
        // A legacy plain code is replaced by its sealed form (or dropped
        // when it cannot be sealed).
        const std::optional<std::string> stored = transaction->getString(group, kCode);
        if (stored && !isSealedSavedCode(*stored)) {
            const std::optional<std::string> sealed =
                stored->empty() ? std::nullopt : sealSavedCode(userId, group, *stored);
            if (sealed) {
                transaction->setString(group, kCode, *sealed);
            } else {
                transaction->remove(group, kCode);
            }
        }
    }
    for (const std::string& id : ids) {
        if (isAssistId(id)) transaction->setBool(id, flagKey(flag), true);
    }
    transaction->commit();
}

void syncRecentFlags(const std::filesystem::path& dataDirectory, const std::string& userId,
                     const std::set<std::string>& ids) {
    syncSavedFlags(dataDirectory, userId, SavedDeviceFlag::Recent, ids);
}

void syncFavoriteFlags(const std::filesystem::path& dataDirectory, const std::string& userId,
                       const std::set<std::string>& ids) {
    syncSavedFlags(dataDirectory, userId, SavedDeviceFlag::Favorite, ids);
}

}  // namespace client_core::remote_assist
