#pragma once

// The keyboard settings of the client: the user's custom shortcuts, the
// function shortcuts of the client's actions and the mapping of the local
// modifier keys to those of a remote Mac. Reads them from the keyboard
// shortcut store of "setting.ini", repairs what it reads, writes changes
// back and publishes every new state.
//
// Threading: GUI thread only; every operation runs to completion and
// publishes synchronously (subscribers run inside it). The store is fetched
// from the client core anew for each operation.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "utils/thread_runtime/signal.h"

namespace client_core::settings {

struct ControllerShortcut {
    std::string displayText;  // always recomputed from `shortcut`
    std::string shortcut;     // canonical form, e.g. "Ctrl+Alt+P"

    bool operator==(const ControllerShortcut&) const = default;
};

struct FunctionShortcut {
    std::string id;
    std::string name;
    std::string defaultShortcut;  // may be empty
    std::string shortcut;         // empty: the action has no shortcut

    bool operator==(const FunctionShortcut&) const = default;
};

struct KeyboardSettingsData {
    std::vector<ControllerShortcut> controllerShortcuts;  // user's order, no duplicates
    std::vector<FunctionShortcut> functionShortcuts;      // catalogue order
    // The remote keys for the local Meta, Alt and Ctrl keys, in this order.
    std::vector<std::string> macosKeyMapping;

    bool operator==(const KeyboardSettingsData&) const = default;
};

struct KeyboardSettingsChangedEvent {
    std::vector<ControllerShortcut> controllerShortcuts;
    std::vector<FunctionShortcut> functionShortcuts;
    std::vector<std::string> macosKeyMapping;
};

using ShortcutTextFunction = std::function<std::string(const std::string&)>;

// The most controller-only shortcuts the settings hold.
inline constexpr size_t kMaxControllerShortcuts = 10;

// Normalized custom shortcuts (no empty or repeated ones, first kept, at
// most kMaxControllerShortcuts), the
// catalogue for an empty function list, and the default mapping for one
// that is not three allowed names.
KeyboardSettingsData normalizeKeyboardSettingsData(KeyboardSettingsData data,
                                                   const std::vector<FunctionShortcut>& definitions,
                                                   const std::vector<std::string>& defaultKeyMapping,
                                                   const std::vector<std::string>& allowedKeyNames,
                                                   const ShortcutTextFunction& normalizeShortcut,
                                                   const ShortcutTextFunction& formatShortcut);

class KeyboardSettingsModel {
public:
    // `definitions` is the function-shortcut catalogue, each entry at its
    // default.
    KeyboardSettingsModel(std::vector<FunctionShortcut> definitions, std::vector<std::string> defaultKeyMapping,
                          std::vector<std::string> allowedKeyNames, ShortcutTextFunction normalizeShortcut,
                          ShortcutTextFunction formatShortcut);
    KeyboardSettingsModel(const KeyboardSettingsModel&) = delete;
    KeyboardSettingsModel& operator=(const KeyboardSettingsModel&) = delete;

    utils::Signal<const KeyboardSettingsChangedEvent> settingsChanged;

    const KeyboardSettingsData& data() const { return data_; }
    // Always publishes, also when nothing is stored.
    void load();
    // True when stored (then published); a failure leaves everything as it was.
    bool saveControllerShortcuts(const std::vector<ControllerShortcut>& shortcuts);
    bool saveFunctionShortcuts(const std::vector<FunctionShortcut>& shortcuts);
    // Stored and published as given; the next load repairs an unusable one.
    void setMacosKeyMapping(const std::vector<std::string>& mapping);

private:
    KeyboardSettingsData normalized(KeyboardSettingsData data) const;
    void publish();

    std::vector<FunctionShortcut> definitions_;
    std::vector<std::string> defaultKeyMapping_;
    std::vector<std::string> allowedKeyNames_;
    ShortcutTextFunction normalizeShortcut_;
    ShortcutTextFunction formatShortcut_;
    KeyboardSettingsData data_;
};

}  // namespace client_core::settings
