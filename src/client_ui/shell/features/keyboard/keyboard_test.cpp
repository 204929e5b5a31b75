// The desktop-wide key path: the running shortcut bindings over a real
// "setting.ini", the keyboard manager's registry and diagnostics, and the
// boss-key and privacy hotkeys driven through the manager on a real X
// display with openbox.
#include "client_ui/shell/features/keyboard/keyboard_manager.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QSignalSpy>
#include <QWindow>

#include <tuple>

#include "client_core/config/keyboard_shortcut_store.h"
#include "client_core/config/preference_facades.h"
#include "client_core/video/input_diag/input_diag.h"
#include "client_ui/shell/features/keyboard/global_key_event_handler.h"
#include "client_ui/shell/features/keyboard/keyboard_shortcut_runtime_manager.h"
#include "client_ui/shell/support/common/playback_volume.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "tests/support/temp_dir.h"
#include "utils/system/settings_store.h"

namespace client_ui::keyboard {
namespace {

using client_core::config::KeyboardShortcutStore;

constexpr int kCtrl = 0x11;
constexpr int kAlt = 0x12;
constexpr int kShift = 0x10;

// "setting.ini" in a temporary folder and a runtime manager over it.
struct ShortcutFile {
    orvo_test::TempDir dir{"orvo-keyboard-"};
    utils::SettingsStore settings{dir / "setting.ini"};

