// The Keyboard tab and its two shortcut dialogs on a real X display, over
// the real keyboard settings model and a client core whose "setting.ini"
// lies in a temporary folder; and the whole road: a function shortcut set
// in the dialog is stored, the running bindings reload, and the boss key
// typed with xdotool outside the client's windows hides them.
#include "client_ui/shell/features/settings/keyboard_settings_content.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <optional>
#include <vector>

#include "client_core/config/config_store.h"
#include "client_core/main/client_core.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/all_device/tests/test_home_window.h"
#include "client_ui/shell/features/keyboard/global_key_event_handler.h"
#include "client_ui/shell/features/keyboard/keyboard_manager.h"
#include "client_ui/shell/features/keyboard/keyboard_shortcut_runtime_manager.h"
#include "client_ui/shell/features/keyboard/linux_global_key_hook.h"
#include "client_ui/shell/features/settings/shortcut_edit_dialogs.h"
#include "client_ui/shell/support/common/qt_ui_delegate_for_tests.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/controls/combo_box.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "tests/support/child_process.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

namespace client_ui::settings {
namespace {

using common::testing::QtUiDelegate;

void saveShot(QWidget* widget, const char* name) {
    const QByteArray dir = qgetenv("ORVO_SHOT_DIR");
    if (dir.isEmpty()) return;
    QTest::qWait(100);
    widget->grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + QLatin1String(name) + ".png");
}

void key(QWidget* target, Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyPress(target, k, modifiers);
    QTest::keyRelease(target, k, modifiers);
}

// One key event sent to the widget as it is, without a pairing release.
void sendKey(QWidget* target, QEvent::Type type, Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
             bool autoRepeat = false) {
    QKeyEvent event(type, k, modifiers, QString(), autoRepeat);
    QCoreApplication::sendEvent(target, &event);
}

class KeyboardTabTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!kit_test::display()) GTEST_SKIP() << "no X display";
        dataHome.emplace("XDG_DATA_HOME", (dir.path() / "data").string());
        configHome.emplace("XDG_CONFIG_HOME", (dir.path() / "config").string());
        core = std::make_unique<client_core::ClientCore>(&delegate);
        manager = std::make_unique<keyboard::KeyboardManager>(nullptr);
        host = std::make_unique<QWidget>();
        host->resize(760, 900);
        scroll = new QScrollArea(host.get());
        scroll->setGeometry(0, 0, 760, 900);
        view = new KeyboardSettingsContent(manager.get(), nullptr);
        scroll->setWidget(view);
        host->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
        home::setMainWindowDelegate(&homeWindow);
    }
    void TearDown() override {
        home::setMainWindowDelegate(nullptr);
        host.reset();
        manager.reset();
        if (core) core->stop();
        core.reset();
    }
    client_core::config::KeyboardShortcutStore store() { return core->configStore()->keyboardShortcuts(); }
    ShortcutDialogBase* dialog() {
        EXPECT_TRUE(kit_test::waitUntil([&] { return view->openDialog() && view->openDialog()->isVisible(); }));
        return view->openDialog();
    }
    QWidget* find(const char* name) { return view->findChild<QWidget*>(QLatin1String(name)); }

    orvo_test::TempDir dir{"orvo-keyboard-tab-"};
    // Put back after the core has gone: later tests in this program must
    // not write into this folder once it is removed.
    std::optional<orvo_test::ScopedEnvironment> dataHome;
    std::optional<orvo_test::ScopedEnvironment> configHome;
    QtUiDelegate delegate;
    std::unique_ptr<client_core::ClientCore> core;
    home::testing::TestHomeWindow homeWindow;
    std::unique_ptr<keyboard::KeyboardManager> manager;
    std::unique_ptr<QWidget> host;
    QScrollArea* scroll = nullptr;
    KeyboardSettingsContent* view = nullptr;
};

// Each card's header says its title and, where it has one, the line that
// explains it; the key mapping card has none.
TEST_F(KeyboardTabTest, EachCardHeaderShowsItsTitleAndOnlyItsOwnDescription) {
    const struct {
        const char* header;
        std::vector<QString> texts;
    } headers[] = {
        {"keyboardShortcutHeader",
         {::ui_text::kShortcutsHandledByControllerOnly, ::ui_text::kTheFollowingShortcutsAreHandledLocallyAnd}},
        {"functionShortcutHeader", {::ui_text::kFunctionShortcuts, ::ui_text::kWhenYouPressTheFollowingShortcutsThe}},
        {"macMappingHeader", {::ui_text::kMacOSKeyMapping}},
    };
    for (const auto& h : headers) {
        SCOPED_TRACE(h.header);
        QWidget* header = find(h.header);
        ASSERT_NE(header, nullptr);
        std::vector<QString> shown;
        for (auto* label : header->findChildren<ui_kit::ThemedLabel*>()) shown.push_back(label->text());
        EXPECT_EQ(shown, h.texts);
    }
}

TEST_F(KeyboardTabTest, ControllerListGrowsWithItsRowsUpToTen) {
    QWidget* card = find("keyboardShortcutSection");
    EXPECT_EQ(card->height(), 129);
    EXPECT_TRUE(find("emptyLabel")->isVisible());
    EXPECT_FALSE(find("shortcutListContainer")->isVisible());
    EXPECT_EQ(view->functionShortcuts().size(), 18);
    // Every function, the last one too, has its named row in the list.
    for (int i = 0; i < view->functionShortcuts().size(); ++i) {
        QWidget* row = find(qPrintable(QStringLiteral("functionRow_%1").arg(i)));
        ASSERT_NE(row, nullptr) << "no row for function " << i;
        auto* name = row->findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
        ASSERT_NE(name, nullptr) << i;
        EXPECT_EQ(name->text(), view->functionShortcuts()[i].name) << i;
        EXPECT_TRUE(row->isVisible()) << i;
    }
    // Rows of 56 with a rule of 1 between two of them, none after the last.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QWidget* functions = find("functionShortcutListContainer");
    EXPECT_EQ(functions->height(), 57 * 18 - 1);
    EXPECT_EQ(functions->findChildren<QFrame*>(QStringLiteral("functionRowDivider")).size(), 17);

    ASSERT_TRUE(store().saveControllerShortcuts({"Ctrl+Alt+1", "Ctrl+Alt+2", "Ctrl+Alt+3"}));
    view->refresh();
    ASSERT_TRUE(kit_test::waitUntil([&] { return card->height() == 243; }));
    QList<int> dividers;
    for (QFrame* line : find("keyboardShortcutBody")->findChildren<QFrame*>(QStringLiteral("shortcutItemDivider")))
        dividers << line->y();
    std::sort(dividers.begin(), dividers.end());
    EXPECT_EQ(dividers, (QList<int>{56, 113}));
    EXPECT_FALSE(find("emptyLabel")->isVisible());
    EXPECT_EQ(view->height(), card->height() + find("functionShortcutSection")->height() + 242 + 48);
    saveShot(host.get(), "keyboard_tab");

    std::vector<std::string> ten;
    for (int i = 0; i < 10; ++i) ten.push_back("Ctrl+Alt+" + std::to_string(i));
    ASSERT_TRUE(store().saveControllerShortcuts(ten));
    view->refresh();
    EXPECT_FALSE(find("addShortcutButton")->isEnabled());
    view->openControllerDialog(9);
    auto* edit = static_cast<ControllerShortcutEditDialog*>(dialog());
    edit->middleButton()->click();
    ASSERT_TRUE(kit_test::waitUntil([&] { return find("addShortcutButton")->isEnabled(); }));
    EXPECT_EQ(view->controllerShortcuts().size(), 9);
    EXPECT_EQ(store().loadControllerShortcuts().size(), 9u);
    // The rules of the ten rows went with them: one between two of the nine.
    dividers.clear();
    for (QFrame* line : find("keyboardShortcutBody")->findChildren<QFrame*>(QStringLiteral("shortcutItemDivider")))
        dividers << line->y();
    std::sort(dividers.begin(), dividers.end());
    EXPECT_EQ(dividers, (QList<int>{56, 113, 170, 227, 284, 341, 398, 455}));
}

