#include "client_core/homepage/settings/keyboard/keyboard_settings_presenter.h"

#include <initializer_list>
#include <utility>

#include "shared/reporting/reporting_runtime.h"

namespace client_core::settings {
namespace {

void reportShortcutEvent(const char* name, std::initializer_list<std::pair<const char*, std::string>> fields = {}) {
    if (fields.size() == 0) {
        shared::reporting::reportFields(name, false);
        return;
    }
    shared::reporting::ReportFields list;
    for (const auto& [key, value] : fields) list.add(key, value);
    shared::reporting::reportFields(name, std::move(list), false);
}

bool inRange(int index, size_t count) { return index >= 0 && static_cast<size_t>(index) < count; }

}  // namespace

ShortcutConflict findShortcutConflict(const std::string& candidate,
                                      const std::vector<ControllerShortcut>& controllerShortcuts,
                                      const std::vector<FunctionShortcut>& functionShortcuts,
                                      const ShortcutTextFunction& normalizeShortcut,
                                      const ReservedShortcutTest& isReservedShortcut, int skipController,
                                      int skipFunction) {
    auto normalize = [&](const std::string& text) { return normalizeShortcut ? normalizeShortcut(text) : text; };
    const std::string wanted = normalize(candidate);
    if (wanted.empty()) return {};
    for (size_t j = 0; j < controllerShortcuts.size(); ++j) {
        if (static_cast<int>(j) == skipController) continue;
        if (normalize(controllerShortcuts[j].shortcut) == wanted) {
            return {ShortcutConflictKind::ControllerShortcut, "controller_" + std::to_string(j)};
        }
    }
    for (size_t i = 0; i < functionShortcuts.size(); ++i) {
        if (static_cast<int>(i) == skipFunction || functionShortcuts[i].shortcut.empty()) continue;
        if (normalize(functionShortcuts[i].shortcut) == wanted) {
            return {ShortcutConflictKind::FunctionShortcut, functionShortcuts[i].id};
        }
    }
    if (isReservedShortcut && isReservedShortcut(wanted)) return {ShortcutConflictKind::Reserved, {}};
    return {};
}

KeyboardSettingsPresenter::KeyboardSettingsPresenter(std::unique_ptr<KeyboardSettingsModel> model) {
    setModel(std::move(model));
}

KeyboardSettingsPresenter::~KeyboardSettingsPresenter() { releaseModel(); }

void KeyboardSettingsPresenter::setModel(std::unique_ptr<KeyboardSettingsModel> model) {
    releaseModel();
    model_ = std::move(model);
    if (!model_) return;
    model_->settingsChanged.connect(utils::makeSignalSlot<const KeyboardSettingsChangedEvent>(
        this, &KeyboardSettingsPresenter::onKeyboardSettingsChanged));
    data_ = model_->data();
}

void KeyboardSettingsPresenter::releaseModel() {
    if (!model_) return;
    model_->settingsChanged.disconnect(utils::makeSignalSlot<const KeyboardSettingsChangedEvent>(
        this, &KeyboardSettingsPresenter::onKeyboardSettingsChanged));
    model_.reset();
}

void KeyboardSettingsPresenter::setShortcutRules(ShortcutTextFunction normalizeShortcut,
                                                 ReservedShortcutTest isReservedShortcut) {
    normalizeShortcut_ = std::move(normalizeShortcut);
    isReservedShortcut_ = std::move(isReservedShortcut);
}

void KeyboardSettingsPresenter::load() {
    if (model_) model_->load();
}

ShortcutConflict KeyboardSettingsPresenter::checkControllerShortcutConflict(const std::string& shortcut,
                                                                            int skipIndex) const {
    return findShortcutConflict(shortcut, data_.controllerShortcuts, {}, normalizeShortcut_, {}, skipIndex, -1);
}

ShortcutConflict KeyboardSettingsPresenter::checkFunctionShortcutConflict(const std::string& shortcut,
                                                                          int skipIndex) const {
    return findShortcutConflict(shortcut, {}, data_.functionShortcuts, normalizeShortcut_, isReservedShortcut_, -1,
                                skipIndex);
}

bool KeyboardSettingsPresenter::storeControllerShortcuts(const std::vector<ControllerShortcut>& shortcuts) {
    return !model_ || model_->saveControllerShortcuts(shortcuts);
}

void KeyboardSettingsPresenter::notifySaved() {
    if (view_) view_->onKeyboardSettingsSaved();
}

bool KeyboardSettingsPresenter::addCustomShortcut(const ControllerShortcut& entry) {
    if (entry.displayText.empty() || entry.shortcut.empty() ||
        data_.controllerShortcuts.size() >= kMaxControllerShortcuts) {
        return false;
    }
    if (checkControllerShortcutConflict(entry.shortcut, -1).kind != ShortcutConflictKind::None) return false;
    // The model publishes into data_ while it saves: work on a copy.
    std::vector<ControllerShortcut> list = data_.controllerShortcuts;
    list.push_back(entry);
    if (!storeControllerShortcuts(list)) return false;
    notifySaved();
    reportShortcutEvent("shortcut_custom_add", {{"shortcut_key", entry.shortcut}});
    return true;
}

bool KeyboardSettingsPresenter::modifyCustomShortcut(int index, const ControllerShortcut& entry) {
    if (!inRange(index, data_.controllerShortcuts.size()) || entry.displayText.empty() || entry.shortcut.empty()) {
        return false;
    }
    if (checkControllerShortcutConflict(entry.shortcut, index).kind != ShortcutConflictKind::None) return false;
    std::vector<ControllerShortcut> list = data_.controllerShortcuts;
    list[static_cast<size_t>(index)] = entry;
    if (!storeControllerShortcuts(list)) return false;
    notifySaved();
    reportShortcutEvent("shortcut_custom_modify", {{"shortcut_key", entry.shortcut}});
    return true;
}

bool KeyboardSettingsPresenter::deleteCustomShortcut(int index) {
    if (!inRange(index, data_.controllerShortcuts.size())) return false;
    std::vector<ControllerShortcut> list = data_.controllerShortcuts;
    list.erase(list.begin() + index);
    if (!storeControllerShortcuts(list)) return false;
    notifySaved();
    reportShortcutEvent("shortcut_custom_delete");
    return true;
}

bool KeyboardSettingsPresenter::modifyFunctionShortcut(int index, const std::string& shortcut) {
    if (!inRange(index, data_.functionShortcuts.size())) return false;
    if (!shortcut.empty() && checkFunctionShortcutConflict(shortcut, index).kind != ShortcutConflictKind::None) {
        return false;
    }
    std::vector<FunctionShortcut> list = data_.functionShortcuts;
    FunctionShortcut& entry = list[static_cast<size_t>(index)];
    const std::string previous = entry.shortcut;
    const std::string name = entry.name;
    entry.shortcut = shortcut;
    if (model_ && !model_->saveFunctionShortcuts(list)) return false;
    notifySaved();
    if (!shortcut.empty() && shortcut != previous) {
        reportShortcutEvent("shortcut_function_modify", {{"shortcut_name", name}, {"shortcut_key", shortcut}});
    }
    return true;
}

void KeyboardSettingsPresenter::restoreDefaultShortcuts(const std::vector<FunctionShortcut>& catalogue) {
    if (model_ && !model_->saveFunctionShortcuts(catalogue)) return;
    notifySaved();
    reportShortcutEvent("shortcut_restore_default", {{"keyboard_module", "shortcut"}});
}

void KeyboardSettingsPresenter::changeKeyMapping(int index, const std::vector<std::string>& mapping) {
    if (index < 0 || index > 2 || !inRange(index, mapping.size())) return;
    static const char* const kLocalKeys[] = {"Win", "Alt", "Ctrl"};
    if (model_) model_->setMacosKeyMapping(mapping);
    notifySaved();
    reportShortcutEvent("keymap_change", {{"key_name_origin", kLocalKeys[index]},
                                          {"key_name_target", mapping[static_cast<size_t>(index)]}});
}

void KeyboardSettingsPresenter::restoreDefaultKeyMapping(const std::vector<std::string>& mapping) {
    if (model_) model_->setMacosKeyMapping(mapping);
    notifySaved();
    reportShortcutEvent("shortcut_restore_default", {{"keyboard_module", "keymap"}});
}

void KeyboardSettingsPresenter::onKeyboardSettingsChanged(const KeyboardSettingsChangedEvent& event) {
    data_.controllerShortcuts = event.controllerShortcuts;
    data_.functionShortcuts = event.functionShortcuts;
    data_.macosKeyMapping = event.macosKeyMapping;
    updateView();
}

void KeyboardSettingsPresenter::updateView() {
    if (!view_) return;
    KeyboardSettingsState state{data_.controllerShortcuts, data_.functionShortcuts, data_.macosKeyMapping,
                                data_.controllerShortcuts.empty(),
                                data_.controllerShortcuts.size() < kMaxControllerShortcuts};
    view_->render(state);
}

}  // namespace client_core::settings