    KeyboardShortcutStore store() { return KeyboardShortcutStore(&settings); }
    KeyboardShortcutRuntimeManager* runtime(QObject* parent = nullptr) {
        return new KeyboardShortcutRuntimeManager([this] { return std::optional(store()); }, parent);
    }
    void bind(const std::string& action, const std::string& keys) {
        ASSERT_TRUE(store().saveFunctionShortcuts({{action, keys}}, {}));
    }
};

void press(KeyboardManager& manager, std::initializer_list<int> keys) {
    for (int key : keys) manager.dispatchKeyEvent(true, key, false);
    for (auto it = std::rbegin(keys); it != std::rend(keys); ++it) manager.dispatchKeyEvent(false, *it, false);
}

TEST(ShortcutRuntime, BindingsFollowTheStoreAndTheCatalogue) {
    ShortcutFile file;
    std::unique_ptr<KeyboardShortcutRuntimeManager> runtime(file.runtime());
    EXPECT_EQ(runtime->functionBindings().size(), 10);  // the catalogue's defaults
    EXPECT_TRUE(runtime->bossKeyShortcut().isEmpty());
    EXPECT_EQ(runtime->disablePrivacyModeShortcut(), QStringLiteral("Ctrl+Alt+P"));
    FunctionBinding found;
    EXPECT_TRUE(runtime->findFunctionByShortcut(QStringLiteral("Control+Alt+return"), &found));
    EXPECT_EQ(found.first, QStringLiteral("lock_unlock_mouse"));

    ASSERT_TRUE(file.store().saveFunctionShortcuts({{"toggle_fullscreen", ""},
                                                    {"disable_privacy_mode", "ctrl+alt+p"},
                                                    {"boss_key", "ctrl+alt+b"},
                                                    {"toggle_mute", "Ctrl+Alt+G"}},
                                                   {}));
    ASSERT_TRUE(file.store().saveControllerShortcuts({"alt+tab", "Alt+Tab", "", "Ctrl+", "Meta+L"}));
    file.store().setMacosKeyMapping(R"(["Control", 7, "Option", "Command"])");

    QSignalSpy boss(runtime.get(), &KeyboardShortcutRuntimeManager::bossKeyBindingChanged);
    QSignalSpy privacy(runtime.get(), &KeyboardShortcutRuntimeManager::disablePrivacyModeBindingChanged);
    QSignalSpy changed(runtime.get(), &KeyboardShortcutRuntimeManager::functionShortcutsChanged);
    runtime->refreshShortcuts();
    ASSERT_EQ(boss.size(), 1);
    EXPECT_EQ(boss.at(0).at(0).toString(), QStringLiteral("Ctrl+Alt+B"));
    EXPECT_EQ(privacy.at(0).at(0).toString(), QStringLiteral("Ctrl+Alt+P"));
    EXPECT_EQ(changed.size(), 1);

    // A stored empty text unbinds; the earlier of two equal bindings wins.
    EXPECT_TRUE(runtime->shortcutForFunction(QStringLiteral("toggle_fullscreen")).isEmpty());
    EXPECT_EQ(shortcutDisplayText(runtime.get(), QStringLiteral("toggle_fullscreen"), QStringLiteral("none")),
              QStringLiteral("none"));
    EXPECT_TRUE(runtime->findFunctionByShortcut(QStringLiteral("ctrl+alt+g"), &found));
    EXPECT_EQ(found.first, QStringLiteral("hide_float_ball"));
    EXPECT_EQ(runtime->controllerShortcuts(), (QStringList{"Alt+Tab", "Meta+L"}));
    EXPECT_TRUE(runtime->isControllerShortcut(QStringLiteral("win+l")));
    EXPECT_FALSE(runtime->isControllerShortcut(QStringLiteral("win+k")));
    // No text and an unbound text find no function and leave the last one found.
    for (const char* unbound : {"", "   ", "Ctrl+Alt+Z"}) {
        EXPECT_FALSE(runtime->findFunctionByShortcut(QString::fromUtf8(unbound), &found)) << unbound;
        EXPECT_EQ(found.first, QStringLiteral("hide_float_ball")) << unbound;
    }
    // Three strings among other elements make the mapping.
    EXPECT_EQ(runtime->macKeyMapping().winKey, QStringLiteral("Control"));
    EXPECT_EQ(runtime->macKeyMapping().altKey, QStringLiteral("Option"));
    EXPECT_EQ(runtime->macKeyMapping().ctrlKey, QStringLiteral("Command"));
    EXPECT_EQ(mapModifierVirtualKey(0x5B, runtime->macKeyMapping()), 0xA2);
    EXPECT_EQ(mapModifierVirtualKey(0x5C, runtime->macKeyMapping()), 0xA3);

    for (const char* bad : {R"(["a","b","c","d"])", R"({"a":1})", "not json"}) {
        file.store().setMacosKeyMapping(bad);
        runtime->refreshShortcuts();
        EXPECT_EQ(runtime->macKeyMapping().winKey, QStringLiteral("Command")) << bad;
    }
    EXPECT_EQ(withShortcutText(runtime.get(), QStringLiteral("Press %1"), QStringLiteral("boss_key"), {}),
              QStringLiteral("Press Ctrl + Alt + B"));
    // The fallback stands wherever there is no manager, no binding or no
    // text to show; a placeholder is replaced only where one is named.
    EXPECT_EQ(shortcutDisplayText(nullptr, QStringLiteral("boss_key"), QStringLiteral("none")), QStringLiteral("none"));
    EXPECT_EQ(shortcutDisplayText(runtime.get(), QStringLiteral("no_such_action"), QStringLiteral("none")),
              QStringLiteral("none"));
    const QString hint = QStringLiteral("Press [key] to hide");
    const std::tuple<const KeyboardShortcutRuntimeManager*, const char*, const char*, const char*> placeholders[] = {
        {runtime.get(), "[key]", "boss_key", "Press Ctrl + Alt + B to hide"},
        {runtime.get(), "[key]", "toggle_fullscreen", "Press F11 to hide"},
        {nullptr, "[key]", "boss_key", "Press F11 to hide"},
        {runtime.get(), "", "boss_key", "Press [key] to hide"},
        {runtime.get(), "[KEY]", "boss_key", "Press [key] to hide"},
    };
    for (const auto& [manager, placeholder, action, text] : placeholders) {
        EXPECT_EQ(withShortcutPlaceholder(hint, manager, QString::fromUtf8(placeholder), QString::fromUtf8(action),
                                          QStringLiteral("F11")),
                  QString::fromUtf8(text))
            << placeholder << " " << action;
    }
}

// Each modifier name to its mask bit, each local modifier key to the key
// its mapping names on the Mac (each side its own), and each key that has
// a numpad twin to that twin, with the ends of the digit range.
TEST(ShortcutRuntime, EachModifierAndNumpadKeyMapsToItsOwn) {
    const std::pair<const char*, int> masks[] = {{"Ctrl", 2},   {"control", 2}, {"ALT", 1},     {"Option", 1},
                                                 {"Shift", 4},  {"Meta", 8},    {"Win", 8},     {"Command", 8},
                                                 {"Cmd", 8},    {"", 0},        {"Ctrl+", 0},   {"Hyper", 0}};
    for (const auto& [name, bit] : masks) {
        int mask = -1;
        EXPECT_EQ(modifierMaskFromName(QString::fromLatin1(name), &mask), bit != 0) << name;
        EXPECT_EQ(mask, bit != 0 ? bit : -1) << name;
    }
    EXPECT_EQ(hotkeyIdsForFunction(QStringLiteral("disable_privacy_mode")), qMakePair(0xB102, 0xB103));

    const MacKeyMapping swapped{QStringLiteral("Option"), QStringLiteral("Cmd"), QStringLiteral("Win")};
    const std::pair<int, int> keys[] = {
        {0x5B, 0xA4}, {0x5C, 0xA5}, {0x11, 0x5B}, {0xA2, 0x5B}, {0xA3, 0x5C},
        {0x12, 0x5B}, {0xA4, 0x5B}, {0xA5, 0x5C}, {0x10, 0x10}, {0x41, 0x41},
    };
    for (const auto& [local, remote] : keys)
        EXPECT_EQ(mapModifierVirtualKey(local, swapped), remote) << std::hex << local;
    const MacKeyMapping plain{QStringLiteral("Command"), QStringLiteral("Alt"), QStringLiteral("Ctrl")};
    for (const auto& [local, remote] : std::initializer_list<std::pair<int, int>>{
             {0x5B, 0x5B}, {0x5C, 0x5C}, {0xA4, 0xA4}, {0xA5, 0xA5}, {0xA2, 0xA2}, {0xA3, 0xA3}})
        EXPECT_EQ(mapModifierVirtualKey(local, plain), remote) << std::hex << local;
    EXPECT_EQ(remoteModifierVirtualKey(QStringLiteral("command"), false), -1) << "names are matched exactly";

    const std::pair<int, int> numpad[] = {{0x30, 0x60}, {0x39, 0x69}, {0x2F, 0},    {0x3A, 0},    {0xBB, 0x6B},
                                          {0xBD, 0x6D}, {0xBE, 0x6E}, {0xBF, 0x6F}, {0xBC, 0},    {0xC0, 0}};
    for (const auto& [key, twin] : numpad) EXPECT_EQ(numpadVirtualKey(key), twin) << std::hex << key;
}

TEST(ShortcutRuntime, HotkeyMasksIdsAndKeys) {
    int mask = -1;
    EXPECT_TRUE(modifierMaskFromName(QStringLiteral("cmd"), &mask));
    EXPECT_EQ(mask, 8);
    EXPECT_FALSE(modifierMaskFromName(QStringLiteral("Super"), &mask));
    EXPECT_EQ(mask, 8);
    EXPECT_EQ(hotkeyIdsForFunction(QStringLiteral("toggle_mute")), qMakePair(0, 0));
    EXPECT_EQ(hotkeyIdsForFunction(QStringLiteral("Boss_Key")), qMakePair(0, 0));
    EXPECT_EQ(hotkeyIdsForFunction(QStringLiteral("boss_key")), qMakePair(0xB100, 0xB101));
    EXPECT_EQ(mapModifierVirtualKey(0x5B, {QString(), QStringLiteral("Option"), QStringLiteral("Control")}), 0x5B);
    EXPECT_EQ(mapModifierVirtualKey(0x11, settings::defaultMacKeyMapping()), 0xA2);
    EXPECT_EQ(numpadVirtualKey(0x35), 0x65);
    EXPECT_EQ(numpadVirtualKey(0xBC), 0);

    struct ParseCase {
        const char* text;
        bool ok;
        int mask;
        int key;
    };
    for (const ParseCase& c :
         {ParseCase{"Ctrl+Alt+P", true, 3, 80}, ParseCase{"F9", true, 0, 120}, ParseCase{"P", false, 0, 0},
          ParseCase{"Ctrl++", true, 2, 0xBB}, ParseCase{"Ctrl+", false, 0, 0}, ParseCase{"Ctrl+Nope", false, 0, 0},
          // A key alone must be one of F1 to F12.
          ParseCase{"F1", true, 0, 112}, ParseCase{"F12", true, 0, 123}, ParseCase{"F13", false, 0, 0},
          ParseCase{"Ctrl+F13", true, 2, 124}, ParseCase{"Shift+Win+Z", true, 12, 'Z'},
          ParseCase{"Alt+Shift+Ctrl+1", true, 7, '1'}, ParseCase{"", false, 0, 0}, ParseCase{"+B", false, 0, 0},
          // An unknown modifier ends the prefixes.
          ParseCase{"Hyper+B", false, 0, 0}, ParseCase{"Ctrl+Hyper+B", false, 0, 0}}) {
        int m = 0;
        int k = 0;
        EXPECT_EQ(parseHotkeyBinding(QString::fromUtf8(c.text), &m, &k), c.ok) << c.text;
        if (c.ok) { EXPECT_EQ(std::make_pair(m, k), std::make_pair(c.mask, c.key)) << c.text; }
    }
}

class Recorder : public BaseKeyEventHandler {
public:
    bool handleKeyEvent(bool pressed, int virtualKey, bool) override {
        events.append({pressed, virtualKey});
        return consume;
    }
    bool isActive() const override { return active; }
    QList<QPair<bool, int>> events;
    bool consume = false;
    bool active = true;
};

TEST(KeyboardManagerTest, RegistryAndDiagnosticsLines) {
    ShortcutFile file;
    file.bind("boss_key", "Ctrl+Alt+B");
    KeyboardManager manager(file.runtime(), nullptr);
    ASSERT_EQ(manager.registeredCount(), 1);  // the global handler, always first
    manager.globalKeyEventHandler()->setDisablePrivacyRequest([] {});

    auto* recorder = new Recorder;
    manager.registerHandler(recorder);
    manager.registerHandler(recorder);
    manager.registerHandler(nullptr);
    EXPECT_EQ(manager.registeredCount(), 2);

    EXPECT_FALSE(manager.dispatchKeyEvent(true, 'A', false));
    EXPECT_EQ(InputDiag::snapshot().back().substr(InputDiag::snapshot().back().find("side=")),
              "side=client stage=hook pressed=1 registered_count=2 handler_count=2 handled=0 forced_pass=1");

    // A consumed Win key is swallowed; a consumed Shift always passes.
    recorder->consume = true;
    EXPECT_TRUE(manager.dispatchKeyEvent(true, 91, false));
    EXPECT_FALSE(manager.dispatchKeyEvent(true, kShift, false));
    EXPECT_NE(InputDiag::snapshot().back().find("handled=1 forced_pass=1"), std::string::npos);
    manager.dispatchKeyEvent(false, kShift, false);
    manager.dispatchKeyEvent(false, 91, false);

    // An inactive handler is not asked and not counted.
    recorder->active = false;
    manager.logHandlerSnapshot();
    EXPECT_NE(InputDiag::snapshot().back().find("stage=handler_snapshot registered_count=2 active_count=1"),
              std::string::npos);
    recorder->events.clear();
    manager.dispatchKeyEvent(true, 'C', false);
    EXPECT_TRUE(recorder->events.isEmpty());
    EXPECT_NE(InputDiag::snapshot().back().find("registered_count=2 handler_count=1"), std::string::npos);

    // A deleted handler stays counted until the next unregistration.
    delete recorder;
    manager.dispatchKeyEvent(true, 'D', false);
    EXPECT_NE(InputDiag::snapshot().back().find("registered_count=2 handler_count=1"), std::string::npos);
    manager.logHandlerSnapshot();
    EXPECT_NE(InputDiag::snapshot().back().find("stage=handler_snapshot registered_count=2 active_count=1"),
              std::string::npos);
    manager.unregisterHandler(manager.globalKeyEventHandler());
    EXPECT_EQ(manager.registeredCount(), 0);
    for (const std::string& line : InputDiag::snapshot()) EXPECT_EQ(line.find("key="), std::string::npos);
}

TEST(KeyboardManagerTest, ConsumedModifierAndLockKeysStillPassToTheSystem) {
    ShortcutFile file;
    KeyboardManager manager(file.runtime(), nullptr);
    auto* recorder = new Recorder;
    recorder->consume = true;
    manager.registerHandler(recorder);
    struct Case {
        int key;
        bool passes;
    };
    // Shift, Ctrl, Alt, Caps/Num/Scroll Lock and the left/right modifiers
    // 160 to 165 (the last is right Alt); their neighbours are swallowed.
    const Case cases[] = {
        {15, false},  {kShift, true}, {kCtrl, true}, {kAlt, true}, {19, false},  {20, true},  {21, false},
        {143, false}, {144, true},    {145, true},   {146, false}, {159, false}, {160, true}, {161, true},
        {162, true},  {163, true},    {164, true},   {165, true},  {166, false}, {91, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(manager.dispatchKeyEvent(true, c.key, false), !c.passes) << c.key;
        manager.dispatchKeyEvent(false, c.key, false);
    }
    delete recorder;
}

class BossKeyTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!kit_test::display()) GTEST_SKIP() << "no X display";
        file.bind("boss_key", "Ctrl+Alt+B");
        manager = std::make_unique<KeyboardManager>(file.runtime(), nullptr);
        handler = manager->globalKeyEventHandler();
        handler->setDisablePrivacyRequest([this] { ++privacyRequests; });
    }
    void TearDown() override {
        manager.reset();
        qDeleteAll(windows);
    }
    QWidget* window(const char* name) {
        auto* widget = new QWidget;
        widget->setWindowTitle(QLatin1String(name));
        widget->resize(200, 120);
        widget->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(widget));
        windows << widget;
        return widget;
    }
    void bossKey() { press(*manager, {kCtrl, kAlt, 'B'}); }

    ShortcutFile file;
    std::unique_ptr<KeyboardManager> manager;
    GlobalKeyEventHandler* handler = nullptr;
    QList<QPointer<QWidget>> windows;
    int privacyRequests = 0;
};

