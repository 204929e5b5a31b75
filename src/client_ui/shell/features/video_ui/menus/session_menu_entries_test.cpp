#include "client_ui/shell/features/video_ui/menus/session_menu_entries.h"

#include "client_ui/application/ui_text/testing/english_ui_texts.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/support/common/menu_lookup.h"

#include <gtest/gtest.h>

#include <QSize>
#include <QStringList>

#include <functional>
#include <optional>

#include <memory>
#include <utility>
#include <string>

namespace client_ui::video_ui {
namespace {

// The compiled-in menu with the change list applied, as the kit builds it.
class BuiltMenu {
public:
    BuiltMenu(const char* resource, const MenuChangeList& changes) {
        root_.reset(client_ui::common::createMenuFromResource(resource, &receiver_, 1.0));
        root_->buildMenu(changes);
    }
    ui_kit::NewMenuObject* item(const QString& name) const { return root_->findItem(name); }
    bool visible(const QString& name) const { return item(name) && item(name)->visible; }
    // Visible with every menu above it.
    bool reachable(const QString& name) const {
        const ui_kit::NewMenuObject* node = item(name);
        for (; node && node != root_.get(); node = node->parentNode())
            if (!node->visible) return false;
        return node != nullptr;
    }
    bool checked(const QString& name) const { return item(name) && item(name)->check_state; }
    // The entry right after `name` under `parent`: how an unnamed split is
    // found.
    const ui_kit::NewMenuObject* after(const QString& parent, const QString& name) const {
        const auto* node = parent == "root" ? root_.get() : item(parent);
        const auto& children = node->children();
        for (int i = 0; i + 1 < children.size(); ++i)
            if (children[i]->menu_name == name) return children[i + 1];
        return nullptr;
    }
    QStringList childNames(const QString& parent) const {
        QStringList names;
        const auto* node = parent == "root" ? root_.get() : item(parent);
        for (const auto* child : node->children()) names << child->menu_name;
        return names;
    }

private:
    QObject receiver_;
    std::unique_ptr<ui_kit::NewMenuObject> root_;
};

// The entries carry the English texts, so the table switches before any
// list is built.
class SessionMenuEntriesTest : public ::testing::Test {
protected:
    ui_text::testing::EnglishUiTexts english_;
};

SessionMenuState sessionOn(int platform) {
    SessionMenuState s;
    s.hasPresenter = true;
    s.platform = platform;
    s.localWidth = 2560;
    s.localHeight = 1440;
    s.supported = {"follow_local",  "smart_mouse", "disconnect_lock", "remote_mute",
                   "screen_chroma", "screen_hdr",  "custom_bitrate",  "file_trans_v4"};
    s.listed = s.supported;
    return s;
}

QVector<DisplayMode> macModes(int count) {
    QVector<DisplayMode> modes;
    for (int i = 0; i < count; ++i) modes.append({1000 + 100 * i, 700 + 50 * i, 1000 + 100 * i, 700 + 50 * i});
    return modes;
}

TEST_F(SessionMenuEntriesTest, MacModesGoToTheTopAndTheRestIntoOtherResolutions) {
    {
        SCOPED_TRACE("five modes, external display");
        SessionMenuState s = sessionOn(kPlatformMacOs);
        s.modes = macModes(5);
        s.builtInDisplay = false;
        BuiltMenu menu("new_menu.xml", buildSessionMenuChanges(s));
        const QStringList top = menu.childNames("display");
        ASSERT_GE(top.size(), 6);
        EXPECT_EQ(menu.item(top[0])->type, "label");  // the notice comes first
        EXPECT_EQ(top.mid(1, 5), (QStringList{"1000 × 700", "1100 × 750", "1200 × 800", "1300 × 850", "1400 × 900"}));
        EXPECT_FALSE(menu.visible("resolution_ratio"));
        EXPECT_FALSE(menu.visible("follow_remote"));
    }
    {
        SCOPED_TRACE("eight modes, built-in display");
        SessionMenuState s = sessionOn(kPlatformMacOs);
        s.modes = macModes(8);
        s.currentMode = s.modes[6];
        BuiltMenu menu("new_menu.xml", buildSessionMenuChanges(s));
        const QStringList section = menu.childNames("display");
        ASSERT_GE(section.size(), 5);
        EXPECT_EQ(section.mid(0, 5),
                  (QStringList{"1000 × 700", "1100 × 750", "1200 × 800", "1300 × 850", "1400 × 900"}));
        EXPECT_FALSE(section.contains("1500 × 950")) << "the sixth mode stands only under Other Resolutions";
        EXPECT_EQ(menu.childNames("resolution_ratio_menu"), (QStringList{"1500 × 950", "1600 × 1000", "1700 × 1050"}));
        EXPECT_TRUE(menu.checked("resolution_ratio"));
        EXPECT_TRUE(menu.checked("1600 × 1000"));
        EXPECT_FALSE(menu.checked("1500 × 950"));

        // One of the first five leaves "Other Resolutions" unchecked.
        s.currentMode = s.modes[2];
        BuiltMenu top("new_menu.xml", buildSessionMenuChanges(s));
        EXPECT_TRUE(top.checked("1200 × 800"));
        EXPECT_FALSE(top.checked("resolution_ratio"));
    }
}

TEST_F(SessionMenuEntriesTest, ModeTextsAndParameters) {
    EXPECT_EQ(resolutionItemText({1440, 900, 2880, 1800}), "1440 × 900 (HiDPI)");
    EXPECT_EQ(resolutionItemText({1920, 1080, 1920, 1080}), "1920 × 1080");
    EXPECT_EQ(resolutionItemText({0, 0, 2880, 1800}), "0 × 0");
    // The pixel width alone decides.
    EXPECT_EQ(resolutionItemText({1440, 900, 2880, 900}), "1440 × 900 (HiDPI)");
    EXPECT_EQ(resolutionItemText({1440, 900, 1440, 1800}), "1440 × 900");

    SessionMenuState s = sessionOn(kPlatformMacOs);
    s.modes = {{1440, 900, 2880, 1800}};
    MenuChangeList list = buildSessionMenuChanges(s);
    BuiltMenu menu("new_menu.xml", list);
    ASSERT_NE(menu.item("1440 × 900 (HiDPI)"), nullptr);
    EXPECT_EQ(menu.item("1440 × 900 (HiDPI)")->string_param, "1440x900x2880x1800");
    EXPECT_EQ(menu.item("1440 × 900 (HiDPI)")->method, "changeScreenResolution");
}

TEST_F(SessionMenuEntriesTest, LinuxPeerComparesPixelSizes) {
    SessionMenuState s = sessionOn(kPlatformLinux);
    s.modes = {{1920, 1080, 3840, 2160}, {1280, 720, 1280, 720}};
    s.currentMode = {1920, 1080, 3840, 2160};
    s.originalMode = {1280, 720, 1280, 720};
    BuiltMenu menu("new_menu.xml", buildSessionMenuChanges(s));
    EXPECT_EQ(menu.childNames("resolution_ratio_menu"), (QStringList{"3840 × 2160", "1280 × 720"}));
    EXPECT_TRUE(menu.checked("3840 × 2160"));
    EXPECT_TRUE(menu.checked("resolution_ratio"));
    EXPECT_FALSE(menu.checked("follow_remote"));
    EXPECT_EQ(menu.item("follow_remote")->text, "Follow Client Resolution (1280 × 720)");
    EXPECT_EQ(menu.item("follow_local")->text, "Keep Host Resolution (2560 × 1440)");

    // The local display matching the remote one checks "follow local".
    s.localWidth = 3840;
    s.localHeight = 2160;
    BuiltMenu following("new_menu.xml", buildSessionMenuChanges(s));
    EXPECT_TRUE(following.checked("follow_local"));
    EXPECT_FALSE(following.checked("3840 × 2160"));

    // A mode without one of its pixel sizes shows its own size.
    for (const DisplayMode& mode : {DisplayMode{1600, 900, 3200, 0}, DisplayMode{1600, 900, 0, 1800}}) {
        s.modes = {mode};
        BuiltMenu partial("new_menu.xml", buildSessionMenuChanges(s));
        EXPECT_EQ(partial.childNames("resolution_ratio_menu"), QStringList{"1600 × 900"}) << mode.pixelWidth;
    }
    // Pixel sizes of one are pixel sizes still.
    s.modes = {{1600, 900, 1, 1}};
    BuiltMenu tiny("new_menu.xml", buildSessionMenuChanges(s));
    EXPECT_EQ(tiny.childNames("resolution_ratio_menu"), QStringList{"1 × 1"});
}

// A size matches the current one only in both width and height: the mode
// entry, the local display's size and the remote screen's original size.
TEST_F(SessionMenuEntriesTest, ASizeMatchesTheCurrentOneInWidthAndHeight) {
    const struct {
        const char* name;
        QSize local, original;
        const char* checked;
    } cases[] = {
        {"neither", {2560, 1440}, {1280, 720}, "1600 × 1200"},
        {"the local display, as wide", {1600, 900}, {1280, 720}, "1600 × 1200"},
        {"the local display, as high", {1920, 1200}, {1280, 720}, "1600 × 1200"},
        {"the local display", {1600, 1200}, {1280, 720}, "follow_local"},
        {"the original size, as wide", {2560, 1440}, {1600, 900}, "1600 × 1200"},
        {"the original size, as high", {2560, 1440}, {1920, 1200}, "1600 × 1200"},
        {"the original size", {2560, 1440}, {1600, 1200}, "follow_remote"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SessionMenuState s = sessionOn(kPlatformWindows);
        // Each mode after the current one shares one of its sides.
        s.modes = {{1600, 1200, 1600, 1200}, {1920, 1200, 1920, 1200}, {1600, 900, 1600, 900}};
        s.currentMode = s.modes[0];
        s.localWidth = c.local.width();
        s.localHeight = c.local.height();
        s.originalMode = {c.original.width(), c.original.height(), c.original.width(), c.original.height()};
        BuiltMenu menu("new_menu.xml", buildSessionMenuChanges(s));
        for (const char* item : {"1600 × 1200", "1920 × 1200", "1600 × 900", "follow_local", "follow_remote"})
            EXPECT_EQ(menu.checked(item), QLatin1String(item) == QLatin1String(c.checked)) << item;
        EXPECT_TRUE(menu.item("follow_remote")->enable);
    }

    // Remote assistance checks the matching mode, even at the original size.
    {
        SessionMenuState s = sessionOn(kPlatformWindows);
        s.remoteAssist = true;
        s.modes = {{1600, 1200, 1600, 1200}};
        s.currentMode = s.originalMode = s.modes[0];
        BuiltMenu assisted("new_menu.xml", buildSessionMenuChanges(s));
        EXPECT_TRUE(assisted.checked("1600 × 1200"));
        EXPECT_FALSE(assisted.checked("follow_remote"));
    }

    // A peer whose platform lacks "follow local" checks the matching mode,
    // whatever size the local display has.
    SessionMenuState s = sessionOn(kPlatformLinux);
    s.supported.remove("follow_local");
    s.modes = {{1600, 1200, 1600, 1200}};
    s.currentMode = s.modes[0];
    s.localWidth = 1600;
    s.localHeight = 1200;
    BuiltMenu hidden("new_menu.xml", buildSessionMenuChanges(s));
    EXPECT_FALSE(hidden.checked("follow_local"));
    EXPECT_TRUE(hidden.checked("1600 × 1200"));
}

TEST_F(SessionMenuEntriesTest, ScalesSplitAtTwoHundredPercent) {
    SessionMenuState s = sessionOn(kPlatformWindows);
    s.captureSettingLevel = 5;
    s.scales = {100, 125, 150, 175, 200, 225, 250};
    s.currentScale = 225;
    s.recommendedScale = 150;
    BuiltMenu menu("new_menu.xml", buildSessionMenuChanges(s));
    const QStringList display = menu.childNames("display");
    const int otherScale = display.indexOf("other_scale");
    EXPECT_EQ(display.mid(otherScale - 5, 5),
              (QStringList{"Scale: 100%", "Scale: 125%", "Scale: 150%(Recommend)", "Scale: 175%", "Scale: 200%"}));
    EXPECT_EQ(menu.childNames("other_scale_menu"), (QStringList{"Scale: 225%", "Scale: 250%"}));
    EXPECT_TRUE(menu.checked("other_scale"));
    EXPECT_TRUE(menu.checked("Scale: 225%"));
    EXPECT_FALSE(menu.checked("Scale: 150%(Recommend)"));
    EXPECT_EQ(menu.item("Scale: 125%")->int_param, 125);
    // The line under the mode list shows only above a list of scales.
    const ui_kit::NewMenuObject* split = menu.after("display", "resolution_ratio");
    ASSERT_NE(split, nullptr);
    EXPECT_EQ(split->type, "split");
    EXPECT_TRUE(split->visible);
    // The submenu is checked from the first scale above two hundred.
    for (const auto& [current, checked] : {std::pair{200, false}, std::pair{201, true}}) {
        s.currentScale = current;
        BuiltMenu edge("new_menu.xml", buildSessionMenuChanges(s));
        EXPECT_EQ(edge.checked("other_scale"), checked) << current;
    }

    s.scales.clear();
    BuiltMenu none("new_menu.xml", buildSessionMenuChanges(s));
    EXPECT_FALSE(none.visible("other_scale"));
    ASSERT_NE(none.item("Scale"), nullptr);
    EXPECT_FALSE(none.checked("Scale"));
    EXPECT_EQ(none.item("Scale")->method, "dpiScaleSetting");
    ASSERT_NE(none.after("display", "resolution_ratio"), nullptr);
    EXPECT_EQ(none.after("display", "resolution_ratio")->type, "split");
    EXPECT_FALSE(none.after("display", "resolution_ratio")->visible);
}

TEST_F(SessionMenuEntriesTest, ScreenEntryFollowsTheScreenKind) {
    SessionMenuState s = sessionOn(kPlatformLinux);
    s.captureSettingLevel = 5;
    s.superScreen = true;
    s.virtualScreen = true;
    s.listed.insert("manual_super_screen");
    BuiltMenu super("new_menu.xml", buildSessionMenuChanges(s));
    EXPECT_NE(super.item("Exit Universal Screen"), nullptr);
    EXPECT_EQ(super.item("Remove Virtual Screen"), nullptr);
    EXPECT_EQ(super.item("Switch to super screen"), nullptr);

    s.superScreen = false;
    s.screenIndex = 3;  // the screen the removal names
    BuiltMenu virtualScreen("new_menu.xml", buildSessionMenuChanges(s));
    EXPECT_EQ(virtualScreen.item("Remove Virtual Screen")->method, "removeVirtualDisplay");
    EXPECT_EQ(virtualScreen.item("Remove Virtual Screen")->int_param, 3);

    s.virtualScreen = false;
    BuiltMenu plain("new_menu.xml", buildSessionMenuChanges(s));
    EXPECT_EQ(plain.item("Switch to super screen")->method, "switchSuperScreen");
    s.remoteAssist = true;
    BuiltMenu assisted("new_menu.xml", buildSessionMenuChanges(s));
    EXPECT_EQ(assisted.item("Switch to super screen"), nullptr);
}

TEST_F(SessionMenuEntriesTest, QualityFrameRateAndColourEntries) {
    SessionMenuState s = sessionOn(kPlatformLinux);
    s.qualityLevel = 1;  // the old low-cost level becomes custom at 1 Mbit/s
    s.frameRate = 90;
    s.trueColorAvailable = true;
    s.trueColorOn = true;
    s.autoQualityLevel = 2;
    BuiltMenu menu("new_menu.xml", buildSessionMenuChanges(s));
    EXPECT_TRUE(menu.checked("quality_custom"));
    EXPECT_EQ(menu.item("quality_custom")->int_param, 1);
    EXPECT_TRUE(menu.checked("value_frame_120"));
    EXPECT_EQ(menu.item("quality_auto")->text, "Auto (High Definition)");
    EXPECT_TRUE(menu.visible("true_color"));
    EXPECT_TRUE(menu.checked("true_color"));
    EXPECT_FALSE(menu.checked("normal_color"));

    s.frameRate = 45;
    s.qualityLevel = 3;
    BuiltMenu odd("new_menu.xml", buildSessionMenuChanges(s));
    for (const char* item : {"value_frame_30", "value_frame_60", "value_frame_120", "value_frame_max"}) {
        EXPECT_FALSE(odd.checked(item)) << item;
    }
    EXPECT_TRUE(odd.checked("quality_bluray"));
    EXPECT_EQ(odd.item("quality_bluray")->text, "Original Image 30M");

    // A custom bit rate needs a controlled side of capture setting level 4.
    for (const auto& [level, supported] : {std::pair{3, false}, std::pair{4, true}}) {
        s.captureSettingLevel = level;
        BuiltMenu custom("new_menu.xml", buildSessionMenuChanges(s));
        ASSERT_NE(custom.item("quality_custom"), nullptr);
        EXPECT_EQ(custom.item("quality_custom")->controlled_support, supported) << level;
    }
}

TEST_F(SessionMenuEntriesTest, SecuritySection) {
    SessionMenuState s = sessionOn(kPlatformWindows);
    // An outdated peer that can be upgraded still offers every privacy mode
    // its platform has.
    s.supported.insert("controlled_update");
    s.listed.insert("screen_privacy_enhanced");
    s.listed.insert("privacy_wallpaper");
    s.privacyMode = 2;
    s.autoLockCode = 0;
    BuiltMenu menu("new_menu.xml", buildSessionMenuChanges(s));
    EXPECT_TRUE(menu.visible("safety"));
    EXPECT_TRUE(menu.visible("privacy_screen_turn_off_display"));
    EXPECT_TRUE(menu.visible("privacy_screen_black_screen"));
    EXPECT_TRUE(menu.checked("privacy_screen_black_screen"));
    EXPECT_FALSE(menu.checked("controlled_auto_lock"));
    EXPECT_FALSE(menu.item("controlled_auto_lock")->enable);

    s.menuKind = 2;
    BuiltMenu assist("new_menu.xml", buildSessionMenuChanges(s));
    EXPECT_FALSE(assist.visible("safety"));
}

// Each security feature the peer has shows its own entries and only them.
TEST_F(SessionMenuEntriesTest, EachSecurityFeatureShowsItsOwnEntries) {
    const QStringList entries = {"safety",
                                 "controlled_auto_lock",
                                 "controlled_silent",
                                 "controlled_restore_volume",
                                 "privacy_screen_mode",
                                 "privacy_screen_turn_off_display",
                                 "privacy_screen_black_screen",
                                 "privacy_screen_set_screensaver"};
    const struct {
        const char* name;
        QSet<QString> supported;
        QSet<QString> listed;
        int menuKind;
        QStringList shown;
    } cases[] = {
        {"none", {"file_trans_v4"}, {}, 1, {}},
        {"the lock", {"disconnect_lock"}, {}, 1, {"safety", "controlled_auto_lock"}},
        {"the mute", {"remote_mute"}, {}, 1, {"safety", "controlled_silent", "controlled_restore_volume"}},
        {"display off",
         {"screen_privacy_enhanced"},
         {},
         1,
         {"safety", "privacy_screen_mode", "privacy_screen_turn_off_display"}},
        {"the screensaver",
         {"privacy_wallpaper"},
         {},
         1,
         {"safety", "privacy_screen_mode", "privacy_screen_black_screen", "privacy_screen_set_screensaver"}},
        {"an outdated peer listing display off",
         {"privacy_wallpaper", "controlled_update"},
         {"screen_privacy_enhanced"},
         1,
         {"safety", "privacy_screen_mode", "privacy_screen_turn_off_display"}},
        {"an outdated peer listing neither", {"privacy_wallpaper", "controlled_update"}, {}, 1, {"safety"}},
        {"all in the assistance menu", {"disconnect_lock", "remote_mute", "privacy_wallpaper"}, {}, 3, {}},
    };
    for (const auto& c : cases) {
        SessionMenuState s = sessionOn(kPlatformWindows);
        s.supported = c.supported;
        s.listed = c.listed;
        s.menuKind = c.menuKind;
        BuiltMenu menu("new_menu.xml", buildSessionMenuChanges(s));
        for (const QString& entry : entries)
            EXPECT_EQ(menu.reachable(entry), c.shown.contains(entry)) << c.name << ": " << entry.toStdString();
    }
}

TEST_F(SessionMenuEntriesTest, EachReportedStateChecksItsEntry) {
    SessionMenuState s = sessionOn(kPlatformWindows);
    s.supported << "screen_privacy_enhanced"
                << "privacy_wallpaper";
    const struct {
        int privacyMode;
        const char* checked;
    } modes[] = {{3, "privacy_screen_turn_off_display"},
                 {2, "privacy_screen_black_screen"},
                 {1, "privacy_screen_disable"},
                 {0, "privacy_screen_disable"}};
    for (const auto& m : modes) {
        s.privacyMode = m.privacyMode;
        BuiltMenu menu("new_menu.xml", buildSessionMenuChanges(s));
        for (const char* item :
             {"privacy_screen_turn_off_display", "privacy_screen_black_screen", "privacy_screen_disable"})
            EXPECT_EQ(menu.checked(item), QLatin1String(item) == QLatin1String(m.checked)) << m.privacyMode << item;
    }

    const struct {
        int mute, restore;
        bool silent, silentEnabled, restoreChecked, restoreEnabled;
    } sounds[] = {{0, 0, false, false, false, false},
                  {2, 1, true, true, true, true},
                  {1, 1, false, true, true, false},
                  {2, 0, true, true, false, false}};
    for (const auto& c : sounds) {
        s.muteCode = c.mute;
        s.restoreSoundCode = c.restore;
        BuiltMenu menu("new_menu.xml", buildSessionMenuChanges(s));
        const std::string at = std::to_string(c.mute) + "/" + std::to_string(c.restore);
        EXPECT_EQ(menu.checked("controlled_silent"), c.silent) << at;
        EXPECT_EQ(menu.item("controlled_silent")->enable, c.silentEnabled) << at;
        EXPECT_EQ(menu.checked("controlled_restore_volume"), c.restoreChecked) << at;
        EXPECT_EQ(menu.item("controlled_restore_volume")->enable, c.restoreEnabled) << at;
        // A click sends the opposite of the entry's parameter.
        EXPECT_EQ(menu.item("controlled_silent")->int_param, c.silent ? 1 : 0) << at;
        EXPECT_EQ(menu.item("controlled_restore_volume")->int_param, c.restoreChecked ? 1 : 0) << at;
    }

    s.autoLockOn = true;
    s.autoLockCode = 1;
    BuiltMenu locked("new_menu.xml", buildSessionMenuChanges(s));
    EXPECT_TRUE(locked.checked("controlled_auto_lock"));
    EXPECT_TRUE(locked.item("controlled_auto_lock")->enable);
    EXPECT_EQ(locked.item("controlled_auto_lock")->int_param, 1);
    s.hasPresenter = false;
    BuiltMenu gone("new_menu.xml", buildSessionMenuChanges(s));
    EXPECT_FALSE(gone.checked("controlled_auto_lock")) << "no session, no state";
    EXPECT_FALSE(gone.item("controlled_auto_lock")->enable);
    EXPECT_EQ(gone.item("controlled_auto_lock")->int_param, 0);
}

TEST_F(SessionMenuEntriesTest, WindowModeVolumeAndScreenName) {
    const struct {
        const char* name;
        bool customZoom;
        int videoMode;
        bool keepSize, fitWindow;
    } cases[] = {{"original size", false, 0, true, false},
                 {"fit to the window", false, 1, false, true},
                 {"a zoom of its own", true, 1, false, false},
                 {"an unknown mode", false, 2, false, false}};
    for (const auto& c : cases) {
        SessionMenuState s = sessionOn(kPlatformWindows);
        s.customZoom = c.customZoom;
        s.videoMode = c.videoMode;
        BuiltMenu menu("new_menu.xml", buildSessionMenuChanges(s));
        EXPECT_EQ(menu.checked("keep_size"), c.keepSize) << c.name;
        EXPECT_EQ(menu.checked("fit_window"), c.fitWindow) << c.name;
    }

    SessionMenuState s = sessionOn(kPlatformMacOs);
    s.screenDisplayName = QStringLiteral("Studio Display");
    s.playbackVolume = 0.37;
    BuiltMenu sound("new_menu.xml", buildSessionMenuChanges(s));
    EXPECT_TRUE(sound.item("volume_control")->enable);
    EXPECT_EQ(sound.item("volume_control")->int_param, 37);
    EXPECT_EQ(sound.item("display")->text, "Studio Display");
    s.peerProvidesSound = false;
    BuiltMenu silent("new_menu.xml", buildSessionMenuChanges(s));
    EXPECT_FALSE(silent.item("volume_control")->enable) << "a Mac too old to send its sound";
    s.platform = kPlatformWindows;
    BuiltMenu windows("new_menu.xml", buildSessionMenuChanges(s));
    EXPECT_TRUE(windows.item("volume_control")->enable) << "only a Mac lacks it";
}

TEST_F(SessionMenuEntriesTest, WindowStateShortcutsAndChildWindows) {
    SessionMenuState s = sessionOn(kPlatformLinux);
    s.fullScreen = true;
    s.childWindow = true;
    s.shortcuts = QHash<QString, QString>{{"toggle_fullscreen", "Ctrl+Alt+Y"}};
    BuiltMenu menu("new_menu.xml", buildSessionMenuChanges(s));
    EXPECT_FALSE(menu.visible("fullscreen"));
    EXPECT_TRUE(menu.visible("quit_fullscreen"));
    EXPECT_EQ(menu.item("quit_fullscreen")->shortcut, "Ctrl+Alt+Y");
    EXPECT_EQ(menu.item("hide_ball")->shortcut, "");  // no binding, no text
    EXPECT_FALSE(menu.visible("quit_control"));
    EXPECT_FALSE(menu.visible("wow_queue_notify_tool"));
}

TEST_F(SessionMenuEntriesTest, ScreenTabMenuGetsOnlyTheDisplayEntries) {
    SessionMenuState s = sessionOn(kPlatformWindows);
    s.modes = {{1920, 1080, 1920, 1080}};
    s.currentMode = s.originalMode = {1920, 1080, 1920, 1080};
    BuiltMenu menu("screen_menu.xml", buildScreenMenuChanges(s));
    EXPECT_TRUE(menu.checked("follow_remote"));
    EXPECT_EQ(menu.childNames("resolution_ratio_menu"), QStringList{"1920 × 1080"});
    EXPECT_NE(menu.item("Scale"), nullptr);  // no scale list: the single entry
}

// One state of the session (or of the peer) and what it makes of one entry.
// Rows come in pairs where the menu file's default could hide a slip.
TEST_F(SessionMenuEntriesTest, EachStateSetsItsOwnEntry) {
    struct Entry {
        std::optional<bool> visible, checked, enabled;
        std::optional<QString> text, shortcut, icon, tips;
        std::optional<int> intParam, intParamEx;
    };
    auto without = [](const char* feature) {
        return [feature](SessionMenuState& s) { s.supported.remove(feature); };
    };
    const struct {
        const char* name;
        std::function<void(SessionMenuState&)> set;
        const char* item;
        Entry expected;
    } cases[] = {
        {"follow local, a Windows peer without the feature", without("follow_local"), "follow_local", {.visible = true}},
        {"follow local, a Linux peer without it",
         [](SessionMenuState& s) {
             s.platform = kPlatformLinux;
             s.supported.remove("follow_local");
         },
         "follow_local",
         {.visible = false}},
        {"follow local, a Mac with it", [](SessionMenuState& s) { s.platform = kPlatformMacOs; }, "follow_local",
         {.visible = true}},
        {"follow local, a Mac without it",
         [](SessionMenuState& s) {
             s.platform = kPlatformMacOs;
             s.supported.remove("follow_local");
         },
         "follow_local",
         {.visible = false}},
        {"follow local, remote assistance", [](SessionMenuState& s) { s.remoteAssist = true; }, "follow_local",
         {.visible = false}},
        {"follow remote, no original size", [](SessionMenuState&) {}, "follow_remote",
         {.visible = true, .text = ui_text::kFollowClientResolution}},
        {"follow remote, an original size without height",
         [](SessionMenuState& s) { s.originalMode = {1280, 0, 1280, 0}; }, "follow_remote",
         {.text = ui_text::kFollowClientResolution}},
        {"follow remote, an original size",
         [](SessionMenuState& s) { s.originalMode = {1280, 720, 1280, 720}; }, "follow_remote",
         {.text = ui_text::kFollowClientResolution1.arg(QStringLiteral("1280 × 720"))}},
        {"follow remote, an original size without width",
         [](SessionMenuState& s) { s.originalMode = {0, 720, 0, 720}; }, "follow_remote",
         {.text = ui_text::kFollowClientResolution}},
        {"follow remote, the least original size",
         [](SessionMenuState& s) { s.originalMode = {1, 1, 1, 1}; }, "follow_remote",
         {.text = ui_text::kFollowClientResolution1.arg(QStringLiteral("1 × 1"))}},
        {"follow remote, remote assistance", [](SessionMenuState& s) { s.remoteAssist = true; }, "follow_remote",
         {.visible = false}},
        {"the mode list, remote assistance", [](SessionMenuState& s) { s.remoteAssist = true; }, "resolution_ratio",
         {.text = ui_text::kResolution}},
        {"the mode list", [](SessionMenuState&) {}, "resolution_ratio", {.text = ui_text::kOtherResolutions}},
        {"the display, a super screen", [](SessionMenuState& s) { s.superScreen = s.virtualScreen = true; }, "display",
         {.icon = QStringLiteral("new_menu_enter_super_screen")}},
        {"the display, a plain screen without a name", [](SessionMenuState&) {}, "display",
         {.text = ui_text::kDisplay, .icon = QStringLiteral("normal_screen")}},
        {"the display, a virtual screen", [](SessionMenuState& s) { s.virtualScreen = true; }, "display",
         {.icon = QStringLiteral("new_menu_virtual_screen")}},
        {"the scale entry, a peer without scaling",
         [](SessionMenuState& s) {
             s.captureSettingLevel = 4;
             s.scales = {100, 125};
         },
         "Scale",
         {.checked = false, .intParam = 1}},
        {"the scale entry, a peer that scales but reports none",
         [](SessionMenuState& s) { s.captureSettingLevel = 5; }, "Scale", {.intParam = 2}},
        {"the larger scales, a smaller one current",
         [](SessionMenuState& s) {
             s.captureSettingLevel = 5;
             s.scales = {100, 200, 225};
             s.currentScale = 200;
         },
         "other_scale",
         {.visible = true, .checked = false, .text = ui_text::kOtherScales}},
        {"the larger scales, none", [](SessionMenuState& s) {
             s.captureSettingLevel = 5;
             s.scales = {100, 200};
         },
         "other_scale", {.visible = false}},
        {"the mini window's opacity, below its least",
         [](SessionMenuState& s) { s.miniWindowOpacity = 0.05; }, "mini_window_opacity_control", {.intParam = 10}},
        {"the mini window's opacity, above full", [](SessionMenuState& s) { s.miniWindowOpacity = 1.5; },
         "mini_window_opacity_control", {.intParam = 100}},
        {"the mini window's opacity, rounded", [](SessionMenuState& s) { s.miniWindowOpacity = 0.456; },
         "mini_window_opacity_control", {.intParam = 46}},
        {"file transfer, an old peer", without("file_trans_v4"), "file_transfer",
         {.visible = true, .enabled = false, .tips = ui_text::kComingSoon}},
        {"file transfer", [](SessionMenuState&) {}, "file_transfer",
         {.visible = true, .enabled = true, .tips = QString()}},
        {"auto quality, no level known", [](SessionMenuState& s) { s.autoQualityLevel = -1; }, "quality_auto",
         {.text = ui_text::kAuto}},
        {"auto quality, a level past the last", [](SessionMenuState& s) { s.autoQualityLevel = 4; }, "quality_auto",
         {.text = ui_text::kAuto}},
        {"auto quality, the first level", [](SessionMenuState& s) { s.autoQualityLevel = 0; }, "quality_auto",
         {.text = ui_text::kAuto1.arg(ui_text::kClear)}},
        {"auto quality, the last level", [](SessionMenuState& s) { s.autoQualityLevel = 3; }, "quality_auto",
         {.text = ui_text::kAuto1.arg(ui_text::kOriginalImage)}},
        {"quality, clear", [](SessionMenuState& s) { s.qualityLevel = 0; }, "quality_generally", {.checked = true}},
        {"quality, high definition", [](SessionMenuState& s) { s.qualityLevel = 2; }, "quality_hd", {.checked = true}},
        {"quality, auto", [](SessionMenuState& s) { s.qualityLevel = 4; }, "quality_auto", {.checked = true}},
        {"quality, auto leaves custom", [](SessionMenuState& s) { s.qualityLevel = 4; }, "quality_custom",
         {.checked = false}},
        {"30 frames", [](SessionMenuState& s) { s.frameRate = 30; }, "value_frame_30", {.checked = true}},
        {"60 frames", [](SessionMenuState& s) { s.frameRate = 60; }, "value_frame_60", {.checked = true}},
        {"as many frames as it can", [](SessionMenuState& s) { s.frameRate = 2147483647; }, "value_frame_max",
         {.checked = true}},
        {"the custom bit rate's ceiling, unreported", [](SessionMenuState&) {}, "quality_custom",
         {.visible = true, .intParamEx = 500}},
        {"the custom bit rate's ceiling", [](SessionMenuState& s) { s.maxCustomBitrate = 200; }, "quality_custom",
         {.intParamEx = 200}},
        {"custom bit rates, a peer without them", without("custom_bitrate"), "quality_custom", {.visible = false}},
        {"true colour, a peer without chroma", without("screen_chroma"), "true_color",
         {.visible = false, .checked = false}},
        {"normal colour, a peer without chroma", without("screen_chroma"), "normal_color",
         {.visible = false, .checked = true}},
        {"true colour, unavailable", [](SessionMenuState& s) { s.trueColorOn = true; }, "true_color",
         {.visible = false, .checked = true}},
        {"normal colour, true colour off",
         [](SessionMenuState& s) { s.trueColorAvailable = true; }, "normal_color",
         {.visible = true, .checked = true}},
        {"HDR on", [](SessionMenuState& s) { s.hdrOn = true; }, "hdr",
         {.visible = true, .checked = true, .intParam = 1}},
        {"HDR off", [](SessionMenuState&) {}, "hdr", {.visible = true, .checked = false, .intParam = 0}},
        {"HDR, a peer without it", without("screen_hdr"), "hdr", {.visible = false}},
        {"original size while viewing", [](SessionMenuState& s) { s.viewing = true; }, "keep_size",
         {.shortcut = QStringLiteral("Ctrl+0")}},
        {"original size", [](SessionMenuState&) {}, "keep_size", {.shortcut = QString()}},
        {"the privacy mode, no session",
         [](SessionMenuState& s) {
             s.supported << "screen_privacy_enhanced";
             s.hasPresenter = false;
             s.privacyMode = 3;
         },
         "privacy_screen_disable",
         {.checked = true}},
        {"display off listed for an outdated peer, no session",
         [](SessionMenuState& s) {
             s.supported << "privacy_wallpaper"
                         << "controlled_update";
             s.listed << "screen_privacy_enhanced";
             s.hasPresenter = false;
         },
         "privacy_screen_turn_off_display",
         {.visible = false}},
        {"the local mouse", [](SessionMenuState& s) { s.mouseMode = 1; }, "use_master_control_mouse",
         {.checked = true, .intParam = 1}},
        {"the local mouse leaves the smart one", [](SessionMenuState& s) { s.mouseMode = 1; }, "smart_mouse",
         {.checked = false, .intParam = 0}},
        {"the remote mouse", [](SessionMenuState& s) { s.mouseMode = 2; }, "use_controlled_mouse",
         {.checked = true, .intParam = 1}},
        {"the mouse mode, no session",
         [](SessionMenuState& s) {
             s.mouseMode = 2;
             s.hasPresenter = false;
         },
         "smart_mouse",
         {.checked = true}},
        {"peripherals while viewing", [](SessionMenuState& s) { s.viewing = true; }, "peripheral",
         {.visible = true, .enabled = false}},
        {"peripherals", [](SessionMenuState&) {}, "peripheral", {.visible = true, .enabled = true}},
        {"peripherals while viewing, no session",
         [](SessionMenuState& s) {
             s.viewing = true;
             s.hasPresenter = false;
         },
         "peripheral",
         {.visible = true, .enabled = true}},
        {"peripherals, a peer without the smart mouse", without("smart_mouse"), "peripheral", {.visible = false}},
        {"the Mac keyboard mapping, a Mac", [](SessionMenuState& s) { s.platform = kPlatformMacOs; },
         "macos_keyboard_mapping", {.visible = true}},
        {"the Mac keyboard mapping, Windows", [](SessionMenuState&) {}, "macos_keyboard_mapping", {.visible = false}},
        {"system shortcuts to the peer", [](SessionMenuState&) {}, "send_system_shortcuts_to_controlled",
         {.checked = true, .intParam = 1}},
        {"system shortcuts kept here", [](SessionMenuState& s) { s.keyboardPriority = 1; },
         "send_system_shortcuts_to_controlled", {.checked = false, .intParam = 0}},
        {"viewing mode on", [](SessionMenuState& s) { s.viewing = true; }, "view_mode_enable",
         {.checked = true, .intParam = 1}},
        {"viewing mode off", [](SessionMenuState&) {}, "view_mode_enable", {.checked = false, .intParam = 0}},
        {"viewing mode, no session",
         [](SessionMenuState& s) {
             s.viewing = s.viewToolbarVisible = true;
             s.hasPresenter = false;
         },
         "view_mode_toolbar",
         {.checked = false}},
        {"the viewing toolbar shown",
         [](SessionMenuState& s) { s.viewing = s.viewToolbarVisible = true; }, "view_mode_toolbar",
         {.checked = true, .enabled = true}},
        {"the viewing toolbar hidden", [](SessionMenuState& s) { s.viewing = true; }, "view_mode_toolbar",
         {.checked = false, .enabled = true}},
        {"the viewing toolbar outside viewing", [](SessionMenuState& s) { s.viewToolbarVisible = true; },
         "view_mode_toolbar", {.checked = false, .enabled = false}},
        {"the network status shown", [](SessionMenuState&) {}, "show_net_status", {.checked = true, .intParam = 1}},
        {"the network status hidden", [](SessionMenuState& s) { s.showNetworkStatus = false; }, "show_net_status",
         {.checked = false, .intParam = 0}},
        {"the relay in use",
         [](SessionMenuState& s) {
             s.listed << "manual_transfer";
             s.relayInUse = true;
         },
         "use_relay",
         {.visible = true, .checked = true, .intParam = 1}},
        {"the relay unused", [](SessionMenuState& s) { s.listed << "manual_transfer"; }, "use_relay",
         {.visible = true, .checked = false, .intParam = 0}},
        {"the relay, no session",
         [](SessionMenuState& s) {
             s.listed << "manual_transfer";
             s.relayInUse = true;
             s.hasPresenter = false;
         },
         "use_relay",
         {.checked = false}},
        {"the relay, a platform without it", [](SessionMenuState& s) { s.relayInUse = true; }, "use_relay",
         {.visible = false}},
        {"the floating ball hidden", [](SessionMenuState& s) { s.floatingBallShown = false; }, "hide_ball",
         {.checked = true, .intParam = 1}},
        {"the floating ball shown", [](SessionMenuState&) {}, "hide_ball", {.checked = false, .intParam = 0}},
        {"the first window's quit", [](SessionMenuState&) {}, "quit_control", {.visible = true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SessionMenuState s = sessionOn(kPlatformWindows);
        c.set(s);
        BuiltMenu menu("new_menu.xml", buildSessionMenuChanges(s));
        const ui_kit::NewMenuObject* item = menu.item(c.item);
        ASSERT_NE(item, nullptr) << c.item;
        const Entry& e = c.expected;
        if (e.visible) {
            EXPECT_EQ(item->visible, *e.visible);
        }
        if (e.checked) {
            EXPECT_EQ(item->check_state, *e.checked);
        }
        if (e.enabled) {
            EXPECT_EQ(item->enable, *e.enabled);
        }
        if (e.text) {
            EXPECT_EQ(item->text, *e.text);
        }
        if (e.shortcut) {
            EXPECT_EQ(item->shortcut, *e.shortcut);
        }
        if (e.icon) {
            EXPECT_TRUE(item->left_icon.contains(*e.icon)) << item->left_icon.toStdString();
        }
        if (e.tips) {
            EXPECT_EQ(item->right_tips_text, *e.tips);
        }
        if (e.intParam) {
            EXPECT_EQ(item->int_param, *e.intParam);
        }
        if (e.intParamEx) {
            EXPECT_EQ(item->int_param_ex, *e.intParamEx);
        }
    }
}

// Each bound shortcut's text shows on the entry of its own action.
TEST_F(SessionMenuEntriesTest, EachShortcutTextGoesToItsOwnEntry) {
    const std::pair<const char*, const char*> bindings[] = {
        {"toggle_fullscreen", "fullscreen"},         {"hide_float_ball", "hide_ball"},
        {"exit_remote", "quit_control"},             {"enable_privacy_screen", "privacy_screen_black_screen"},
        {"file_transfer", "file_transfer"},          {"toggle_view_mode", "view_mode_enable"},
        {"toggle_view_toolbar", "view_mode_toolbar"}, {"network_status", "show_net_status"},
        {"toggle_mini_window", "mini_window"},       {"switch_next_monitor", "switch_next_screen"},
    };
    SessionMenuState s = sessionOn(kPlatformWindows);
    QHash<QString, QString> texts;
    for (const auto& [action, item] : bindings) texts.insert(action, QStringLiteral("Ctrl+%1").arg(action));
    s.shortcuts = texts;
    BuiltMenu menu("new_menu.xml", buildSessionMenuChanges(s));
    for (const auto& [action, item] : bindings) {
        ASSERT_NE(menu.item(item), nullptr) << item;
        EXPECT_EQ(menu.item(item)->shortcut, QStringLiteral("Ctrl+%1").arg(action)) << item;
    }
    EXPECT_EQ(menu.item("quit_fullscreen")->shortcut, "Ctrl+toggle_fullscreen");
}

// A Mac lists its first five modes at the top of the display section, the
// rest in "Other Resolutions"; an external display adds why some are
// missing, a built-in one does not.
TEST_F(SessionMenuEntriesTest, MacModeCountsAndTheMissingModesNotice) {
    const struct {
        const char* name;
        int modes;
        bool builtIn;
        bool otherShown;
        QStringList other;
        bool topNotice;
    } cases[] = {
        {"five, built in", 5, true, false, {}, false},
        {"six, built in", 6, true, true, {"1500 × 950"}, false},
        {"six, external", 6, false, true, {"1500 × 950", "", ""}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SessionMenuState s = sessionOn(kPlatformMacOs);
        s.modes = macModes(c.modes);
        s.builtInDisplay = c.builtIn;
        BuiltMenu menu("new_menu.xml", buildSessionMenuChanges(s));
        EXPECT_EQ(menu.visible("resolution_ratio"), c.otherShown);
        QStringList other = menu.childNames("resolution_ratio_menu");
        for (QString& name : other) {
            if (menu.item(name) && menu.item(name)->type != "radio_button") name.clear();
        }
        EXPECT_EQ(other, c.other);
        const QStringList top = menu.childNames("display");
        ASSERT_FALSE(top.isEmpty());
        EXPECT_EQ(menu.item(top[0])->type == "label", c.topNotice) << top[0].toStdString();
    }
}

// Scales belong to Windows, Linux and the cloud platform's peers; a Mac
// gets neither the list nor the single entry.
TEST_F(SessionMenuEntriesTest, APlatformWithoutScalesGetsNoScaleEntry) {
    SessionMenuState s = sessionOn(kPlatformMacOs);
    s.captureSettingLevel = 5;
    s.scales = {125, 250};
    BuiltMenu menu("new_menu.xml", buildSessionMenuChanges(s));
    EXPECT_FALSE(menu.visible("other_scale"));
    EXPECT_EQ(menu.item("Scale"), nullptr);
    EXPECT_EQ(menu.item("Scale: 125%"), nullptr);

    for (const int platform : {kPlatformLinux, kPlatformVivirIdizavi}) {
        s.platform = platform;
        BuiltMenu scaled("new_menu.xml", buildSessionMenuChanges(s));
        EXPECT_NE(scaled.item("Scale: 125%"), nullptr) << platform;
        EXPECT_TRUE(scaled.visible("other_scale")) << platform;
    }

    // A virtual screen is removed only where the peer scales.
    s.platform = kPlatformWindows;
    s.virtualScreen = true;
    s.captureSettingLevel = 4;
    BuiltMenu old("new_menu.xml", buildSessionMenuChanges(s));
    EXPECT_EQ(old.item("Remove Virtual Screen"), nullptr);
}

}  // namespace
}  // namespace client_ui::video_ui
