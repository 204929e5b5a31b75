// The render surface's rules: keys that go to the peer or stay local, the
// shortcut decisions, the pointer-capture reducer, the mini window's
// opacity, cursor updates and the usage events.

#include "client_core/video/presenter/video_widget_presenter.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client_core/video/model/submodel/video_privacy_screen_store.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace client_core::video;

// Fills the context of a plain key: controllable session, content on screen, no classification and
// no shortcut. Each test then changes just the fields it is about. releaseCode defaults to the
// pressed code because a key-up is sent with releaseCode, not with keyCode.
KeyContext keyIn(bool pressed, uint32_t code) {
    KeyContext c;
    c.pressed = pressed;
    c.keyCode = code;
    c.releaseCode = static_cast<int32_t>(code);
    c.contentAvailable = true;
    return c;
}

// Key codes run to 255: the highest goes to the peer both ways, 256 is
// dropped before it touches the held keys.
TEST(VideoWidgetPresenterTest, KeyCodesUpTo255GoAndHigherOnesAreDropped) {
    VideoWidgetPresenter p;
    EXPECT_EQ(p.decideKey(keyIn(true, 255)).keyEvent, (KeyEventToSend{false, 255, true}));
    EXPECT_EQ(p.decideKey(keyIn(false, 255)).keyEvent, (KeyEventToSend{true, 255, true}));
    // 256 equals kKeyCount, the size of the per-key arrays, so it would index one past their end.
    // A press and a release are both tried, since either would touch the arrays.
    for (const bool pressed : {true, false}) {
        const KeyDecision d = p.decideKey(keyIn(pressed, 256));
        EXPECT_FALSE(d.consumed) << pressed;
        EXPECT_FALSE(d.keyEvent.has_value()) << pressed;
        EXPECT_EQ(d.heartbeat, 0) << pressed;
    }
    // 255 was cleared by its own key-up and 256 left no entry, so there is nothing to hand back.
    EXPECT_TRUE(p.releaseAllKeys().empty());
}

// One presenter runs through the whole sequence, so each step starts from the key state the steps
// before it left behind. Reordering the steps changes what the later expectations see.
TEST(VideoWidgetPresenterTest, KeysKeptLocalKeepTheirReleaseLocalToo) {
    VideoWidgetPresenter p;
    // A plain key goes to the peer and starts the heartbeat.
    KeyDecision d = p.decideKey(keyIn(true, 'A'));
    EXPECT_TRUE(d.consumed);
    EXPECT_EQ(d.heartbeat, 1);
    EXPECT_EQ(d.keyEvent, (KeyEventToSend{false, 'A', true}));
    // A was the sole held key, so its key-up empties the table and asks for the heartbeat to stop
    // (2).
    d = p.decideKey(keyIn(false, 'A'));
    EXPECT_FALSE(d.consumed) << "a key-up is never consumed";
    EXPECT_EQ(d.heartbeat, 2);
    EXPECT_EQ(d.keyEvent, (KeyEventToSend{true, 'A', true}));

    // Ctrl held, then a system shortcut that stays local: Ctrl is released
    // first and its later key-up is sent normally.
    p.decideKey(keyIn(true, 0x11));
    // The system shortcut is marked by the caller through systemShortcutLocal; the presenter is
    // not asked to recognise the key combination itself here.
    KeyContext system = keyIn(true, 0x1B);
    system.systemShortcutLocal = true;
    d = p.decideKey(system);
    EXPECT_EQ(d.releaseKeys, std::vector<uint32_t>{0x11});
    EXPECT_FALSE(d.keyEvent.has_value());
    // Ctrl is physically still down, but its pressed entry was cleared when it was listed in
    // releaseKeys. That is why this key-up already leaves the table empty and stops the heartbeat.
    d = p.decideKey(keyIn(false, 0x1B));
    EXPECT_FALSE(d.keyEvent.has_value()) << "the local press's release stays local";
    EXPECT_EQ(d.heartbeat, 2) << "no key is held any more, suppressed or not";
    // The peer has been told of this release once already through releaseKeys. The early release
    // also cleared Ctrl's suppressed entry, so the real key-up is sent as well.
    d = p.decideKey(keyIn(false, 0x11));
    EXPECT_EQ(d.keyEvent, (KeyEventToSend{true, 0x11, true}));
    // The key-up above used up the suppression, so this press is an ordinary one. No key-up
    // follows it, which leaves 0x1B held until the end of the test.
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
    // This key-up comes from a context without viewingMode. It stays local because the press
    // recorded that its release is to be kept back.
    EXPECT_FALSE(p.decideKey(keyIn(false, 'B')).keyEvent.has_value());

    // Codes above 255 and an uncontrollable session change nothing.
    EXPECT_FALSE(p.decideKey(keyIn(true, 300)).consumed);
    // The refused press must not be entered as held either; otherwise C would turn up in the list
    // that releaseAllKeys returns below.
    KeyContext blocked = keyIn(true, 'C');
    blocked.controllable = false;
    EXPECT_FALSE(p.decideKey(blocked).keyEvent.has_value());
    // What is left is the second press of 0x1B. B went with its key-up, C was refused, and 300
    // does not fit the table.
    EXPECT_EQ(p.releaseAllKeys(), std::vector<uint32_t>{0x1B}) << "Shift went with the held modifiers";
    EXPECT_TRUE(p.noKeysPressed());
}

