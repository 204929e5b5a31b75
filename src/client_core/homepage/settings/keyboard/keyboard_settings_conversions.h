#pragma once

// Compact stored forms of the keyboard settings: the customised function
// shortcuts (only those that differ from their defaults) and string lists
// as JSON text. Pure functions; any thread.

#include <map>
#include <string>
#include <vector>

namespace client_core::settings {

// The fields of a function-shortcut catalogue row these conversions use.
struct FunctionShortcutRow {
    std::string actionId;
    std::string defaultShortcut;
    std::string currentShortcut;
    bool operator==(const FunctionShortcutRow&) const = default;
};

using CustomizedShortcuts = std::map<std::string, std::string>;

// Action id to current shortcut for every row that differs from its default
// (a later row wins for a repeated id).
CustomizedShortcuts customizedFunctionShortcuts(const std::vector<FunctionShortcutRow>& rows);
// The rows with the map's shortcut, else their default.
std::vector<FunctionShortcutRow> applyFunctionShortcuts(const CustomizedShortcuts& customized,
                                                        const std::vector<FunctionShortcutRow>& rows);

// A compact JSON array; text that is not UTF-8 is written with U+FFFD.
std::string encodeStringList(const std::vector<std::string>& list);
// The strings of a JSON array, in order; anything else gives an empty list.
std::vector<std::string> decodeStringList(const std::string& text);

}  // namespace client_core::settings
