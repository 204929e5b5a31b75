#pragma once

// The Keyboard tab of the settings page: the controller-only shortcuts (at
// most 10, each with an edit button, and an Add button), the 18 function
// shortcuts with their edit buttons and a restore-defaults button, and the
// Mac keys that the local Win, Alt and Ctrl keys become on a remote Mac. A
// passive view of the keyboard settings presenter, which it owns and which
// holds the rules; edits go through the two shortcut dialogs. After every
// stored change the running shortcut bindings are reloaded through the
// keyboard manager, when there is one.
//
// Threading: GUI thread only.

#include <QPointer>
#include <QWidget>
#include <memory>

#include "client_core/homepage/settings/keyboard/keyboard_settings_presenter.h"
#include "client_ui/shell/features/settings/catalogue/shortcut_catalogue.h"

class QScrollArea;
class QVBoxLayout;

namespace ui_kit {
class LegacyComboBox;
class TextPushButton;
class ThemedLabel;
}  // namespace ui_kit

namespace client_ui::keyboard {
class KeyboardManager;
}

namespace client_ui::settings {

class ShortcutDialogBase;

class KeyboardSettingsContent : public QWidget, public client_core::settings::IKeyboardSettingsView {
public:
    KeyboardSettingsContent(keyboard::KeyboardManager* manager, QWidget* parent);
    // For tests: a presenter of their own.
    KeyboardSettingsContent(std::unique_ptr<client_core::settings::KeyboardSettingsPresenter> presenter,
                            keyboard::KeyboardManager* manager, QWidget* parent);
    ~KeyboardSettingsContent() override;

    void refresh();
    // Scrolls `area` to the card of "shortcut_section", "macos_section" or
    // "function_section" (the top for any other key), on the next turn of
    // the event loop.
    void scrollToSection(QScrollArea* area, const QString& section);

    // IKeyboardSettingsView
    void render(const client_core::settings::KeyboardSettingsState& state) override;
    void onKeyboardSettingsSaved() override;

    const QList<ControllerShortcutItem>& controllerShortcuts() const { return controllers_; }
    const QList<FunctionShortcutItem>& functionShortcuts() const { return functions_; }
    // The dialog opened last (null once closed).
    ShortcutDialogBase* openDialog() const;
    void openAddDialog();
    void openControllerDialog(int index);
    void openFunctionDialog(int index);

private:
    void buildForm();
    static int headerHeight(QWidget* card, const char* name);
    QWidget* buildHeader(QWidget* card, const char* name, const QString& icon, const QString& title,
                         const QString& description, QWidget* button);
    void rebuildControllerRows();
    void rebuildFunctionRows();
    void selectMacCombos();
    void updateComboGeometry();
    void onMacComboChanged(int index);
    void updateHeight();
    void showDialog(ShortcutDialogBase* dialog);

    std::unique_ptr<client_core::settings::KeyboardSettingsPresenter> presenter_;
    QPointer<keyboard::KeyboardManager> manager_;
    QList<ControllerShortcutItem> controllers_;
    QList<FunctionShortcutItem> functions_;
    QStringList macMapping_;
    QPointer<ShortcutDialogBase> dialog_;

    QWidget* shortcutCard_ = nullptr;
    QWidget* shortcutBody_ = nullptr;
    QWidget* shortcutList_ = nullptr;
    QVBoxLayout* controllerRows_ = nullptr;
    ui_kit::TextPushButton* addButton_ = nullptr;
    ui_kit::ThemedLabel* emptyLabel_ = nullptr;
    QWidget* functionCard_ = nullptr;
    QWidget* functionList_ = nullptr;
    QVBoxLayout* functionRows_ = nullptr;
    ui_kit::TextPushButton* functionRestoreButton_ = nullptr;
    QWidget* macCard_ = nullptr;
    ui_kit::TextPushButton* macRestoreButton_ = nullptr;
    ui_kit::LegacyComboBox* macCombos_[3] = {};
    QList<ui_kit::ThemedLabel*> texts_;
};

}  // namespace client_ui::settings

namespace client_ui::mainline {

// The catalogue's rows as the keyboard settings model takes them.
std::vector<client_core::settings::FunctionShortcut> defaultFunctionShortcutEntries();
std::vector<std::string> macModifierKeyNameList();
// A presenter over a keyboard settings model with the client's catalogue,
// Mac key names and shortcut texts, with `view` attached.
std::unique_ptr<client_core::settings::KeyboardSettingsPresenter> createKeyboardSettingsPresenter(
    client_core::settings::IKeyboardSettingsView* view);

}  // namespace client_ui::mainline
