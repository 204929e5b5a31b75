#include "client_core/config/keyboard_shortcut_store.h"

#include <algorithm>
#include <charconv>

#include <nlohmann/json.hpp>

#include "utils/log/log.h"
#include "utils/string/json_utils.h"

namespace client_core::config {
namespace {

constexpr const char* kTag = "Client.Keyboard";
constexpr const char* kControllerGroup = "keyboard_controller_shortcuts";
constexpr const char* kFunctionGroup = "keyboard_function_shortcuts";
constexpr const char* kSettingsGroup = "keyboard_settings";
constexpr const char* kLegacyControllerKey = "controller_only_shortcuts";
constexpr const char* kLegacyFunctionKey = "function_shortcuts";
constexpr const char* kLegacyVersionKey = "function_shortcut_migration_version";
constexpr const char* kMappingKey = "macos_key_mapping";
constexpr std::string_view kShortcutPrefix = "shortcut_";

// The index of a "shortcut_N" key: decimal digits only, fitting 64 bits.
std::optional<uint64_t> shortcutIndex(const std::string& key) {
    if (key.size() <= kShortcutPrefix.size() || key.compare(0, kShortcutPrefix.size(), kShortcutPrefix) != 0) {
        return std::nullopt;
    }
    const char* first = key.data() + kShortcutPrefix.size();
    const char* last = key.data() + key.size();
    if (!std::all_of(first, last, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    uint64_t index = 0;
    const auto [end, error] = std::from_chars(first, last, index);
    if (error != std::errc() || end != last) return std::nullopt;
    return index;
}

void writeControllerList(utils::SettingsStore::Transaction& transaction, const std::vector<std::string>& list) {
    transaction.removeGroup(kControllerGroup);
    std::vector<std::string> written;
    for (const auto& shortcut : list) {
        if (shortcut.empty() || std::find(written.begin(), written.end(), shortcut) != written.end()) continue;
        transaction.setString(kControllerGroup, std::string(kShortcutPrefix) + std::to_string(written.size()), shortcut);
        written.push_back(shortcut);
    }
}

// Moves an unreadable legacy value out of the way, keeping its text.
void setAside(utils::SettingsStore::Transaction& transaction, const char* key, const std::string& value,
              const char* group) {
    ORVO_LOG_WARN(kTag) << "keyboard_shortcuts_migrate result=set_aside group=" << group
                        << " reason=invalid_legacy_value";
    transaction.setString(kSettingsGroup, std::string(key) + "_unreadable", value);
    transaction.remove(kSettingsGroup, key);
}

}  // namespace

const std::map<std::string, std::string>& defaultFunctionShortcuts() {
    static const std::map<std::string, std::string> defaults = {
        {"lock_unlock_mouse", "Ctrl+Alt+Enter"},
        {"disable_privacy_mode", "Ctrl+Alt+P"},
        {"switch_prev_monitor", "Ctrl+Alt+Left"},
        {"switch_next_monitor", "Ctrl+Alt+Right"},
        {"toggle_fullscreen", "Ctrl+Alt+F"},
        {"hide_float_ball", "Ctrl+Alt+G"},
        {"toggle_mute", ""},
        {"boss_key", ""},
        {"send_ctrl_alt_del", ""},
        {"file_transfer", ""},
        {"enable_privacy_screen", ""},
        {"exit_remote", ""},
        {"switch_remote_window", ""},
        {"network_status", ""},
        {"toggle_mini_window", "Ctrl+Alt+U"},
        {"toggle_view_mode", "Alt+Shift+V"},
        {"toggle_view_toolbar", "Ctrl+\\"},
        {"toggle_view_pen", "Alt+Shift+D"},
    };
    return defaults;
}

std::optional<utils::SettingsStore::Transaction> KeyboardShortcutStore::begin() {
    if (!store_) return std::nullopt;
    return store_->beginTransaction();
}

std::vector<std::string> KeyboardShortcutStore::readControllerShortcuts(
    const utils::SettingsStore::Transaction& transaction) {
    std::map<uint64_t, std::string> byIndex;
    for (const auto& key : transaction.childKeys(kControllerGroup)) {
        if (auto index = shortcutIndex(key)) byIndex[*index] = transaction.getString(kControllerGroup, key).value_or("");
    }
    std::vector<std::string> list;
    for (auto& [index, value] : byIndex) list.push_back(std::move(value));
    return list;
}

bool KeyboardShortcutStore::migrateControllerShortcuts(utils::SettingsStore::Transaction& transaction) {
    const auto legacy = transaction.getString(kSettingsGroup, kLegacyControllerKey);
    if (!legacy) return false;
    nlohmann::json parsed;
    std::string error;
    utils::json::parseValue(*legacy, parsed, error);
    std::vector<std::string> merged;
    auto add = [&merged](const std::string& shortcut) {
        if (!shortcut.empty() && std::find(merged.begin(), merged.end(), shortcut) == merged.end()) {
            merged.push_back(shortcut);
        }
    };
    for (const auto& current : readControllerShortcuts(transaction)) add(current);
    bool readable = parsed.is_array();
    for (const auto& element : readable ? parsed : nlohmann::json::array()) {
        auto normalized = element.is_object() ? element.find("normalized") : element.end();
        if (!element.is_object() || normalized == element.end() || !normalized->is_string()) {
            readable = false;
            break;
        }
        add(normalized->get<std::string>());
    }
    if (!readable) {
        setAside(transaction, kLegacyControllerKey, *legacy, "controller");
        return true;
    }
    writeControllerList(transaction, merged);
    transaction.remove(kSettingsGroup, kLegacyControllerKey);
    return true;
}

std::vector<std::string> KeyboardShortcutStore::loadControllerShortcuts() {
    auto transaction = begin();
    if (!transaction) {
        ORVO_LOG_WARN(kTag) << "keyboard_shortcuts_read result=failed group=controller reason=read_or_migration_failed";
        return {};
    }
    migrateControllerShortcuts(*transaction);
    std::vector<std::string> list = readControllerShortcuts(*transaction);
    if (!transaction->commit()) {
        ORVO_LOG_WARN(kTag) << "keyboard_shortcuts_migrate result=failed group=controller reason=write_failed";
    }
    return list;
}

bool KeyboardShortcutStore::saveControllerShortcuts(const std::vector<std::string>& shortcuts) {
    auto transaction = begin();
    if (!transaction) return false;
    writeControllerList(*transaction, shortcuts);
    transaction->remove(kSettingsGroup, kLegacyControllerKey);
    return transaction->commit();
}

std::map<std::string, std::string> KeyboardShortcutStore::readFunctionShortcuts(
    const utils::SettingsStore::Transaction& transaction) {
    std::map<std::string, std::string> overrides;
    for (const auto& key : transaction.childKeys(kFunctionGroup)) {
        overrides[key] = transaction.getString(kFunctionGroup, key).value_or("");
    }
    return overrides;
}

void KeyboardShortcutStore::migrateFunctionShortcuts(utils::SettingsStore::Transaction& transaction) {
    const auto legacy = transaction.getString(kSettingsGroup, kLegacyFunctionKey);
    if (!legacy) {
        transaction.remove(kSettingsGroup, kLegacyVersionKey);
        return;
    }
    nlohmann::json parsed;
    std::string error;
    utils::json::parseValue(*legacy, parsed, error);
    const bool current = transaction.getInt(kSettingsGroup, kLegacyVersionKey).value_or(0) > 0;
    std::map<std::string, std::string> working;
    bool readable = parsed.is_array();
    for (const auto& element : readable ? parsed : nlohmann::json::array()) {
        auto id = element.is_object() ? element.find("id") : element.end();
        auto sequence = element.is_object() ? element.find("normalized") : element.end();
        if (id == element.end() || sequence == element.end() || !id->is_string() || !sequence->is_string()) {
            readable = false;
            break;
        }
        const std::string name = id->get<std::string>();
        const std::string keys = sequence->get<std::string>();
        if (name.empty()) continue;
        const auto& defaults = defaultFunctionShortcuts();
        const auto standard = defaults.find(name);
        // Before the version marker, "Alt+G" was the shipped default of the
        // mini window, not a choice of the user.
        if ((!current && name == "toggle_mini_window" && keys == "Alt+G") ||
            (standard != defaults.end() && standard->second == keys)) {
            working.erase(name);
        } else {
            working[name] = keys;
        }
    }
    if (!readable) {
        // An unreadable list used to fail every load and save for good; it
        // now stays in the file under another key and the current overrides
        // go on working.
        setAside(transaction, kLegacyFunctionKey, *legacy, "function");
        transaction.remove(kSettingsGroup, kLegacyVersionKey);
        return;
    }
    for (auto& [key, value] : readFunctionShortcuts(transaction)) working[key] = value;
    transaction.removeGroup(kFunctionGroup);
    for (const auto& [key, value] : working) transaction.setString(kFunctionGroup, key, value);
    transaction.remove(kSettingsGroup, kLegacyFunctionKey);
    transaction.remove(kSettingsGroup, kLegacyVersionKey);
}

std::map<std::string, std::string> KeyboardShortcutStore::loadFunctionShortcuts() {
    auto transaction = begin();
    if (!transaction) {
        ORVO_LOG_WARN(kTag) << "keyboard_shortcuts_read result=failed group=function reason=read_or_migration_failed";
        return {};
    }
    migrateFunctionShortcuts(*transaction);
    std::map<std::string, std::string> overrides = readFunctionShortcuts(*transaction);
    if (!transaction->commit()) {
        ORVO_LOG_WARN(kTag) << "keyboard_shortcuts_migrate result=failed group=function reason=write_failed";
    }
    return overrides;
}

bool KeyboardShortcutStore::saveFunctionShortcuts(const std::map<std::string, std::string>& updates,
                                                  const std::set<std::string>& removals) {
    auto transaction = begin();
    if (!transaction) return false;
    migrateFunctionShortcuts(*transaction);
    for (const auto& id : removals) transaction->remove(kFunctionGroup, id);
    for (const auto& [id, sequence] : updates) transaction->setString(kFunctionGroup, id, sequence);
    return transaction->commit();
}

std::string KeyboardShortcutStore::macosKeyMapping() const {
    return store_ ? store_->getString(kSettingsGroup, kMappingKey).value_or("") : std::string();
}

void KeyboardShortcutStore::setMacosKeyMapping(const std::string& mapping) {
    if (store_) store_->setString(kSettingsGroup, kMappingKey, mapping);
}

}  // namespace client_core::config
