#include "client_core/homepage/settings/keyboard/keyboard_settings_conversions.h"

#include <nlohmann/json.hpp>

#include "utils/string/json_utils.h"

namespace client_core::settings {

CustomizedShortcuts customizedFunctionShortcuts(const std::vector<FunctionShortcutRow>& rows) {
    CustomizedShortcuts customized;
    for (const FunctionShortcutRow& row : rows) {
        if (row.currentShortcut != row.defaultShortcut) customized[row.actionId] = row.currentShortcut;
    }
    return customized;
}

std::vector<FunctionShortcutRow> applyFunctionShortcuts(const CustomizedShortcuts& customized,
                                                        const std::vector<FunctionShortcutRow>& rows) {
    std::vector<FunctionShortcutRow> applied = rows;
    for (FunctionShortcutRow& row : applied) {
        const auto found = customized.find(row.actionId);
        row.currentShortcut = found != customized.end() ? found->second : row.defaultShortcut;
    }
    return applied;
}

std::string encodeStringList(const std::vector<std::string>& list) {
    // The stored text must never make the save throw: bad UTF-8 is replaced.
    return nlohmann::json(list).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::vector<std::string> decodeStringList(const std::string& text) {
    std::vector<std::string> list;
    if (text.empty()) return list;
    nlohmann::json parsed;
    std::string error;
    if (!utils::json::parseArray(text, parsed, error)) return list;
    for (const nlohmann::json& element : parsed) {
        if (element.is_string()) list.push_back(element.get<std::string>());
    }
    return list;
}

}  // namespace client_core::settings
