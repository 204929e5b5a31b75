// The render surface's key path on a real X server: keys typed with
// xdotool into an active session window (over the real presenter and a
// recording peer) either go to the peer or, when they form one of the
// user's shortcuts, stay here and run the shortcut's action. The surface
// holds the keyboard grab, so the window manager's own bindings (openbox
// takes Ctrl+Alt+Left for its desktops) reach the session as well.
#include "client_ui/shell/features/video_ui/tests/content_session_fixture.h"
#include "client_ui/shell/features/video_ui/tests/pointer_drive.h"

#include <nlohmann/json.hpp>

#include <QGuiApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "client_core/video/input_diag/input_diag.h"
#include "client_core/video/presenter/video_widget_presenter.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/keyboard/keyboard_shortcut_runtime_manager.h"
#include "client_ui/shell/features/video_ui/input/video_widget_keyboard.h"
#include "client_ui/shell/features/video_ui/video_message_boxes.h"
#include "client_ui/shell/features/video_ui/video_widget.h"
#include "client_ui/shell/support/common/playback_volume.h"
#include "client_ui/uikit/controls/toast_widget.h"
#include "client_ui/uikit/labels/themed_label.h"

namespace client_ui::video_ui {
namespace {

// The key events the peer received, as "+17" (down) and "-17" (up).
std::vector<std::string> keyEvents(const std::vector<std::string>& controlData) {
    std::vector<std::string> events;
    for (const std::string& text : controlData) {
        const nlohmann::json record = nlohmann::json::parse(text, nullptr, false);
        if (!record.is_object() || !record.contains("key")) continue;
        const std::string action = record.value("action", "");
        if (action != "kbd_press" && action != "kbd_release") continue;
        events.push_back((action == "kbd_press" ? "+" : "-") + std::to_string(record["key"].get<int>()));
    }
    return events;
}

// The key events the peer received without the interrupt mark
// ("interrept": "i") that every key the surface sends carries.
std::vector<std::string> unmarkedKeyEvents(const std::vector<std::string>& controlData) {
    std::vector<std::string> events;
    for (const std::string& text : controlData) {
        const nlohmann::json record = nlohmann::json::parse(text, nullptr, false);
        if (!record.is_object() || !record.contains("key")) continue;
        const std::string action = record.value("action", "");
        if (action != "kbd_press" && action != "kbd_release") continue;
        if (record.value("interrept", "") == "i") continue;
        events.push_back((action == "kbd_press" ? "+" : "-") + std::to_string(record["key"].get<int>()));
    }
    return events;
}

// The lock key `code`'s events the peer received with the lock state each
// carried in `member`, as "+128" (down, on) and "-0" (up, off).
std::vector<std::string> lockKeyEvents(const std::vector<std::string>& controlData, int code, const char* member) {
    std::vector<std::string> events;
    for (const std::string& text : controlData) {
        const nlohmann::json record = nlohmann::json::parse(text, nullptr, false);
        if (!record.is_object() || record.value("key", 0) != code || !record.contains(member)) continue;
        const bool press = record.value("action", "") == "kbd_press";
        events.push_back((press ? "+" : "-") + std::to_string(record[member].get<int>()));
    }
    return events;
}

// Whether the X server has the lock of `keysym` on, as XKB says (at the
// end of the file, below X11's macros).
bool lockedOnServer(const char* keysym);

// Whether some client holds the X keyboard grab, as another client finds.
bool keyboardGrabbedOnServer();

void typeKeys(const std::string& keys) {
    const std::string command = "xdotool key " + keys;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

TEST(LocalSystemShortcuts, TheDesktopsOwnKeysStayHereAndTheirSiblingsDoNot) {
    struct Case {
        const char* text;
        bool local;
    };
    const Case cases[] = {
        {"Alt+Tab", true},       {"Alt+Shift+Tab", true},  {"Alt+Esc", true},         {"Alt+F4", true},
        {"Ctrl+Esc", true},      {"Ctrl+Shift+Esc", true}, {"PrintScreen", true},     {"Meta+D", true},
        {"Meta+Shift+S", true},  {"Ctrl+Tab", false},      {"Ctrl+Shift+Tab", false}, {"Alt+Shift+Esc", false},
        {"Ctrl+Alt+Esc", false}, {"Esc", false},           {"Alt+F5", false},         {"Ctrl+PrintScreen", false},
        {"Meta", false},         {"Ctrl+Meta+D", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(input::isLocalSystemShortcutText(QString::fromLatin1(c.text)), c.local) << c.text;
    }
}

TEST(ShortcutFunctionIds, EachStoredFunctionNameReachesItsOwnAction) {
    using client_core::video::ShortcutActionKind;
    struct Case {
        const char* name;
        int id;
        ShortcutActionKind action;
    };
    const Case cases[] = {
        {"lock_unlock_mouse", 1, ShortcutActionKind::kTogglePointerLock},
        {"switch_prev_monitor", 2, ShortcutActionKind::kSwitchMonitor},
        {"switch_next_monitor", 3, ShortcutActionKind::kSwitchMonitor},
        {"toggle_fullscreen", 4, ShortcutActionKind::kToggleFullscreen},
        {"hide_float_ball", 5, ShortcutActionKind::kHideFloatingBall},
        {"toggle_mute", 6, ShortcutActionKind::kSetVolume},
        {"enable_privacy_screen", 7, ShortcutActionKind::kSwitchPrivacyScreen},
        {"file_transfer", 8, ShortcutActionKind::kOpenFileTransfer},
        {"exit_remote", 9, ShortcutActionKind::kExitRemote},
        {"send_ctrl_alt_del", 10, ShortcutActionKind::kSendCtrlAltDel},
        {"switch_remote_window", 11, ShortcutActionKind::kSwitchSessionWindow},
        {"toggle_mini_window", 12, ShortcutActionKind::kToggleMiniWindow},
        {"boss_key", 13, ShortcutActionKind::kBossKey},
        {"network_status", 14, ShortcutActionKind::kSetNetworkStatus},
        {"toggle_view_mode", 15, ShortcutActionKind::kToggleViewMode},
        {"toggle_view_toolbar", 16, ShortcutActionKind::kToggleViewToolbar},
        {"toggle_view_pen", 17, ShortcutActionKind::kToggleViewPen},
        {"no_such_function", 0, ShortcutActionKind::kNone},
        {"", 0, ShortcutActionKind::kNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int id = input::shortcutFunctionId(QString::fromLatin1(c.name));
        EXPECT_EQ(id, c.id);
        client_core::video::ShortcutContext context;
        context.shortcut = id;
        EXPECT_EQ(client_core::video::decideShortcutAction(context).action, c.action);
    }
}

class KeyboardShortcutsTest : public content_test::ContentSessionTest {
protected:
    void SetUp() override {
        ContentSessionTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        // Shortcuts the catalogue leaves unbound get keys here; the rest
        // keep their defaults (Ctrl+Alt+Left/Right, Ctrl+Alt+F, ...).
        ASSERT_TRUE(core_->configStore()->keyboardShortcuts().saveFunctionShortcuts(
            {{"toggle_mute", "Ctrl+Alt+M"},
             {"send_ctrl_alt_del", "Ctrl+Alt+K"},
             {"file_transfer", "Ctrl+Alt+T"},
             {"enable_privacy_screen", "Ctrl+Alt+S"},
             {"exit_remote", "Ctrl+Alt+Q"},
             {"switch_remote_window", "Ctrl+Alt+W"},
             {"network_status", "Ctrl+Alt+N"},
             {"boss_key", "Ctrl+Alt+B"}},
            {}));
        // Three screens: the monitor shortcuts' directions differ from 1.
        std::vector<shared::streaming::ScreenSource> all{content_test::remoteScreen(1), content_test::remoteScreen(2),
                                                         content_test::remoteScreen(3)};
        presenter_->screenState()->mergeScreenState(all);
        window_->applyScreenSources({content_test::remoteScreen(1)}, all);
        surface_ = content_->videoWidget();
        surface_->onVideoFrameReady();
        ASSERT_NE(surface_->keyboardShortcutManager(), nullptr);
        surface_->keyboardShortcutManager()->refreshShortcuts();
        window_->activateWindow();
        surface_->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(kit_test::waitUntil([&] { return window_->isActiveWindow() && surface_->hasFocus(); }));
        ASSERT_TRUE(kit_test::waitUntil([&] { return QWidget::keyboardGrabber() == surface_; }))
            << "the active session window holds the keyboard";
    }

    // The last decision the key path logged.
    static std::string lastDecision() {
        for (const std::string& line : [] {
                 auto lines = InputDiag::snapshot();
                 return std::vector<std::string>(lines.rbegin(), lines.rend());
             }()) {
            const size_t at = line.find("stage=handle_key pressed=1 decision=");
            if (at != std::string::npos) return line.substr(line.find("decision=", at) + 9);
        }
        return {};
    }

    std::vector<std::string> sentKeys() const { return keyEvents(peer_->controlData); }

    VideoWidget* surface_ = nullptr;
};

TEST_F(KeyboardShortcutsTest, EachSessionShortcutRunsItsActionAndStaysOffThePeer) {
    auto volume = [&] { return core_->configStore()->globalPreferences().volume(-1.0f); };
    auto networkShown = [&] { return core_->configStore()->userDevicePreferences().showNetworkStatus("dev-1"); };
    const int networkBefore = networkShown();
    auto ballShown = [&] { return core_->configStore()->userDevicePreferences().showSuspendedBall("dev-1"); };
    const int ballBefore = ballShown();
    qz_pb::FeatureFlag flags;
    flags.set_ff_system_metrics(3);
    flags.set_ff_private_screen(2);
    peer_->setPeerFlags(flags);
    struct Case {
        const char* name;
        const char* keys;
        std::function<bool()> done;
    };
    // Unmuted, the sound comes back at the volume it had, not at full.
    core_->configStore()->globalPreferences().setVolume(0.4f);
    const Case cases[] = {
        {"switch_next_monitor", "ctrl+alt+Right", [&] { return window_->currentScreenId() == 2; }},
        {"switch_prev_monitor", "ctrl+alt+Left", [&] { return window_->currentScreenId() == 1; }},
        {"lock_unlock_mouse", "ctrl+alt+Return", [&] { return surface_->isMouseModeActive(); }},
        {"lock_unlock_mouse again", "ctrl+alt+Return", [&] { return !surface_->isMouseModeActive(); }},
        {"toggle_mute", "ctrl+alt+m", [&] { return volume() == 0.0f; }},
        {"toggle_mute again", "ctrl+alt+m", [&] { return volume() == 0.4f; }},
        {"network_status", "ctrl+alt+n", [&] { return networkShown() != networkBefore; }},
        {"network_status again", "ctrl+alt+n", [&] { return networkShown() == networkBefore; }},
        {"hide_float_ball", "ctrl+alt+g", [&] { return ballShown() != ballBefore; }},
        {"hide_float_ball again", "ctrl+alt+g", [&] { return ballShown() == ballBefore; }},
        {"enable_privacy_screen", "ctrl+alt+s", [&] { return presenter_->privateScreenType() == 2; }},
        {"enable_privacy_screen again", "ctrl+alt+s", [&] { return presenter_->privateScreenType() == 0; }},
        {"toggle_fullscreen", "ctrl+alt+f", [&] { return window_->isSessionFullScreen(); }},
        {"toggle_fullscreen again", "ctrl+alt+f", [&] { return !window_->isSessionFullScreen(); }},
        {"toggle_view_mode", "alt+shift+v", [&] { return presenter_->isViewingMode(); }},
        {"toggle_view_mode again", "alt+shift+v", [&] { return !presenter_->isViewingMode(); }},
        {"toggle_mini_window", "ctrl+alt+u", [&] { return window_->isMiniMode(); }},
    };
    // The pointer lock takes a pointer over the surface, wherever an earlier
    // test left it.
    pointer_drive::xdotool("mousemove --sync " + pointer_drive::at(surface_->mapToGlobal(surface_->rect().center())));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        peer_->controlData.clear();
        typeKeys(c.keys);
        ASSERT_TRUE(kit_test::waitUntil(c.done));
        EXPECT_EQ(lastDecision(), "shortcut_controller_only");
        // The modifiers went to the peer before the shortcut was known; they
        // are lifted there, and the shortcut's own key never goes.
        for (const std::string& event : sentKeys()) {
            EXPECT_TRUE(event == "+162" || event == "-162" || event == "+164" || event == "-164" ||
                        event == "+160" || event == "-160")
                << event;
        }
        EXPECT_EQ(unmarkedKeyEvents(peer_->controlData), std::vector<std::string>{})
            << "the modifiers and their lifting go marked as interrupting";
    }
    common::savePlaybackVolume(1.0f);
}

// The notice of a locked pointer names the key that unlocks it: the one the
// user bound, not the default.
TEST_F(KeyboardShortcutsTest, TheLockedPointersNoticeNamesTheBoundUnlockKey) {
    ASSERT_TRUE(core_->configStore()->keyboardShortcuts().saveFunctionShortcuts({{"lock_unlock_mouse", "Ctrl+Alt+L"}},
                                                                                {}));
    surface_->keyboardShortcutManager()->refreshShortcuts();
    const QString bound =
        keyboard::shortcutDisplayText(surface_->keyboardShortcutManager(), QStringLiteral("lock_unlock_mouse"), {});
    ASSERT_TRUE(bound.contains(QLatin1Char('L'))) << bound.toStdString();
    const auto toastText = [&] {
        ui_kit::ToastWidget* toast = window_->currentToast();
        return toast && toast->textLabel() ? toast->textLabel()->text() : QString();
    };
    pointer_drive::xdotool("mousemove --sync " + pointer_drive::at(surface_->mapToGlobal(surface_->rect().center())));
    typeKeys("ctrl+alt+l");
    ASSERT_TRUE(kit_test::waitUntil([&] { return surface_->isMouseModeActive(); }));
    EXPECT_EQ(toastText(), ui_text::kUsingRemoteMousePress1ToUnlock.arg(bound)) << toastText().toStdString();
    typeKeys("ctrl+alt+l");
    EXPECT_TRUE(kit_test::waitUntil([&] { return !surface_->isMouseModeActive(); }));
}

TEST_F(KeyboardShortcutsTest, CtrlAltDelGoesAsSixEventsAndQuitEndsTheSession) {
    typeKeys("ctrl+alt+k");
    ASSERT_TRUE(kit_test::waitUntil([&] {
        const auto keys = sentKeys();
        return std::count(keys.begin(), keys.end(), "-17") == 1;
    }));
    std::vector<std::string> sequence;
    for (const std::string& event : sentKeys()) {
        if (event == "+17" || event == "+18" || event == "+46" || event == "-46" || event == "-18" || event == "-17") {
            sequence.push_back(event);
        }
    }
    EXPECT_EQ(sequence, (std::vector<std::string>{"+17", "+18", "+46", "-46", "-18", "-17"}));

    // The boss key belongs to the global hotkey: the session keeps it local.
    peer_->controlData.clear();
    typeKeys("ctrl+alt+b");
    ASSERT_TRUE(kit_test::waitUntil([&] { return lastDecision() == "shortcut_local_function"; }));
    for (const std::string& event : sentKeys()) EXPECT_NE(event, "+66") << "B stays here";

    // "Disconnect immediately" asks the quit question; confirmed, the
    // session ends and its window goes.
    QPointer<VideoMainWindow> window(window_);
    typeKeys("ctrl+alt+q");
    ASSERT_TRUE(kit_test::waitUntil([&] { return window_->messageWindow() != nullptr; }));
    auto* box = window_->messageWindow()->findChild<VideoMessageBox*>();
    ASSERT_TRUE(box && box->type() == MessageBoxHelper::kQuitControl);
    QTest::mouseClick(box->findChild<QPushButton*>("okBtn"), Qt::LeftButton);
    ASSERT_TRUE(kit_test::waitUntil([&] { return window.isNull(); }));
    window_ = nullptr;
}

TEST_F(KeyboardShortcutsTest, TheFileTransferShortcutTellsATooOldPeerItsVersion) {
    model_->setControlledVersion("1.0.0");
    peer_->controlData.clear();
    typeKeys("ctrl+alt+t");
    ASSERT_TRUE(kit_test::waitUntil([&] {
        ui_kit::ToastWidget* toast = content_->toast();
        return toast && toast->isVisible() &&
               toast->textLabel()->text() == ui_text::kTheControlledDeviceVersionIsOutdatedUpgrade;
    }));
    EXPECT_EQ(lastDecision(), "shortcut_controller_only");
    for (const std::string& event : sentKeys()) EXPECT_NE(event, "+84") << "T stays here";
}

TEST_F(KeyboardShortcutsTest, PlainKeysGoToThePeerAndLocalPriorityKeepsSystemShortcuts) {
    typeKeys("a");
    ASSERT_TRUE(kit_test::waitUntil([&] { return sentKeys() == std::vector<std::string>{"+65", "-65"}; }));
    EXPECT_EQ(lastDecision(), "cursor_in_window_sent");
    EXPECT_EQ(unmarkedKeyEvents(peer_->controlData), std::vector<std::string>{}) << "press and release go marked";
    // A key this keyboard has no code for goes nowhere; the next one does.
    for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        QKeyEvent unknown(type, Qt::Key_A, Qt::NoModifier, 0, 0, 0);
        QApplication::sendEvent(surface_, &unknown);
    }
    typeKeys("b");
    EXPECT_TRUE(kit_test::waitUntil([&] {
        return sentKeys() == std::vector<std::string>{"+65", "-65", "+66", "-66"};
    })) << testing::PrintToString(sentKeys());

    // With local shortcuts first, Alt+Tab stays on this machine and the
    // keyboard is left to the desktop.
    core_->configStore()->settingCenterPreferences().setKeyboardPriority(1);
    ASSERT_TRUE(kit_test::waitUntil([&] { return QWidget::keyboardGrabber() == nullptr; }));
    surface_->setFocus(Qt::OtherFocusReason);
    peer_->controlData.clear();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Tab, Qt::AltModifier, 23, 9, 0x8);
    QApplication::sendEvent(surface_, &press);
    EXPECT_EQ(lastDecision(), "system_shortcut_local");
    for (const std::string& event : sentKeys()) EXPECT_NE(event, "+9");
    QKeyEvent meta(QEvent::KeyPress, Qt::Key_Meta, Qt::NoModifier, 133, 0xffeb, 0);
    QApplication::sendEvent(surface_, &meta);
    EXPECT_EQ(lastDecision(), "system_shortcut_local") << "the Meta key alone";
    // A combination the desktop does not own goes to the peer all the same.
    QKeyEvent ctrlTab(QEvent::KeyPress, Qt::Key_Tab, Qt::ControlModifier, 23, 9, 0x4);
    QApplication::sendEvent(surface_, &ctrlTab);
    EXPECT_EQ(lastDecision(), "cursor_in_window_sent") << "Ctrl+Tab";
    core_->configStore()->settingCenterPreferences().setKeyboardPriority(0);
}

// The keyboard heartbeat goes to the peer while a key is held: it starts
// with the press and ends with the release, and a release of every key
// (the window giving up the keyboard) ends it too.
TEST_F(KeyboardShortcutsTest, TheKeyboardHeartbeatBeatsWhileAKeyIsHeld) {
    const std::string beat = R"({"heartbeat":"kbd_heartbeat"})";
    auto beats = [&] { return std::count(peer_->controlData.begin(), peer_->controlData.end(), beat); };
    auto send = [&](QEvent::Type type) {
        QKeyEvent event(type, Qt::Key_A, Qt::NoModifier, 38, 0x61, 0);
        QApplication::sendEvent(surface_, &event);
    };
    // A quiet span of a few heartbeat periods (15 ms each).
    constexpr int kQuietMs = 200;

    peer_->controlData.clear();
    send(QEvent::KeyPress);
    ASSERT_TRUE(kit_test::waitUntil([&] { return beats() >= 2; })) << "a held key beats";
    send(QEvent::KeyRelease);
    EXPECT_EQ(sentKeys(), (std::vector<std::string>{"+65", "-65"}));
    QCoreApplication::processEvents();
    // A beat already on its way may still come; none after it.
    const auto afterRelease = beats() + 1;
    EXPECT_FALSE(kit_test::waitUntil([&] { return beats() > afterRelease; }, kQuietMs)) << "the release ends it";

    peer_->controlData.clear();
    send(QEvent::KeyPress);
    ASSERT_TRUE(kit_test::waitUntil([&] { return beats() >= 1; }));
    surface_->releasePressedInput();
    QCoreApplication::processEvents();
    const auto afterReleaseAll = beats() + 1;
    EXPECT_EQ(sentKeys(), (std::vector<std::string>{"+65", "-65"}));
    EXPECT_FALSE(kit_test::waitUntil([&] { return beats() > afterReleaseAll; }, kQuietMs))
        << "releasing every key ends the heartbeat";

    // A press whose release (or the window giving up the keyboard) is
    // carried out before the GUI thread gets back to its loop: the
    // heartbeat starts and stops in that order, and none follows.
    for (const bool releaseAll : {false, true}) {
        peer_->controlData.clear();
        send(QEvent::KeyPress);
        if (releaseAll) {
            surface_->releasePressedInput();
        } else {
            send(QEvent::KeyRelease);
        }
        EXPECT_EQ(sentKeys(), (std::vector<std::string>{"+65", "-65"})) << "release all: " << releaseAll;
        EXPECT_FALSE(kit_test::waitUntil([&] { return beats() > 0; }, kQuietMs))
            << "a key released at once leaves no heartbeat running; release all: " << releaseAll;
    }
}

// X repeats a held key as release and press pairs: the presses go on to
// the peer, the releases between them do not, and a held shortcut acts once.
TEST_F(KeyboardShortcutsTest, AHeldKeyRepeatsItsPressOnThePeerAndAHeldShortcutActsOnce) {
    const auto send = [&](QEvent::Type type, int key, quint32 scanCode, bool repeat) {
        QKeyEvent event(type, key, Qt::NoModifier, scanCode, 0, 0, QString(), repeat);
        QApplication::sendEvent(surface_, &event);
    };
    peer_->controlData.clear();
    send(QEvent::KeyPress, Qt::Key_A, 38, false);
    for (int repeat = 0; repeat < 2; ++repeat) {
        send(QEvent::KeyRelease, Qt::Key_A, 38, true);
        send(QEvent::KeyPress, Qt::Key_A, 38, true);
    }
    send(QEvent::KeyRelease, Qt::Key_A, 38, false);
    EXPECT_EQ(sentKeys(), (std::vector<std::string>{"+65", "+65", "+65", "-65"}));

    auto volume = [&] { return core_->configStore()->globalPreferences().volume(-1.0f); };
    const float before = volume();
    send(QEvent::KeyPress, Qt::Key_Control, 37, false);
    send(QEvent::KeyPress, Qt::Key_Alt, 64, false);
    send(QEvent::KeyPress, Qt::Key_M, 58, false);
    ASSERT_TRUE(kit_test::waitUntil([&] { return volume() != before; })) << "Ctrl+Alt+M mutes";
    EXPECT_EQ(sentKeys(), (std::vector<std::string>{"+65", "+65", "+65", "-65", "+162", "+164", "-162", "-164"}))
        << "the modifiers are lifted on the peer as the shortcut acts, while still held here";
    const float muted = volume();
    send(QEvent::KeyRelease, Qt::Key_M, 58, true);
    send(QEvent::KeyPress, Qt::Key_M, 58, true);
    QCoreApplication::processEvents();
    EXPECT_EQ(volume(), muted) << "the repeat does not unmute";
    send(QEvent::KeyRelease, Qt::Key_M, 58, false);
    send(QEvent::KeyRelease, Qt::Key_Alt, 64, false);
    send(QEvent::KeyRelease, Qt::Key_Control, 37, false);
    for (const std::string& event : sentKeys()) EXPECT_NE(event, "+77") << "M stays here";
}

TEST_F(KeyboardShortcutsTest, ViewingShortcutsDriveTheViewingTools) {
    presenter_->applyVideoMode(0, true);
    // Outside viewing mode its shortcuts are plain keys for the peer.
    const bool toolbarBefore = presenter_->isViewModeToolbarVisible();
    for (const auto& [keys, sent] : {std::pair{"ctrl+backslash", "+220"}, std::pair{"alt+shift+d", "+68"}}) {
        SCOPED_TRACE(keys);
        typeKeys(keys);
        ASSERT_TRUE(kit_test::waitUntil([&, sent = std::string(sent)] {
            const auto events = sentKeys();
            return std::find(events.begin(), events.end(), sent) != events.end();
        }));
    }
    EXPECT_EQ(presenter_->isViewModeToolbarVisible(), toolbarBefore);

    typeKeys("alt+shift+v");
    ASSERT_TRUE(kit_test::waitUntil([&] { return presenter_->isViewingMode(); }));
    EXPECT_TRUE(kit_test::waitUntil([&] { return QWidget::keyboardGrabber() == nullptr; }))
        << "viewing leaves the keyboard to the desktop";
    // A plain key is kept here, with a hint why that names the way out.
    typeKeys("a");
    const QString hint =
        ui_text::kYouAreInViewMode1.arg(ui_text::kPress1ToSwitch.arg(QStringLiteral("Alt + Shift + V")));
    ASSERT_TRUE(kit_test::waitUntil([&] {
        ui_kit::ToastWidget* toast = window_->currentToast();
        return toast && toast->textLabel() && toast->textLabel()->text() == hint;
    })) << (window_->currentToast() && window_->currentToast()->textLabel()
                ? window_->currentToast()->textLabel()->text().toStdString()
                : std::string("no toast"));
    EXPECT_EQ(lastDecision(), "shortcut_local_os");
    const bool toolbarShown = presenter_->isViewModeToolbarVisible();
    typeKeys("ctrl+backslash");
    ASSERT_TRUE(kit_test::waitUntil([&] { return presenter_->isViewModeToolbarVisible() != toolbarShown; }));

    typeKeys("ctrl+equal");
    ASSERT_TRUE(kit_test::waitUntil([&] { return presenter_->hasCustomViewZoom() && presenter_->viewZoom() > 1.0; }));
    const double zoomedIn = presenter_->viewZoom();
    typeKeys("ctrl+minus");
    ASSERT_TRUE(kit_test::waitUntil([&] { return presenter_->viewZoom() < zoomedIn; }));
    typeKeys("ctrl+0");
    ASSERT_TRUE(kit_test::waitUntil([&] { return !presenter_->hasCustomViewZoom(); }));
    EXPECT_EQ(lastDecision(), "shortcut_controller_only");
    for (const std::string& event : sentKeys()) {
        EXPECT_TRUE(event != "+48" && event != "+187" && event != "+189") << event << ": viewing mode sends no key";
    }
    // A local function keeps its own decision in viewing mode too.
    typeKeys("ctrl+alt+b");
    EXPECT_TRUE(kit_test::waitUntil([&] { return lastDecision() == "shortcut_local_function"; })) << lastDecision();
}

TEST_F(KeyboardShortcutsTest, LosingTheWindowLiftsHeldKeysOnThePeer) {
    ASSERT_EQ(std::system("xdotool keydown shift"), 0);
    ASSERT_TRUE(kit_test::waitUntil([&] { return sentKeys() == std::vector<std::string>{"+160"}; }));
    QWidget other;
    other.setGeometry(1300, 700, 200, 120);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(kit_test::waitUntil([&] { return sentKeys().size() >= 2; }));
    EXPECT_EQ(sentKeys()[1], "-160") << "released on the peer when the window lost the keyboard";
    EXPECT_TRUE(kit_test::waitUntil([&] { return QWidget::keyboardGrabber() == nullptr; }));
    ASSERT_EQ(std::system("xdotool keyup shift"), 0);

    window_->activateWindow();
    EXPECT_TRUE(kit_test::waitUntil([&] { return QWidget::keyboardGrabber() == surface_; }))
        << "the window takes the keyboard again once it is active";
}

// Lock keys typed while the GUI thread is busy (the xdotool call holds it)
// reach the window together, after the keyboard has moved past them: each
// goes to the peer with the lock state that its own press or release left.
// XKB turns a lock on at the press and off at the release of its next press.
TEST_F(KeyboardShortcutsTest, LockKeysGoWithTheStateTheirOwnEventsLeft) {
    struct Case {
        const char* keysym;
        int code;
        const char* member;
        int presses;
        std::vector<std::string> sent;
    };
    const Case cases[] = {
        {"Caps_Lock", 20, "status_key_value", 2, {"+128", "-128", "+128", "-0"}},
        {"Num_Lock", 144, "lockkeysstatus", 2, {"+128", "-128", "+128", "-0"}},
        // The lock is on again by the time the window reads the keys: the
        // release that turned it off still goes as off.
        {"Caps_Lock", 20, "status_key_value", 3, {"+128", "-128", "+128", "-0", "+128", "-128"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.keysym) + " x" + std::to_string(c.presses));
        auto sent = [&] { return lockKeyEvents(peer_->controlData, c.code, c.member); };
        ASSERT_FALSE(lockedOnServer(c.keysym)) << "the display starts with its locks off";
        peer_->controlData.clear();
        // Further apart than Qt's 10 ms that would make the second press a
        // repeat of the first.
        std::string keys = "--delay 40";
        for (int i = 0; i < c.presses; ++i) keys += std::string(" ") + c.keysym;
        typeKeys(keys);
        ASSERT_TRUE(kit_test::waitUntil([&] { return sent().size() == c.sent.size(); }))
            << testing::PrintToString(sent());
        EXPECT_EQ(sent(), c.sent);
        EXPECT_EQ(lockedOnServer(c.keysym), c.presses % 2 == 1) << "here as the last key left it on the peer";
        if (c.presses % 2 == 1) {
            typeKeys(c.keysym);
            ASSERT_TRUE(kit_test::waitUntil([&] { return !lockedOnServer(c.keysym) && sent().size() == c.sent.size() + 2; }));
        }
    }
}

// A lock key that left no record of its own (one sent to the window by
// hand has none) goes to the peer with the lock's state now. Scroll Lock,
// which this keymap gives no modifier, has no state and is not sent.
TEST_F(KeyboardShortcutsTest, ALockKeyWithNoRecordGoesWithTheStateNow) {
    struct Case {
        const char* keysym;
        Qt::Key key;
        quint32 nativeCode;
        int code;
        const char* member;
        std::vector<std::string> sent;
    };
    const Case cases[] = {{"Caps_Lock", Qt::Key_CapsLock, 66, 20, "status_key_value", {"+0", "-0"}},
                          {"Num_Lock", Qt::Key_NumLock, 77, 144, "lockkeysstatus", {"+0", "-0"}},
                          {"Scroll_Lock", Qt::Key_ScrollLock, 78, 145, "status_key_value", {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keysym);
        ASSERT_FALSE(lockedOnServer(c.keysym));
        peer_->controlData.clear();
        QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier, c.nativeCode, 0, 0);
        QApplication::sendEvent(surface_, &press);
        QKeyEvent release(QEvent::KeyRelease, c.key, Qt::NoModifier, c.nativeCode, 0, 0);
        QApplication::sendEvent(surface_, &release);
        EXPECT_EQ(lockKeyEvents(peer_->controlData, c.code, c.member), c.sent);
    }
}

// A key the user gave to something outside the session is the desktop's:
// a shortcut of the controller's own list stays here, and one bound to a
// function the session does not run goes to the peer like any key.
// A key event says whether the first pointer button is down (the X state
// bit of button 1, not of another button).
TEST_F(KeyboardShortcutsTest, AKeyTellsWhetherTheFirstButtonIsHeld) {
    const struct {
        quint32 state;
        bool held;
    } cases[] = {{1u << 8, true}, {1u << 9, false}, {0, false}, {(1u << 8) | (1u << 10), true}};
    for (const auto& c : cases) {
        for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent key(type, Qt::Key_A, Qt::NoModifier, 38, 0, c.state);  // 38: A on evdev
            QCoreApplication::sendEvent(surface_, &key);
            EXPECT_EQ(surface_->isLeftButtonHeld(), c.held) << c.state;
        }
    }
}

TEST_F(KeyboardShortcutsTest, KeysBoundOutsideTheSessionStayHereOrGoToThePeer) {
    ASSERT_TRUE(core_->configStore()->keyboardShortcuts().saveControllerShortcuts({"Ctrl+Alt+H"}));
    ASSERT_TRUE(
        core_->configStore()->keyboardShortcuts().saveFunctionShortcuts({{"disable_privacy_mode", "Ctrl+Alt+P"}}, {}));
    surface_->keyboardShortcutManager()->refreshShortcuts();
    auto sent = [&](const char* event) {
        const auto keys = sentKeys();
        return std::find(keys.begin(), keys.end(), event) != keys.end();
    };
    peer_->controlData.clear();
    typeKeys("ctrl+alt+h ctrl+alt+p");
    EXPECT_TRUE(kit_test::waitUntil([&] { return sent("+80") && sent("-80"); })) << testing::PrintToString(sentKeys());
    EXPECT_FALSE(sent("+72")) << "H stays here";
}

TEST_F(KeyboardShortcutsTest, TheWindowShortcutWithOneWindowLeavesItInFront) {
    typeKeys("ctrl+alt+w");
    ASSERT_TRUE(kit_test::waitUntil([&] { return lastDecision() == "shortcut_controller_only"; }));
    EXPECT_TRUE(window_->isActiveWindow()) << "nothing to rotate to";
    EXPECT_EQ(QWidget::keyboardGrabber(), surface_);
}

// The mini-window shortcut may not act while a mouse button is held: its
// key is swallowed, not typed on the peer.
TEST_F(KeyboardShortcutsTest, AShortcutThatMayNotActNowIsSwallowed) {
    const QPoint at = surface_->mapToGlobal(surface_->rect().center());
    const std::string press = "xdotool mousemove " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " mousedown 1";
    ASSERT_EQ(std::system(press.c_str()), 0);
    ASSERT_TRUE(kit_test::waitUntil([] { return QGuiApplication::mouseButtons() != Qt::NoButton; }));
    peer_->controlData.clear();
    // A plain key after it marks the shortcut's key as handled.
    typeKeys("ctrl+alt+u a");
    const auto marked = [&] {
        const auto keys = sentKeys();
        return std::find(keys.begin(), keys.end(), "-65") != keys.end();
    };
    EXPECT_TRUE(kit_test::waitUntil(marked));
    ASSERT_EQ(std::system("xdotool mouseup 1"), 0);
    ASSERT_TRUE(kit_test::waitUntil([] { return QGuiApplication::mouseButtons() == Qt::NoButton; }));
    EXPECT_FALSE(window_->isMiniMode());
    for (const std::string& event : sentKeys()) EXPECT_NE(event, "+85") << "U stays here";
}

// A Windows peer whose system metrics predate the private screen is not
// asked for it: the shortcut's request stops at the version check.
TEST_F(KeyboardShortcutsTest, ThePrivacyShortcutAsksAnOldWindowsPeerNothing) {
    qz_pb::FeatureFlag flags;
    flags.set_ff_system_metrics(2);
    flags.set_ff_private_screen(2);
    peer_->setPeerFlags(flags);
    peer_->messages.clear();
    peer_->controlData.clear();
    const int32_t before = presenter_->privateScreenType();
    typeKeys("ctrl+alt+s a");
    ASSERT_TRUE(kit_test::waitUntil([&] {
        const auto keys = sentKeys();
        return std::find(keys.begin(), keys.end(), "-65") != keys.end();
    }));
    EXPECT_EQ(presenter_->privateScreenType(), before);
    for (const auto& message : peer_->messages) {
        EXPECT_FALSE(message.rpc_request().has_private_screen_setting());
    }
}

// A session the peer does not let us control sends no key and leaves the
// keyboard to the desktop; it takes it back once control is allowed. Letting
// the keyboard go moves no focus: the window stays active meanwhile.
TEST_F(KeyboardShortcutsTest, AnUncontrollableSessionSendsNoKeyAndLetsTheKeyboardGo) {
    content_->setControllable(false);
    ASSERT_TRUE(kit_test::waitUntil([&] { return QWidget::keyboardGrabber() == nullptr; }));
    EXPECT_FALSE(kit_test::waitUntil([&] { return !window_->isActiveWindow() || !surface_->hasFocus(); }, 1000))
        << "releasing the keyboard took the focus away";
    peer_->controlData.clear();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, 38, 0x61, 0);
    QApplication::sendEvent(surface_, &press);
    EXPECT_EQ(lastDecision(), "not_controllable");
    EXPECT_TRUE(sentKeys().empty());