// Covers two ways a key can differ from a plain one: a shortcut that runs an action here instead
// of sending a key, and a key that is sent under another code.
TEST(VideoWidgetPresenterTest, HeldMiniWindowShortcutActsOnceAndMappedKeysAreReplaced) {
    VideoWidgetPresenter p;
    KeyContext toggle = keyIn(true, 'M');
    toggle.classification = KeyClassification::kControllerOnly;
    toggle.suppressRelease = true;
    // The braces fill the first field of ShortcutContext, so this is the decision for shortcut 12
    // with everything else at its default.
    toggle.action = decideShortcutAction({12});
    KeyDecision first = p.decideKey(toggle);
    ASSERT_TRUE(first.action.has_value());
    EXPECT_EQ(first.action->action, ShortcutActionKind::kToggleMiniWindow);
    // The same press again without a key-up between, as a held key's auto-repeat delivers it. It
    // is still consumed, but without an action, or the window would toggle back and forth while
    // the key is down.
    KeyDecision repeat = p.decideKey(toggle);
    EXPECT_FALSE(repeat.action.has_value());
    EXPECT_TRUE(repeat.consumed);
    // The key-up's own context does not ask for suppression; the suppressRelease of the press is
    // what keeps it here.
    EXPECT_FALSE(p.decideKey(keyIn(false, 'M')).keyEvent.has_value());

    // A mapped key has two identities: the event to the peer carries mappedKey (0x11), while the
    // local modifier state follows the physical key (0x5B), so meta is reported.
    KeyContext mapped = keyIn(true, 0x5B);
    mapped.classification = KeyClassification::kMapped;
    mapped.mappedKey = 0x11;
    EXPECT_EQ(p.decideKey(mapped).keyEvent, (KeyEventToSend{false, 0x11, true}));
    EXPECT_TRUE(p.modifierState().meta);
    // Syncing replaces the modifier state with the given keys instead of adding to it: meta is
    // dropped because 0x5B is not listed, 0xA0 sets shift, and 400 is beyond the table and
    // ignored.
    p.syncModifiers({0xA0, 400});
    EXPECT_EQ(p.modifierState(), (ModifierState{false, false, true, false}));
    // The caller has to name the mapped code again on the way up. Leaving releaseCode at 0x5B
    // would name a key the peer was not told about, and the peer's 0x11 would stay down.
    KeyContext mappedUp = keyIn(false, 0x5B);
    mappedUp.releaseCode = 0x11;
    EXPECT_EQ(p.decideKey(mappedUp).keyEvent, (KeyEventToSend{true, 0x11, true})) << "the release the surface names";
}

// X repeats a held key's press. Once the press of a shortcut stayed here,
// its repeats stay here too, also after the shortcut's modifier went up,
// so the peer never holds a key whose release it will not get.
TEST(VideoWidgetPresenterTest, RepeatsOfAKeyWhosePressStayedHereStayHere) {
    VideoWidgetPresenter p;
    // The shortcut's modifier goes to the peer like a plain key, before it is known that a
    // shortcut follows.
    EXPECT_TRUE(p.decideKey(keyIn(true, 0x11)).keyEvent.has_value());
    KeyContext shortcut = keyIn(true, 'M');
    shortcut.classification = KeyClassification::kControllerOnly;
    shortcut.suppressRelease = true;
    shortcut.action = decideShortcutAction({6});
    ASSERT_TRUE(p.decideKey(shortcut).action.has_value());
    EXPECT_TRUE(p.decideKey(keyIn(false, 0x11)).keyEvent.has_value());
    for (int repeat = 0; repeat < 2; ++repeat) {
        // With the modifier up, the caller no longer classifies M as a shortcut, so this context
        // is that of a plain key. Just the state stored at the first press tells the presenter to
        // keep the repeat here.
        const KeyDecision d = p.decideKey(keyIn(true, 'M'));
        EXPECT_FALSE(d.keyEvent.has_value()) << "repeat " << repeat;
    }
    EXPECT_FALSE(p.decideKey(keyIn(false, 'M')).keyEvent.has_value());
    EXPECT_TRUE(p.noKeysPressed());

    // The same rule for a press kept local by systemShortcutLocal rather than by a classification
    // with suppressRelease.
    KeyContext system = keyIn(true, 0x09);
    system.systemShortcutLocal = true;
    p.decideKey(system);
    EXPECT_FALSE(p.decideKey(keyIn(true, 0x09)).keyEvent.has_value())
        << "a local system shortcut's repeat, its modifier gone";
    // Ends the local hold of 0x09, so the checks below start with no key held.
    p.decideKey(keyIn(false, 0x09));

    // M's key-up earlier cleared its suppression. The second expectation shows that being already
    // held is not enough to keep a repeat here: the first press must have stayed here too.
    EXPECT_EQ(p.decideKey(keyIn(true, 'M')).keyEvent, (KeyEventToSend{false, 'M', true})) << "the next press goes";
    EXPECT_EQ(p.decideKey(keyIn(true, 'M')).keyEvent, (KeyEventToSend{false, 'M', true})) << "and so does its repeat";
}

// The mute shortcut works as a toggle on the volume the caller passes in. value is the volume to
// set, and rememberedValue is what the caller is to pass back as rememberedVolume next time.
TEST(VideoWidgetPresenterTest, ShortcutDecisions) {
    ShortcutAction mute = decideShortcutAction({.shortcut = 6, .volume = 0.5f});
    EXPECT_EQ(mute.value, 0.0f);
    EXPECT_EQ(mute.rememberedValue, 0.5f);
    // Muted with nothing remembered (-1): unmuting falls back to full volume, and that 1.0 becomes
    // the remembered value.
    mute = decideShortcutAction({.shortcut = 6, .volume = 0.0f, .rememberedVolume = -1.0f});
    EXPECT_EQ(mute.value, 1.0f);
    EXPECT_EQ(mute.rememberedValue, 1.0f);
    // Muted with 0.3 remembered: the earlier volume comes back instead of full volume.
    mute = decideShortcutAction({.shortcut = 6, .volume = 0.0f, .rememberedVolume = 0.3f});
    EXPECT_EQ(mute.value, 0.3f);

    // action and handled are checked separately because they can disagree: a known shortcut that
    // is blocked at the moment gives kNone but may still count as handled.
    struct Case {
        ShortcutContext context;
        ShortcutActionKind action;
        bool handled;
    };
    // Blocked shortcuts differ in that respect. The privacy screen in a remote assist window is
    // not handled, whereas the mini window with a mouse button held and the view mode on a cloud
    // device are handled without an action. 21 is the first id past the known ones.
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
    // Shortcuts 2 and 3 share the action kSwitchMonitor; the parameter, 1 or 2, tells them apart.
    EXPECT_EQ(decideShortcutAction({.shortcut = 3}).parameter, 2);
    // enable and show carry the wanted new state, the opposite of the current one in the context:
    // screen off gives enable, status hidden gives show.
    EXPECT_TRUE(decideShortcutAction({.shortcut = 7, .privacyScreenOn = false}).enable);
    EXPECT_TRUE(decideShortcutAction({.shortcut = 14, .networkStatusShown = false}).show);
}

