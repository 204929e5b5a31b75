// The render surface's rules: keys that go to the peer or stay local, the
// shortcut decisions, the pointer-capture reducer, the mini window's
// opacity, cursor updates and the usage events.

#include "client_core/video/presenter/video_widget_presenter.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace client_core::video;

KeyContext keyIn(bool pressed, uint32_t code) {
    KeyContext c;
    c.pressed = pressed;
    c.keyCode = code;
    c.releaseCode = static_cast<int32_t>(code);
    c.contentAvailable = true;
    return c;
}

TEST(VideoWidgetPresenterTest, KeysKeptLocalKeepTheirReleaseLocalToo) {
    VideoWidgetPresenter p;
    // A plain key goes to the peer and starts the heartbeat.
    KeyDecision d = p.decideKey(keyIn(true, 'A'));
    EXPECT_TRUE(d.consumed);
    EXPECT_EQ(d.heartbeat, 1);
    EXPECT_EQ(d.keyEvent, (KeyEventToSend{false, 'A', true}));
    d = p.decideKey(keyIn(false, 'A'));
    EXPECT_FALSE(d.consumed) << "a key-up is never consumed";
    EXPECT_EQ(d.heartbeat, 2);
    EXPECT_EQ(d.keyEvent, (KeyEventToSend{true, 'A', true}));

    // Ctrl held, then a system shortcut that stays local: Ctrl is released
    // first and its later key-up is sent normally.
    p.decideKey(keyIn(true, 0x11));
    KeyContext system = keyIn(true, 0x1B);
    system.systemShortcutLocal = true;
    d = p.decideKey(system);
    EXPECT_EQ(d.releaseKeys, std::vector<uint32_t>{0x11});
    EXPECT_FALSE(d.keyEvent.has_value());
    d = p.decideKey(keyIn(false, 0x1B));
    EXPECT_FALSE(d.keyEvent.has_value()) << "the local press's release stays local";
    EXPECT_EQ(d.heartbeat, 2) << "no key is held any more, suppressed or not";
    d = p.decideKey(keyIn(false, 0x11));
    EXPECT_EQ(d.keyEvent, (KeyEventToSend{true, 0x11, true}));
    d = p.decideKey(keyIn(true, 0x1B));
    EXPECT_TRUE(d.consumed) << "the next press of the key behaves normally";

    // Viewing mode: a letter asks for the hint, Shift does not; both stay.
    KeyContext letter = keyIn(true, 'B');
    letter.viewingMode = true;
    EXPECT_TRUE(p.decideKey(letter).showViewModeHint);
    KeyContext shift = keyIn(true, 0x10);
    shift.viewingMode = true;
    d = p.decideKey(shift);
    EXPECT_FALSE(d.showViewModeHint);
    EXPECT_FALSE(d.keyEvent.has_value());
    EXPECT_FALSE(p.decideKey(keyIn(false, 'B')).keyEvent.has_value());

    // Codes above 255 and an uncontrollable session change nothing.
    EXPECT_FALSE(p.decideKey(keyIn(true, 300)).consumed);
    KeyContext blocked = keyIn(true, 'C');
    blocked.controllable = false;
    EXPECT_FALSE(p.decideKey(blocked).keyEvent.has_value());
    EXPECT_EQ(p.releaseAllKeys(), std::vector<uint32_t>{0x1B}) << "Shift went with the held modifiers";
    EXPECT_TRUE(p.noKeysPressed());
}

TEST(VideoWidgetPresenterTest, HeldMiniWindowShortcutActsOnceAndMappedKeysAreReplaced) {
    VideoWidgetPresenter p;
    KeyContext toggle = keyIn(true, 'M');
    toggle.classification = KeyClassification::kControllerOnly;
    toggle.suppressRelease = true;
    toggle.action = decideShortcutAction({12});
    KeyDecision first = p.decideKey(toggle);
    ASSERT_TRUE(first.action.has_value());
    EXPECT_EQ(first.action->action, ShortcutActionKind::kToggleMiniWindow);
    KeyDecision repeat = p.decideKey(toggle);
    EXPECT_FALSE(repeat.action.has_value());
    EXPECT_TRUE(repeat.consumed);
    EXPECT_FALSE(p.decideKey(keyIn(false, 'M')).keyEvent.has_value());

    KeyContext mapped = keyIn(true, 0x5B);
    mapped.classification = KeyClassification::kMapped;
    mapped.mappedKey = 0x11;
    EXPECT_EQ(p.decideKey(mapped).keyEvent, (KeyEventToSend{false, 0x11, true}));
    EXPECT_TRUE(p.modifierState().meta);
    p.syncModifiers({0xA0, 400});
    EXPECT_EQ(p.modifierState(), (ModifierState{false, false, true, false}));
}