// The dialogs open as the home window's message window, and not at all
// once the home window is gone.
TEST_F(KeyboardTabTest, TheDialogsOpenOverTheHomeWindowAndNotWithoutIt) {
    view->openAddDialog();
    ShortcutDialogBase* add = dialog();
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->window(), &homeWindow.window);
    ASSERT_TRUE(homeWindow.message);
    add->cancelButton()->click();
    ASSERT_TRUE(kit_test::waitUntil([&] { return !homeWindow.message || !homeWindow.message->isVisible(); }))
        << "closing the dialog closes the box";

    home::setMainWindowDelegate(nullptr);
    view->openAddDialog();
    view->openFunctionDialog(0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(!view->openDialog() || !view->openDialog()->isVisible()) << "no dialog is shown";
    EXPECT_TRUE(host->findChildren<ShortcutDialogBase*>().empty()) << "nothing over the settings view's window";
}

// A dialog opens only for a row that exists; each section name scrolls to
// its own card, an unknown one to the top.
TEST_F(KeyboardTabTest, DialogsOpenForExistingRowsAndSectionsScrollToTheirCards) {
    ASSERT_TRUE(store().saveControllerShortcuts({"Ctrl+Alt+1", "Ctrl+Alt+2"}));
    view->refresh();
    for (int index : {-1, 2}) {
        view->openControllerDialog(index);
        EXPECT_EQ(view->openDialog(), nullptr) << index;
    }
    for (int index : {-1, 18}) {
        view->openFunctionDialog(index);
        EXPECT_EQ(view->openDialog(), nullptr) << index;
    }
    view->openControllerDialog(1);
    EXPECT_EQ(dialog()->keyCapTexts(), (QStringList{"Ctrl", "Alt", "2"}));
    dialog()->cancelButton()->click();
    view->openFunctionDialog(17);
    EXPECT_EQ(dialog()->keyCapTexts(), (QStringList{"Alt", "Shift", "D"})) << "the last function";
    dialog()->cancelButton()->click();

    host->resize(760, 300);
    scroll->setGeometry(0, 0, 760, 300);
    QScrollBar* bar = scroll->verticalScrollBar();
    const std::pair<const char*, const char*> sections[] = {
        {"function_section", "functionShortcutSection"},
        {"macos_section", "macMappingSection"},
        {"shortcut_section", "keyboardShortcutSection"},
        {"function_section", "functionShortcutSection"},
        {"no_such_section", nullptr},
    };
    for (const auto& [section, card] : sections) {
        const int target = card ? std::min(find(card)->y(), bar->maximum()) : 0;
        view->scrollToSection(scroll, QString::fromUtf8(section));
        EXPECT_TRUE(kit_test::waitUntil([&] { return bar->value() == target; })) << section << " at " << bar->value();
    }
    EXPECT_GT(find("macMappingSection")->y(), 0);
    EXPECT_NE(find("macMappingSection")->y(), find("functionShortcutSection")->y());
}