// The reducer keeps no state of its own. A sequence is played by feeding the state and source of
// one decision into the next call, as the caller has to do between commands.
TEST(VideoWidgetPresenterTest, PointerCaptureReducer) {
    using C = MouseModeCommand;
    using S = MouseCaptureSource;
    const auto active = WindowActivation::kActive;
    WidgetMouseModeState master;
    master.mode = 1;
    // The two empty braces stand for no payload and no restore point, and the false after the
    // current source says the remote cursor is visible.
    MouseModeDecision d = evaluateMouseModeCommand(master, C::kToggleLock, {}, {}, S::kNone, false, active);
    EXPECT_EQ(d.source, S::kManual);
    EXPECT_TRUE(d.showReleaseHint);
    d = evaluateMouseModeCommand(d.state, C::kToggleLock, {}, {}, d.source, false, active);
    EXPECT_EQ(d.source, S::kNone);

    // Controlled mouse chosen: held back until a press.
    d = evaluateMouseModeCommand({}, C::kModeRequested, MouseModePayload{2}, {}, S::kNone, false, active);
    EXPECT_TRUE(d.state.controlledSuppressed);
    EXPECT_EQ(d.source, S::kNone);
    // The press lifts controlledSuppressed, and the same call then works out the source anew, so
    // the capture starts with this press and not with a later command.
    d = evaluateMouseModeCommand(d.state, C::kPointerPressed, {}, {}, d.source, false, active);
    EXPECT_EQ(d.source, S::kControlledMode);
    // Losing the window ends the capture and sets the hold again, so coming back does not grab the
    // pointer until the next press.
    d = evaluateMouseModeCommand(d.state, C::kWindowActivationChanged, {}, {}, d.source, false,
                                 WindowActivation::kInactive);
    EXPECT_EQ(d.source, S::kNone);
    EXPECT_TRUE(d.state.controlledSuppressed);

    // Smart mouse with a hidden remote cursor.
    EXPECT_EQ(evaluateMouseModeCommand({}, C::kReevaluate, {}, {}, S::kNone, true, active).source, S::kSmartNullCursor);
    // The same hidden cursor with the smart hold set: the hold wins, so no capture starts.
    WidgetMouseModeState smartHeld;
    smartHeld.smartSuppressed = true;
    EXPECT_EQ(evaluateMouseModeCommand(smartHeld, C::kReevaluate, {}, {}, S::kNone, true, active).source, S::kNone);

    // Forced game capture wins over the manual lock; the lock toggle does nothing.
    WidgetMouseModeState game;
    game.forceActive = true;
    game.forceKind = 2;
    game.manualCapture = true;
    // The state allows both captures, since manualCapture is also set; game capture is looked at
    // first. The restore point passed in is held back because the pointer is still captured.
    d = evaluateMouseModeCommand(game, C::kReevaluate, {}, WidgetRestorePoint{0.5f, 0.5f}, S::kNone, false, active);
    EXPECT_EQ(d.source, S::kForceGame);
    EXPECT_FALSE(d.restorePoint.has_value()) << "no restore point while game capture holds";
    // The whole state is compared, so manualCapture must still be set: a toggle during forced game
    // capture does not even change the lock underneath it.
    EXPECT_EQ(evaluateMouseModeCommand(game, C::kToggleLock, {}, {}, S::kForceGame, false, active).state, game);

    // While one of the session's own windows is in front, each capture is
    // kept only while what started it still holds.
    const auto owned = WindowActivation::kOwnedWindowActive;
    EXPECT_EQ(evaluateMouseModeCommand(game, C::kReevaluate, {}, {}, S::kForceGame, false, owned).source, S::kForceGame);
    // Kind 1 is the free pointer. forceActive is still true, so this shows that the kind is
    // checked as well as the flag.
    WidgetMouseModeState otherForce = game;
    otherForce.forceKind = 1;
    EXPECT_EQ(evaluateMouseModeCommand(otherForce, C::kReevaluate, {}, {}, S::kForceGame, false, owned).source, S::kNone)
        << "a force that is not the game capture lets go";
    EXPECT_EQ(evaluateMouseModeCommand(game, C::kReevaluate, {}, {}, S::kNone, false, owned).source, S::kNone)
        << "nothing starts while another window is in front";

    // Each of these gives up even a forced game capture. The order of the list matters: d keeps
    // the last decision, and the two checks after the loop read the result of kForcedMaster.
    for (C command : {C::kViewingReevaluate, C::kReleaseAll, C::kForcedMaster}) {
        d = evaluateMouseModeCommand(game, command, {}, {}, S::kForceGame, false, active);
        EXPECT_EQ(d.source, S::kNone) << static_cast<int>(command);
    }
    EXPECT_EQ(d.state.mode, 1);
    EXPECT_TRUE(d.forcedMaster);
    // 9 is outside the enumerators, but the enum has int32_t as its fixed underlying type, so the
    // cast is well defined and the function has to cope with such a value.
    EXPECT_STREQ(mouseCaptureSourceName(static_cast<S>(9)), "unknown");
}