// X repeats a held key's press. Once the press of a shortcut stayed here,
// its repeats stay here too, also after the shortcut's modifier went up,
// so the peer never holds a key whose release it will not get.
TEST(VideoWidgetPresenterTest, RepeatsOfAKeyWhosePressStayedHereStayHere) {
    VideoWidgetPresenter p;
    EXPECT_TRUE(p.decideKey(keyIn(true, 0x11)).keyEvent.has_value());
    KeyContext shortcut = keyIn(true, 'M');
    shortcut.classification = KeyClassification::kControllerOnly;
    shortcut.suppressRelease = true;
    shortcut.action = decideShortcutAction({6});
    ASSERT_TRUE(p.decideKey(shortcut).action.has_value());
    EXPECT_TRUE(p.decideKey(keyIn(false, 0x11)).keyEvent.has_value());
    for (int repeat = 0; repeat < 2; ++repeat) {
        const KeyDecision d = p.decideKey(keyIn(true, 'M'));
        EXPECT_FALSE(d.keyEvent.has_value()) << "repeat " << repeat;
    }
    EXPECT_FALSE(p.decideKey(keyIn(false, 'M')).keyEvent.has_value());
    EXPECT_TRUE(p.noKeysPressed());

    KeyContext system = keyIn(true, 0x09);
    system.systemShortcutLocal = true;
    p.decideKey(system);
    EXPECT_FALSE(p.decideKey(keyIn(true, 0x09)).keyEvent.has_value())
        << "a local system shortcut's repeat, its modifier gone";
    p.decideKey(keyIn(false, 0x09));

    EXPECT_EQ(p.decideKey(keyIn(true, 'M')).keyEvent, (KeyEventToSend{false, 'M', true})) << "the next press goes";
    EXPECT_EQ(p.decideKey(keyIn(true, 'M')).keyEvent, (KeyEventToSend{false, 'M', true})) << "and so does its repeat";
}

TEST(VideoWidgetPresenterTest, ShortcutDecisions) {
    ShortcutAction mute = decideShortcutAction({.shortcut = 6, .volume = 0.5f});
    EXPECT_EQ(mute.value, 0.0f);
    EXPECT_EQ(mute.rememberedValue, 0.5f);
    mute = decideShortcutAction({.shortcut = 6, .volume = 0.0f, .rememberedVolume = -1.0f});
    EXPECT_EQ(mute.value, 1.0f);
    EXPECT_EQ(mute.rememberedValue, 1.0f);
    mute = decideShortcutAction({.shortcut = 6, .volume = 0.0f, .rememberedVolume = 0.3f});
    EXPECT_EQ(mute.value, 0.3f);

    struct Case {
        ShortcutContext context;
        ShortcutActionKind action;
        bool handled;
    };
    const Case cases[] = {
        {{.shortcut = 3}, ShortcutActionKind::kSwitchMonitor, true},
        {{.shortcut = 7, .remoteAssistWindow = true}, ShortcutActionKind::kNone, false},
        {{.shortcut = 12, .mouseButtonHeld = true}, ShortcutActionKind::kNone, true},
        {{.shortcut = 15, .cloudDevice = true}, ShortcutActionKind::kNone, true},
        {{.shortcut = 15}, ShortcutActionKind::kToggleViewMode, true},
        {{.shortcut = 20}, ShortcutActionKind::kViewZoomReset, true},
        {{.shortcut = 21}, ShortcutActionKind::kNone, false},
    };
    for (const Case& c : cases) {
        const ShortcutAction a = decideShortcutAction(c.context);
        EXPECT_EQ(a.action, c.action) << c.context.shortcut;
        EXPECT_EQ(a.handled, c.handled) << c.context.shortcut;
    }
    EXPECT_EQ(decideShortcutAction({.shortcut = 3}).parameter, 2);
    EXPECT_TRUE(decideShortcutAction({.shortcut = 7, .privacyScreenOn = false}).enable);
    EXPECT_TRUE(decideShortcutAction({.shortcut = 14, .networkStatusShown = false}).show);
}