TEST_F(BossKeyTest, HidesAllWindowsAndRestoresTheActiveOne) {
    QWidget* main = window("main");
    QWidget* other = window("other");
    QWidget* closed = window("closed");
    closed->hide();
    main->activateWindow();
    ASSERT_TRUE(kit_test::waitUntil([&] { return QApplication::activeWindow() == main; }));
    QSignalSpy aboutToHide(handler, &GlobalKeyEventHandler::bossKeyAboutToHide);
    QSignalSpy shown(handler, &GlobalKeyEventHandler::bossKeyShown);

    // Extra modifiers held: no match.
    press(*manager, {kShift, kCtrl, kAlt, 'B'});
    EXPECT_TRUE(main->isVisible());

    bossKey();
    EXPECT_TRUE(handler->bossKeyWindowsHidden());
    EXPECT_EQ(aboutToHide.size(), 1);
    EXPECT_FALSE(main->isVisible() || other->isVisible());
    EXPECT_EQ(shown.size(), 0);
    ASSERT_TRUE(kit_test::waitUntil([&] { return !handler->bossKeyCoalescing(); }));

    other->activateWindow();
    bossKey();
    EXPECT_TRUE(main->isVisible() && other->isVisible());
    EXPECT_FALSE(closed->isVisible()) << "a window hidden before stays hidden";
    EXPECT_EQ(shown.size(), 1);
    EXPECT_EQ(aboutToHide.size(), 1);
    EXPECT_TRUE(kit_test::waitUntil([&] { return QApplication::activeWindow() == main; }));

    // The privacy hotkey keeps its default binding.
    press(*manager, {kCtrl, kAlt, 'P'});
    EXPECT_EQ(privacyRequests, 1);
}