TEST(VideoWidgetPresenterTest, OpacityStepsCursorMatchesAndReports) {
    // Results lie on the 5 % grid and inside 0.1 to 1.0. For 0.42, one step down gives 0.35 and
    // not 0.37, and a step down from 0.05 ends at the lower bound.
    EXPECT_DOUBLE_EQ(nextMiniWindowOpacity(1, 0.97), 1.0);
    EXPECT_DOUBLE_EQ(nextMiniWindowOpacity(-1, 0.05), 0.1);
    EXPECT_DOUBLE_EQ(nextMiniWindowOpacity(-1, 0.42), 0.35);
    EXPECT_TRUE(cursorUpdateMatchesWindow(0, 0, 1, false));
    EXPECT_TRUE(cursorUpdateMatchesWindow(2, 2, 3, false));
    // An update for screen 0 also fits a window that shows another screen as long as there is a
    // single screen tab. With two tabs, as in the next line, the numbers must agree.
    EXPECT_TRUE(cursorUpdateMatchesWindow(1, 0, 1, false));
    EXPECT_FALSE(cursorUpdateMatchesWindow(1, 0, 2, false));
    // A window without a screen of its own (-1) takes no update, even with the fallback on. An
    // update without a screen (-1) is taken by a window that has one, provided the fallback is on.
    EXPECT_FALSE(cursorUpdateMatchesWindow(-1, 0, 1, true));
    EXPECT_TRUE(cursorUpdateMatchesWindow(0, -1, 1, true));

    VideoWidgetPresenter p;
    p.reportGameMouseMenu(true);  // no reporter: dropped
    std::vector<VideoReportEvent> events;
    // The reporter is called during the report call itself, so the events can be inspected
    // straight after it without waiting.
    p.setReporter([&events](const VideoReportEvent& e) { events.push_back(e); });
    p.reportGameMouseMenu(false);
    p.reportControlEnd("dev-1", 10, 20, "content", "V5.0.42");
    // Two events and not three: the report made before a reporter was set was not stored for later
    // delivery.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].name, "click_video_menu_game_mouse");
    // The field values are a variant, so std::get also checks the type: it throws if the menu
    // state were not sent as a string.
    EXPECT_EQ(std::get<std::string>(events[0].fields[0].second), "close");
    // The five arguments become five fields. Index 2 is the end time, 20, and not the start time,
    // 10, which a swap of the two int64_t arguments would put there.
    EXPECT_EQ(events[1].fields.size(), 5u);
    EXPECT_EQ(std::get<int64_t>(events[1].fields[2].second), 20);
    p.reportLoadingTime(1.5);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[2].name, "event_control_loading_time");
    ASSERT_EQ(events[2].fields.size(), 1u);
    EXPECT_EQ(events[2].fields[0].first, "duration");
    EXPECT_DOUBLE_EQ(std::get<double>(events[2].fields[0].second), 1.5);

    // A picture without an address answers at once, and only once.
    int answers = 0;
    // The counter is read right after the call, so the callback must have run before
    // loadImageBytes returns. Its capture of locals by reference relies on that too.
    p.loadImageBytes("", [&](const VideoImageLoadResult& r) {
        ++answers;
        EXPECT_FALSE(r.success);
    });
    EXPECT_EQ(answers, 1);
}

TEST(VideoWidgetPresenterTest, AStoredPictureIsLoadedFromTheCache) {
    orvo_test::TempDir home{"orvo-data-"};
    // Must be set before the cache directory is asked for, so that the lookup leads into the
    // temporary directory and not into the user's own data. The object has to live to the end of
    // the test, because the load below looks the directory up again.
    const orvo_test::ScopedEnvironment dataHome("XDG_DATA_HOME", home.path().string());
    // Names under .invalid are reserved and do not resolve, so a successful load cannot have come
    // from the network.
    const std::string url = "https://pictures.invalid/p1.png";
    const std::filesystem::path directory = videoImageCacheDirectory();
    ASSERT_FALSE(directory.empty());
    std::filesystem::create_directories(directory);
    // The file name comes from cachedImageName, the same rule that ties an address to its stored
    // file. The stream is a temporary: it is flushed and closed at the end of this statement,
    // before the load reads the file.
    std::ofstream(directory / cachedImageName(url), std::ios::binary) << "p1-bytes";
    VideoWidgetPresenter p;
    // Read directly after the call, so a picture found in the cache is delivered before
    // loadImageBytes returns.
    VideoImageLoadResult loaded;
    p.loadImageBytes(url, [&](const VideoImageLoadResult& r) { loaded = r; });
    EXPECT_TRUE(loaded.success);
    EXPECT_EQ(std::string(loaded.bytes.begin(), loaded.bytes.end()), "p1-bytes");
}

// Here the press has already gone to the peer when its release is suppressed, unlike the shortcuts
// above, whose press stays local as well.
TEST(VideoWidgetPresenterTest, AKeyWhoseReleaseIsSuppressedKeepsItLocal) {
    VideoWidgetPresenter p;
    EXPECT_TRUE(p.decideKey(keyIn(true, 'A')).keyEvent.has_value());
    p.suppressKeyRelease('A');
    p.suppressKeyRelease(256);  // the first code beyond the key table: ignored
    p.suppressKeyRelease(300);
    EXPECT_FALSE(p.decideKey(keyIn(false, 'A')).keyEvent.has_value());
    // The suppressed key-up used up the mark, so the next press and release of A are both sent.
    EXPECT_TRUE(p.decideKey(keyIn(true, 'A')).keyEvent.has_value());
    EXPECT_EQ(p.decideKey(keyIn(false, 'A')).keyEvent, (KeyEventToSend{true, 'A', true})) << "only that one release";
}

TEST(VideoWidgetPresenterTest, ReleasingAllKeysReturnsHeldKeysAtBothEndsOfTheTable) {
    VideoWidgetPresenter p;
    // Pressed out of order on purpose, so the ascending result cannot come from the order of the
    // presses. Code 0 is held and returned like any other key and does not mean "no key".
    for (uint32_t code : {0xFFu, 0x00u, uint32_t{'A'}}) p.decideKey(keyIn(true, code));
    EXPECT_EQ(p.releaseAllKeys(), (std::vector<uint32_t>{0x00, 'A', 0xFF})) << "ascending, first and last code included";
    EXPECT_TRUE(p.releaseAllKeys().empty()) << "nothing is held after the first release";
}