TEST(VideoWidgetPresenterTest, PointerCaptureReducer) {
    using C = MouseModeCommand;
    using S = MouseCaptureSource;
    const auto active = WindowActivation::kActive;
    WidgetMouseModeState master;
    master.mode = 1;
    MouseModeDecision d = evaluateMouseModeCommand(master, C::kToggleLock, {}, {}, S::kNone, false, active);
    EXPECT_EQ(d.source, S::kManual);
    EXPECT_TRUE(d.showReleaseHint);
    d = evaluateMouseModeCommand(d.state, C::kToggleLock, {}, {}, d.source, false, active);
    EXPECT_EQ(d.source, S::kNone);

    // Controlled mouse chosen: held back until a press.
    d = evaluateMouseModeCommand({}, C::kModeRequested, MouseModePayload{2}, {}, S::kNone, false, active);
    EXPECT_TRUE(d.state.controlledSuppressed);
    EXPECT_EQ(d.source, S::kNone);
    d = evaluateMouseModeCommand(d.state, C::kPointerPressed, {}, {}, d.source, false, active);
    EXPECT_EQ(d.source, S::kControlledMode);
    d = evaluateMouseModeCommand(d.state, C::kWindowActivationChanged, {}, {}, d.source, false,
                                 WindowActivation::kInactive);
    EXPECT_EQ(d.source, S::kNone);
    EXPECT_TRUE(d.state.controlledSuppressed);

    // Smart mouse with a hidden remote cursor.
    EXPECT_EQ(evaluateMouseModeCommand({}, C::kReevaluate, {}, {}, S::kNone, true, active).source, S::kSmartNullCursor);
    WidgetMouseModeState smartHeld;
    smartHeld.smartSuppressed = true;
    EXPECT_EQ(evaluateMouseModeCommand(smartHeld, C::kReevaluate, {}, {}, S::kNone, true, active).source, S::kNone);

    // Forced game capture wins over the manual lock; the lock toggle does nothing.
    WidgetMouseModeState game;
    game.forceActive = true;
    game.forceKind = 2;
    game.manualCapture = true;
    d = evaluateMouseModeCommand(game, C::kReevaluate, {}, WidgetRestorePoint{0.5f, 0.5f}, S::kNone, false, active);
    EXPECT_EQ(d.source, S::kForceGame);
    EXPECT_FALSE(d.restorePoint.has_value()) << "no restore point while game capture holds";
    EXPECT_EQ(evaluateMouseModeCommand(game, C::kToggleLock, {}, {}, S::kForceGame, false, active).state, game);

    for (C command : {C::kViewingReevaluate, C::kReleaseAll, C::kForcedMaster}) {
        d = evaluateMouseModeCommand(game, command, {}, {}, S::kForceGame, false, active);
        EXPECT_EQ(d.source, S::kNone) << static_cast<int>(command);
    }
    EXPECT_EQ(d.state.mode, 1);
    EXPECT_TRUE(d.forcedMaster);
    EXPECT_STREQ(mouseCaptureSourceName(static_cast<S>(9)), "unknown");
}

TEST(VideoWidgetPresenterTest, OpacityStepsCursorMatchesAndReports) {
    EXPECT_DOUBLE_EQ(nextMiniWindowOpacity(1, 0.97), 1.0);
    EXPECT_DOUBLE_EQ(nextMiniWindowOpacity(-1, 0.05), 0.1);
    EXPECT_DOUBLE_EQ(nextMiniWindowOpacity(-1, 0.42), 0.35);
    EXPECT_TRUE(cursorUpdateMatchesWindow(0, 0, 1, false));
    EXPECT_TRUE(cursorUpdateMatchesWindow(2, 2, 3, false));
    EXPECT_TRUE(cursorUpdateMatchesWindow(1, 0, 1, false));
    EXPECT_FALSE(cursorUpdateMatchesWindow(1, 0, 2, false));
    EXPECT_FALSE(cursorUpdateMatchesWindow(-1, 0, 1, true));
    EXPECT_TRUE(cursorUpdateMatchesWindow(0, -1, 1, true));

    VideoWidgetPresenter p;
    p.reportGameMouseMenu(true);  // no reporter: dropped
    std::vector<VideoReportEvent> events;
    p.setReporter([&events](const VideoReportEvent& e) { events.push_back(e); });
    p.reportGameMouseMenu(false);
    p.reportControlEnd("dev-1", 10, 20, "content", "V5.0.42");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].name, "click_video_menu_game_mouse");
    EXPECT_EQ(std::get<std::string>(events[0].fields[0].second), "close");
    EXPECT_EQ(events[1].fields.size(), 5u);
    EXPECT_EQ(std::get<int64_t>(events[1].fields[2].second), 20);
}

}  // namespace
