/*
 * Drives the session menu's action object, by method name or by mouse clicks on a menu built from
 * the resource, and compares the effects with exact expected values. An action can end in three
 * places: the text log of a fake content window, the messages that a presenter and its model hand
 * to a recording peer, or a settings store in a temporary folder. Some tests go the other way and
 * check the state the menu is built from. The config store, refresh rate, volume store and
 * keyboard manager are process-wide hooks, so a test that sets one must put it back before its
 * local object dies.
 */
#include "client_ui/shell/features/video_ui/menus/new_menu_method_object.h"

#include "client_core/config/config_store.h"
#include "client_core/config/keyboard_shortcut_store.h"
#include "client_core/config/preference_facades.h"

#include "client_core/video/model/submodel/recording_session_peer.h"
#include "client_core/video/presenter/recording_video_window.h"
#include "client_core/video/presenter/video_presenter.h"
#include "client_ui/application/ui_text/testing/english_ui_texts.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/keyboard/keyboard_manager.h"
#include "client_ui/shell/features/keyboard/keyboard_shortcut_runtime_manager.h"
#include "client_ui/shell/features/video_ui/menus/session_menu_state.h"
#include "client_ui/shell/features/video_ui/menus/video_menu.h"
#include "client_ui/shell/features/video_ui/menus/session_menu_entries.h"
#include "client_ui/shell/features/video_ui/menus/video_menu_host.h"
#include "client_ui/shell/support/common/menu_lookup.h"
#include "client_ui/shell/support/common/playback_volume.h"
#include "client_ui/uikit/menu/custom_menu.h"
#include "client_ui/uikit/menu/new_menu_object.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "shared/business/feature/feature_ability_config.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"
#include "utils/system/settings_store.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMetaObject>
#include <QTest>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>

#include <climits>
#include <functional>
#include <memory>

namespace client_ui::video_ui {
namespace {

// A content window that records what the menu asks of it.
class RecordingHost : public QWidget, public VideoMenuHost {
public:
    RecordingHost() { setObjectName("VideoContentWindow"); }
    QStringList calls;
    // The defaults describe a single-screen Linux peer shown inside a session window that is
    // neither full screen nor a child. A test changes just the facts it depends on, so a new
    // default here shifts the starting point of the tests that do not set that field.
    int tabs = 1;
    int platform = kPlatformLinux;
    QString version = "4.2.0.0";
    // Independent of fullScreen and childWindow: clearing it leaves those two answering as set.
    // That lets a test show that the menu state ignores both once there is no session window.
    bool sessionWindow = true;
    bool fullScreen = false;
    bool childWindow = false;
    bool sound = true;
    QSize localSize{1920, 1080};