// Walks through the ids 1 to 20 with a context that blocks nothing, so an id moved or left out in
// the mapping shows up here with its number.
TEST(VideoWidgetPresenterTest, EveryShortcutHasItsAction) {
    using K = ShortcutActionKind;
    const std::pair<int32_t, K> mapped[] = {
        {1, K::kTogglePointerLock}, {2, K::kSwitchMonitor},       {3, K::kSwitchMonitor},
        {4, K::kToggleFullscreen},  {5, K::kHideFloatingBall},    {6, K::kSetVolume},
        {7, K::kSwitchPrivacyScreen}, {8, K::kOpenFileTransfer},  {9, K::kExitRemote},
        {10, K::kSendCtrlAltDel},   {11, K::kSwitchSessionWindow}, {12, K::kToggleMiniWindow},
        {13, K::kBossKey},          {14, K::kSetNetworkStatus},   {15, K::kToggleViewMode},
        {16, K::kToggleViewToolbar}, {17, K::kToggleViewPen},     {18, K::kViewZoomOut},
        {19, K::kViewZoomIn},       {20, K::kViewZoomReset},
    };
    for (const auto& [shortcut, kind] : mapped) {
        const ShortcutAction a = decideShortcutAction({.shortcut = shortcut});
        EXPECT_EQ(a.action, kind) << shortcut;
        EXPECT_TRUE(a.handled) << shortcut;
        // The parameter has a meaning for the two monitor shortcuts alone: 2 gives 1, 3 gives 2,
        // and the rest must leave it at 0.
        EXPECT_EQ(a.parameter, shortcut == 2 ? 1 : shortcut == 3 ? 2 : 0) << shortcut;
    }
    EXPECT_FALSE(decideShortcutAction({.shortcut = 0}).handled);
    // The second condition that blocks the mini window, next to the held mouse button tested
    // above.
    EXPECT_EQ(decideShortcutAction({.shortcut = 12, .miniWindowBlocked = true}).action, K::kNone);
    EXPECT_FALSE(decideShortcutAction({.shortcut = 7, .privacyScreenOn = true}).enable);
    EXPECT_FALSE(decideShortcutAction({.shortcut = 14, .networkStatusShown = true}).show);

    // A volume of at most 0.0001 counts as muted.
    EXPECT_EQ(decideShortcutAction({.shortcut = 6, .volume = 0.0002f}).value, 0.0f);
    EXPECT_EQ(decideShortcutAction({.shortcut = 6, .volume = 0.0001f, .rememberedVolume = 0.4f}).value, 0.4f);
    // The same limit applies to the remembered volume: restoring 0.0001 would leave the sound as
    // good as muted, so full volume is used. 0.0002 is just enough to be restored.
    EXPECT_EQ(decideShortcutAction({.shortcut = 6, .volume = 0.0f, .rememberedVolume = 0.0001f}).value, 1.0f);
    EXPECT_EQ(decideShortcutAction({.shortcut = 6, .volume = 0.0f, .rememberedVolume = 0.0002f}).value, 0.0002f);
}

TEST(VideoWidgetPresenterTest, ModifierKeysAndTheirGroups) {
    for (uint32_t code : {0x11u, 0xA2u, 0xA3u, 0x12u, 0xA4u, 0xA5u, 0x10u, 0xA0u, 0xA1u, 0x5Bu, 0x5Cu}) {
        EXPECT_TRUE(isModifierKeyCode(code)) << code;
    }
    // Mostly direct neighbours of the modifier ranges: 0x0F lies below 0x10, 0x13 above 0x12, 0x5D
    // above 0x5C and 0xA6 above 0xA5. A range check that is off by one would accept one of them.
    for (uint32_t code : {0x09u, 0x13u, 0x14u, 0x5Du, 0xA6u, 0x0Fu}) EXPECT_FALSE(isModifierKeyCode(code)) << code;

    const std::pair<uint32_t, ModifierState> groups[] = {
        {0x11, {true, false, false, false}}, {0xA2, {true, false, false, false}}, {0xA3, {true, false, false, false}},
        {0x12, {false, true, false, false}}, {0xA4, {false, true, false, false}}, {0xA5, {false, true, false, false}},
        {0x10, {false, false, true, false}}, {0xA0, {false, false, true, false}}, {0xA1, {false, false, true, false}},
        {0x5B, {false, false, false, true}}, {0x5C, {false, false, false, true}},
    };
    for (const auto& [code, state] : groups) {
        VideoWidgetPresenter p;
        // The letter and the code beyond the table are passed along to show that neither affects
        // the modifier groups. Each row uses a fresh presenter, so no group carries over to the
        // next.
        p.syncModifiers({code, 'A', 0xFFFF});
        EXPECT_EQ(p.modifierState(), state) << code;
        // An empty list means that no modifier is down and clears the state; it is not a call
        // without effect.
        p.syncModifiers({});
        EXPECT_EQ(p.modifierState(), ModifierState{}) << code;
    }
}

TEST(VideoWidgetPresenterTest, OpacityAndCursorUpdatesAtTheirBounds) {
    // Each row is steps, starting opacity, expected opacity. A start outside the range is brought
    // to its bound before the steps count: 0.07 becomes 0.1 and one step up gives 0.15, and 1.07
    // becomes 1.0 and one step down gives 0.95. Zero steps still apply the bounds, so 2.0 becomes
    // 1.0.
    const std::tuple<int, double, double> steps[] = {
        {0, 0.5, 0.5}, {2, 0.5, 0.6}, {-2, 0.5, 0.4}, {-20, 0.5, 0.1}, {20, 0.5, 1.0}, {0, 2.0, 1.0}, {0, 0.0, 0.1},
        {1, 0.07, 0.15}, {-1, 1.07, 0.95},
    };
    for (const auto& [n, opacity, expected] : steps) {
        EXPECT_DOUBLE_EQ(nextMiniWindowOpacity(n, opacity), expected) << n << " " << opacity;
    }
    EXPECT_FALSE(cursorUpdateMatchesWindow(0, -1, 1, false)) << "no screen named, no fallback";
    // The single-tab exception covers updates for screen 0 and not those for another screen, and
    // the fallback does not help an update that names a screen.
    EXPECT_FALSE(cursorUpdateMatchesWindow(1, 2, 1, true));
    // No tabs at all is not the same as one tab, so the exception does not apply.
    EXPECT_FALSE(cursorUpdateMatchesWindow(1, 0, 0, true));
}