// Either hand's modifier keys count as the modifier; a modifier let go
// no longer does.
TEST_F(BossKeyTest, LeftAndRightModifierKeysEachCount) {
    QWidget* main = window("main");
    handler->applyHotkeyBinding(QStringLiteral("disable_privacy_mode"), QStringLiteral("Ctrl+Alt+Shift+Win+P"));
    struct Hand {
        const char* name;
        int ctrl, alt, shift, win;
    };
    const Hand hands[] = {{"generic", 0x11, 0x12, 0x10, 91}, {"left", 0xA2, 0xA4, 0xA0, 91},
                          {"right", 0xA3, 0xA5, 0xA1, 92}};
    int expected = 0;
    for (const Hand& hand : hands) {
        press(*manager, {hand.ctrl, hand.alt, hand.shift, hand.win, 'P'});
        EXPECT_EQ(privacyRequests, ++expected) << hand.name;
    }
    // Held Ctrl and Alt with Shift let go: the Shift bit is gone again.
    for (int key : {0xA3, 0xA5, 0xA1}) handler->handleKeyEvent(true, key, false);
    handler->handleKeyEvent(false, 0xA1, false);
    EXPECT_FALSE(handler->handleKeyEvent(true, 'P', false));
    EXPECT_TRUE(handler->handleKeyEvent(false, 'P', false) == false) << "a release triggers nothing";
    for (int key : {0xA3, 0xA5}) handler->handleKeyEvent(false, key, false);
    EXPECT_EQ(privacyRequests, expected);
    EXPECT_TRUE(main->isVisible());
}

