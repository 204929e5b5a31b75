// The shortcut store against real INI files, written and read back with
// Qt's QSettings, the library whose layout the files follow.

#include "client_core/config/keyboard_shortcut_store.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <QSettings>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include "client_core/config/config_store.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"
#include "utils/log/log_test_util.h"

namespace client_core::config {
namespace {

class ShortcutStoreTest : public ::testing::Test {
protected:
    QString settingFile() const { return QString::fromStdString(dataFilePath("setting.ini").string()); }
    // Writes through Qt; the store sees the change through the file's stamp.
    void qtWrite(const char* key, const QVariant& value) {
        QSettings qt(settingFile(), QSettings::IniFormat);
        qt.setValue(key, value);
        qt.sync();
    }
    QVariant qtRead(const char* key) const { return QSettings(settingFile(), QSettings::IniFormat).value(key); }
    QStringList qtKeys(const char* group) const {
        QSettings qt(settingFile(), QSettings::IniFormat);
        qt.beginGroup(group);
        return qt.childKeys();
    }

    orvo_test::TempDir home_;
    orvo_test::ScopedEnvironment dataHome_{"XDG_DATA_HOME", home_.path().string()};
    ConfigStore config_;
};

TEST_F(ShortcutStoreTest, ControllerListReadsIndexedKeysAndMigratesTheLegacyList) {
    qtWrite("keyboard_controller_shortcuts/shortcut_10", "Ctrl+C");
    qtWrite("keyboard_controller_shortcuts/shortcut_0", "Ctrl+A");
    qtWrite("keyboard_controller_shortcuts/shortcut_2", "Ctrl+B");
    qtWrite("keyboard_controller_shortcuts/shortcut_9", "Ctrl+9");
    qtWrite("keyboard_controller_shortcuts/shortcutX", "ignored");
    qtWrite("keyboard_controller_shortcuts/shortcut_", "ignored");
    qtWrite("keyboard_controller_shortcuts/shortcut_3a", "ignored");
    qtWrite("keyboard_controller_shortcuts/xhortcut_5", "ignored");
    qtWrite("keyboard_controller_shortcuts/shortcut_99999999999999999999", "ignored");
    KeyboardShortcutStore store = config_.keyboardShortcuts();
    EXPECT_EQ(store.loadControllerShortcuts(), (std::vector<std::string>{"Ctrl+A", "Ctrl+B", "Ctrl+9", "Ctrl+C"}));
    ASSERT_TRUE(store.saveControllerShortcuts({"Ctrl+A", "Ctrl+B", "Ctrl+C"}));

    qtWrite("keyboard_settings/controller_only_shortcuts",
            R"([{"normalized":"Ctrl+B"},{"normalized":"Alt+Q, x"},{"normalized":"Alt+Q, x"},{"normalized":""}])");
    EXPECT_EQ(store.loadControllerShortcuts(), (std::vector<std::string>{"Ctrl+A", "Ctrl+B", "Ctrl+C", "Alt+Q, x"}));
    EXPECT_FALSE(qtRead("keyboard_settings/controller_only_shortcuts").isValid());
    EXPECT_EQ(qtRead("keyboard_controller_shortcuts/shortcut_3").toString(), "Alt+Q, x");
    EXPECT_EQ(qtKeys("keyboard_controller_shortcuts").size(), 4);

    // Saving drops empty and repeated entries and numbers the rest from 0.
    EXPECT_TRUE(store.saveControllerShortcuts({"Ctrl+D", "", "Ctrl+D", "Ctrl+E"}));
    EXPECT_EQ(qtKeys("keyboard_controller_shortcuts"), (QStringList{"shortcut_0", "shortcut_1"}));
    EXPECT_EQ(qtRead("keyboard_controller_shortcuts/shortcut_1").toString(), "Ctrl+E");
    EXPECT_TRUE(store.saveControllerShortcuts({}));
    EXPECT_TRUE(qtKeys("keyboard_controller_shortcuts").isEmpty());

    // A save replaces a legacy list nobody loaded yet: it does not come back.
    qtWrite("keyboard_settings/controller_only_shortcuts", R"([{"normalized":"Ctrl+Z"}])");
    EXPECT_TRUE(store.saveControllerShortcuts({"Ctrl+F"}));
    EXPECT_FALSE(qtRead("keyboard_settings/controller_only_shortcuts").isValid());
    EXPECT_EQ(store.loadControllerShortcuts(), std::vector<std::string>{"Ctrl+F"});
}

TEST_F(ShortcutStoreTest, FunctionOverridesMigrateAgainstTheDefaults) {
    qtWrite("keyboard_settings/function_shortcuts",
            R"([{"id":"toggle_mini_window","normalized":"Alt+G"},)"
            R"({"id":"toggle_fullscreen","normalized":"Ctrl+Alt+F"},)"
            R"({"id":"boss_key","normalized":""},)"
            R"({"id":"toggle_view_pen","normalized":"Alt+P"},)"
            R"({"id":"","normalized":"Ctrl+Q"},)"
            R"({"id":"exit_remote","normalized":"Ctrl+Alt+X"},)"
            R"({"id":"toggle_view_mode","normalized":"Alt+M"},)"
            R"({"id":"toggle_view_mode","normalized":"Alt+Shift+V"}])");
    qtWrite("keyboard_function_shortcuts/toggle_view_pen", "Alt+Shift+Z");
    KeyboardShortcutStore store = config_.keyboardShortcuts();
    const std::map<std::string, std::string> expected = {{"exit_remote", "Ctrl+Alt+X"},
                                                         {"toggle_view_pen", "Alt+Shift+Z"}};
    EXPECT_EQ(store.loadFunctionShortcuts(), expected);
    EXPECT_FALSE(qtRead("keyboard_settings/function_shortcuts").isValid());
    EXPECT_EQ(qtRead("keyboard_function_shortcuts/exit_remote").toString(), "Ctrl+Alt+X");

    qtWrite("keyboard_settings/function_shortcuts", R"([{"id":"toggle_mini_window","normalized":"Alt+G"}])");
    qtWrite("keyboard_settings/function_shortcut_migration_version", 1);
    EXPECT_EQ(store.loadFunctionShortcuts().at("toggle_mini_window"), "Alt+G") << "a current legacy list keeps it";
    EXPECT_FALSE(qtRead("keyboard_settings/function_shortcut_migration_version").isValid());
    qtWrite("keyboard_settings/function_shortcut_migration_version", 1);
    EXPECT_EQ(store.loadFunctionShortcuts().size(), 3u);
    EXPECT_FALSE(qtRead("keyboard_settings/function_shortcut_migration_version").isValid())
        << "a marker without a legacy list goes too";
    ASSERT_TRUE(store.saveFunctionShortcuts({}, {"toggle_mini_window"}));
    qtWrite("keyboard_settings/function_shortcuts", R"([{"id":"toggle_mini_window","normalized":"Alt+M"}])");
    EXPECT_EQ(store.loadFunctionShortcuts().at("toggle_mini_window"), "Alt+M") << "only Alt+G was the old default";
    EXPECT_FALSE(qtRead("keyboard_settings/function_shortcut_migration_version").isValid());

    EXPECT_TRUE(store.saveFunctionShortcuts({{"boss_key", "Ctrl+B"}}, {"boss_key", "exit_remote"}));
    EXPECT_EQ(qtRead("keyboard_function_shortcuts/boss_key").toString(), "Ctrl+B") << "removals run first";
    EXPECT_FALSE(qtRead("keyboard_function_shortcuts/exit_remote").isValid());

    // A save migrates a legacy list nobody loaded yet before its own changes.
    qtWrite("keyboard_settings/function_shortcuts", R"([{"id":"network_status","normalized":"Alt+N"}])");
    EXPECT_TRUE(store.saveFunctionShortcuts({{"toggle_mute", "Alt+T"}}, {}));
    EXPECT_FALSE(qtRead("keyboard_settings/function_shortcuts").isValid());
    EXPECT_EQ(qtRead("keyboard_function_shortcuts/network_status").toString(), "Alt+N");
    EXPECT_EQ(qtRead("keyboard_function_shortcuts/toggle_mute").toString(), "Alt+T");

    EXPECT_EQ(store.macosKeyMapping(), "");
    store.setMacosKeyMapping(R"(["cmd","ctrl"])");
    EXPECT_EQ(qtRead("keyboard_settings/macos_key_mapping").toString(), R"(["cmd","ctrl"])");
    EXPECT_EQ(store.macosKeyMapping(), R"(["cmd","ctrl"])");
}

// A broken legacy value no longer blocks every load and save: it is kept
// aside under another key and the current settings go on working.
TEST_F(ShortcutStoreTest, BrokenLegacyValuesAreSetAside) {
    qtWrite("keyboard_function_shortcuts/exit_remote", "Ctrl+Alt+X");
    qtWrite("keyboard_settings/function_shortcuts", R"([{"normalized":5}])");
    qtWrite("keyboard_settings/controller_only_shortcuts", R"({"normalized":"Ctrl+A"})");
    qtWrite("keyboard_settings/function_shortcut_migration_version", 1);
    KeyboardShortcutStore store = config_.keyboardShortcuts();
    orvo_test::StderrCapture capture;
    EXPECT_EQ(store.loadFunctionShortcuts(), (std::map<std::string, std::string>{{"exit_remote", "Ctrl+Alt+X"}}));
    EXPECT_FALSE(qtRead("keyboard_settings/function_shortcut_migration_version").isValid());
    EXPECT_TRUE(store.saveFunctionShortcuts({{"boss_key", "Ctrl+B"}}, {}));
    EXPECT_TRUE(store.loadControllerShortcuts().empty());
    const std::string logged = capture.finish();
    EXPECT_NE(logged.find("keyboard_shortcuts_migrate result=set_aside group=function reason=invalid_legacy_value"),
              std::string::npos);
    EXPECT_EQ(qtRead("keyboard_settings/function_shortcuts_unreadable").toString(), R"([{"normalized":5}])");
    EXPECT_FALSE(qtRead("keyboard_settings/function_shortcuts").isValid());
    EXPECT_EQ(qtRead("keyboard_settings/controller_only_shortcuts_unreadable").toString(), R"({"normalized":"Ctrl+A"})");
    EXPECT_EQ(qtRead("keyboard_function_shortcuts/boss_key").toString(), "Ctrl+B");
}

// One broken element sets the whole legacy list aside, in each list and for
// each way an element can be broken; the current lists stay as they were.
TEST_F(ShortcutStoreTest, ALegacyListWithOneBrokenElementIsSetAsideWhole) {
    qtWrite("keyboard_controller_shortcuts/shortcut_0", "Ctrl+A");
    qtWrite("keyboard_function_shortcuts/exit_remote", "Ctrl+Alt+X");
    KeyboardShortcutStore store = config_.keyboardShortcuts();
    for (const char* broken : {R"(5)", R"({"id":"boss_key"})", R"({"normalized":5})", R"({"normalized":null})"}) {
        SCOPED_TRACE(broken);
        const std::string list = std::string(R"([{"normalized":"Ctrl+B"},)") + broken + "]";
        qtWrite("keyboard_settings/controller_only_shortcuts", QString::fromStdString(list));
        EXPECT_EQ(store.loadControllerShortcuts(), std::vector<std::string>{"Ctrl+A"});
        EXPECT_EQ(qtRead("keyboard_settings/controller_only_shortcuts_unreadable").toString().toStdString(), list);
        EXPECT_FALSE(qtRead("keyboard_settings/controller_only_shortcuts").isValid());
    }
    for (const char* broken : {R"(5)", R"({"normalized":"Alt+P"})", R"({"id":"boss_key"})",
                               R"({"id":5,"normalized":"Alt+P"})", R"({"id":"boss_key","normalized":5})"}) {
        SCOPED_TRACE(broken);
        const std::string list = std::string(R"([{"id":"toggle_view_pen","normalized":"Alt+P"},)") + broken + "]";
        qtWrite("keyboard_settings/function_shortcuts", QString::fromStdString(list));
        EXPECT_EQ(store.loadFunctionShortcuts(), (std::map<std::string, std::string>{{"exit_remote", "Ctrl+Alt+X"}}));
        EXPECT_EQ(qtRead("keyboard_settings/function_shortcuts_unreadable").toString().toStdString(), list);
        EXPECT_FALSE(qtRead("keyboard_settings/function_shortcuts").isValid());
    }
}

// A settings file that cannot be read (a directory in its place) or written
// (a plain file in place of its directory): every save reports false.
TEST_F(ShortcutStoreTest, SavesThatCannotReachTheFileReportFailure) {
    const std::filesystem::path file = dataFilePath("setting.ini");
    for (const bool fileIsDirectory : {true, false}) {
        SCOPED_TRACE(fileIsDirectory ? "unreadable" : "unwritable");
        std::filesystem::remove_all(file.parent_path());
        if (fileIsDirectory) {
            std::filesystem::create_directories(file / "x");
        } else {
            std::ofstream(file.parent_path()) << "not a directory";
        }
        KeyboardShortcutStore store = config_.keyboardShortcuts();
        EXPECT_FALSE(store.saveControllerShortcuts({"Ctrl+A"}));
        EXPECT_FALSE(store.saveFunctionShortcuts({{"boss_key", "Ctrl+B"}}, {}));
        EXPECT_TRUE(store.loadControllerShortcuts().empty());
    }
    std::filesystem::remove_all(file.parent_path());
}

// The shortcuts the product ships with, as the settings page shows them.
TEST(ShortcutDefaultsTest, ShippedFunctionShortcuts) {
    const std::map<std::string, std::string> set = {
        {"lock_unlock_mouse", "Ctrl+Alt+Enter"}, {"disable_privacy_mode", "Ctrl+Alt+P"},
        {"switch_prev_monitor", "Ctrl+Alt+Left"}, {"switch_next_monitor", "Ctrl+Alt+Right"},
        {"toggle_fullscreen", "Ctrl+Alt+F"},      {"hide_float_ball", "Ctrl+Alt+G"},
        {"toggle_mini_window", "Ctrl+Alt+U"},     {"toggle_view_mode", "Alt+Shift+V"},
        {"toggle_view_toolbar", "Ctrl+\\"},      {"toggle_view_pen", "Alt+Shift+D"},
    };
    const std::map<std::string, std::string>& defaults = defaultFunctionShortcuts();
    EXPECT_EQ(defaults.size(), 18u);
    for (const auto& [id, keys] : defaults) {
        const auto expected = set.find(id);
        EXPECT_EQ(keys, expected == set.end() ? "" : expected->second) << id;
    }
    for (const auto& [id, keys] : set) EXPECT_TRUE(defaults.contains(id)) << id;
}

TEST_F(ShortcutStoreTest, AStoreWithoutAFileReadsNothingAndRefusesSaves) {
    KeyboardShortcutStore none(nullptr);
    EXPECT_TRUE(none.loadControllerShortcuts().empty());
    EXPECT_TRUE(none.loadFunctionShortcuts().empty());
    EXPECT_FALSE(none.saveControllerShortcuts({"Ctrl+A"}));
    EXPECT_FALSE(none.saveFunctionShortcuts({{"boss_key", "Ctrl+B"}}, {}));
    none.setMacosKeyMapping("mac");
    EXPECT_EQ(none.macosKeyMapping(), "");
}

TEST_F(ShortcutStoreTest, ConfigStoreSharesOneStorePerFileAndFollowsTheAccount) {
    utils::SettingsStore* fromOther = nullptr;
    std::thread([&] { fromOther = config_.sharedSettingsFile(); }).join();
    EXPECT_EQ(fromOther, config_.sharedSettingsFile());
    EXPECT_FALSE(config_.userSettingsFile()->isOpen()) << "no account";
    std::string id;
    config_.setUserIdProvider([&] { return id; });
    EXPECT_EQ(config_.guestRemindSettingsFile()->path().filename(), "setting_guest_anonymous_id.ini");
    for (const std::string& bad : {std::string(".."), std::string("."), std::string("a/b"), std::string("a\0b", 3)}) {
        id = bad;
        EXPECT_FALSE(config_.userSettingsFile()->isOpen()) << bad;
    }
    id = "..a";
    EXPECT_EQ(config_.userSettingsFile()->path().filename(), "setting_..a.ini") << "dots within a name are plain";
    id = "42";
    EXPECT_EQ(config_.userSettingsFile()->path().filename(), "setting_42.ini");
    EXPECT_EQ(config_.guestRemindSettingsFile()->path().filename(), "setting_42.ini");
    config_.userSettingsFile()->setBool("group", "flag", true);
    EXPECT_TRUE(QSettings(QString::fromStdString(dataFilePath("setting_42.ini").string()), QSettings::IniFormat)
                    .value("group/flag")
                    .toBool());

    const size_t cached = config_.cachedStoreCount();
    id = "43";
    config_.userSettingsFile();
    config_.userSettingsFile();
    EXPECT_EQ(config_.cachedStoreCount(), cached + 1) << "one store for the new file, kept";

    EXPECT_FALSE(config_.showGuestGuide()) << "nothing stored";
    struct Case {
        const char* text;
        bool guide;
        bool test;
    };
    for (const Case& c : {Case{"true", true, true}, Case{"TRUE", true, true}, Case{"1", true, true},
                          Case{"yes", true, false}, Case{"0", false, false}, Case{"false", false, false},
                          Case{"2", true, false}}) {
        qtWrite("global/show_guest_guide", c.text);
        qtWrite("Common/file_transfer_test", c.text);
        EXPECT_EQ(config_.showGuestGuide(), c.guide) << c.text;
        EXPECT_EQ(config_.isFileTransferTest(), c.test) << c.text;
    }
    for (const char* text : {"tru", "truex", "t"}) {
        qtWrite("Common/file_transfer_test", text);
        EXPECT_FALSE(config_.isFileTransferTest()) << text;
    }
    EXPECT_TRUE(config_.exchangeMotherboardWol(false));
    EXPECT_FALSE(config_.exchangeMotherboardWol(false));
    // The two wake-on-LAN flags are kept apart: each answers with its own previous value.
    EXPECT_EQ(config_.motherboardWol, 0);
    EXPECT_EQ(config_.networkCardWol, 1);
    EXPECT_TRUE(config_.exchangeNetworkCardWol(false));
    EXPECT_EQ(config_.networkCardWol, 0);
    EXPECT_FALSE(config_.exchangeNetworkCardWol(true));
    EXPECT_EQ(config_.networkCardWol, 1);
    EXPECT_TRUE(config_.exchangeNetworkCardWol(true));
    EXPECT_FALSE(config_.exchangeMotherboardWol(true));
    EXPECT_EQ(config_.motherboardWol, 1);
}

}  // namespace
}  // namespace client_core::config