TEST(VideoWidgetPresenterTest, ThePayloadSetsEachPointerFieldAndACommandWithoutOneKeepsThem) {
    using C = MouseModeCommand;
    using S = MouseCaptureSource;
    // The two payloads differ in each field except the mode, so a field that is not copied, or
    // keeps its default, fails in at least one of the runs. Swapped coordinates show up as well,
    // since x and y differ.
    const MouseModePayload payloads[] = {{0, false, 0, 0.25f, 0.75f, true}, {0, true, 2, 0.75f, 0.25f, false}};
    for (const MouseModePayload& p : payloads) {
        SCOPED_TRACE(p.forceActive);
        MouseModeDecision d =
            evaluateMouseModeCommand({}, C::kStateUpdated, p, {}, S::kNone, false, WindowActivation::kActive);
        EXPECT_EQ(d.state.forceActive, p.forceActive);
        EXPECT_EQ(d.state.forceKind, p.forceKind);
        EXPECT_EQ(d.state.restoreX, p.restoreX);
        EXPECT_EQ(d.state.restoreY, p.restoreY);
        EXPECT_EQ(d.state.hasRestoreCoordinates, p.hasRestoreCoordinates);
        // Continues from the state just produced. A missing payload must not be read as a payload
        // of defaults, which would reset the coordinates to 0.
        d = evaluateMouseModeCommand(d.state, C::kGameMouseUpdated, {}, {}, d.source, false, WindowActivation::kActive);
        EXPECT_EQ(d.state.restoreX, p.restoreX) << "no payload: the state's own";
        EXPECT_EQ(d.state.restoreY, p.restoreY);
        EXPECT_EQ(d.state.hasRestoreCoordinates, p.hasRestoreCoordinates);
    }
}

TEST(VideoWidgetPresenterTest, AGameMouseUpdateDropsAManualCaptureOnlyWhenItForcesThePointer) {
    struct Row {
        int mode;
        bool forceActive;
        bool manualKept;
    };
    // Force ends the manual lock in smart mode (0), but not in master mode (1), where force has no
    // say. Without force the lock stays.
    const Row rows[] = {{0, true, false}, {0, false, true}, {1, true, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.mode << " " << row.forceActive);
        WidgetMouseModeState manual;
        manual.mode = row.mode;
        manual.manualCapture = true;
        // The payload names a different mode from the state's on purpose, so a mode copied by
        // mistake would be noticed.
        const MouseModePayload payload{row.mode + 1, row.forceActive, row.forceActive ? 2 : 0};
        const MouseModeDecision d = evaluateMouseModeCommand(manual, MouseModeCommand::kGameMouseUpdated, payload, {},
                                                             MouseCaptureSource::kManual, false,
                                                             WindowActivation::kActive);
        EXPECT_EQ(d.state.manualCapture, row.manualKept);
        EXPECT_EQ(d.state.mode, row.mode) << "the update leaves the mode alone";
    }
}