TEST_F(BossKeyTest, PressesWithinTheWindowAreCoalesced) {
    QWidget* main = window("main");
    // Four quick presses: hidden by the first, shown again when the window
    // ends (three extra, odd).
    for (int i = 0; i < 4; ++i) bossKey();
    EXPECT_FALSE(main->isVisible());
    EXPECT_TRUE(kit_test::waitUntil([&] { return main->isVisible(); }));
    EXPECT_FALSE(handler->bossKeyWindowsHidden());

    // Three: hidden by the first, the two counted cancel out.
    bossKey();
    bossKey();
    bossKey();
    EXPECT_FALSE(main->isVisible());
    ASSERT_TRUE(kit_test::waitUntil([&] { return !handler->bossKeyCoalescing(); }));
    QTest::qWait(10);
    EXPECT_FALSE(main->isVisible());
    EXPECT_TRUE(handler->bossKeyWindowsHidden());
}

TEST_F(BossKeyTest, DialogsBeforeTheirWindowsAndPopupsLeftAlone) {
    QWidget* main = window("main");
    auto* dialog = new QDialog(main);
    dialog->setWindowTitle(QStringLiteral("dialog"));
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    ASSERT_TRUE(dialog->windowHandle()->transientParent());
    // A dialog of the dialog: the deepest goes first and comes back last.
    auto* inner = new QDialog(dialog);
    inner->setWindowTitle(QStringLiteral("inner"));
    inner->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(inner));
    ASSERT_EQ(inner->windowHandle()->transientParent(), dialog->windowHandle());
    auto* menu = new QMenu(main);
    menu->addAction(QStringLiteral("item"));
    menu->popup(main->mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(kit_test::waitUntil([&] { return menu->isVisible(); }));

    QStringList order;
    struct Watch : QObject {
        QStringList* order;
        bool eventFilter(QObject* o, QEvent* e) override {
            if (e->type() == QEvent::Hide || e->type() == QEvent::Show)
                order->append((e->type() == QEvent::Hide ? "hide " : "show ") + o->objectName());
            return false;
        }
    } watch;
    watch.order = &order;
    main->setObjectName(QStringLiteral("main"));
    dialog->setObjectName(QStringLiteral("dialog"));
    inner->setObjectName(QStringLiteral("inner"));
    main->installEventFilter(&watch);
    dialog->installEventFilter(&watch);
    inner->installEventFilter(&watch);

    // A slot that toggles while hiding is refused; the hiding completes.
    QObject::connect(handler, &GlobalKeyEventHandler::bossKeyAboutToHide, handler, &GlobalKeyEventHandler::toggle);
    bossKey();
    EXPECT_EQ(order, (QStringList{"hide inner", "hide dialog", "hide main"}));
    EXPECT_TRUE(menu->isVisible());
    EXPECT_TRUE(handler->bossKeyWindowsHidden());
    order.clear();
    ASSERT_TRUE(kit_test::waitUntil([&] { return !handler->bossKeyCoalescing(); }));
    bossKey();
    EXPECT_EQ(order, (QStringList{"show main", "show dialog", "show inner"}));
}