    content_->setControllable(true);
    EXPECT_TRUE(kit_test::waitUntil([&] { return QWidget::keyboardGrabber() == surface_; }));
}

// A menu that opens over the session takes the keyboard: the surface lets go
// of it first, and the keys it held are lifted on the peer.
TEST_F(KeyboardShortcutsTest, AMenuOpeningOverTheSessionLiftsHeldKeysAndTakesTheKeyboard) {
    peer_->controlData.clear();
    QKeyEvent shift(QEvent::KeyPress, Qt::Key_Shift, Qt::NoModifier, 50, 0xffe1, 0);
    QApplication::sendEvent(surface_, &shift);
    ASSERT_EQ(sentKeys(), std::vector<std::string>{"+160"});
    QMenu menu;
    menu.addAction(QStringLiteral("Item"));
    menu.popup(surface_->mapToGlobal(QPoint(20, 20)));
    ASSERT_TRUE(kit_test::waitUntil([&] { return sentKeys().size() >= 2; }));
    EXPECT_EQ(sentKeys()[1], "-160");
    EXPECT_TRUE(kit_test::waitUntil([&] { return QWidget::keyboardGrabber() != surface_; }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(menu.isVisible());
    EXPECT_TRUE(keyboardGrabbedOnServer()) << "the menu keeps the keyboard it took";
    // Qt hears of the menu's grab from the focus events the server sends
    // for it; a menu closed before they arrive is made the active window by
    // them afterwards, and no window is left active.
    ASSERT_TRUE(kit_test::waitUntil([&] { return QGuiApplication::focusWindow() == menu.windowHandle(); }))
        << "Qt saw the menu take the keyboard";
    menu.close();
    EXPECT_TRUE(kit_test::waitUntil([&] { return QWidget::keyboardGrabber() == surface_; }));
}

// A modal box that opens over the session lets the surface's keys go as it
// shows, before the next grab check, and the surface keeps off the keyboard
// while the box is up, even when the box left the window active.
TEST_F(KeyboardShortcutsTest, AModalBoxOverTheSessionLiftsHeldKeysAsItShows) {
    for (const bool takesActivation : {true, false}) {
        SCOPED_TRACE(takesActivation ? "the box takes the activation" : "the box leaves the window active");
        ASSERT_TRUE(kit_test::waitUntil([&] { return QWidget::keyboardGrabber() == surface_; }));
        peer_->controlData.clear();
        QKeyEvent shift(QEvent::KeyPress, Qt::Key_Shift, Qt::NoModifier, 50, 0xffe1, 0);
        QApplication::sendEvent(surface_, &shift);
        ASSERT_EQ(sentKeys(), std::vector<std::string>{"+160"});
        QDialog box(window_);
        box.setModal(true);
        box.setAttribute(Qt::WA_ShowWithoutActivating, !takesActivation);
        box.resize(160, 80);
        box.show();
        EXPECT_EQ(sentKeys(), (std::vector<std::string>{"+160", "-160"})) << "lifted as the box showed";
        EXPECT_NE(QWidget::keyboardGrabber(), surface_);
        EXPECT_FALSE(kit_test::waitUntil([&] { return QWidget::keyboardGrabber() == surface_; }, 200))
            << "taken back while the box is up";
        box.close();
        window_->activateWindow();
        EXPECT_TRUE(kit_test::waitUntil([&] { return QWidget::keyboardGrabber() == surface_; }));
    }
}

// The surface lets go of the keyboard while another control of the window
// has the focus, and for half a second while the window hands the
// activation to a sibling: the keys it held are lifted on the peer, and it
// takes the keyboard back afterwards.
TEST_F(KeyboardShortcutsTest, TheSurfaceLetsTheKeyboardGoWhileItMayNotHoldIt) {
    auto* other = new QLineEdit(window_);
    other->setGeometry(4, 4, 60, 20);
    other->show();
    QElapsedTimer suspended;
    struct Case {
        const char* name;
        std::function<void()> leave;
        std::function<void()> back;
        qint64 heldOffMs;
    };
    const Case cases[] = {
        {"another control has the focus", [&] { other->setFocus(Qt::OtherFocusReason); },
         [&] { surface_->setFocus(Qt::OtherFocusReason); }, 0},
        {"the window hands the activation on",
         [&] {
             suspended.start();
             surface_->suspendKeyboardGrab();
         },
         [] {}, 450},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(kit_test::waitUntil([&] { return QWidget::keyboardGrabber() == surface_; }));
        peer_->controlData.clear();
        QKeyEvent shift(QEvent::KeyPress, Qt::Key_Shift, Qt::NoModifier, 50, 0xffe1, 0);
        QApplication::sendEvent(surface_, &shift);
        ASSERT_EQ(sentKeys(), std::vector<std::string>{"+160"});
        c.leave();
        ASSERT_TRUE(kit_test::waitUntil([&] { return QWidget::keyboardGrabber() != surface_; }));
        EXPECT_EQ(sentKeys(), (std::vector<std::string>{"+160", "-160"}));
        if (c.heldOffMs == 0) {
            // The grab check runs every 5 ms: a few dozen of its ticks.
            EXPECT_FALSE(kit_test::waitUntil([&] { return QWidget::keyboardGrabber() == surface_; }, 200))
                << "taken back while it may not hold it";
        }
        c.back();
        ASSERT_TRUE(kit_test::waitUntil([&] { return QWidget::keyboardGrabber() == surface_; }));
        if (c.heldOffMs > 0) {
            EXPECT_GE(suspended.elapsed(), c.heldOffMs) << "taken back too soon";
        }
    }
}

// A stopped surface lets go of the keyboard for good, though its window
// stays active and focused, and keys that still reach it go nowhere.
TEST_F(KeyboardShortcutsTest, AStoppedSurfaceLetsTheKeyboardGoForGood) {
    surface_->stopRenderSurface();
    ASSERT_TRUE(kit_test::waitUntil([&] { return QWidget::keyboardGrabber() != surface_; }));
    ASSERT_TRUE(window_->isActiveWindow());
    // The grab check runs every 5 ms: a few dozen of its ticks.
    EXPECT_FALSE(kit_test::waitUntil([&] { return QWidget::keyboardGrabber() == surface_; }, 200))
        << "a stopped surface took the keyboard back";
    peer_->controlData.clear();
    QKeyEvent a(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, 38, 0x61, 0);
    QApplication::sendEvent(surface_, &a);
    EXPECT_FALSE(a.isAccepted());
    EXPECT_TRUE(sentKeys().empty()) << "a stopped surface sent a key";
}

// The shortcuts are read again each time the window becomes active: one
// changed elsewhere meanwhile applies, and its old key goes to the peer.
TEST_F(KeyboardShortcutsTest, AShortcutChangedWhileTheWindowWasInactiveAppliesOnItsReturn) {
    QWidget other;
    other.setGeometry(1300, 700, 200, 120);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(kit_test::waitUntil([&] { return !window_->isActiveWindow(); }));
    ASSERT_TRUE(core_->configStore()->keyboardShortcuts().saveFunctionShortcuts({{"toggle_mute", "Ctrl+Alt+J"}}, {}));
    window_->activateWindow();
    ASSERT_TRUE(kit_test::waitUntil([&] { return QWidget::keyboardGrabber() == surface_; }));

    auto volume = [&] { return core_->configStore()->globalPreferences().volume(-1.0f); };
    const float before = volume();
    peer_->controlData.clear();
    typeKeys("ctrl+alt+m");
    ASSERT_TRUE(kit_test::waitUntil([&] {
        const auto keys = sentKeys();
        return std::find(keys.begin(), keys.end(), "-77") != keys.end();
    })) << "the old key is the peer's again";
    EXPECT_EQ(volume(), before);
    typeKeys("ctrl+alt+j");
    EXPECT_TRUE(kit_test::waitUntil([&] { return volume() != before; })) << "the new one mutes";
}

// Rotating through a session's windows, as the shortcut does, from windows
// whose surfaces have not taken the keyboard yet.
using SiblingWindowsTest = content_test::ContentSessionTest;

TEST_F(SiblingWindowsTest, RotationFollowsThePresentersOrderAndShowsAMinimisedSibling) {
    auto* second = new VideoMainWindow("dev-1", "Office PC", 1);
    auto* third = new VideoMainWindow("dev-1", "Office PC", 1);
    auto open = [&](VideoMainWindow* sibling) {
        ASSERT_TRUE(sibling->attachPresenter(presenter_));
        sibling->resize(700, 420);
        sibling->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sibling));
    };
    // Two windows already rotate.
    open(second);
    second->move(1150, 80);
    window_->activateWindow();
    ASSERT_TRUE(kit_test::waitUntil([&] { return window_->isActiveWindow(); }));
    window_->switchToNextSiblingWindow();
    ASSERT_TRUE(kit_test::waitUntil([&] { return second->isActiveWindow(); })) << "two windows rotate";
    open(third);
    second->move(1150, 80);
    third->move(1150, 560);
    third->showMinimized();
    window_->activateWindow();
    ASSERT_TRUE(kit_test::waitUntil([&] { return window_->isActiveWindow(); }));
    ASSERT_EQ(presenter_->videoWindows().size(), 3u);

    window_->switchToNextSiblingWindow();
    ASSERT_TRUE(kit_test::waitUntil([&] { return second->isActiveWindow(); }));
    second->switchToNextSiblingWindow();
    ASSERT_TRUE(kit_test::waitUntil([&] { return third->isActiveWindow() && !third->isMinimized(); }))
        << "a minimised sibling is shown again";
    third->switchToNextSiblingWindow();
    ASSERT_TRUE(kit_test::waitUntil([&] { return window_->isActiveWindow(); })) << "wraps to the first";
    delete third;
    delete second;
}

}  // namespace
}  // namespace client_ui::video_ui

#include <QX11Info>

#include <X11/XKBlib.h>

namespace client_ui::video_ui {
namespace {

bool lockedOnServer(const char* keysym) {
    Display* display = QX11Info::display();
    const unsigned mask = XkbKeysymToModifiers(display, XStringToKeysym(keysym));
    XkbStateRec state{};
    return XkbGetState(display, XkbUseCoreKbd, &state) == Success && (state.locked_mods & mask) != 0;
}

bool keyboardGrabbedOnServer() {
    Display* other = XOpenDisplay(DisplayString(QX11Info::display()));
    if (!other) return false;
    const int result = XGrabKeyboard(other, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync, CurrentTime);
    if (result == GrabSuccess) XUngrabKeyboard(other, CurrentTime);
    XCloseDisplay(other);
    return result == AlreadyGrabbed;
}

}  // namespace
}  // namespace client_ui::video_ui