// Goes through the commands one by one and then through the captures under each window activation.
// Several states declared on the way, such as controlled, locked, smart and game, are used again
// further down, so changing one of them affects later checks.
TEST(VideoWidgetPresenterTest, PointerCaptureCommandsAndHolds) {
    using C = MouseModeCommand;
    using S = MouseCaptureSource;
    using A = WindowActivation;

    // A replaced state clears the holds; an update only holds back a new controlled mode.
    WidgetMouseModeState held;
    held.manualCapture = held.smartSuppressed = held.paused = true;
    // Replacing the state with controlled mode does not capture at once: the old holds go, but
    // controlledSuppressed is set afresh and waits for a press.
    MouseModeDecision d = evaluateMouseModeCommand(held, C::kStateReplaced, MouseModePayload{2}, {}, S::kNone, false,
                                                   A::kActive);
    EXPECT_FALSE(d.state.manualCapture);
    EXPECT_FALSE(d.state.smartSuppressed);
    EXPECT_FALSE(d.state.paused);
    EXPECT_TRUE(d.state.controlledSuppressed);
    WidgetMouseModeState controlled;
    controlled.mode = 2;
    // The payload repeats the mode the state already has. Holding the capture back here would free
    // the pointer on each update that changes nothing.
    d = evaluateMouseModeCommand(controlled, C::kStateUpdated, MouseModePayload{2}, {}, S::kControlledMode, false,
                                 A::kActive);
    EXPECT_FALSE(d.state.controlledSuppressed) << "already controlled";
    EXPECT_EQ(d.source, S::kControlledMode);
    d = evaluateMouseModeCommand({}, C::kStateUpdated, MouseModePayload{2}, {}, S::kNone, false, A::kActive);
    EXPECT_TRUE(d.state.controlledSuppressed);
    // Mode 3 is read as smart, and it has to be, because force counts in smart mode: that is why
    // the game capture takes hold here.
    d = evaluateMouseModeCommand({}, C::kStateUpdated, MouseModePayload{3, true, 2}, {}, S::kNone, false, A::kActive);
    EXPECT_EQ(d.state.mode, 0) << "an unknown mode is smart";
    EXPECT_EQ(d.source, S::kForceGame);
    // Kind 2 arrives without forceActive and is stored as 0, so a later update cannot bring an old
    // kind to life by setting the flag alone.
    d = evaluateMouseModeCommand({}, C::kStateUpdated, MouseModePayload{-1, false, 2}, {}, S::kNone, false,
                                 A::kActive);
    EXPECT_EQ(d.state.mode, 0);
    EXPECT_EQ(d.state.forceKind, 0) << "no kind without force";
    d = evaluateMouseModeCommand({}, C::kStateUpdated, MouseModePayload{0, true, 1}, {}, S::kNone, false, A::kActive);
    EXPECT_EQ(d.source, S::kNone) << "a free pointer is not captured";

    // The game mouse keeps the mode and ends a manual lock when forced.
    WidgetMouseModeState locked;
    locked.mode = 1;
    locked.manualCapture = true;
    d = evaluateMouseModeCommand(locked, C::kGameMouseUpdated, MouseModePayload{0, true, 2}, {}, S::kManual, false,
                                 A::kActive);
    EXPECT_EQ(d.state.mode, 1);
    EXPECT_TRUE(d.state.manualCapture) << "forced only counts in smart mode";
    // From here on locked is a smart-mode state with a manual lock; the owned-window check near
    // the end relies on that.
    locked.mode = 0;
    d = evaluateMouseModeCommand(locked, C::kGameMouseUpdated, MouseModePayload{0, true, 2}, {}, S::kManual, false,
                                 A::kActive);
    EXPECT_FALSE(d.state.manualCapture);
    EXPECT_EQ(d.source, S::kForceGame);

    // Leaving the window ends a lock and holds back what held.
    for (const auto& [mode, current, smart, controlledHeld] :
         std::vector<std::tuple<int, S, bool, bool>>{{0, S::kManual, true, false},
                                                     {2, S::kControlledMode, false, true},
                                                     {0, S::kSmartNullCursor, true, false},
                                                     {1, S::kManual, false, false}}) {
        WidgetMouseModeState s;
        s.mode = mode;
        s.manualCapture = true;
        // The hold follows what is being left: smart mode sets the smart hold, controlled mode the
        // controlled one, and master mode none, since it captures by the manual lock alone. The
        // cursor is passed as hidden, so without the smart hold a smart capture could start again
        // at once on return.
        d = evaluateMouseModeCommand(s, C::kWindowActivationChanged, {}, {}, current, true, A::kInactive);
        EXPECT_FALSE(d.state.manualCapture) << mode;
        EXPECT_EQ(d.state.smartSuppressed, smart) << mode << " " << int(current);
        EXPECT_EQ(d.state.controlledSuppressed, controlledHeld) << mode << " " << int(current);
        EXPECT_EQ(d.source, S::kNone);
        // Starts from the original state and not from the decision above, and expects it back
        // unchanged, manual lock included.
        d = evaluateMouseModeCommand(s, C::kWindowActivationChanged, {}, {}, current, true, A::kOwnedWindowActive);
        EXPECT_EQ(d.state, s) << "a window of its own keeps everything";
    }

    // A pause holds back; a resume after a smart-mode lock does not lock again.
    d = evaluateMouseModeCommand(controlled, C::kPause, {}, {}, S::kControlledMode, false, A::kActive);
    EXPECT_TRUE(d.state.paused);
    EXPECT_TRUE(d.state.controlledSuppressed);
    EXPECT_EQ(d.source, S::kNone);
    // Resuming ends the pause but leaves the hold in place, so the pointer is taken again after a
    // press and not by the resume itself.
    d = evaluateMouseModeCommand(d.state, C::kResume, {}, {}, S::kNone, false, A::kActive);
    EXPECT_FALSE(d.state.paused);
    EXPECT_TRUE(d.state.controlledSuppressed);
    WidgetMouseModeState smartLock;
    smartLock.manualCapture = true;
    smartLock.paused = true;
    // The remote cursor is hidden here. Dropping just the lock would let the smart capture take
    // over at once, so the resume sets the smart hold too.
    d = evaluateMouseModeCommand(smartLock, C::kResume, {}, {}, S::kManual, true, A::kActive);
    EXPECT_TRUE(d.state.smartSuppressed);
    EXPECT_FALSE(d.state.manualCapture);
    EXPECT_EQ(d.source, S::kNone);
    // Copied from the input state, which still has the lock and the pause set. In master mode the
    // lock ends without a hold, because there is no smart capture to keep back.
    WidgetMouseModeState masterLock = smartLock;
    masterLock.mode = 1;
    d = evaluateMouseModeCommand(masterLock, C::kResume, {}, {}, S::kManual, true, A::kActive);
    EXPECT_FALSE(d.state.smartSuppressed);
    EXPECT_FALSE(d.state.manualCapture);
    WidgetMouseModeState smartFree;
    smartFree.paused = true;
    d = evaluateMouseModeCommand(smartFree, C::kResume, {}, {}, S::kNone, false, A::kActive);
    EXPECT_FALSE(d.state.smartSuppressed) << "no lock to hold back";

    // While paused, an owned window keeps what holds and an inactive one nothing.
    WidgetMouseModeState paused;
    paused.paused = true;
    paused.manualCapture = true;
    paused.mode = 1;
    EXPECT_EQ(evaluateMouseModeCommand(paused, C::kReevaluate, {}, {}, S::kManual, false, A::kOwnedWindowActive).source,
              S::kManual);
    // A pause does not by itself end a manual lock; the inactive window in the next check does.
    EXPECT_EQ(evaluateMouseModeCommand(paused, C::kReevaluate, {}, {}, S::kManual, false, A::kActive).source,
              S::kManual);
    EXPECT_EQ(evaluateMouseModeCommand(paused, C::kReevaluate, {}, {}, S::kManual, false, A::kInactive).source,
              S::kNone);
    WidgetMouseModeState pausedControlled = controlled;
    pausedControlled.paused = true;
    EXPECT_EQ(evaluateMouseModeCommand(pausedControlled, C::kReevaluate, {}, {}, S::kControlledMode, false,
                                       A::kOwnedWindowActive)
                  .source,
              S::kControlledMode);
    // With the hold set, the current source no longer has its reason, so it is dropped even though
    // the owned window would otherwise keep it.
    pausedControlled.controlledSuppressed = true;
    EXPECT_EQ(evaluateMouseModeCommand(pausedControlled, C::kReevaluate, {}, {}, S::kControlledMode, false,
                                       A::kOwnedWindowActive)
                  .source,
              S::kNone);
    // ... and starts no capture that was not holding when it took the focus.
    pausedControlled.controlledSuppressed = false;
    // In each row the current source is not the one the state allows, either none or a different
    // kind. The result is kNone and not the allowed kind, because an owned window in front may
    // keep a capture but not start or swap one.
    for (const auto& [state, current] : std::vector<std::pair<WidgetMouseModeState, S>>{
             {paused, S::kNone}, {paused, S::kSmartNullCursor}, {pausedControlled, S::kNone},
             {pausedControlled, S::kForceGame}}) {
        EXPECT_EQ(evaluateMouseModeCommand(state, C::kReevaluate, {}, {}, current, false, A::kOwnedWindowActive).source,
                  S::kNone)
            << state.mode << " " << int(current);
    }
    WidgetMouseModeState pausedGame;
    pausedGame.paused = pausedGame.forceActive = pausedGame.manualCapture = true;
    pausedGame.forceKind = 2;
    // The state also has a manual lock and the current source is manual, yet nothing holds: a
    // paused game capture does not fall back to the lock beneath it.
    EXPECT_EQ(evaluateMouseModeCommand(pausedGame, C::kReevaluate, {}, {}, S::kManual, false, A::kActive).source,
              S::kNone);

    // An owned window keeps each kind of capture that still holds, and only that kind.
    WidgetMouseModeState smart;
    EXPECT_EQ(evaluateMouseModeCommand(smart, C::kReevaluate, {}, {}, S::kSmartNullCursor, true, A::kOwnedWindowActive)
                  .source,
              S::kSmartNullCursor);
    // The state is the same as before; the remote cursor alone became visible, which removes the
    // reason for the smart capture.
    EXPECT_EQ(evaluateMouseModeCommand(smart, C::kReevaluate, {}, {}, S::kSmartNullCursor, false, A::kOwnedWindowActive)
                  .source,
              S::kNone);
    EXPECT_EQ(evaluateMouseModeCommand(smart, C::kReevaluate, {}, {}, S::kNone, true, A::kOwnedWindowActive).source,
              S::kNone);
    EXPECT_EQ(evaluateMouseModeCommand(controlled, C::kReevaluate, {}, {}, S::kControlledMode, false,
                                       A::kOwnedWindowActive)
                  .source,
              S::kControlledMode);
    WidgetMouseModeState game;
    game.forceActive = true;
    game.forceKind = 2;
    EXPECT_EQ(evaluateMouseModeCommand(game, C::kReevaluate, {}, {}, S::kForceGame, false, A::kOwnedWindowActive).source,
              S::kForceGame);
    // The caller still reports a manual capture, but the state has no lock any more. The state
    // decides, not the reported source.
    WidgetMouseModeState unlocked;
    unlocked.mode = 1;
    EXPECT_EQ(
        evaluateMouseModeCommand(unlocked, C::kReevaluate, {}, {}, S::kManual, false, A::kOwnedWindowActive).source,
        S::kNone)
        << "the lock ended";
    EXPECT_EQ(evaluateMouseModeCommand(locked, C::kReevaluate, {}, {}, S::kManual, false, A::kOwnedWindowActive).source,
              S::kManual);

    // A press ends both holds; releasing all holds back both.
    WidgetMouseModeState both;
    both.controlledSuppressed = both.smartSuppressed = true;
    // The mode is smart and the cursor hidden, so the press that lifts the holds also starts the
    // smart capture. That source does not count as captured in isPointerCaptured, hence no hint.
    d = evaluateMouseModeCommand(both, C::kPointerPressed, {}, {}, S::kNone, true, A::kActive);
    EXPECT_FALSE(d.state.controlledSuppressed);
    EXPECT_FALSE(d.state.smartSuppressed);
    EXPECT_EQ(d.source, S::kSmartNullCursor);
    EXPECT_FALSE(d.showReleaseHint) << "only a captured pointer gets the hint";
    d = evaluateMouseModeCommand(d.state, C::kReleaseAll, {}, {}, S::kSmartNullCursor, true, A::kActive);
    EXPECT_TRUE(d.state.controlledSuppressed);
    EXPECT_TRUE(d.state.smartSuppressed);
    // Releasing everything leaves the mode as it is and does not report the forced change to
    // master, unlike kForcedMaster.
    EXPECT_FALSE(d.forcedMaster);

    // The lock toggle from a held capture holds back the mode it leaves.
    d = evaluateMouseModeCommand(controlled, C::kToggleLock, {}, {}, S::kControlledMode, false, A::kActive);
    EXPECT_TRUE(d.state.controlledSuppressed);
    EXPECT_EQ(d.source, S::kNone);
    d = evaluateMouseModeCommand(smart, C::kToggleLock, {}, {}, S::kSmartNullCursor, true, A::kActive);
    EXPECT_TRUE(d.state.smartSuppressed);
    d = evaluateMouseModeCommand(both, C::kToggleLock, {}, {}, S::kNone, true, A::kActive);
    EXPECT_EQ(d.source, S::kManual);
    EXPECT_FALSE(d.state.smartSuppressed);
    EXPECT_FALSE(d.state.controlledSuppressed);
    EXPECT_TRUE(d.showReleaseHint);
    // A change to smart mode needs no press: with the cursor hidden it captures at once, whereas a
    // request for controlled mode waits.
    d = evaluateMouseModeCommand(controlled, C::kModeRequested, MouseModePayload{0}, {}, S::kControlledMode, true,
                                 A::kActive);
    EXPECT_EQ(d.source, S::kSmartNullCursor);
    EXPECT_FALSE(d.state.controlledSuppressed);

    // The pointer's place is given back after game capture or a visible smart cursor.
    const WidgetRestorePoint point{0.25f, 0.75f};
    // The current source is still the game capture and the payload ends the force, so this is the
    // moment the pointer becomes free and gets its place back.
    EXPECT_EQ(evaluateMouseModeCommand(game, C::kGameMouseUpdated, MouseModePayload{0, false, 0}, point,
                                       S::kForceGame, false, A::kActive)
                  .restorePoint,
              point);
    EXPECT_EQ(evaluateMouseModeCommand(smart, C::kReevaluate, {}, point, S::kSmartNullCursor, false, A::kActive)
                  .restorePoint,
              point);
    // With the cursor still hidden the capture goes on, so there is no point yet. In the last case
    // nothing was held before, so there is nothing to give back and the pointer must not jump.
    EXPECT_FALSE(
        evaluateMouseModeCommand(smart, C::kReevaluate, {}, point, S::kSmartNullCursor, true, A::kActive).restorePoint);
    EXPECT_FALSE(evaluateMouseModeCommand(smart, C::kReevaluate, {}, point, S::kNone, false, A::kActive).restorePoint);

    // The surface hands its source on as a number (mouseMode, enterMouseCapture).
    struct Name {
        int32_t value;
        const char* name;
        bool captured;
    };
    // 5 and -1 lie just outside the known sources on either side. They must give "unknown" and
    // count as not captured, because the number is cast without a check.
    const Name names[] = {{0, "none", false},
                          {1, "manual", true},
                          {2, "controlled_mode", true},
                          {3, "smart_null_cursor", false},
                          {4, "force_game", true},
                          {5, "unknown", false},
                          {-1, "unknown", false}};
    for (const Name& n : names) {
        const auto source = static_cast<S>(n.value);
        EXPECT_STREQ(mouseCaptureSourceName(source), n.name) << n.value;
        EXPECT_EQ(isPointerCaptured(source), n.captured) << n.value;
    }
}

}  // namespace
