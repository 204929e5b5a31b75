#pragma once

// The user's keyboard shortcut settings in "setting.ini": the controller-only
// shortcut list (group "keyboard_controller_shortcuts", keys "shortcut_N"),
// the function shortcut overrides (group "keyboard_function_shortcuts",
// action id -> key sequence) and the macOS key mapping text. Older clients
// kept the first two as JSON texts in group "keyboard_settings"; every load,
// and every save of the overrides, first moves such a legacy value into the
// current layout inside the same transaction.
//
// A legacy value that cannot be read (not a JSON array, or an element of the
// wrong shape) is set aside under "<key>_unreadable" in the same group so
// that it no longer blocks loading and saving.
//
// A value object holding a plain pointer to the store of "setting.ini"; any
// thread (each load and save is one transaction of the file).

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "utils/system/settings_store.h"

namespace client_core::config {

// Action id -> default key sequence (empty: no default).
const std::map<std::string, std::string>& defaultFunctionShortcuts();

class KeyboardShortcutStore {
public:
    explicit KeyboardShortcutStore(utils::SettingsStore* store) : store_(store) {}

    std::vector<std::string> loadControllerShortcuts();
    bool saveControllerShortcuts(const std::vector<std::string>& shortcuts);
    std::map<std::string, std::string> loadFunctionShortcuts();
    bool saveFunctionShortcuts(const std::map<std::string, std::string>& updates, const std::set<std::string>& removals);
    std::string macosKeyMapping() const;
    void setMacosKeyMapping(const std::string& mapping);

private:
    static std::vector<std::string> readControllerShortcuts(const utils::SettingsStore::Transaction& transaction);
    static std::map<std::string, std::string> readFunctionShortcuts(const utils::SettingsStore::Transaction& transaction);
    static bool migrateControllerShortcuts(utils::SettingsStore::Transaction& transaction);
    static void migrateFunctionShortcuts(utils::SettingsStore::Transaction& transaction);
    std::optional<utils::SettingsStore::Transaction> begin();

    utils::SettingsStore* store_;
};

}  // namespace client_core::config