    bool hasSessionWindow() const override { return sessionWindow; }
    bool isChildWindow() const override { return childWindow; }
    bool isFullScreen() const override { return fullScreen; }
    bool isMiniMode() const override { return false; }
    int devicePlatform() const override { return platform; }
    QString peerVersion() const override { return version; }
    int screenTabCount() const override { return tabs; }
    void forwardToTabs(int value) override { calls << QString("forwardToTabs %1").arg(value); }
    void toggleMiniMode() override { calls << "toggleMiniMode"; }
    void requestMiniWindowOpacity(bool preview, const QString& source, double opacity) override {
        // QString::arg writes the bool as 0 or 1 and the double in its shortest general form, so
        // an opacity of 1.0 is logged as 1 and 0.55 as 0.55. Expected strings have to follow that
        // format.
        calls << QString("opacity %1 %2 %3").arg(preview).arg(source).arg(opacity);
    }
    void showToast(int kind, const QString& text, int seconds) override {
        calls << QString("toast %1 %2 %3").arg(kind).arg(text).arg(seconds);
    }
    void showPrivacyScreensaverSettings() override { calls << "privacySettings"; }
    void quitControl() override { calls << "quitControl"; }
    void switchFullScreen() override { calls << "switchFullScreen"; }
    void showOnlyVirtualScreenTip() override { calls << "onlyVirtualScreen"; }
    void showRemoveVirtualDisplayMessageBox(int id, const QString& name) override {
        calls << QString("removeVirtual %1 %2").arg(id).arg(name);
    }
    void requestVersionControlView(int screen, bool any, int content) override {
        // The order is screen, any, content. The log "versionView -1 1 0" therefore means no
        // particular screen with any set, while "versionView 2 0 0" is a request for screen 2.
        calls << QString("versionView %1 %2 %3").arg(screen).arg(any).arg(content);
    }
    void showSwitchSuperScreenMessageBox(int screen) override { calls << QString("switchSuper %1").arg(screen); }
    void showFpsNotSupportSuperScreenMessageBox(int screen, int requested, int effective) override {
        calls << QString("fpsBox %1 %2 %3").arg(screen).arg(requested).arg(effective);
    }
    void preparePrivacyScreensaverGuide() override { calls << "guide"; }
    void clearPendingPrivacyScreensaverRequest() override { calls << "clearPending"; }
    void startFileTransfer() override { calls << "fileTransfer"; }
    void requestMouseMode(int mode) override { calls << QString("mouseMode %1").arg(mode); }
    void closeViewingToolbar(const QString& source) override { calls << "closeToolbar " + source; }
    bool peerProvidesSound() const override { return sound; }
    QSize localDisplaySize() const override { return localSize; }
};

// A real presenter and model over a fake peer, built in that order because each takes the one
// before it. Whatever the session would send ends up in peer->messages. The platform here belongs
// to the peer and is separate from RecordingHost::platform, so a test for a Windows peer that
// involves both has to set both.
struct PresenterFixture {
    std::shared_ptr<client_core::video::testing::RecordingSessionPeer> peer =
        std::make_shared<client_core::video::testing::RecordingSessionPeer>();
    std::shared_ptr<client_core::video::VideoModel> model;
    std::shared_ptr<VideoPresenter> presenter;
    PresenterFixture() {
        peer->peerPlatform = kPlatformLinux;
        model = std::make_shared<client_core::video::VideoModel>("dev-1", false, peer);
        presenter = std::make_shared<VideoPresenter>(model, "dev-1", "Office PC");
    }
};

void invoke(QObject* object, const char* method, int intParam, const QString& text = {}) {
    // An ASSERT in a helper returns from the helper alone, so the calling test goes on after a
    // misspelt method name, with the failure recorded. The object lives on the test's thread,
    // which makes the call direct: its effects can be checked on the next line.
    ASSERT_TRUE(QMetaObject::invokeMethod(object, method, Q_ARG(int, intParam), Q_ARG(QString, text))) << method;
}

// Points the menu's methods at `store`, signed in as u1, with the user
// data folder moved into `data` while the result lives.
[[nodiscard]] orvo_test::ScopedEnvironment useConfigStore(const QTemporaryDir& data, client_core::config::ConfigStore& store) {
    store.setUserIdProvider([] { return std::string("u1"); });
    // The hook holds a plain pointer to the caller's local store. The caller has to set it back to
    // null before that store is destroyed, or the next menu action in the process would write
    // through a dangling pointer.
    NewMenuMethodObject::setConfigStoreForTesting(&store);
    // The environment variable is put back when the returned object dies. Callers therefore keep
    // it in a named local for as long as they read or write preferences; dropping it at once would
    // end the redirection before the first action.
    return orvo_test::ScopedEnvironment("XDG_DATA_HOME", data.path().toStdString());
}

// The toasts are compared word for word in English, so the English texts have to be in place for
// the whole life of each test. Being a fixture member, they are set up afresh for every test.
class NewMenuMethodObjectTest : public ::testing::Test {
protected:
    ui_text::testing::EnglishUiTexts english_;
};

TEST_F(NewMenuMethodObjectTest, NextScreenNeedsASecondTab) {
    RecordingHost host;
    // The object is never deleted by hand: its QObject parent, the host on the stack, deletes it.
    // The same parent is what the object looks up as its window at each call, so the parent passed
    // here decides which window is asked.
    auto* methods = new NewMenuMethodObject(nullptr, "dev-1", 0, 1, &host);
    invoke(methods, "switchToNextScreen", 0);
    // With one tab the action answers with a toast and forwards nothing; with two it forwards and
    // shows no toast. Both calls go to the same object, which shows that the tab count is read at
    // each call and not kept from construction.
    host.tabs = 2;
    invoke(methods, "switchToNextScreen", 0);
    EXPECT_EQ(host.calls,
              (QStringList{"toast 0 The current remote window has only 1 screen, so switching is not needed. 3",
                           "forwardToTabs 0"}));
}

TEST_F(NewMenuMethodObjectTest, ActionsWithoutTheirWindowDoNothing) {
    QObject notAWindow;
    // Neither a presenter nor a usable window: the parent is a plain QObject, so the lookup for a
    // VideoMenuHost yields null. The test passes by getting through the list without a crash,
    // since there is no log to compare.
    auto* methods = new NewMenuMethodObject(nullptr, "dev-1", 0, 1, &notAWindow);
    for (const char* action : {"quitControl", "switchToNextScreen", "onToggleMiniWindow", "changeFullScreen",
                               "removeVirtualDisplay", "switchSuperScreen", "onSetPrivacyScreensaver", "onFileTransfer",
                               "onPrivateScreen", "onSmartMouse", "changeColorSampling"}) {
        invoke(methods, action, 0, "true_color");
    }
    SUCCEED();
}

TEST_F(NewMenuMethodObjectTest, AContentWindowOutsideASessionWindowNeitherSwitchesNorShrinks) {
    RecordingHost host;
    host.tabs = 2;
    // Two tabs are set so that the switch would be forwarded if the session window were not
    // required. Its absence has to silence the toast as well, and a repeated click must not behave
    // differently from the first.
    host.sessionWindow = false;
    auto* methods = new NewMenuMethodObject(nullptr, "dev-1", 0, 1, &host);
    for (int again = 0; again < 2; ++again) {
        invoke(methods, "switchToNextScreen", 0);
        invoke(methods, "onToggleMiniWindow", 0);
    }
    EXPECT_TRUE(host.calls.isEmpty()) << host.calls.join('|').toStdString();
}

TEST_F(NewMenuMethodObjectTest, MenuKindFourMayNotSteerTheSession) {
    RecordingHost host;
    PresenterFixture f;
    // The presenter is real and usable, so only the menu kind of 4 can be what stops the actions.
    // With a null presenter this test would prove nothing about the kind.
    auto* methods = new NewMenuMethodObject(f.presenter.get(), "dev-1", 0, 4, &host);
    QTemporaryDir data;
    client_core::config::ConfigStore store;
    const auto dataHome = useConfigStore(data, store);
    for (const char* action : {"changeFullScreen", "onToggleMiniWindow", "switchToNextScreen", "onWindowOpacityChanged",
                               "onSmartMouse", "switchSuperScreen"}) {
        invoke(methods, action, 0);
    }
    // "keep_size" would store an adapt mode of 0, as the settings test further down shows. Reading
    // 1 afterwards therefore means that the choice was dropped.
    invoke(methods, "changeWindowMode", 0, "keep_size");
    invoke(methods, "changeScreenResolution", 0, "1280 * 720");
    // Read back from the store alone: the process's own volume belongs to
    // the tests that run a sound server.
    utils::SettingsStore volumes((data.path() + "/volume.ini").toStdString());
    // Volume has a hook of its own, apart from the device preferences. It is set just around the
    // one action that needs it, because volumes is a local that must not stay reachable after the
    // test.
    common::setPlaybackVolumeStoreForTesting(&volumes);
    invoke(methods, "onVolumeChanged", 10);
    // An accepted 10 would be stored as 0.1, in the same way as 40 becomes 0.4 in a later test.
    // The -1 is the fallback passed to the read, so getting it back means that no volume was
    // written.
    EXPECT_EQ(client_core::config::GlobalPreferences(&volumes).volume(-1.0f), -1.0f) << "the volume is kept";
    common::setPlaybackVolumeStoreForTesting(nullptr);
    EXPECT_EQ(store.userDevicePreferences().adaptMode("dev-1"), 1) << "the window mode is kept";
    NewMenuMethodObject::setConfigStoreForTesting(nullptr);
    // Only the switch asks for the upgrade view, since it checks the peer
    // before the presenter; nothing reaches the session.
    for (const QString& call : host.calls) EXPECT_TRUE(call.startsWith("versionView")) << call.toStdString();
    EXPECT_TRUE(f.peer->messages.empty());
}

TEST_F(NewMenuMethodObjectTest, QualityChoiceIsKeptEvenWhenThePresenterRefuses) {
    RecordingHost host;
    auto* methods = new NewMenuMethodObject(nullptr, "dev-1", 0, 1, &host);
    // For "custom" the integer is the rate in Mbit/s: 8 becomes 8 * 1000000 = 8000000 bit/s in the
    // object, with quality code 5. This happens without a presenter, so the choice is recorded
    // before or regardless of whether it can be applied. An unknown name afterwards leaves code 5
    // in place.
    invoke(methods, "changeVideoQuality", 8, "custom");
    EXPECT_EQ(methods->qualityCode(), 5);
    EXPECT_EQ(methods->customBitrate(), 8000000u);
    EXPECT_EQ(methods->qualityName(), "custom");
    invoke(methods, "changeVideoQuality", 0, "nonsense");
    EXPECT_EQ(methods->qualityCode(), 5);
}

TEST_F(NewMenuMethodObjectTest, AnAppliedQualityIsStoredWithItsCustomBitrate) {
    QTemporaryDir data;
    client_core::config::ConfigStore store;
    const auto dataHome = useConfigStore(data, store);
    RecordingHost host;
    PresenterFixture f;
    qz_pb::FeatureFlag flags;
    flags.set_ff_capture_setting(6);  // a custom bitrate among them
    f.peer->setPeerFlags(flags);
    auto* methods = new NewMenuMethodObject(f.presenter.get(), "dev-1", 0, 1, &host);
    // The facade is taken once and read after each action, so it has to see what the methods write
    // through the same store. The object keeps the custom rate in bit/s while the store keeps it
    // in Mbit/s: the 8 chosen below is stored as 8, not as 8000000.
    auto prefs = store.userDevicePreferences();
    invoke(methods, "changeVideoQuality", 8, "custom");
    EXPECT_EQ(prefs.quality("dev-1"), 5);
    EXPECT_EQ(prefs.customBitrate("dev-1", -1), 8) << "in Mbit/s";
    // The integer is 0 here, and a preset must not take it for a bitrate. The quality moves from 5
    // to 2 and the stored 8 stays, so a later custom choice can start from the user's own number.
    invoke(methods, "changeVideoQuality", 0, "hd");
    EXPECT_EQ(prefs.quality("dev-1"), 2);
    EXPECT_EQ(prefs.customBitrate("dev-1", -1), 8) << "a preset keeps the custom bitrate";
    NewMenuMethodObject::setConfigStoreForTesting(nullptr);
}

TEST_F(NewMenuMethodObjectTest, VirtualDisplayRemovalAndMouseModes) {
    RecordingHost host;
    PresenterFixture f;
    auto* methods = new NewMenuMethodObject(f.presenter.get(), "dev-1", 0, 1, &host);
    // No screens known: the count is 0, so the removal asks to confirm;
    // screen 0 is a screen like any other, only a negative one is none.
    invoke(methods, "removeVirtualDisplay", 7);
    // Screen 0 guards against a test for "no screen" written as zero or less. The expected log has
    // entries for 7 and 0 and none for -1; the name after the number is empty because the
    // presenter knows no screens yet.
    invoke(methods, "removeVirtualDisplay", 0);
    invoke(methods, "removeVirtualDisplay", -1);
    invoke(methods, "onSmartMouse", 1);  // already on: nothing
    // For these items the integer is the current state, so 1 asks for nothing and 0 asks for the
    // mode. The three items map to different modes: smart to 0, controlled to 2 and master control
    // to 1. The log order proves that no two are swapped.
    invoke(methods, "onSmartMouse", 0);
    invoke(methods, "onControlledMouse", 0);
    invoke(methods, "onMasterControlMouse", 0);
    EXPECT_EQ(host.calls,
              (QStringList{"removeVirtual 7 ", "removeVirtual 0 ", "mouseMode 0", "mouseMode 2", "mouseMode 1"}));

    // The confirmation names the screen removed; the last screen cannot go.
    host.calls.clear();
    std::vector<shared::streaming::ScreenSource> screens(2);
    screens[0].id = 1;
    screens[0].identity.name = L"Built-in";
    screens[1].id = 2;
    screens[1].identity.name = L"Virtual 2";
    f.presenter->screenState()->mergeScreenState(screens);
    invoke(methods, "removeVirtualDisplay", 2);
    PresenterFixture single;
    // A second session whose one screen is the virtual one. The same id 2 that was just offered
    // for removal is now refused with a tip, so the screen count decides and not the id. Both
    // objects log to the same host, which puts the two outcomes in one list.
    single.presenter->screenState()->mergeScreenState({screens[1]});
    auto* alone = new NewMenuMethodObject(single.presenter.get(), "dev-1", 0, 1, &host);
    invoke(alone, "removeVirtualDisplay", 2);
    EXPECT_EQ(host.calls, (QStringList{"removeVirtual 2 Virtual 2", "onlyVirtualScreen"}));
}

TEST_F(NewMenuMethodObjectTest, ASuperScreenSwitchAsksFirstWhenThePeerHasOne) {
    RecordingHost host;
    host.platform = kPlatformWindows;
    host.version = "4.50.0.0";
    RecordingHost bare;
    bare.platform = host.platform;
    bare.version = host.version;
    PresenterFixture f;
    // The 2 is the menu's screen index, and it has to come back in the question; the invoked
    // integer is 0 to tell the two apart. The second host has the same platform and version, so
    // the missing presenter is the sole difference between being asked and hearing nothing.
    invoke(new NewMenuMethodObject(f.presenter.get(), "dev-1", 2, 1, &host), "switchSuperScreen", 0);
    EXPECT_EQ(host.calls, QStringList{"switchSuper 2"});
    invoke(new NewMenuMethodObject(nullptr, "dev-1", 2, 1, &bare), "switchSuperScreen", 0);
    EXPECT_EQ(bare.calls, QStringList{}) << "without the session nothing is asked";
}

TEST_F(NewMenuMethodObjectTest, FailedPeerRequestsShowTheRetryToast) {
    RecordingHost host;
    PresenterFixture f;
    // An absent peer makes each request fail, and each failure shows its own toast. Turning
    // privacy off also clears the pending screensaver request before its toast, which is why
    // clearPending stands between the first two. A kind of 0 is "off" here, so no guide is
    // prepared first.
    f.peer->present = false;
    auto* methods = new NewMenuMethodObject(f.presenter.get(), "dev-1", 0, 1, &host);
    invoke(methods, "onControlledMute", 0);
    invoke(methods, "onPrivateScreen", 0);
    invoke(methods, "onRestoreSoundAfterControll", 1);
    const QString toast = "toast 3 Please check the network status or try again. 3";
    EXPECT_EQ(host.calls, (QStringList{toast, "clearPending", toast, toast}));
}

// A frame rate that a remote screen runs below (its rate known, so 1 or
// more) offers the super screen instead, when the peer has one; any other
// choice is applied and sent.
TEST_F(NewMenuMethodObjectTest, AFrameRateAScreenRunsBelowOffersTheSuperScreen) {
    // With the real display's rate in force, the outcome of the INT_MAX rows would depend on the
    // machine running the test. Zero removes that limit, and the -1 at the end hands the choice
    // back to the platform for later tests.
    NewMenuMethodObject::setMaxRefreshRateForTesting(0);  // no local limit
    // The built-in feature table, whatever table an earlier test loaded.
    ASSERT_TRUE(shared::feature_ability::FeatureAbilityConfig::instance(0).loadDefault());
    struct Row {
        const char* what;
        int platform;
        // Zero means that the rate is not known, and such a screen never triggers the offer. One
        // is the lowest known rate, so the rows with 1 and 0 stand on the two sides of that
        // boundary.
        int screenFps;
        int chosen;
        bool offered;
        bool superScreen = false;
    };
    const Row rows[] = {
        {"a screen at the chosen rate", kPlatformWindows, 60, 60, false},
        {"a screen a frame below it", kPlatformWindows, 59, 60, true},
        {"a screen at 1 frame", kPlatformWindows, 1, 30, true},
        {"a screen of unknown rate", kPlatformWindows, 0, 60, false},
        {"a screen below the highest rate", kPlatformWindows, 90, INT_MAX, true},
        {"a screen at the highest rate", kPlatformWindows, 144, INT_MAX, false},
        {"a peer without the super screen", kPlatformLinux, 30, 60, false},
        {"a super screen below the chosen rate", kPlatformWindows, 59, 60, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        RecordingHost host;
        host.platform = row.platform;
        // The version is the same for all rows, so whether the peer has a super screen turns on
        // the platform: a Windows peer gets the offer and a Linux one, at 30 against a chosen 60,
        // does not.
        host.version = "4.27.0.0";
        PresenterFixture f;
        shared::streaming::ScreenSource screen;
        screen.id = 1;
        screen.fps = row.screenFps;
        screen.isSuperScreen = row.superScreen;
        f.presenter->screenState()->mergeScreenState({screen});
        const int rateBefore = f.presenter->screenState()->frameRate();
        auto* methods = new NewMenuMethodObject(f.presenter.get(), "dev-1", 1, 1, &host);
        invoke(methods, "changeFrameRate", row.chosen);
        // INT_MAX stands for the highest rate, which counts as 144. A screen at 90 is below that
        // and logs "fpsBox 1 2147483647 144", carrying both the raw choice and the effective rate;
        // a screen at 144 is not below it, so the choice is applied.
        const int effective = row.chosen == INT_MAX ? 144 : row.chosen;
        if (row.offered) {
            EXPECT_EQ(host.calls, QStringList{QString("fpsBox 1 %1 %2").arg(row.chosen).arg(effective)});
            // Offering must not change anything yet: the session keeps its old rate and nothing is
            // sent by this call. If the rate were set first, the session and the device would
            // disagree as soon as the user closed the box.
            EXPECT_EQ(f.presenter->screenState()->frameRate(), rateBefore);
            EXPECT_TRUE(f.peer->messages.empty());
        } else {
            EXPECT_TRUE(host.calls.isEmpty()) << host.calls.join('|').toStdString();
            // The session keeps the raw choice, so INT_MAX stays INT_MAX here, while
            // frameRateCount gives the rate in effect, 144. For an ordinary choice of 60 both are
            // 60.
            EXPECT_EQ(f.presenter->screenState()->frameRate(), row.chosen);
            EXPECT_EQ(f.presenter->screenState()->frameRateCount(), effective);
            EXPECT_FALSE(f.peer->messages.empty());
        }
    }
    NewMenuMethodObject::setMaxRefreshRateForTesting(-1);
}

TEST_F(NewMenuMethodObjectTest, OpacityIsClampedAndTheWindowLookupsWalkParents) {
    RecordingHost host;
    auto* methods = new NewMenuMethodObject(nullptr, "dev-1", 0, 1, &host);
    // The integer is a percentage: 3 would be 0.03 and is raised to the floor of 0.1, so the
    // window cannot be made all but invisible. The upper end is checked further down, where 150
    // becomes 1.
    invoke(methods, "onWindowOpacityChanged", 3);
    EXPECT_EQ(host.calls, QStringList{"opacity 1 control center 0.1"});

    // The lookups start at any widget inside the window and climb. From this child the content
    // window is found, but there is no main window above it, so that lookup gives null. The toast
    // helper takes the same route and adds its own 3 seconds.
    QWidget child(&host);
    EXPECT_EQ(findVideoContentWindow(&child), &host);
    EXPECT_EQ(findVideoMainWindow(&child), nullptr);
    EXPECT_EQ(findVideoContentWindow(nullptr), nullptr);
    showVideoToast(&child, 0, "hello");
    EXPECT_EQ(host.calls.last(), "toast 0 hello 3");
}

// Every entry of the session menu that acts, clicked in the menu the
// window builds from its resource, and the one step of the window it must
// ask for: an entry wired to another entry's method fails its row.
TEST_F(NewMenuMethodObjectTest, EverySessionMenuEntryAsksForItsOwnStep) {
    // The entries are clicked with simulated mouse events on real widgets, which need a display.
    // Without one the test is skipped and not failed.
    if (!kit_test::display()) GTEST_SKIP() << "no X display";
    ui_kit::CustomMenu::setAnimationDurations(0, 0);
    struct Row {
        const char* entry;
        QStringList calls;  // what the window is asked for
        QStringList sent;  // what the session sends the device, by message field
    };
    const Row rows[] = {
        {"quit_control", {"quitControl"}, {}},
        {"fullscreen", {"switchFullScreen"}, {}},
        {"mini_window", {"toggleMiniMode"}, {}},
        {"switch_next_screen", {"forwardToTabs 0"}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.entry);
        RecordingHost host;
        // With a single tab "switch_next_screen" would show a toast instead of forwarding, and its
        // row would fail.
        host.tabs = 2;
        PresenterFixture f;
        auto* methods = new NewMenuMethodObject(f.presenter.get(), "dev-1", 0, 1, &host);
        ui_kit::NewMenuObject* tree = client_ui::common::createMenuFromResource("new_menu.xml", methods, 1.0);
        ASSERT_NE(tree, nullptr);
        // The entries are adjusted to the session's state before the root menu is created from the
        // tree, so the clicked menu is the one a user would see for this window.
        tree->buildMenu(buildSessionMenuChanges(methods->readState()));
        std::unique_ptr<ui_kit::CustomMenu> menu(tree->createRootMenu(false, nullptr));
        ui_kit::NewMenuObject* item = tree->findItem(QString::fromLatin1(row.entry));
        ASSERT_NE(item, nullptr);
        // The submenus on the way are filled as they open.
        QList<ui_kit::NewMenuObject*> path;
        // Walks from the entry up to the root and prepends, which leaves the outermost submenu
        // first. The order matters because a submenu's contents are made when it is about to show:
        // an inner one can be reached only after the outer one was filled.
        for (ui_kit::NewMenuObject* node = item->parentNode(); node && node != tree; node = node->parentNode()) {
            path.prepend(node);
        }
        for (ui_kit::NewMenuObject* node : path) {
            ASSERT_TRUE(node->action() && node->action()->menu()) << node->menu_name.toStdString();
            // Raising the signal fills the submenu without opening it on screen. The entry's
            // widget may not exist before this, so it is checked only after the loop.
            Q_EMIT node->action()->menu()->aboutToShow();
        }
        ASSERT_NE(item->itemWidget(), nullptr);
        QTest::mouseClick(item->itemWidget(), Qt::LeftButton, {}, item->itemWidget()->rect().center());
        // Lets whatever the click queued run before the log is compared; without it a queued
        // action would look like one that never happened.
        QCoreApplication::processEvents();
        EXPECT_EQ(host.calls, row.calls) << host.calls.join('|').toStdString();
        QStringList sent;
        for (const qz_pb::Message& message : f.peer->messages) {
            std::vector<const google::protobuf::FieldDescriptor*> fields;
            // ListFields returns just the fields that are set, so the list names what each message
            // carries. Sequence number and timestamp are not filtered out here, and since the rows
            // expect nothing to be sent, a single message of any sort fails its row.
            message.GetReflection()->ListFields(message, &fields);
            for (const auto* field : fields) sent << QString::fromStdString(field->name());
        }
        EXPECT_EQ(sent, row.sent) << sent.join('|').toStdString();
    }
    // A deferred entry closes every open menu 200 ms after its click: that
    // close runs here, not in a later test's menu.
    QTest::qWait(300);
}

// The menu item `entry` of the session menu built for `methods`, clicked
// with the mouse once the submenus on its way were filled; false when the
// menu does not offer it.
bool clickSessionMenuEntry(NewMenuMethodObject* methods, const char* entry) {
    // Follows the same steps as the test above, but reports with a return value, because an ASSERT
    // cannot be used in a function that returns bool. The menu is destroyed on return, so callers
    // check the effects and not the widgets.
    ui_kit::NewMenuObject* tree = client_ui::common::createMenuFromResource("new_menu.xml", methods, 1.0);
    if (!tree) return false;
    tree->buildMenu(buildSessionMenuChanges(methods->readState()));
    std::unique_ptr<ui_kit::CustomMenu> menu(tree->createRootMenu(false, nullptr));
    ui_kit::NewMenuObject* item = tree->findItem(QString::fromLatin1(entry));
    if (!item) return false;
    QList<ui_kit::NewMenuObject*> path;
    for (ui_kit::NewMenuObject* node = item->parentNode(); node && node != tree; node = node->parentNode()) {
        path.prepend(node);
    }
    for (ui_kit::NewMenuObject* node : path) {
        // An entry below a submenu that was not built cannot be reached by a user, so it counts as
        // not offered, just like an entry missing from the tree.
        if (!node->action() || !node->action()->menu()) return false;
        Q_EMIT node->action()->menu()->aboutToShow();
    }
    if (!item->itemWidget()) return false;
    QTest::mouseClick(item->itemWidget(), Qt::LeftButton, {}, item->itemWidget()->rect().center());
    QCoreApplication::processEvents();
    return true;
}

QStringList sentFields(const client_core::video::testing::RecordingSessionPeer& peer) {
    QStringList sent;
    for (const qz_pb::Message& message : peer.messages) {
        std::vector<const google::protobuf::FieldDescriptor*> fields;
        message.GetReflection()->ListFields(message, &fields);
        for (const auto* field : fields) {
            const QString name = QString::fromStdString(field->name());
            // These two say nothing about which request was made. Leaving them out lets a row
            // compare with "capture_config" alone.
            if (name != "seq" && name != "timestamp") sent << name;
        }
    }
    return sent;
}

// The session's settings entries, clicked in the menu of a Windows peer:
// what each one changes in the session, in the device's stored settings or
// in the window, from the state the row sets up first.
TEST_F(NewMenuMethodObjectTest, EachSettingsEntryChangesWhatItNames) {
    if (!kit_test::display()) GTEST_SKIP() << "no X display";
    ui_kit::CustomMenu::setAnimationDurations(0, 0);
    using client_core::config::ConfigStore;
    // One row's whole world, made anew for each row so that no setting or message leaks into the
    // next. The store is a member and dies with it, so the hook has to be cleared before the row
    // ends.
    struct Session {
        RecordingHost host;
        PresenterFixture f;
        ConfigStore store;
        QString stored(const char* key) {
            // Reads go through a fresh facade on the same store, so they show what the click
            // stored. The keyboard priority is the exception among the keys: it is kept for the
            // whole application and not per device. An unknown key gives "?", which matches no
            // expected value.
            auto prefs = store.userDevicePreferences();
            const std::string id = "dev-1";
            if (QLatin1String(key) == "quality") return QString::number(prefs.quality(id));
            if (QLatin1String(key) == "adapt") return QString::number(prefs.adaptMode(id));
            if (QLatin1String(key) == "net") return QString::number(prefs.showNetworkStatus(id));
            if (QLatin1String(key) == "keyboard") return QString::number(store.settingCenterPreferences().keyboardPriority());
            return "?";
        }
    };
    struct Row {
        const char* entry;
        const char* version;
        // Runs before the menu is built, so the entry already shows the prepared state when
        // clicked. That is how one entry can be tested both ways: "show_net_status" stores 0 from
        // the default state, and 1 when 0 was stored first.
        std::function<void(Session&)> prepare;
        std::function<QString(Session&)> observe;
        QString seen;
    };
    const auto none = [](Session&) {};
    const auto calls = [](Session& s) { return s.host.calls.join('|'); };
    const QString retry = "toast 3 Please check the network status or try again. 3";
    const Row rows[] = {
        {"quality_bluray", "4.50.0.0", none,
         [](Session& s) { return s.stored("quality") + " " + sentFields(*s.f.peer).join('|'); }, "3 capture_config"},
        {"quality_generally", "4.50.0.0", none, [](Session& s) { return s.stored("quality"); }, "0"},
        {"keep_size", "4.50.0.0", none, [](Session& s) { return s.stored("adapt"); }, "0"},
        {"fit_window", "4.50.0.0",
         [](Session& s) { s.store.userDevicePreferences().setAdaptMode("dev-1", 0); },
         [](Session& s) { return s.stored("adapt"); }, "1"},
        {"show_net_status", "4.50.0.0", none, [](Session& s) { return s.stored("net"); }, "0"},
        {"show_net_status", "4.50.0.0",
         [](Session& s) { s.store.userDevicePreferences().setShowNetworkStatus("dev-1", 0); },
         [](Session& s) { return s.stored("net"); }, "1"},
        {"send_system_shortcuts_to_controlled", "4.50.0.0", none, [](Session& s) { return s.stored("keyboard"); }, "1"},
        {"send_system_shortcuts_to_controlled", "4.50.0.0",
         [](Session& s) { s.store.settingCenterPreferences().setKeyboardPriority(1); },
         [](Session& s) { return s.stored("keyboard"); }, "0"},
        {"use_relay", "4.50.0.0", none,
         [](Session& s) {
             // The requests are listed in order, so the expected "relay" also means that there was
             // exactly one; a second would show as "relay|relay" or "relay|direct".
             QStringList asked;
             for (bool relay : s.f.peer->relayRequests) asked << (relay ? "relay" : "direct");
             return asked.join('|');
         },
         "relay"},
        {"view_mode_enable", "4.50.0.0", none,
         [](Session& s) { return QString::number(s.f.presenter->isViewingMode()); }, "1"},
        {"view_mode_toolbar", "4.50.0.0",
         [](Session& s) {
             s.f.presenter->setViewingMode(true, "test");
             s.f.presenter->setViewModeToolbarVisible(false, "test");
         },
         [](Session& s) { return QString::number(s.f.presenter->isViewModeToolbarVisible()) + " " + s.host.calls.join('|'); },
         "1 "},
        {"view_mode_toolbar", "4.50.0.0", [](Session& s) { s.f.presenter->setViewingMode(true, "test"); }, calls,
         "closeToolbar control_center"},
        {"privacy_screen_black_screen", "4.50.0.0", [](Session& s) { s.f.peer->present = false; }, calls,
         "guide|clearPending|" + retry},
        {"privacy_screen_black_screen", "4.0.0.0", none, calls, "versionView -1 1 0"},
        {"privacy_screen_set_screensaver", "4.50.0.0", none, calls, "privacySettings"},
        {"privacy_screen_set_screensaver", "4.0.0.0", none, calls, "versionView -1 1 0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.entry);
        QTemporaryDir data;
        Session s;
        const auto dataHome = useConfigStore(data, s.store);
        // Window and peer each report a platform, and the menu uses facts from both. Set to
        // different systems, they would describe a session that cannot exist. All of this comes
        // before prepare, so that a row can still override it.
        s.host.platform = kPlatformWindows;
        s.host.version = row.version;
        s.f.peer->peerPlatform = kPlatformWindows;
        row.prepare(s);
        auto* methods = new NewMenuMethodObject(s.f.presenter.get(), "dev-1", 0, 1, &s.host);
        // An EXPECT and not an ASSERT, so that the loop body goes on to clear the store hook after
        // a failure. Leaving here would keep a pointer to a store that is about to be destroyed.
        EXPECT_TRUE(clickSessionMenuEntry(methods, row.entry)) << "not in the menu";
        EXPECT_EQ(row.observe(s), row.seen);
        NewMenuMethodObject::setConfigStoreForTesting(nullptr);
    }
    QTest::qWait(300);  // the deferred closes of the menus, as above
}

// A Windows peer recent enough for every request below.
void offerEveryRequest(PresenterFixture& f, int platform = kPlatformWindows, int systemMetrics = 3) {
    f.peer->peerPlatform = platform;
    qz_pb::FeatureFlag flags;
    flags.set_ff_capture_setting(6);
    // The one level that callers vary. With 2 the private screen request is withheld from a
    // Windows peer and from the cloud one, yet still sent to a Linux peer; the default of 3 offers
    // it to all three.
    flags.set_ff_system_metrics(systemMetrics);
    flags.set_ff_private_screen(2);
    flags.set_ff_simple_action(3);
    f.peer->setPeerFlags(flags);
}

// What each session entry's method sends the device, one message a piece,
// each named by a part of its text; and what one without its window sends.
TEST_F(NewMenuMethodObjectTest, EachRequestEntrySendsItsOwnMessage) {
    const struct {
        const char* name;
        const char* method;
        // The meaning depends on the method. For the mute and lock entries it is the check mark at
        // the time of the click: lock sends value 2 for 0 and value 1 for 1. For enableHDR it is
        // the wanted state, so 0 while HDR is off has nothing to change and sends nothing.
        int intParam;
        const char* text;
        bool withHost;
        // Parts of the messages' text, in sending order. Muting takes two messages, so its rows
        // list two; an empty list demands that nothing at all is sent.
        QStringList sent;
        int platform = kPlatformWindows;
        int systemMetrics = 3;  // below 3 a Windows peer has no private screen
    } rows[] = {
        {"mute, unchecked", "onControlledMute", 0, "", true, {"ACTION_TYPE_MUTE_SYSTEM", "ACTION_TYPE_MUTE_TEMPORARY"}},
        {"mute, checked", "onControlledMute", 1, "", true, {"ACTION_TYPE_MUTE_RESTORE", "ACTION_TYPE_MUTE_PERMANENT"}},
        {"restore the sound, unchecked", "onRestoreSoundAfterControll", 0, "", true, {"ACTION_TYPE_MUTE_PERMANENT"}},
        {"restore the sound, checked", "onRestoreSoundAfterControll", 1, "", true, {"ACTION_TYPE_MUTE_TEMPORARY"}},
        {"lock on leaving, unchecked", "onAutoLock", 0, "", true, {"ACTION_TYPE_SET_AUTO_LOCK value: 2"}},
        {"lock on leaving, checked", "onAutoLock", 1, "", true, {"ACTION_TYPE_SET_AUTO_LOCK value: 1"}},
        {"display off", "onPrivateScreen", 3, "", true, {"privacy_type: PS_ENHANCED_PRIVACY"}},
        {"display off without the window", "onPrivateScreen", 3, "", false, {}},
        {"display off, an old Windows peer", "onPrivateScreen", 3, "", true, {}, kPlatformWindows, 2},
        {"display off, an old cloud peer", "onPrivateScreen", 3, "", true, {}, kPlatformVivirIdizavi, 2},
        {"display off, a Linux peer of any age", "onPrivateScreen", 3, "", true,
         {"privacy_type: PS_ENHANCED_PRIVACY"}, kPlatformLinux, 2},
        {"privacy off", "onPrivateScreen", 0, "", true, {"private_screen_setting { setting_source: \"menu\" }"}},
        {"true colour", "changeColorSampling", 0, "true_color", true, {"chorma_format: ChromaFormat_444"}},
        {"true colour without the window", "changeColorSampling", 0, "true_color", false, {}},
        {"normal colour", "changeColorSampling", 0, "normal_color", true, {"chorma_format: ChromaFormat_420"}},
        {"another colour", "changeColorSampling", 0, "deep_color", true, {}},
        {"HDR turned on", "enableHDR", 1, "", true, {"capture_setting"}},
        {"HDR turned off while off", "enableHDR", 0, "", true, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RecordingHost host;
        host.platform = row.platform;
        host.version = "4.50.0.0";
        QObject notAWindow;
        PresenterFixture f;
        offerEveryRequest(f, row.platform, row.systemMetrics);
        // With the bare QObject as parent the presenter is still valid, so a silent row shows that
        // display off and true colour need the window as well as the session.
        QObject* parent = row.withHost ? static_cast<QObject*>(&host) : &notAWindow;
        auto* methods = new NewMenuMethodObject(f.presenter.get(), "dev-1", 0, 1, parent);
        invoke(methods, row.method, row.intParam, row.text);
        // Stops before the indexing below when the counts differ, since the loop runs over the
        // expected parts and would read past the end of a shorter message list.
        ASSERT_EQ(f.peer->messages.size(), static_cast<size_t>(row.sent.size()));
        for (int i = 0; i < row.sent.size(); ++i) {
            const std::string text = f.peer->messages[i].ShortDebugString();
            EXPECT_NE(text.find(row.sent[i].toStdString()), std::string::npos) << text;
        }
        // A request that goes through leaves no trace in the window: no retry toast and no upgrade
        // view. A message sent along with a toast would be caught here.
        EXPECT_TRUE(host.calls.isEmpty()) << host.calls.join('|').toStdString();
    }
}

// A resolution entry asks the device for the size it names, at the window's
// local size; a malformed one, or a menu that may not steer, asks nothing.
TEST_F(NewMenuMethodObjectTest, AResolutionEntryAsksForItsOwnSize) {
    const struct {
        const char* name;
        // The form is width x height, optionally followed by the pixel width and height. "0x0"
        // means the window's local size, which is 1280 by 720 here, so that row expects the same
        // message as "1280x720". "1600 by 900" has no such form and must be dropped, not read as
        // zeros.
        const char* parameter;
        int menuKind;
        bool withPresenter;
        std::string sent;  // a part of the one message sent; empty: none
        int platform = kPlatformWindows;
    } rows[] = {
        {"a listed size", "1600x900x1600x900", 1, true, "screen_id: 1 resolution_width: 1600 resolution_height: 900"},
        // A Linux peer's size is checked by its pixel size, listed here;
        // the size sent is the entry's own.
        {"a size of more pixels", "1440x900x2880x1800", 1, true,
         "screen_id: 1 resolution_width: 1440 resolution_height: 900", kPlatformLinux},
        {"another listed size", "1280x720", 1, true, "screen_id: 1 resolution_width: 1280 resolution_height: 720"},
        {"the local size", "0x0", 1, true, "screen_id: 1 resolution_width: 1280 resolution_height: 720"},
        {"a malformed size", "1600 by 900", 1, true, ""},
        {"a menu that may not steer", "1600x900x1600x900", 4, true, ""},
        {"no session", "1600x900x1600x900", 1, false, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RecordingHost host;
        host.platform = row.platform;
        // A local size the screen lists too: a request read as "follow the
        // local size" would be sent.
        host.localSize = QSize(1280, 720);
        PresenterFixture f;
        f.peer->peerPlatform = row.platform;
        shared::streaming::ScreenSource screen;
        screen.id = 1;
        // After the two leading zeros come the size and then the pixel size. The last entry is
        // 1440 by 900 at 2880 by 1800 pixels: the Linux row is looked up by the second pair but
        // sends the first, so mixing up the pairs changes the result.
        screen.resolutions = {{0, 0, 1600, 900, 1600, 900}, {0, 0, 1280, 720, 1280, 720}, {0, 0, 1440, 900, 2880, 1800}};
        screen.current = {1920, 1080, 1920, 1080};
        f.presenter->screenState()->mergeScreenState({screen});
        auto* methods = new NewMenuMethodObject(row.withPresenter ? f.presenter.get() : nullptr, "dev-1", 1,
                                                row.menuKind, &host);
        invoke(methods, "changeScreenResolution", 0, row.parameter);
        if (row.sent.empty()) {
            // Calling front() on an empty list would be undefined, but the text after << is
            // evaluated only when the check fails, and then there is at least one message.
            EXPECT_TRUE(f.peer->messages.empty()) << f.peer->messages.front().ShortDebugString();
            continue;
        }
        ASSERT_EQ(f.peer->messages.size(), 1u);
        const std::string text = f.peer->messages.front().ShortDebugString();
        EXPECT_NE(text.find(row.sent), std::string::npos) << text;
        // Success has to be silent in the window too, for the sent rows. The rows that expect no
        // message have already moved on and do not check the window's log.
        EXPECT_TRUE(host.calls.isEmpty()) << host.calls.join('|').toStdString();
    }
}

// A chosen scale goes to the device in the screen's render settings.
TEST_F(NewMenuMethodObjectTest, AScaleEntrySendsItsScale) {
    // Two values, so that a fixed or default scale cannot pass for the chosen one.
    for (const int scale : {125, 175}) {
        RecordingHost host;
        host.platform = kPlatformWindows;
        PresenterFixture f;
        f.peer->peerPlatform = kPlatformWindows;
        offerEveryRequest(f);
        shared::streaming::ScreenSource screen;
        screen.id = 1;
        f.presenter->screenState()->mergeScreenState({screen});
        auto* methods = new NewMenuMethodObject(f.presenter.get(), "dev-1", 1, 1, &host);
        invoke(methods, "changeDpiScale", scale);
        ASSERT_FALSE(f.peer->messages.empty()) << scale;
        // The last message is the one examined, which leaves room for others sent before it.
        const std::string text = f.peer->messages.back().ShortDebugString();
        EXPECT_NE(text.find("dpi_scale: " + std::to_string(scale)), std::string::npos) << text;
        // The blank after the number is part of the check: without it "screen_id: 1" would also
        // match screen 10 or 12.
        EXPECT_NE(text.find("screen_id: 1 "), std::string::npos) << "for the menu's own screen: " << text;
    }
}

// The entries kept on this machine: the floating ball's stored setting,
// the mini window's opacity and an unknown window mode.
TEST_F(NewMenuMethodObjectTest, LocalEntriesStoreAndAskForWhatTheyName) {
    QTemporaryDir data;
    client_core::config::ConfigStore store;
    const auto dataHome = useConfigStore(data, store);
    auto prefs = store.userDevicePreferences();
    RecordingHost host;
    // No presenter on purpose: the ball setting has to be stored even when there is no session to
    // tell. Here 0 stores "not shown" and 1 stores "shown", so the integer is the visibility
    // wanted and not a request to hide.
    auto* methods = new NewMenuMethodObject(nullptr, "dev-1", 0, 1, &host);
    invoke(methods, "onHideBall", 0);
    EXPECT_EQ(prefs.showSuspendedBall("dev-1"), 0);
    invoke(methods, "onHideBall", 1);
    EXPECT_EQ(prefs.showSuspendedBall("dev-1"), 1);

    // Stored explicitly so that the check does not lean on a default. A fallback to "keep_size"
    // for the unknown name would turn this 1 into 0 and be noticed.
    prefs.setAdaptMode("dev-1", 1);
    invoke(methods, "changeWindowMode", 0, "stretch");
    EXPECT_EQ(prefs.adaptMode("dev-1"), 1) << "an unknown mode changes nothing";
    NewMenuMethodObject::setConfigStoreForTesting(nullptr);

    // 150 percent is cut to 1 and 55 becomes 0.55. Together with the floor of 0.1 tested earlier,
    // the range handed to the window is 0.1 to 1.
    invoke(methods, "onWindowOpacityChanged", 150);
    invoke(methods, "onWindowOpacityChanged", 55);
    EXPECT_EQ(host.calls, (QStringList{"opacity 1 control center 1", "opacity 1 control center 0.55"}));
    host.calls.clear();
    host.sessionWindow = false;
    invoke(methods, "onWindowOpacityChanged", 55);
    EXPECT_TRUE(host.calls.isEmpty()) << "a content window outside a session window has no mini window";
}

// The keys beside an entry are the ones bound now: a binding the user
// changed shows its own keys, one the user removed shows none, and one left
// alone keeps the catalogue's.
TEST_F(NewMenuMethodObjectTest, EntriesShowTheShortcutsBoundNow) {
    orvo_test::TempDir dir{"orvo-menu-keys-"};
    utils::SettingsStore settings{dir / "setting.ini"};
    // "toggle_fullscreen" gets new keys and "hide_float_ball" an empty string, which is a stored
    // choice of no keys. That differs from having no entry at all, where the catalogue's keys
    // apply.
    ASSERT_TRUE(client_core::config::KeyboardShortcutStore(&settings).saveFunctionShortcuts(
        {{"toggle_fullscreen", "Ctrl+Alt+Y"}, {"hide_float_ball", ""}}, {}));
    // The callback captures settings by reference and builds a new store view at each call, so
    // settings has to outlive the manager. It is declared earlier and is therefore destroyed
    // later.
    auto* runtime = new keyboard::KeyboardShortcutRuntimeManager(
        [&settings] { return std::optional(client_core::config::KeyboardShortcutStore(&settings)); }, nullptr);
    keyboard::KeyboardManager keys(runtime, nullptr);
    // Installed just for the building of the tree and taken out again before keys goes out of
    // scope. The rows below still find the right keys, so the shortcut texts are copied into the
    // items during the build and not fetched on display.
    keyboard::setApplicationKeyboardManager(&keys);
    RecordingHost host;
    PresenterFixture f;
    auto* methods = new NewMenuMethodObject(f.presenter.get(), "dev-1", 1, 1, &host);
    ui_kit::NewMenuObject* tree = client_ui::common::createMenuFromResource("new_menu.xml", methods, 1.0);
    ASSERT_NE(tree, nullptr);
    tree->buildMenu(buildSessionMenuChanges(methods->readState()));
    keyboard::setApplicationKeyboardManager(nullptr);
    std::unique_ptr<ui_kit::CustomMenu> menu(tree->createRootMenu(false, nullptr));
    // "fullscreen" and "quit_fullscreen" share one binding, so both must show the changed keys.
    // The removed binding shows an empty text, and the last two rows keep the catalogue's own
    // texts.
    const struct {
        const char* item;
        const char* shortcut;
    } rows[] = {{"fullscreen", "Ctrl+Alt+Y"}, {"quit_fullscreen", "Ctrl+Alt+Y"}, {"hide_ball", ""},
                {"mini_window", "Ctrl+Alt+U"}, {"switch_next_screen", "Ctrl + Alt + →"}};
    for (const auto& row : rows) {
        ui_kit::NewMenuObject* item = tree->findItem(row.item);
        ASSERT_NE(item, nullptr) << row.item;
        EXPECT_EQ(item->shortcut.toStdString(), row.shortcut) << row.item;
    }
    // Deleted ahead of the host, which is allowed: a QObject takes itself off its parent's list
    // when it dies, so the host does not delete it again.
    delete methods;
}

// What the menu is built from: each fact of the window, the stored
// settings and the session lands in its own field of the state.
TEST_F(NewMenuMethodObjectTest, TheMenuStateReadsEachFactFromItsOwnSource) {
    using client_core::config::ConfigStore;
    struct Session {
        RecordingHost host;
        PresenterFixture f;
        ConfigStore store;
        int menuKind = 1;
    };
    const auto flags = [](int captureSetting) {
        // The level is captured by value because the returned function runs later, when the
        // parameter of the outer one no longer exists.
        return [captureSetting](Session& s) {
            qz_pb::FeatureFlag flags;
            flags.set_ff_capture_setting(captureSetting);
            s.f.peer->setPeerFlags(flags);
        };
    };
    const struct {
        const char* name;
        std::function<void(Session&)> prepare;
        // A predicate and not a value, so a row can also state what must stay unset. The
        // full-screen row demands that childWindow is false and the child row the reverse, which
        // catches two fields filled from one source.
        std::function<bool(const SessionMenuState&)> holds;
    } rows[] = {
        {"a full-screen window", [](Session& s) { s.host.fullScreen = true; },
         [](const SessionMenuState& st) { return st.fullScreen && !st.childWindow; }},
        {"a child window", [](Session& s) { s.host.childWindow = true; },
         [](const SessionMenuState& st) { return st.childWindow && !st.fullScreen; }},
        {"a content window outside a session window",
         [](Session& s) {
             s.host.sessionWindow = false;
             // Both facts are true at the window, yet both have to read false. They describe the
             // session window, and without one they mean nothing.
             s.host.fullScreen = s.host.childWindow = true;
         },
         [](const SessionMenuState& st) { return !st.fullScreen && !st.childWindow; }},
        {"a peer without sound", [](Session& s) { s.host.sound = false; },
         [](const SessionMenuState& st) { return !st.peerProvidesSound; }},
        {"the local display", [](Session& s) { s.host.localSize = {2560, 1600}; },
         [](const SessionMenuState& st) { return st.localWidth == 2560 && st.localHeight == 1600; }},
        {"the network status hidden", [](Session& s) { s.store.userDevicePreferences().setShowNetworkStatus("dev-1", 0); },
         [](const SessionMenuState& st) { return !st.showNetworkStatus; }},
        {"the network status shown", [](Session& s) { s.store.userDevicePreferences().setShowNetworkStatus("dev-1", 1); },
         [](const SessionMenuState& st) { return st.showNetworkStatus; }},
        {"the ball hidden", [](Session& s) { s.store.userDevicePreferences().setShowSuspendedBall("dev-1", 0); },
         [](const SessionMenuState& st) { return !st.floatingBallShown; }},
        {"the ball shown", [](Session& s) { s.store.userDevicePreferences().setShowSuspendedBall("dev-1", 1); },
         [](const SessionMenuState& st) { return st.floatingBallShown; }},
        {"local shortcuts first", [](Session& s) { s.store.settingCenterPreferences().setKeyboardPriority(1); },
         [](const SessionMenuState& st) { return st.keyboardPriority == 1; }},
        {"a stored custom bit rate", [](Session& s) { s.store.userDevicePreferences().setCustomBitrate("dev-1", 12); },
         [](const SessionMenuState& st) { return st.storedCustomBitrate == 12; }},
        {"a stored opacity", [](Session& s) { s.store.userDevicePreferences().setMiniWindowOpacity("dev-1", 0.4); },
         [](const SessionMenuState& st) { return std::abs(st.miniWindowOpacity - 0.4) < 1e-6; }},
        {"capture setting level 3", flags(3), [](const SessionMenuState& st) { return st.captureSettingLevel == 3; }},
        {"capture setting level 1", flags(1), [](const SessionMenuState& st) { return st.captureSettingLevel == 1; }},
        {"capture setting level 6", flags(6), [](const SessionMenuState& st) { return st.captureSettingLevel == 6; }},
        {"a peer too old for true colour", [](Session& s) { s.host.version = "1.0.0.0"; },
         [](const SessionMenuState& st) { return !st.trueColorAvailable; }},
        {"a peer with true colour", [](Session&) {}, [](const SessionMenuState& st) { return st.trueColorAvailable; }},
        {"capture settings unknown", [](Session&) {}, [](const SessionMenuState& st) {
             // The presenter is checked too, because a level of 0 could otherwise come from a
             // state that was never filled from a session.
             return st.hasPresenter && st.captureSettingLevel == 0;
         }},
        {"viewing with its toolbar",
         [](Session& s) {
             s.f.presenter->setViewingMode(true, "test");
             s.f.presenter->setViewModeToolbarVisible(true, "test");
         },
         [](const SessionMenuState& st) { return st.viewing && st.viewToolbarVisible; }},
        {"viewing without its toolbar",
         [](Session& s) {
             s.f.presenter->setViewingMode(true, "test");
             s.f.presenter->setViewModeToolbarVisible(false, "test");
         },
         [](const SessionMenuState& st) { return st.viewing && !st.viewToolbarVisible; }},
        {"the screensaver on", [](Session& s) { s.f.presenter->setPrivateScreenType(2); },
         [](const SessionMenuState& st) { return st.privacyMode == 2; }},
        {"a menu that may not steer", [](Session& s) {
             // The presenter is in viewing mode, but the state must report neither a presenter nor
             // viewing. The kind itself is still passed on, so the menu can tell this case apart
             // from a missing session.
             s.menuKind = 4;
             s.f.presenter->setViewingMode(true, "test");
         },
         [](const SessionMenuState& st) { return !st.hasPresenter && !st.viewing && st.menuKind == 4; }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir data;
        Session s;
        const auto dataHome = useConfigStore(data, s.store);
        s.host.platform = kPlatformWindows;
        s.host.version = "4.50.0.0";
        s.f.peer->peerPlatform = kPlatformWindows;
        row.prepare(s);
        auto* methods = new NewMenuMethodObject(s.f.presenter.get(), "dev-1", 0, s.menuKind, &s.host);
        EXPECT_TRUE(row.holds(methods->readState()));
        NewMenuMethodObject::setConfigStoreForTesting(nullptr);
    }
}

// The screen facts come from the menu's own screen, each into its own field:
// every value differs from its sibling and from the other screen's.
TEST_F(NewMenuMethodObjectTest, TheMenuStateReadsTheScreenItIsFor) {
    using shared::streaming::ScreenSource;
    RecordingHost host;
    host.platform = kPlatformWindows;
    host.version = "4.50.0.0";
    PresenterFixture f;
    f.peer->peerPlatform = kPlatformWindows;
    // The decoy: it comes first in the list and is the super screen, with its own modes and
    // scales. Code that took the first screen instead of the one with id 2 would fail on nearly
    // every check below.
    ScreenSource other;
    other.id = 1;
    other.current = other.initial = {0, 0, 1920, 1080, 1920, 1080};
    other.resolutions = {other.current};
    other.isSuperScreen = true;
    other.identity = {L"HDMI-1", L"Office", 100, 100, {100}};
    ScreenSource own;
    own.id = 2;
    own.current = {0, 0, 1600, 1000, 3200, 2000};
    own.initial = {0, 0, 1440, 900, 2880, 1800};
    own.resolutions = {{0, 0, 1280, 800, 2560, 1600}, own.current};
    own.isVirtual = true;
    own.isBuiltin = false;
    // The current scale is 150 and the recommended one 125, followed by the list to choose from.
    // They differ on purpose, since equal numbers would hide a swap.
    own.identity = {L"DP-2", L"Studio", 150, 125, {100, 125, 150}};
    f.presenter->screenState()->mergeScreenState({other, own});
    f.presenter->screenState()->videoMode();  // the stored mode is read once, first
    f.presenter->screenState()->setVideoMode(0);
    f.presenter->screenState()->setCurrentVideoQuality(2, 3);
    f.presenter->screenState()->setFrameRate(30);
    f.presenter->screenState()->setTrueColor(true);
    SystemMetricsData metrics;
    // Three different codes, so that each can be traced: 3 to muteCode, 1 to restoreSoundCode and
    // 2 to autoLockCode. The 2 also has to make autoLockOn true. They enter through the model, the
    // same way a report from the device would.
    metrics.keepMute = 3;
    metrics.mutePermanent = 1;
    metrics.autoLock = 2;
    f.model->onSystemMetrics(metrics);
    f.presenter->requestMouseMode(2);
    f.presenter->setRelayMode(2, true);

    auto* methods = new NewMenuMethodObject(f.presenter.get(), "dev-1", 2, 1, &host);
    const SessionMenuState st = methods->readState();
    // Turns a mode into one string, so a failed check prints all four numbers and a swap of size
    // and pixel size is seen at once.
    const auto mode = [](const DisplayMode& m) {
        return QString("%1x%2x%3x%4").arg(m.width).arg(m.height).arg(m.pixelWidth).arg(m.pixelHeight);
    };
    EXPECT_EQ(st.screenIndex, 2);
    EXPECT_EQ(mode(st.currentMode), "1600x1000x3200x2000");
    EXPECT_EQ(mode(st.originalMode), "1440x900x2880x1800");
    // Stops the test before modes[0] is read when the list is not filled as expected.
    ASSERT_EQ(st.modes.size(), 2);
    EXPECT_EQ(mode(st.modes[0]), "1280x800x2560x1600");
    EXPECT_FALSE(st.superScreen);
    EXPECT_TRUE(st.virtualScreen);
    EXPECT_FALSE(st.builtInDisplay);
    EXPECT_EQ(st.currentScale, 150);
    EXPECT_EQ(st.recommendedScale, 125);
    EXPECT_EQ(st.scales, (QVector<int>{100, 125, 150}));
    // The screen state labels a virtual screen itself.
    const QString label = QString::fromStdWString(f.presenter->screenIdentity(2).displayName);
    EXPECT_FALSE(label.isEmpty());
    EXPECT_NE(label, "DP-2");
    EXPECT_EQ(st.screenDisplayName, label);
    EXPECT_EQ(st.videoMode, 0);
    EXPECT_EQ(st.qualityLevel, 2);
    EXPECT_EQ(st.autoQualityLevel, 3);
    EXPECT_EQ(st.frameRate, 30);
    EXPECT_TRUE(st.trueColorOn);
    EXPECT_FALSE(st.hdrOn);
    EXPECT_EQ(st.muteCode, 3);
    EXPECT_EQ(st.restoreSoundCode, 1);
    EXPECT_EQ(st.autoLockCode, 2);
    EXPECT_TRUE(st.autoLockOn);
    EXPECT_EQ(st.mouseMode, 2);
    EXPECT_TRUE(st.relayInUse);
}

// A session window that also records the screen a super screen prompt is
// for and what the floating ball is told.
class ScreenRecordingWindow : public client_core::video::testing::RecordingVideoWindow {
public:
    using RecordingVideoWindow::RecordingVideoWindow;
    std::vector<int32_t> quitPrompts;
    std::vector<bool> ballHidden;
    void promptSuperScreen(bool enter, int32_t screen, const shared::streaming::ScreenSource::Rect& size) override {
        // The base class keeps its own record of prompts, so it is called first and the screen is
        // noted in addition. Only prompts to leave go into quitPrompts, so a prompt to enter
        // cannot pass for one.
        RecordingVideoWindow::promptSuperScreen(enter, screen, size);
        if (!enter) quitPrompts.push_back(screen);
    }
    void hideFloatingBall(bool hide) override { ballHidden.push_back(hide); }
};

// The entries that name a screen act on the menu's own one (2 here, beside
// screen 1), and the ones that carry a value hand on that value.
TEST_F(NewMenuMethodObjectTest, EachEntryActsOnTheMenusOwnScreen) {
    RecordingHost host;
    host.platform = kPlatformWindows;
    host.version = "4.0.0.0";  // too old to switch to the super screen
    PresenterFixture f;
    offerEveryRequest(f);
    shared::streaming::ScreenSource first;
    first.id = 1;
    shared::streaming::ScreenSource second;
    second.id = 2;
    f.presenter->screenState()->mergeScreenState({first, second});
    ScreenRecordingWindow window(2);
    // The presenter is handed a pointer to a local window. It is taken out again further down
    // because the window dies before the presenter does, and a later notification would reach a
    // destroyed object.
    f.presenter->addVideoWindow(&window);
    auto* methods = new NewMenuMethodObject(f.presenter.get(), "dev-1", 2, 1, &host);

    invoke(methods, "changeColorSampling", 0, "true_color");
    invoke(methods, "enableHDR", 1);
    ASSERT_EQ(f.peer->messages.size(), 2u);
    for (const qz_pb::Message& message : f.peer->messages) {
        const std::string text = message.ShortDebugString();
        // Both messages must name screen 2. The trailing blank keeps 20 and the like from
        // matching, and screen 1 stands beside it to catch code that takes the first screen.
        EXPECT_NE(text.find("screen_id: 2 "), std::string::npos) << text;
    }

    // The two codes lead to two different notices. Each list ends with a single entry, which shows
    // that code 1 did not also raise the "unsupported" notice, nor code 2 the update check.
    invoke(methods, "dpiScaleSetting", 1);  // 1: the peer must be updated first
    invoke(methods, "dpiScaleSetting", 2);
    EXPECT_EQ(window.checkedUpdateScreens, std::vector<int32_t>{2});
    EXPECT_EQ(window.unsupportedCodes, std::vector<int32_t>{2});

    invoke(methods, "quitSuperScreen", 0);
    EXPECT_EQ(window.quitPrompts, std::vector<int32_t>{2});
    invoke(methods, "onHideBall", 0);
    invoke(methods, "onHideBall", 1);
    // The window is told whether to hide, the opposite of the item's integer: 0 gives true and 1
    // gives false. The same integers are stored unchanged as the visibility setting.
    EXPECT_EQ(window.ballHidden, (std::vector<bool>{true, false}));
    invoke(methods, "switchSuperScreen", 0);
    // The log shows the menu's screen 2 in the upgrade view and no "switchSuper" beside it, so an
    // old peer is sent to the update before the user is asked to confirm anything.
    EXPECT_EQ(host.calls, QStringList{"versionView 2 0 0"});
    f.presenter->removeVideoWindow(&window);

    QTemporaryDir data;
    utils::SettingsStore volumes((data.path() + "/volume.ini").toStdString());
    common::setPlaybackVolumeStoreForTesting(&volumes);
    // 40 percent is stored as the fraction 0.4. The store sits in a temporary folder and is
    // unhooked right after the check, so the volume setting of the machine is not touched by the
    // write.
    invoke(methods, "onVolumeChanged", 40);
    EXPECT_FLOAT_EQ(client_core::config::GlobalPreferences(&volumes).volume(-1.0f), 0.4f);
    common::setPlaybackVolumeStoreForTesting(nullptr);
}

// The arguments are the left anchor, the right anchor, the menu's width, the window's width and
// the left edge of the screen. With the right anchor at 950 the menu would end at 950 + 300 =
// 1250, past 1000, so it ends at the left anchor instead: 900 - 300 = 600.
TEST(VideoMenuPlacementTest, MenuStaysInsideWindowAndScreen) {
    // The right anchor would push the menu past the window: left anchor.
    EXPECT_EQ(videoMenuPosition({900, 40}, {950, 40}, 300, 1000, 0), QPoint(600, 40));
    // Room on the right: the menu's left edge sits at the right anchor.
    EXPECT_EQ(videoMenuPosition({900, 40}, {500, 60}, 300, 1000, 0), QPoint(500, 60));
    // Ending exactly at the window's right edge still fits.
    EXPECT_EQ(videoMenuPosition({900, 40}, {700, 60}, 300, 1000, 0), QPoint(700, 60));
    // One pixel further than the case above: 701 + 300 = 1001 no longer fits into 1000, so the
    // menu moves to 600. The height changes with it, from the right anchor's 60 to the left
    // anchor's 40, so both coordinates come from the same anchor.
    EXPECT_EQ(videoMenuPosition({900, 40}, {701, 60}, 300, 1000, 0), QPoint(600, 40));
    // A screen that starts right of the anchor holds the menu at its left.
    EXPECT_EQ(videoMenuPosition({900, 40}, {900, 40}, 300, 1000, 650), QPoint(650, 40));
    // Never left of the screen.
    EXPECT_EQ(videoMenuPosition({100, 40}, {100, 40}, 300, 1000, 0), QPoint(0, 40));
}

}  // namespace
}  // namespace client_ui::video_ui