// While hidden, a window opened late joins the hidden ones, and a window
// put in another's place (the lock screen for the home window) comes back
// in its stead, activated as the one it replaces was.
TEST_F(BossKeyTest, LateAndReplacingWindowsFollowTheHiddenOnes) {
    QWidget* main = window("main");
    QWidget* late = window("late");
    QWidget* lock = window("lock");
    lock->hide();
    EXPECT_FALSE(handler->addHiddenWindow(late)) << "not hidden: nothing to join";
    EXPECT_TRUE(late->isVisible());
    handler->replaceHiddenWindow(main, lock);
    main->activateWindow();
    ASSERT_TRUE(kit_test::waitUntil([&] { return QApplication::activeWindow() == main; }));
    late->hide();

    bossKey();
    ASSERT_TRUE(handler->bossKeyWindowsHidden());
    EXPECT_FALSE(handler->addHiddenWindow(nullptr));
    late->show();
    EXPECT_TRUE(handler->addHiddenWindow(late));
    EXPECT_FALSE(late->isVisible());
    handler->replaceHiddenWindow(main, main);
    handler->replaceHiddenWindow(main, lock);
    ASSERT_TRUE(kit_test::waitUntil([&] { return !handler->bossKeyCoalescing(); }));

    // The replacing window takes the remembered active one's place: shown
    // last, then activated.
    QStringList shownOrder;
    struct Watch : QObject {
        QStringList* order;
        bool eventFilter(QObject* o, QEvent* e) override {
            if (e->type() == QEvent::Show) order->append(o->objectName());
            return false;
        }
    } watch;
    watch.order = &shownOrder;
    late->setObjectName(QStringLiteral("late"));
    lock->setObjectName(QStringLiteral("lock"));
    late->installEventFilter(&watch);
    lock->installEventFilter(&watch);
    bossKey();
    EXPECT_EQ(shownOrder, (QStringList{"late", "lock"}));
    late->removeEventFilter(&watch);
    lock->removeEventFilter(&watch);
    EXPECT_FALSE(handler->bossKeyWindowsHidden());
    EXPECT_TRUE(late->isVisible());
    EXPECT_TRUE(lock->isVisible());
    EXPECT_FALSE(main->isVisible()) << "replaced while hidden";
    EXPECT_TRUE(kit_test::waitUntil([&] { return QApplication::activeWindow() == lock; }));
}