// Saving an edited controller shortcut changes that one row and adds none.
TEST_F(KeyboardTabTest, EditingAControllerShortcutReplacesItsRow) {
    ASSERT_TRUE(store().saveControllerShortcuts({"Ctrl+Alt+1", "Ctrl+Alt+2"}));
    view->refresh();
    view->openControllerDialog(0);
    ShortcutDialogBase* edit = dialog();
    key(edit->inputCard(), Qt::Key_J, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(edit->confirmButton()->isEnabled());
    edit->confirmButton()->click();
    ASSERT_TRUE(kit_test::waitUntil([&] { return store().loadControllerShortcuts().front() != "Ctrl+Alt+1"; }));
    EXPECT_EQ(store().loadControllerShortcuts(), (std::vector<std::string>{"Ctrl+Alt+J", "Ctrl+Alt+2"}));
    EXPECT_EQ(view->controllerShortcuts().size(), 2);
}

// An edited row's own keys are no conflict and no change; another row's
// keys are. A held modifier counts until it is let go.
TEST_F(KeyboardTabTest, AnEditedRowKeepsItsOwnKeysWithoutAConflict) {
    ASSERT_TRUE(store().saveControllerShortcuts({"Ctrl+Alt+1", "Ctrl+Alt+2"}));
    view->refresh();
    view->openControllerDialog(1);
    ShortcutDialogBase* edit = dialog();
    QWidget* card = edit->inputCard();
    EXPECT_EQ(edit->keyCapTexts(), (QStringList{"Ctrl", "Alt", "2"}));
    EXPECT_FALSE(edit->confirmButton()->isEnabled()) << "nothing changed yet";
    key(card, Qt::Key_2, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_TRUE(edit->errorLabel()->isHidden()) << "its own keys";
    EXPECT_FALSE(edit->confirmButton()->isEnabled());
    key(card, Qt::Key_1, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(edit->errorLabel()->text(), QStringLiteral("快捷键已存在"));
    EXPECT_FALSE(edit->confirmButton()->isEnabled());

    QTest::keyPress(card, Qt::Key_Shift);
    key(card, Qt::Key_Z);
    EXPECT_EQ(edit->keyCapTexts(), (QStringList{"Shift", "Z"}));
    EXPECT_TRUE(edit->confirmButton()->isEnabled());
    QTest::keyPress(card, Qt::Key_Shift);
    QTest::keyRelease(card, Qt::Key_Shift);
    key(card, Qt::Key_F6);
    EXPECT_EQ(edit->keyCapTexts(), (QStringList{"F6"})) << "the let-go Shift no longer counts";
}

// A function's binding may be cleared; the reset puts its default back.
TEST_F(KeyboardTabTest, AFunctionBindingCanBeClearedAndReset) {
    view->openFunctionDialog(4);  // full screen, Ctrl+Alt+F by default
    ShortcutDialogBase* edit = dialog();
    QWidget* card = edit->inputCard();
    EXPECT_EQ(edit->keyCapTexts(), (QStringList{"Ctrl", "Alt", "F"}));
    EXPECT_FALSE(edit->confirmButton()->isEnabled());
    EXPECT_FALSE(edit->middleButton()->isEnabled());
    key(card, Qt::Key_Backspace);
    EXPECT_EQ(edit->keyCapTexts(), QStringList());
    EXPECT_TRUE(edit->confirmButton()->isEnabled()) << "an empty text unbinds";
    EXPECT_TRUE(edit->middleButton()->isEnabled());
    // A held Alt counts until it is let go.
    QTest::keyPress(card, Qt::Key_Alt);
    key(card, Qt::Key_F9);
    EXPECT_EQ(edit->keyCapTexts(), (QStringList{"Alt", "F9"}));
    EXPECT_TRUE(edit->confirmButton()->isEnabled());
    QTest::keyPress(card, Qt::Key_Alt);
    QTest::keyRelease(card, Qt::Key_Alt);
    key(card, Qt::Key_F9);
    EXPECT_EQ(edit->keyCapTexts(), (QStringList{"F9"}));
    edit->middleButton()->click();
    EXPECT_EQ(edit->keyCapTexts(), (QStringList{"Ctrl", "Alt", "F"}));
    EXPECT_FALSE(edit->confirmButton()->isEnabled());
    EXPECT_FALSE(edit->middleButton()->isEnabled());
    key(card, Qt::Key_F9);
    edit->confirmButton()->click();
    ASSERT_TRUE(kit_test::waitUntil([&] { return view->functionShortcuts()[4].keys == QStringLiteral("F9"); }));
    // The row shows the new binding, not its default.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QStringList rowCaps;
    QWidget* row = find("functionRow_4");
    ASSERT_NE(row, nullptr);
    for (QWidget* part : row->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (qobject_cast<QLabel*>(part)) continue;  // the function's name
        for (auto* cap : part->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) rowCaps << cap->text();
    }
    EXPECT_EQ(rowCaps, QStringList{QStringLiteral("F9")});

    // Bound away from its default, the reset is offered at once.
    view->openFunctionDialog(4);
    edit = dialog();
    EXPECT_EQ(edit->keyCapTexts(), (QStringList{"F9"}));
    EXPECT_TRUE(edit->middleButton()->isEnabled());
    EXPECT_FALSE(edit->confirmButton()->isEnabled()) << "nothing changed yet";
    // The reset brings back the default, which is a change to save.
    edit->middleButton()->click();
    EXPECT_EQ(edit->keyCapTexts(), (QStringList{"Ctrl", "Alt", "F"}));
    EXPECT_TRUE(edit->confirmButton()->isEnabled());
    key(edit->inputCard(), Qt::Key_Backspace);
    edit->confirmButton()->click();
    ASSERT_TRUE(kit_test::waitUntil([&] { return view->functionShortcuts()[4].keys.isEmpty(); }));
    EXPECT_EQ(store().loadFunctionShortcuts()["toggle_fullscreen"], "");
}

TEST_F(KeyboardTabTest, AddDialogChecksTheCombination) {
    ASSERT_TRUE(store().saveControllerShortcuts({"Ctrl+Alt+K"}));
    view->refresh();
    view->openAddDialog();
    ShortcutDialogBase* add = dialog();
    QWidget* card = add->inputCard();
    EXPECT_EQ(add->keyCapTexts(), QStringList());
    EXPECT_FALSE(add->confirmButton()->isEnabled());

    key(card, Qt::Key_D);
    EXPECT_EQ(add->errorLabel()->text(), QStringLiteral("该按键不可设置"));
    EXPECT_EQ(add->height(), 315);
    EXPECT_FALSE(add->confirmButton()->isEnabled());
    // The next key after a refusal starts afresh.
    QTest::keyPress(card, Qt::Key_Control);
    key(card, Qt::Key_D, Qt::ControlModifier);
    QTest::keyRelease(card, Qt::Key_Control);
    EXPECT_EQ(add->keyCapTexts(), (QStringList{"Ctrl", "D"}));
    EXPECT_TRUE(add->errorLabel()->isHidden());
    EXPECT_EQ(add->height(), 283);
    EXPECT_TRUE(add->confirmButton()->isEnabled());

    key(card, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(add->errorLabel()->text(), QStringLiteral("快捷键已存在"));
    EXPECT_FALSE(add->confirmButton()->isEnabled());
    // A function shortcut's keys are fine for a controller shortcut.
    key(card, Qt::Key_F, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_TRUE(add->confirmButton()->isEnabled());
    key(card, Qt::Key_Backspace);
    EXPECT_EQ(add->keyCapTexts(), QStringList());
    EXPECT_FALSE(add->confirmButton()->isEnabled());
    // The Win key as X11 reports it is held like any modifier.
    QTest::keyPress(card, Qt::Key_Super_L);
    EXPECT_EQ(add->keyCapTexts(), QStringList());
    EXPECT_TRUE(add->errorLabel()->isHidden());
    key(card, Qt::Key_L, Qt::MetaModifier);
    QTest::keyRelease(card, Qt::Key_Super_L, Qt::MetaModifier);
    EXPECT_EQ(add->keyCapTexts(), (QStringList{"Win", "L"}));
    EXPECT_TRUE(add->confirmButton()->isEnabled());
    key(card, Qt::Key_F5);
    EXPECT_EQ(add->keyCapTexts(), (QStringList{"F5"}));
    saveShot(add->window(), "controller_shortcut_dialog");
    add->confirmButton()->click();
    ASSERT_TRUE(kit_test::waitUntil([&] { return view->controllerShortcuts().size() == 2; }));
    EXPECT_EQ(view->controllerShortcuts()[1].normalizedText, QStringLiteral("F5"));
}

TEST_F(KeyboardTabTest, FunctionDialogRefusesWinReservedAndTakenKeys) {
    view->openFunctionDialog(7);  // the boss key: no default
    ShortcutDialogBase* edit = dialog();
    QWidget* card = edit->inputCard();
    EXPECT_FALSE(edit->confirmButton()->isEnabled());
    EXPECT_FALSE(edit->middleButton()->isEnabled());  // already at its (empty) default

    // X11 reports the Win keys as Super_L and Super_R, without the Meta flag.
    for (Qt::Key win : {Qt::Key_Meta, Qt::Key_Super_L, Qt::Key_Super_R}) {
        key(card, Qt::Key_Backspace);
        QTest::keyPress(card, win);
        EXPECT_EQ(edit->keyCapTexts(), (QStringList{"Win"})) << win;
        EXPECT_EQ(edit->errorLabel()->text(), QStringLiteral("该按键不可设置")) << win;
        // Keys pressed and let go while Win is held are ignored (raw events:
        // QTest presses and releases the Win key around each).
        for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease, QEvent::KeyPress}) {
            QKeyEvent d(type, Qt::Key_D, Qt::MetaModifier);
            QCoreApplication::sendEvent(card, &d);
        }
        EXPECT_EQ(edit->keyCapTexts(), (QStringList{"Win"})) << win;
        key(card, Qt::Key_D, Qt::MetaModifier);
        EXPECT_EQ(edit->keyCapTexts(), (QStringList{"Win"})) << win;
        QTest::keyRelease(card, win, Qt::MetaModifier);
    }
    // Once the refused Win key is let go, a key with the Win flag (the
    // other Win key held) is taken again, and refused for its Win.
    QKeyEvent winD(QEvent::KeyPress, Qt::Key_D, Qt::MetaModifier);
    QCoreApplication::sendEvent(card, &winD);
    EXPECT_EQ(edit->keyCapTexts(), (QStringList{"Win", "D"}));
    EXPECT_EQ(edit->errorLabel()->text(), QStringLiteral("该按键不可设置"));

    key(card, Qt::Key_F4, Qt::AltModifier);
    EXPECT_EQ(edit->errorLabel()->text(), QStringLiteral("快捷键已存在"));
    // A combination the system keeps, though no function has it.
    key(card, Qt::Key_B, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(edit->confirmButton()->isEnabled());
    key(card, Qt::Key_Tab, Qt::AltModifier);
    EXPECT_EQ(edit->keyCapTexts(), (QStringList{"Alt", "Tab"}));
    EXPECT_EQ(edit->errorLabel()->text(), QStringLiteral("快捷键已存在"));
    EXPECT_FALSE(edit->confirmButton()->isEnabled());
    key(card, Qt::Key_P, Qt::ControlModifier | Qt::AltModifier);  // the privacy hotkey's
    EXPECT_EQ(edit->errorLabel()->text(), QStringLiteral("快捷键已存在"));
    EXPECT_FALSE(edit->confirmButton()->isEnabled());
    key(card, Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(edit->errorLabel()->text(), QStringLiteral("该按键不可设置"));
    // A key Qt cannot name leaves the refused combination as it stands.
    sendKey(card, QEvent::KeyPress, Qt::Key_unknown);
    EXPECT_EQ(edit->keyCapTexts(), (QStringList{"Ctrl", ","}));
    EXPECT_EQ(edit->normalizedText(), QStringLiteral("Ctrl+,"));
    EXPECT_EQ(edit->errorLabel()->text(), QStringLiteral("该按键不可设置"));

    key(card, Qt::Key_B, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_TRUE(edit->errorLabel()->isHidden());
    EXPECT_TRUE(edit->confirmButton()->isEnabled());
    EXPECT_TRUE(edit->middleButton()->isEnabled());
    edit->middleButton()->click();  // reset to the empty default
    EXPECT_EQ(edit->keyCapTexts(), QStringList());
    EXPECT_TRUE(edit->errorLabel()->isHidden()) << "no key, no conflict with the other unbound functions";
    EXPECT_FALSE(edit->confirmButton()->isEnabled());
    key(card, Qt::Key_B, Qt::ControlModifier | Qt::AltModifier);
    saveShot(edit->window(), "function_shortcut_dialog");
    edit->confirmButton()->click();
    ASSERT_TRUE(kit_test::waitUntil([&] { return view->functionShortcuts()[7].keys == "Ctrl+Alt+B"; }));
    EXPECT_EQ(store().loadFunctionShortcuts()["boss_key"], "Ctrl+Alt+B");

    // The section's restore button puts the defaults back.
    QTest::mouseClick(static_cast<QPushButton*>(find("functionRestoreDefaultButton")), Qt::LeftButton);
    ASSERT_TRUE(kit_test::waitUntil([&] { return view->functionShortcuts()[7].keys.isEmpty(); }));
    EXPECT_EQ(store().loadFunctionShortcuts()["boss_key"], "");
}

// Every button of the tab, clicked, opens the dialog of its own row (the
// second of three controller shortcuts, the eighth function) or acts on
// its own section, and the dialog's answer is stored for that row.
TEST_F(KeyboardTabTest, EveryButtonActsOnItsOwnRow) {
    ASSERT_TRUE(store().saveControllerShortcuts({"Ctrl+Alt+1", "Ctrl+Alt+2", "Ctrl+Alt+3"}));
    view->refresh();
    const auto editButtons = [&](QWidget* list) {
        QList<ui_kit::SvgPushButton*> buttons = list->findChildren<ui_kit::SvgPushButton*>();
        std::sort(buttons.begin(), buttons.end(), [list](QWidget* a, QWidget* b) {
            return a->mapTo(list, QPoint()).y() < b->mapTo(list, QPoint()).y();
        });
        return buttons;
    };
    const auto controllers = [&] {
        QStringList keys;
        for (const auto& item : view->controllerShortcuts()) keys << item.normalizedText;
        return keys;
    };
    const auto click = [](QWidget* button) {
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    };
    ASSERT_TRUE(kit_test::waitUntil([&] { return editButtons(find("shortcutListContainer")).size() == 3; }));

    // The add button, then Cancel: nothing is added and the dialog goes.
    click(find("addShortcutButton"));
    QPointer<ShortcutDialogBase> cancelled = dialog();
    ASSERT_NE(cancelled, nullptr);
    key(cancelled->inputCard(), Qt::Key_F8);
    click(cancelled->cancelButton());
    EXPECT_TRUE(kit_test::waitUntil([&] { return cancelled.isNull() || !cancelled->isVisible(); }));
    EXPECT_EQ(controllers().size(), 3);

    // The add button: a new shortcut at the end.
    click(find("addShortcutButton"));
    ShortcutDialogBase* add = dialog();
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->keyCapTexts(), QStringList());
    key(add->inputCard(), Qt::Key_F6);
    click(add->confirmButton());
    ASSERT_TRUE(kit_test::waitUntil([&] { return controllers().size() == 4; }));
    EXPECT_EQ(controllers(), (QStringList{"Ctrl+Alt+1", "Ctrl+Alt+2", "Ctrl+Alt+3", "F6"}));

    // The second row's edit button: its keys, changed and kept in place.
    ASSERT_TRUE(kit_test::waitUntil([&] { return editButtons(find("shortcutListContainer")).size() == 4; }));
    click(editButtons(find("shortcutListContainer")).at(1));
    ShortcutDialogBase* edit = dialog();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->keyCapTexts(), (QStringList{"Ctrl", "Alt", "2"}));
    key(edit->inputCard(), Qt::Key_F7);
    click(edit->confirmButton());
    ASSERT_TRUE(kit_test::waitUntil([&] { return controllers().value(1) == QStringLiteral("F7"); }))
        << controllers().join('|').toStdString();
    EXPECT_EQ(controllers(), (QStringList{"Ctrl+Alt+1", "F7", "Ctrl+Alt+3", "F6"}));

    // The third row's edit button, then its delete: that row goes.
    ASSERT_TRUE(kit_test::waitUntil([&] { return editButtons(find("shortcutListContainer")).size() == 4; }));
    click(editButtons(find("shortcutListContainer")).at(2));
    ShortcutDialogBase* remove = dialog();
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(remove->keyCapTexts(), (QStringList{"Ctrl", "Alt", "3"}));
    click(remove->middleButton());
    ASSERT_TRUE(kit_test::waitUntil([&] { return controllers().size() == 3; }));
    EXPECT_EQ(controllers(), (QStringList{"Ctrl+Alt+1", "F7", "F6"}));
    EXPECT_EQ(store().loadControllerShortcuts().size(), 3u);

    // The eighth function's edit button (the boss key), then the section's
    // restore button.
    click(editButtons(find("functionRow_7")).value(0));
    ShortcutDialogBase* function = dialog();
    ASSERT_NE(function, nullptr);
    key(function->inputCard(), Qt::Key_J, Qt::ControlModifier | Qt::AltModifier);
    click(function->confirmButton());
    ASSERT_TRUE(kit_test::waitUntil([&] { return view->functionShortcuts()[7].keys == "Ctrl+Alt+J"; }));
    EXPECT_EQ(store().loadFunctionShortcuts()["boss_key"], "Ctrl+Alt+J");
    click(find("functionRestoreDefaultButton"));
    ASSERT_TRUE(kit_test::waitUntil([&] { return view->functionShortcuts()[7].keys.isEmpty(); }));
    EXPECT_EQ(controllers().size(), 3) << "the function section's restore leaves the controller shortcuts";
}

// Keys typed on the keyboard go to the input card, which takes the focus
// when the dialog opens, and each one is part of the combination: Shift+Tab
// is a shortcut there, not a move of the focus to the home window's fields
// under the dialog.
TEST_F(KeyboardTabTest, KeysTypedOnTheFocusedCardBecomeTheShortcut) {
    auto* homeField = new QLineEdit(&homeWindow.window);
    homeField->show();
    QTest::mouseClick(static_cast<QPushButton*>(find("addShortcutButton")), Qt::LeftButton);
    ShortcutDialogBase* add = dialog();
    ASSERT_NE(add, nullptr);
    QWidget* card = add->inputCard();
    const std::string window = std::to_string(add->window()->winId());
    ASSERT_EQ(orvo_test::runProcess({"xdotool", "windowactivate", "--sync", window}).exitCode, 0);
    ASSERT_TRUE(kit_test::waitUntil([&] { return add->isActiveWindow() && card->hasFocus(); }));

    orvo_test::runProcess({"xdotool", "key", "--clearmodifiers", "ctrl+alt+j"});
    ASSERT_TRUE(kit_test::waitUntil([&] { return add->keyCapTexts() == QStringList{"Ctrl", "Alt", "J"}; }))
        << add->keyCapTexts().join('|').toStdString();
    orvo_test::runProcess({"xdotool", "key", "--clearmodifiers", "shift+Tab"});
    EXPECT_TRUE(kit_test::waitUntil([&] { return add->keyCapTexts() == QStringList{"Shift", "Tab"}; }))
        << add->keyCapTexts().join('|').toStdString();
    EXPECT_TRUE(card->hasFocus()) << "the focus stays on the card";
    EXPECT_TRUE(homeField->text().isEmpty());
    ASSERT_TRUE(add->confirmButton()->isEnabled());
    QTest::mouseClick(add->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(kit_test::waitUntil([&] { return view->controllerShortcuts().size() == 1; }));
    EXPECT_EQ(view->controllerShortcuts()[0].normalizedText, QStringLiteral("Shift+Tab"));
    EXPECT_EQ(store().loadControllerShortcuts(), (std::vector<std::string>{"Shift+Tab"}));
}

TEST_F(KeyboardTabTest, MacKeyChoicesAreStoredAndRestored) {
    auto* win = view->findChild<ui_kit::LegacyComboBox*>(QStringLiteral("winKeyComboBox"));
    // 122 wide for the first entry and 104 for the others, or what the
    // entry's text needs, always ending 16 pixels from the card's edge.
    EXPECT_GE(win->width(), 122);
    EXPECT_LE(win->width(), 126);
    win->setCurrentIndex(1);
    Q_EMIT win->currentIndexChanged(1);
    EXPECT_GE(win->width(), 104);
    EXPECT_LE(win->width(), 108);
    EXPECT_EQ(win->geometry().right() + 1, 584);
    // Each box on its own key's row.
    const struct {
        const char* combo;
        int y;
    } rows[] = {{"winKeyComboBox", 18}, {"altKeyComboBox", 74}, {"ctrlKeyComboBox", 130}};
    for (const auto& row : rows) {
        QWidget* combo = find(row.combo);
        EXPECT_EQ(combo->y(), row.y) << row.combo;
        EXPECT_EQ(combo->geometry().right() + 1, 584) << row.combo;
    }
    // A rule across the card between two rows, none above the first.
    QList<QRect> rules;
    for (QFrame* line : find("macMappingBody")->findChildren<QFrame*>(QString(), Qt::FindDirectChildrenOnly))
        if (line->frameShape() == QFrame::HLine) rules << line->geometry();
    std::sort(rules.begin(), rules.end(), [](const QRect& a, const QRect& b) { return a.y() < b.y(); });
    EXPECT_EQ(rules, (QList<QRect>{QRect(0, 56, 600, 1), QRect(0, 112, 600, 1)}));
    EXPECT_EQ(store().macosKeyMapping(), R"(["Option","Option","Control"])");
    EXPECT_EQ(manager->shortcutRuntimeManager()->macKeyMapping().winKey, QStringLiteral("Option"));

    static_cast<QPushButton*>(find("restoreDefaultButton"))->click();
    ASSERT_TRUE(kit_test::waitUntil([&] { return win->currentIndex() == 0; }));
    EXPECT_EQ(manager->shortcutRuntimeManager()->macKeyMapping().winKey, QStringLiteral("Command"));
}

// Each box stores the choice made in it and leaves the other two keys.
TEST_F(KeyboardTabTest, EachMacKeyBoxStoresItsOwnChoice) {
    const struct {
        const char* combo;
        int index;
        const char* stored;
    } choices[] = {{"winKeyComboBox", 2, R"(["Control","Option","Control"])"},
                   {"altKeyComboBox", 0, R"(["Control","Command","Control"])"},
                   {"ctrlKeyComboBox", 1, R"(["Control","Command","Option"])"}};
    for (const auto& c : choices) {
        auto* combo = view->findChild<ui_kit::LegacyComboBox*>(QLatin1String(c.combo));
        combo->setCurrentIndex(c.index);
        Q_EMIT combo->currentIndexChanged(c.index);
        EXPECT_EQ(store().macosKeyMapping(), c.stored) << c.combo;
    }
    const auto& running = manager->shortcutRuntimeManager()->macKeyMapping();
    EXPECT_EQ(running.winKey, QStringLiteral("Control"));
    EXPECT_EQ(running.altKey, QStringLiteral("Command"));
    EXPECT_EQ(running.ctrlKey, QStringLiteral("Option"));
}

TEST_F(KeyboardTabTest, BossKeySetHereWorksOutsideTheClient) {
    keyboard::LinuxGlobalKeyHook hook(manager.get(), nullptr);
    ASSERT_TRUE(hook.isAvailable());
    view->openFunctionDialog(7);
    ShortcutDialogBase* edit = dialog();
    key(edit->inputCard(), Qt::Key_H, Qt::ControlModifier | Qt::AltModifier);
    edit->confirmButton()->click();
    ASSERT_TRUE(kit_test::waitUntil(
        [&] { return manager->shortcutRuntimeManager()->bossKeyShortcut() == QStringLiteral("Ctrl+Alt+H"); }));

    // Focus away from the client: an xterm-less desktop, the root window.
    host->clearFocus();
    orvo_test::runProcess({"xdotool", "key", "--clearmodifiers", "ctrl+alt+h"});
    EXPECT_TRUE(kit_test::waitUntil([&] { return !host->isVisible(); }));
    ASSERT_TRUE(kit_test::waitUntil([&] { return !manager->globalKeyEventHandler()->bossKeyCoalescing(); }));
    orvo_test::runProcess({"xdotool", "key", "--clearmodifiers", "ctrl+alt+h"});
    EXPECT_TRUE(kit_test::waitUntil([&] { return host->isVisible(); }));
}

// Each key cap is as wide as its text needs: one character, two or three,
// four or more; the middle button is the controller dialog's delete and the
// function dialog's reset.
TEST_F(KeyboardTabTest, KeyCapsTakeTheWidthOfTheirText) {
    const auto capWidths = [](ShortcutDialogBase* dialog) {
        QList<int> widths;
        for (QWidget* cap : dialog->inputCard()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (!cap->isHidden()) widths << cap->width();
        return widths;
    };
    view->openAddDialog();
    ShortcutDialogBase* add = dialog();
    EXPECT_EQ(add->middleButton()->objectName(), QStringLiteral("deleteButton"));
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QStringList caps;
        QList<int> widths;
    } rows[] = {
        {Qt::Key_D, Qt::ControlModifier | Qt::AltModifier, {"Ctrl", "Alt", "D"}, {78, 57, 42}},
        {Qt::Key_F5, Qt::ShiftModifier, {"Shift", "F5"}, {78, 57}},
        {Qt::Key_F11, Qt::AltModifier, {"Alt", "F11"}, {57, 57}},
    };
    for (const auto& row : rows) {
        key(add->inputCard(), row.key, row.modifiers);
        EXPECT_EQ(add->keyCapTexts(), row.caps);
        EXPECT_TRUE(kit_test::waitUntil([&] { return capWidths(add) == row.widths; }))
            << row.caps.join(QLatin1Char('+')).toStdString();
    }
    add->cancelButton()->click();
    view->openFunctionDialog(7);
    ShortcutDialogBase* function = dialog();
    EXPECT_EQ(function->middleButton()->objectName(), QStringLiteral("restoreDefaultButton"));
    key(function->inputCard(), Qt::Key_Home, Qt::ControlModifier);
    EXPECT_TRUE(kit_test::waitUntil([&] { return capWidths(function) == QList<int>{78, 78}; }));
}

// A stored list may hold a row twice: the dialog of one shows the clash at
// once. A key Qt cannot name leaves a refused combination and its error.
// Without a keyboard manager the dialog still opens, captures and closes.
TEST_F(KeyboardTabTest, ControllerDialogShowsAClashAtOnceAndIgnoresUnnamedKeys) {
    const ControllerShortcutItem item{QStringLiteral("Ctrl + Alt + 1"), QStringLiteral("Ctrl+Alt+1")};
    ControllerShortcutEditDialog twice(true, &item, {item, item}, {}, nullptr, nullptr);
    EXPECT_EQ(twice.errorLabel()->text(), QStringLiteral("快捷键已存在"));
    EXPECT_FALSE(twice.errorLabel()->isHidden());
    // Editing a row skips that row alone; a new row started from its keys clashes with it.
    ControllerShortcutEditDialog own(true, &item, {item}, {}, nullptr, nullptr);
    EXPECT_TRUE(own.errorLabel()->isHidden());
    ControllerShortcutEditDialog copy(false, &item, {item}, {}, nullptr, nullptr);
    EXPECT_FALSE(copy.errorLabel()->isHidden());
    EXPECT_EQ(twice.height(), 315);
    twice.show();
    twice.activateWindow();
    ASSERT_TRUE(kit_test::waitUntil([&] { return twice.isActiveWindow(); }));
    QWidget* card = twice.inputCard();
    key(card, Qt::Key_D);
    ASSERT_EQ(twice.errorLabel()->text(), QStringLiteral("该按键不可设置"));
    QKeyEvent unnamed(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier);
    QCoreApplication::sendEvent(card, &unnamed);
    EXPECT_EQ(twice.keyCapTexts(), (QStringList{"D"}));
    EXPECT_EQ(twice.errorLabel()->text(), QStringLiteral("该按键不可设置"));
    EXPECT_TRUE(twice.captureHandler()->handleKeyEvent(true, 'J', false));
    EXPECT_TRUE(kit_test::waitUntil([&] { return twice.normalizedText() == QStringLiteral("J"); }));
    twice.hide();
    EXPECT_FALSE(twice.captureHandler()->isActive());
}

// The system swallows the releases of Ctrl+Alt+Delete: the dialog lets go
// of every key then, so Delete pressed again is a new combination. Any
// other capture keeps the keys' state: the held key's release is still
// taken.
TEST_F(KeyboardTabTest, CaptureHandlerForgetsTheKeysOfCtrlAltDeleteOnly) {
    ControllerShortcutEditDialog add(false, nullptr, {}, {}, manager.get(), nullptr);
    ControllerShortcutCaptureHandler* handler = add.captureHandler();
    add.show();
    add.activateWindow();
    ASSERT_TRUE(kit_test::waitUntil([&] { return add.isActiveWindow(); }));
    handler->handleKeyEvent(true, 0x11, false);
    handler->handleKeyEvent(true, 0x12, false);
    handler->handleKeyEvent(true, 0x2E, false);
    ASSERT_TRUE(kit_test::waitUntil([&] { return add.normalizedText() == QStringLiteral("Ctrl+Alt+Delete"); }));
    EXPECT_TRUE(handler->handleKeyEvent(true, 0x2E, false)) << "no release came, yet this is a new press";
    EXPECT_TRUE(kit_test::waitUntil([&] { return add.normalizedText() == QStringLiteral("Delete"); }));

    handler->handleKeyEvent(false, 0x2E, false);
    EXPECT_TRUE(handler->handleKeyEvent(true, 0x5C, false));
    EXPECT_TRUE(handler->handleKeyEvent(true, 'E', false));
    ASSERT_TRUE(kit_test::waitUntil([&] { return add.normalizedText() == QStringLiteral("Meta+E"); }));
    EXPECT_TRUE(handler->handleKeyEvent(false, 'E', false)) << "the captured key's release is taken too";
}

// A key the desktop passes on is the dialog's only within the byte range of
// virtual keys; a code outside it is never taken, not even passed on.
TEST_F(KeyboardTabTest, CaptureHandlerTakesPassedOnKeysOnlyFromZeroTo255) {
    ControllerShortcutEditDialog add(false, nullptr, {}, {}, manager.get(), nullptr);
    ControllerShortcutCaptureHandler* handler = add.captureHandler();
    const struct {
        int virtualKey;
        bool taken;
    } cases[] = {{-1, false}, {0, true}, {0xFF, true}, {0x100, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(handler->handleKeyEvent(true, c.virtualKey, true), c.taken) << c.virtualKey;
        EXPECT_EQ(handler->handleKeyEvent(false, c.virtualKey, true), c.taken) << c.virtualKey;
    }
}

// The capture handler's answers to the desktop key path.
TEST_F(KeyboardTabTest, CaptureHandlerTakesWinCombinationsAndLeavesCtrlAltDelete) {
    ControllerShortcutEditDialog add(false, nullptr, {}, {}, manager.get(), nullptr);
    ControllerShortcutCaptureHandler* handler = add.captureHandler();
    EXPECT_FALSE(handler->isActive());
    add.show();
    add.activateWindow();
    ASSERT_TRUE(kit_test::waitUntil([&] { return add.isActiveWindow(); }));
    EXPECT_TRUE(handler->isActive());

    EXPECT_FALSE(handler->handleKeyEvent(true, 0x11, false));  // Ctrl alone passes
    EXPECT_FALSE(handler->handleKeyEvent(true, 0x12, false));  // Alt too
    EXPECT_FALSE(handler->handleKeyEvent(true, 0x2E, false));  // Ctrl+Alt+Delete: recorded, left to the system
    EXPECT_FALSE(handler->handleKeyEvent(false, 0x2E, false));
    ASSERT_TRUE(kit_test::waitUntil([&] { return add.normalizedText() == QStringLiteral("Ctrl+Alt+Delete"); }));

    EXPECT_TRUE(handler->handleKeyEvent(true, 0x5B, false));  // a held Win key is taken
    EXPECT_TRUE(handler->handleKeyEvent(true, 'L', false));
    EXPECT_TRUE(handler->handleKeyEvent(false, 'L', false));
    EXPECT_TRUE(handler->handleKeyEvent(false, 0x5B, false));
    ASSERT_TRUE(kit_test::waitUntil([&] { return add.normalizedText() == QStringLiteral("Meta+L"); }));
    EXPECT_EQ(add.displayText(), QStringLiteral("Win + L"));
    EXPECT_TRUE(add.confirmButton()->isEnabled());

    add.hide();
    EXPECT_FALSE(handler->isActive());
    EXPECT_EQ(manager->registeredCount(), 1);  // only the global handler is left
}

// Either hand's modifier keys count as their modifier; a capture lets go of
// the modifiers held; keys outside the table, Backspace, repeats and keys
// the desktop passes through are answered without a capture.
TEST_F(KeyboardTabTest, CaptureHandlerCountsEachModifierKeyOfEitherHand) {
    ControllerShortcutEditDialog add(false, nullptr, {}, {}, manager.get(), nullptr);
    ControllerShortcutCaptureHandler* handler = add.captureHandler();
    EXPECT_FALSE(handler->handleKeyEvent(true, 'K', false)) << "the dialog is not active yet";
    add.show();
    add.activateWindow();
    ASSERT_TRUE(kit_test::waitUntil([&] { return add.isActiveWindow(); }));
    QSignalSpy captured(handler, &ControllerShortcutCaptureHandler::sigShortcutCaptured);
    ASSERT_EQ(captured.count(), 0) << "nothing is captured while the dialog is not active";

    struct Row {
        int modifier;
        bool modifierTaken;
        const char* normalized;
    };
    const Row rows[] = {
        {0x11, false, "Ctrl+K"},  {0xA2, false, "Ctrl+K"}, {0xA3, false, "Ctrl+K"},  {0x12, false, "Alt+K"},
        {0xA4, false, "Alt+K"},   {0xA5, false, "Alt+K"},  {0x10, false, "Shift+K"}, {0xA0, false, "Shift+K"},
        {0xA1, false, "Shift+K"}, {0x5B, true, "Meta+K"},  {0x5C, true, "Meta+K"},   {0x9F, false, "K"},  {0xA6, false, "K"},
    };
    for (const Row& row : rows) {
        handler->clearKeys();
        captured.clear();
        EXPECT_EQ(handler->handleKeyEvent(true, row.modifier, false), row.modifierTaken) << std::hex << row.modifier;
        EXPECT_TRUE(handler->handleKeyEvent(true, 'K', false)) << std::hex << row.modifier;
        ASSERT_EQ(captured.count(), 1) << std::hex << row.modifier;
        EXPECT_EQ(captured.at(0).at(1).toString(), QString::fromUtf8(row.normalized)) << std::hex << row.modifier;
        EXPECT_TRUE(handler->handleKeyEvent(false, 'K', false));
        // The modifier held at the capture is let go: the next key stands alone.
        EXPECT_TRUE(handler->handleKeyEvent(true, 'J', false));
        ASSERT_EQ(captured.count(), 2) << std::hex << row.modifier;
        EXPECT_EQ(captured.at(1).at(1).toString(), QStringLiteral("J")) << std::hex << row.modifier;
        EXPECT_TRUE(handler->handleKeyEvent(true, 'J', false)) << "a repeat keeps the first answer";
        EXPECT_EQ(captured.count(), 2) << "a repeat captures nothing";
        handler->handleKeyEvent(false, 'J', false);
        EXPECT_EQ(handler->handleKeyEvent(false, row.modifier, false), row.modifierTaken) << std::hex << row.modifier;
    }

    for (int code : {0x08, 0x100, -1, 0x07}) {
        EXPECT_FALSE(handler->handleKeyEvent(true, code, false)) << code;
        handler->handleKeyEvent(false, code, false);
    }
    EXPECT_EQ(captured.count(), 2);
    EXPECT_TRUE(handler->handleKeyEvent(true, 'M', true)) << "a key the desktop passes is taken";
    EXPECT_EQ(captured.count(), 2);
}

// Both dialogs on X11's repeats (a release and a press pair while a key is
// held) and on a modifier whose release never came: repeats change
// nothing, and a captured combination or a Backspace lets go of the
// modifiers held.
TEST_F(KeyboardTabTest, DialogsIgnoreRepeatsAndLetGoOfHeldModifiers) {
    const FunctionShortcutItem fullScreen{QStringLiteral("full_screen"), QStringLiteral("Full screen"),
                                          QStringLiteral("Ctrl+Alt+F"), QStringLiteral("Ctrl+Alt+F")};
    ControllerShortcutEditDialog controller(false, nullptr, {}, {}, nullptr, nullptr);
    FunctionShortcutEditDialog function(fullScreen, {fullScreen}, nullptr);
    for (ShortcutDialogBase* dialog : {static_cast<ShortcutDialogBase*>(&controller),
                                       static_cast<ShortcutDialogBase*>(&function)}) {
        SCOPED_TRACE(dialog->objectName().toStdString());
        QWidget* card = dialog->inputCard();
        sendKey(card, QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
        sendKey(card, QEvent::KeyRelease, Qt::Key_Control, Qt::ControlModifier, true);
        sendKey(card, QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier, true);
        sendKey(card, QEvent::KeyPress, Qt::Key_1);
        EXPECT_EQ(dialog->normalizedText(), QStringLiteral("Ctrl+1")) << "a repeat is no release";
        EXPECT_TRUE(dialog->errorLabel()->isHidden());
        EXPECT_TRUE(dialog->confirmButton()->isEnabled());

        sendKey(card, QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier, true);
        EXPECT_EQ(dialog->keyCapTexts(), (QStringList{"Ctrl", "1"})) << "a repeated Backspace clears nothing";

        sendKey(card, QEvent::KeyPress, Qt::Key_2);
        EXPECT_EQ(dialog->normalizedText(), QStringLiteral("2")) << "Ctrl was let go at the capture";
        EXPECT_EQ(dialog->errorLabel()->text(), QStringLiteral("该按键不可设置"));
        EXPECT_FALSE(dialog->confirmButton()->isEnabled());
        sendKey(card, QEvent::KeyRelease, Qt::Key_Control);

        sendKey(card, QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
        sendKey(card, QEvent::KeyPress, Qt::Key_Backspace, Qt::ControlModifier);
        EXPECT_EQ(dialog->keyCapTexts(), QStringList());
        sendKey(card, QEvent::KeyPress, Qt::Key_3);
        EXPECT_EQ(dialog->normalizedText(), QStringLiteral("3")) << "Backspace let go of Ctrl";
    }

    // A function shortcut typed again as it stands is its own, not a clash.
    key(function.inputCard(), Qt::Key_Backspace);
    key(function.inputCard(), Qt::Key_F, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(function.normalizedText(), QStringLiteral("Ctrl+Alt+F"));
    EXPECT_TRUE(function.errorLabel()->isHidden()) << function.errorLabel()->text().toStdString();
    EXPECT_FALSE(function.confirmButton()->isEnabled()) << "nothing changed";

    // Another function's keys are a clash, whichever row holds them.
    const FunctionShortcutItem boss{QStringLiteral("boss_key"), QStringLiteral("Boss key"), QString(), QString()};
    FunctionShortcutEditDialog bossDialog(boss, {fullScreen, boss}, nullptr);
    key(bossDialog.inputCard(), Qt::Key_F, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(bossDialog.errorLabel()->text(), QStringLiteral("快捷键已存在"));
    EXPECT_FALSE(bossDialog.confirmButton()->isEnabled());

    // A combination from the desktop key path lets go of the card's modifiers too.
    controller.show();
    controller.activateWindow();
    ASSERT_TRUE(kit_test::waitUntil([&] { return controller.isActiveWindow(); }));
    sendKey(controller.inputCard(), QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
    controller.captureHandler()->handleKeyEvent(true, 0x5B, false);
    controller.captureHandler()->handleKeyEvent(true, 'L', false);
    ASSERT_TRUE(kit_test::waitUntil([&] { return controller.normalizedText() == QStringLiteral("Meta+L"); }));
    sendKey(controller.inputCard(), QEvent::KeyPress, Qt::Key_2);
    EXPECT_EQ(controller.normalizedText(), QStringLiteral("2"));
}

}  // namespace
}  // namespace client_ui::settings
