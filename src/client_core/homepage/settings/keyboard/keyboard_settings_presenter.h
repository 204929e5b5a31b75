#pragma once

// Drives the keyboard page: keeps a copy of the model's settings for the
// page and checks every edit before it reaches the model (at most 10 custom
// shortcuts, no two custom or two function shortcuts on one combination, no
// function shortcut on a combination the system keeps for itself). Custom
// and function shortcuts are never compared with each other. Each stored
// change is rendered, then told to the page, then reported.
//
// Threading: GUI thread only; the model publishes synchronously into the
// presenter's own change operations.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client_core/homepage/settings/keyboard/model/keyboard_settings_model.h"

namespace client_core::settings {

struct KeyboardSettingsState {
    std::vector<ControllerShortcut> controllerShortcuts;
    std::vector<FunctionShortcut> functionShortcuts;
    std::vector<std::string> macosKeyMapping;
    bool controllerShortcutsEmpty = true;
    bool canAddControllerShortcut = true;
};

enum class ShortcutConflictKind : int { None = 0, ControllerShortcut = 1, FunctionShortcut = 2, Reserved = 3 };

struct ShortcutConflict {
    ShortcutConflictKind kind = ShortcutConflictKind::None;
    // "controller_<index>" for a custom shortcut, the action id for a
    // function shortcut, else empty.
    std::string conflictId;
};

class IKeyboardSettingsView {
public:
    virtual ~IKeyboardSettingsView() = default;
    virtual void render(const KeyboardSettingsState& state) = 0;
    // A change was stored: the page reloads the running shortcut bindings.
    virtual void onKeyboardSettingsSaved() = 0;
};

using ReservedShortcutTest = std::function<bool(const std::string&)>;

// `skipController` and `skipFunction` name one index to pass over (-1: none).
ShortcutConflict findShortcutConflict(const std::string& candidate,
                                      const std::vector<ControllerShortcut>& controllerShortcuts,
                                      const std::vector<FunctionShortcut>& functionShortcuts,
                                      const ShortcutTextFunction& normalizeShortcut,
                                      const ReservedShortcutTest& isReservedShortcut, int skipController,
                                      int skipFunction);

class KeyboardSettingsPresenter {
public:
    static constexpr size_t kMaxControllerShortcuts = settings::kMaxControllerShortcuts;

    explicit KeyboardSettingsPresenter(std::unique_ptr<KeyboardSettingsModel> model);
    ~KeyboardSettingsPresenter();
    KeyboardSettingsPresenter(const KeyboardSettingsPresenter&) = delete;
    KeyboardSettingsPresenter& operator=(const KeyboardSettingsPresenter&) = delete;

    void setModel(std::unique_ptr<KeyboardSettingsModel> model);
    void releaseModel();
    void setView(IKeyboardSettingsView* view) { view_ = view; }
    void clearView() { view_ = nullptr; }
    void setShortcutRules(ShortcutTextFunction normalizeShortcut, ReservedShortcutTest isReservedShortcut);

    void load();
    const KeyboardSettingsData& data() const { return data_; }

    ShortcutConflict checkControllerShortcutConflict(const std::string& shortcut, int skipIndex) const;
    ShortcutConflict checkFunctionShortcutConflict(const std::string& shortcut, int skipIndex) const;
    bool addCustomShortcut(const ControllerShortcut& entry);
    bool modifyCustomShortcut(int index, const ControllerShortcut& entry);
    bool deleteCustomShortcut(int index);
    bool modifyFunctionShortcut(int index, const std::string& shortcut);
    void restoreDefaultShortcuts(const std::vector<FunctionShortcut>& catalogue);
    void changeKeyMapping(int index, const std::vector<std::string>& mapping);
    void restoreDefaultKeyMapping(const std::vector<std::string>& mapping);

    void onKeyboardSettingsChanged(const KeyboardSettingsChangedEvent& event);

private:
    bool storeControllerShortcuts(const std::vector<ControllerShortcut>& shortcuts);
    void updateView();
    void notifySaved();

    IKeyboardSettingsView* view_ = nullptr;
    std::unique_ptr<KeyboardSettingsModel> model_;
    ShortcutTextFunction normalizeShortcut_;
    ReservedShortcutTest isReservedShortcut_;
    KeyboardSettingsData data_;
};

}  // namespace client_core::settings