// A window that goes away while hidden is skipped; the others come back.
TEST_F(BossKeyTest, AWindowDeletedWhileHiddenIsSkippedOnRestore) {
    QWidget* main = window("main");
    QPointer<QWidget> gone = window("gone");
    QWidget* dialogHost = window("host");
    auto* dialog = new QDialog(dialogHost);
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    bossKey();
    ASSERT_TRUE(handler->bossKeyWindowsHidden());
    delete gone.data();
    ASSERT_TRUE(kit_test::waitUntil([&] { return !handler->bossKeyCoalescing(); }));
    bossKey();
    EXPECT_FALSE(handler->bossKeyWindowsHidden());
    EXPECT_TRUE(main->isVisible());
    EXPECT_TRUE(dialogHost->isVisible());
    EXPECT_TRUE(dialog->isVisible());
}

// The stored volume stays the user's through a hide and a show, a muted
// client's included, and one at the edge of hearing, which counts as muted.
TEST_F(BossKeyTest, TheStoredVolumeStaysTheUsersThroughAHideAndAShow) {
    QWidget* main = window("main");
    common::setPlaybackVolumeStoreForTesting(&file.settings);
    for (const float volume : {0.0f, 0.0001f, 0.0002f, 0.6f}) {
        client_core::config::GlobalPreferences(&file.settings).setVolume(volume);
        bossKey();
        ASSERT_FALSE(main->isVisible()) << volume;
        ASSERT_TRUE(kit_test::waitUntil([&] { return !handler->bossKeyCoalescing(); }));
        bossKey();
        ASSERT_TRUE(main->isVisible()) << volume;
        ASSERT_TRUE(kit_test::waitUntil([&] { return !handler->bossKeyCoalescing(); }));
        EXPECT_FLOAT_EQ(client_core::config::GlobalPreferences(&file.settings).volume(-1.0f), volume);
    }
    common::setPlaybackVolumeStoreForTesting(nullptr);
}

