/*
 * Loads, repairs, saves and publishes the keyboard settings, with `data_` as the one state in
 * memory. Loading and both shortcut saves pass their data through the same normalization, so the
 * published shortcuts follow the same rules whether they were read or edited. A shortcut save
 * works on a copy and replaces `data_` only once the store has accepted it; the key mapping is
 * taken over first and stored afterwards. Publishing comes last in each operation, because
 * subscribers run inside it and see the new state.
 */
#include "client_core/homepage/settings/keyboard/model/keyboard_settings_model.h"

#include <algorithm>
#include <set>
#include <utility>

#include "client_core/config/config_store.h"
#include "client_core/config/keyboard_shortcut_store.h"
#include "client_core/homepage/settings/keyboard/keyboard_settings_conversions.h"
#include "client_core/main/client_core.h"
#include "utils/log/log.h"

namespace client_core::settings {
namespace {

constexpr const char* kTag = "Client.Keyboard";

// Empty when there is no client core or it has no config store. Loading then falls back to the
// defaults, shortcut saves fail, and a new key mapping lives in memory only.
std::optional<config::KeyboardShortcutStore> shortcutStore() {
    ClientCore* core = ClientCore::instance();
    if (!core || !core->configStore()) return std::nullopt;
    return core->configStore()->keyboardShortcuts();
}

// Keeps the order of the list; load() matches the rows back to the actions by index.
std::vector<FunctionShortcutRow> toRows(const std::vector<FunctionShortcut>& shortcuts) {
    std::vector<FunctionShortcutRow> rows;
    rows.reserve(shortcuts.size());
    for (const FunctionShortcut& s : shortcuts) rows.push_back({s.id, s.defaultShortcut, s.shortcut});
    return rows;
}

// Repeated names pass: with "Command", "Option" and "Control" allowed, "Control", "Control",
// "Option" is usable, while two names or an unknown one are not.
bool isUsableMapping(const std::vector<std::string>& mapping, const std::vector<std::string>& allowed) {
    return mapping.size() == 3 && std::all_of(mapping.begin(), mapping.end(), [&](const std::string& name) {
               return std::find(allowed.begin(), allowed.end(), name) != allowed.end();
           });
}

}  // namespace

KeyboardSettingsData normalizeKeyboardSettingsData(KeyboardSettingsData data,
                                                   const std::vector<FunctionShortcut>& definitions,
                                                   const std::vector<std::string>& defaultKeyMapping,
                                                   const std::vector<std::string>& allowedKeyNames,
                                                   const ShortcutTextFunction& normalizeShortcut,
                                                   const ShortcutTextFunction& formatShortcut) {
    std::vector<ControllerShortcut> kept;
    std::set<std::string> seen;
    // Works on copies, as the texts are rewritten. Normalizing comes first, because both the
    // display text and the duplicate test depend on the canonical form. Without a formatter the
    // display text stays as passed in, and an entry that has none is dropped.
    for (ControllerShortcut entry : data.controllerShortcuts) {
        if (normalizeShortcut) entry.shortcut = normalizeShortcut(entry.shortcut);
        if (formatShortcut) entry.displayText = formatShortcut(entry.shortcut);
        // The insert is tested last, so only an entry that passed the other tests counts as seen.
        if (entry.displayText.empty() || entry.shortcut.empty() || !seen.insert(entry.shortcut).second) continue;
        kept.push_back(std::move(entry));
        // A list stored elsewhere may be longer than the view builds rows for.
        if (kept.size() == kMaxControllerShortcuts) break;
    }
    data.controllerShortcuts = std::move(kept);

    // Only a wholly empty list is replaced. An entry with an empty shortcut is a cleared action
    // and stays so.
    if (data.functionShortcuts.empty()) data.functionShortcuts = definitions;
    if (normalizeShortcut) {
        // The default is normalized too, so that a mere difference in spelling does not make an
        // action look customized.
        for (FunctionShortcut& entry : data.functionShortcuts) {
            entry.defaultShortcut = normalizeShortcut(entry.defaultShortcut);
            entry.shortcut = normalizeShortcut(entry.shortcut);
        }
    }
    if (!isUsableMapping(data.macosKeyMapping, allowedKeyNames)) data.macosKeyMapping = defaultKeyMapping;
    return data;
}

KeyboardSettingsModel::KeyboardSettingsModel(std::vector<FunctionShortcut> definitions,
                                             std::vector<std::string> defaultKeyMapping,
                                             std::vector<std::string> allowedKeyNames,
                                             ShortcutTextFunction normalizeShortcut,
                                             ShortcutTextFunction formatShortcut)
    : definitions_(std::move(definitions)),
      defaultKeyMapping_(std::move(defaultKeyMapping)),
      allowedKeyNames_(std::move(allowedKeyNames)),
      normalizeShortcut_(std::move(normalizeShortcut)),
      formatShortcut_(std::move(formatShortcut)) {}

KeyboardSettingsData KeyboardSettingsModel::normalized(KeyboardSettingsData data) const {
    return normalizeKeyboardSettingsData(std::move(data), definitions_, defaultKeyMapping_, allowedKeyNames_,
                                         normalizeShortcut_, formatShortcut_);
}

// Sends what `data_` holds now, so callers assign it first.
void KeyboardSettingsModel::publish() {
    settingsChanged.emit(
        this, KeyboardSettingsChangedEvent{data_.controllerShortcuts, data_.functionShortcuts, data_.macosKeyMapping});
}

void KeyboardSettingsModel::load() {
    KeyboardSettingsData read;
    // Starts from the catalogue, so without a store each action keeps its default.
    std::vector<FunctionShortcut> functions = definitions_;
    if (auto store = shortcutStore()) {
        // The display text is left empty here and filled in by normalized(). Repairs stay in
        // memory; loading writes nothing back.
        for (std::string& text : store->loadControllerShortcuts())
            read.controllerShortcuts.push_back({{}, std::move(text)});
        const auto applied = applyFunctionShortcuts(store->loadFunctionShortcuts(), toRows(definitions_));
        for (size_t i = 0; i < functions.size(); ++i) functions[i].shortcut = applied[i].currentShortcut;
        read.macosKeyMapping = decodeStringList(store->macosKeyMapping());
    }
    read.functionShortcuts = std::move(functions);
    data_ = normalized(std::move(read));
    publish();
}

// Stores the normalized list, which can be shorter than the one given: a duplicate or an eleventh
// entry is dropped and the save still returns true. Callers that want to refuse such an edit must
// check before calling.
bool KeyboardSettingsModel::saveControllerShortcuts(const std::vector<ControllerShortcut>& shortcuts) {
    KeyboardSettingsData next = data_;
    next.controllerShortcuts = shortcuts;
    next = normalized(std::move(next));
    std::vector<std::string> texts;
    for (const ControllerShortcut& entry : next.controllerShortcuts) texts.push_back(entry.shortcut);
    auto store = shortcutStore();
    if (!store || !store->saveControllerShortcuts(texts)) {
        ORVO_LOG_WARN(kTag) << "keyboard_shortcuts_save result=failed group=controller";
        return false;
    }
    data_ = std::move(next);
    publish();
    return true;
}

bool KeyboardSettingsModel::saveFunctionShortcuts(const std::vector<FunctionShortcut>& shortcuts) {
    KeyboardSettingsData next = data_;
    next.functionShortcuts = shortcuts;
    next = normalized(std::move(next));
    const std::vector<FunctionShortcutRow> rows = toRows(next.functionShortcuts);
    std::set<std::string> ids;
    // Takes in all actions of the list, not just the customized ones, so that an override from an
    // earlier save is removed when its action returns to the default.
    for (const FunctionShortcutRow& row : rows) ids.insert(row.actionId);
    auto store = shortcutStore();
    // Every id is removed before the overrides are written, so an action at
    // its default keeps no stored text and a cleared one stores "".
    if (!store || !store->saveFunctionShortcuts(customizedFunctionShortcuts(rows), ids)) {
        ORVO_LOG_WARN(kTag) << "keyboard_shortcuts_save result=failed group=function";
        return false;
    }
    data_ = std::move(next);
    publish();
    return true;
}

// Takes the mapping without normalizing it and reports no failure: subscribers get the new mapping
// even when there is no store to write it to.
void KeyboardSettingsModel::setMacosKeyMapping(const std::vector<std::string>& mapping) {
    data_.macosKeyMapping = mapping;
    if (auto store = shortcutStore()) store->setMacosKeyMapping(encodeStringList(mapping));
    publish();
}

}  // namespace client_core::settings