// Keys saved in the settings reach both hotkeys once the manager refreshes.
TEST_F(BossKeyTest, SavedBindingsTakeEffectOnRefresh) {
    QWidget* main = window("main");
    ASSERT_TRUE(file.store().saveFunctionShortcuts(
        {{"boss_key", "Ctrl+Alt+K"}, {"disable_privacy_mode", "Ctrl+Alt+L"}}, {}));
    manager->refreshShortcuts();
    bossKey();
    press(*manager, {kCtrl, kAlt, 'P'});
    EXPECT_TRUE(main->isVisible()) << "the old boss key is let go";
    EXPECT_EQ(privacyRequests, 0) << "the old privacy key is let go";
    press(*manager, {kCtrl, kAlt, 'L'});
    EXPECT_EQ(privacyRequests, 1);
    press(*manager, {kCtrl, kAlt, 'K'});
    EXPECT_FALSE(main->isVisible());
    EXPECT_TRUE(handler->bossKeyWindowsHidden());
}

TEST_F(BossKeyTest, BindingChangesTakeEffectAndUnparsableTextsUnbind) {
    QWidget* main = window("main");
    handler->applyHotkeyBinding(QStringLiteral("boss_key"), QStringLiteral("B"));
    EXPECT_FALSE(handler->bindings().contains(QStringLiteral("boss_key")));
    bossKey();
    EXPECT_TRUE(main->isVisible());

    handler->applyHotkeyBinding(QStringLiteral("boss_key"), QStringLiteral("F9"));
    press(*manager, {0x78});
    EXPECT_FALSE(main->isVisible());
    ASSERT_TRUE(kit_test::waitUntil([&] { return !handler->bossKeyCoalescing(); }));

    // The later registration owns a shared main key.
    handler->applyHotkeyBinding(QStringLiteral("disable_privacy_mode"), QStringLiteral("Ctrl+F9"));
    press(*manager, {0x78});
    EXPECT_FALSE(main->isVisible());
    press(*manager, {kCtrl, 0x78});
    EXPECT_EQ(privacyRequests, 1);
    // Once the later one moves on, the earlier binding has its key back.
    manager->globalKeyEventHandler()->setDisablePrivacyModeBinding(QStringLiteral("Ctrl+Alt+P"));
    press(*manager, {0x78});
    EXPECT_TRUE(main->isVisible());
    ASSERT_TRUE(kit_test::waitUntil([&] { return !handler->bossKeyCoalescing(); }));
    press(*manager, {kCtrl, kAlt, 'P'});
    EXPECT_EQ(privacyRequests, 2);

    // Only the two hotkey actions can be registered.
    EXPECT_FALSE(handler->registerHotkey(QStringLiteral("toggle_mute"), QStringLiteral("F8"), 0, 0x77));
}

}  // namespace
}  // namespace client_ui::keyboard
