// The preference facades against real INI files in a temporary data folder,
// cross-checked with Qt's QSettings, whose layout the files follow.

#include "client_core/config/preference_facades.h"

#include <cstdlib>
#include <functional>
#include <set>

#include <QSettings>
#include <QString>
#include <gtest/gtest.h>

#include "client_core/config/config_store.h"
#include "client_core/config/safe_lock_preference_store.h"
#include "platform/system_info.h"
#include "shared/business/business_state/business_data_paths.h"
#include "shared/business/file_transfer/ftp_helper.h"
#include "utils/system/ini_settings_file.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"
#include "utils/log/log_test_util.h"

namespace client_core::config {
namespace {

class PreferenceFacadesTest : public ::testing::Test {
protected:
    PreferenceFacadesTest() {
        config_.setUserIdProvider([this] { return userId_; });
    }

    QString file(const std::string& name) const { return QString::fromStdString(dataFilePath(name).string()); }
    void qtWrite(const std::string& name, const QString& key, const QVariant& value) {
        QSettings qt(file(name), QSettings::IniFormat);
        qt.setValue(key, value);
        qt.sync();
    }
    QVariant qtRead(const std::string& name, const QString& key) const {
        return QSettings(file(name), QSettings::IniFormat).value(key);
    }
    QString lockKey(const std::string& key) const {
        return QString::fromStdString(keys_.section + "/" + key);
    }

    orvo_test::TempDir home_;
    orvo_test::ScopedEnvironment dataHome_{"XDG_DATA_HOME", home_.path().string()};
    std::string userId_ = "u1";
    ConfigStore config_;
    SafeLockKeySet keys_ = SafeLockKeySet::forThisMachine();
};

TEST_F(PreferenceFacadesTest, KeySetIsStablePerMachineAndDistinct) {
    const SafeLockKeySet again = SafeLockKeySet::forThisMachine();
    EXPECT_EQ(again.section, keys_.section);
    const std::set<std::string> all = {keys_.trueValue,    keys_.falseValue,     keys_.section,
                                       keys_.hardLockKey,  keys_.clientLockKey,  keys_.autoLockOnRemoteAssistKey,
                                       keys_.legacyAutoLockOnRemoteAssistKey,    keys_.autoLockOnStartupKey,
                                       keys_.autoLockOnHideKey};
    EXPECT_EQ(all.size(), 9u);
    EXPECT_EQ(keys_.trueValue.size(), 64u);
    // Files written by earlier runs hold each setting under its own digest.
    const std::pair<const std::string*, const char*> named[] = {
        {&keys_.trueValue, "5b2f9d1e-7c43-4a8e-9f61-0d3b7e2c4a15"},
        {&keys_.falseValue, "c81e4a70-2d9b-4f36-8b5c-6a1f0e93d7b2"},
        {&keys_.section, "0f6d3c29-8e1a-47b5-a2c4-9d7e5b13f806"},
        {&keys_.hardLockKey, "9a4c7e12-5f08-4d3b-b6e9-2c81d0a7f345"},
        {&keys_.clientLockKey, "e3b50d8c-1a6f-42e7-9c3d-7f2a4b9e0c61"},
        {&keys_.autoLockOnRemoteAssistKey, "47d1a9f3-6c2e-4b80-8f5a-1e9c3d7b2a04"},
        {&keys_.legacyAutoLockOnRemoteAssistKey, "b9e27c40-3d5a-4f1b-a8e6-5c0d9f2b7e13"},
        {&keys_.autoLockOnStartupKey, "2c8f5a17-9b3e-4d62-b1f4-8e7a0c3d5b96"},
        {&keys_.autoLockOnHideKey, "d06a3e85-4f7c-42b9-9e1d-3b5c8a2f7d40"},
    };
    for (const auto& [key, text] : named) EXPECT_EQ(*key, platform::machineScopedHash(text)) << text;
}

// A fresh account without a PIN: reading client_lock initialises the
// remote-assistance lock to true and defaults to it; both are written.
TEST_F(PreferenceFacadesTest, ClientLockDefaultsFromTheAutomaticLocksAndIsWritten) {
    orvo_test::StderrCapture capture;
    EXPECT_TRUE(config_.userPreferences().clientLock(false));
    const std::string logged = capture.finish();
    EXPECT_NE(logged.find("name=auto_lock_on_remote_assist value=true"), std::string::npos) << logged;
    EXPECT_NE(logged.find("name=client_lock pin_set=0 value=1"), std::string::npos) << logged;
    EXPECT_EQ(qtRead("setting_u1.ini", lockKey(keys_.clientLockKey)).toString().toStdString(), keys_.trueValue);
    EXPECT_EQ(qtRead("setting_u1.ini", lockKey(keys_.autoLockOnRemoteAssistKey)).toString().toStdString(),
              keys_.trueValue);

    // With the remote-assistance lock off, the other automatic locks decide.
    userId_ = "u2";
    UserPreferences second = config_.userPreferences();
    second.setAutoLockOnRemoteAssist(false);
    EXPECT_FALSE(second.clientLock(false));
    second.setClientLock(true);
    second.setAutoLockOnHide(true);
    EXPECT_TRUE(second.clientLock(false));
    EXPECT_TRUE(second.autoLockOnHide());
    EXPECT_FALSE(second.hardLock());
}

// Each lock is written under its own key, and with the remote-assistance
// lock off each automatic lock alone (or a PIN) turns the client lock on.
TEST_F(PreferenceFacadesTest, EachLockHasItsOwnKeyAndEachAutomaticLockDefaultsTheClientLock) {
    const struct {
        const char* name;
        std::function<void(UserPreferences&)> set;
        std::function<bool(UserPreferences&)> get;
        std::string key;
    } locks[] = {
        {"hard", [](UserPreferences& p) { p.setHardLock(true); }, [](UserPreferences& p) { return p.hardLock(); },
         keys_.hardLockKey},
        {"startup", [](UserPreferences& p) { p.setAutoLockOnStartup(true); },
         [](UserPreferences& p) { return p.autoLockOnStartup(); }, keys_.autoLockOnStartupKey},
        {"hide", [](UserPreferences& p) { p.setAutoLockOnHide(true); },
         [](UserPreferences& p) { return p.autoLockOnHide(); }, keys_.autoLockOnHideKey},
    };
    int account = 0;
    for (const auto& lock : locks) {
        SCOPED_TRACE(lock.name);
        userId_ = "k" + std::to_string(++account);
        UserPreferences prefs = config_.userPreferences();
        lock.set(prefs);
        EXPECT_TRUE(lock.get(prefs));
        const std::string file = "setting_" + userId_ + ".ini";
        EXPECT_EQ(QSettings(this->file(file), QSettings::IniFormat).allKeys(), QStringList{lockKey(lock.key)});
        EXPECT_EQ(qtRead(file, lockKey(lock.key)).toString().toStdString(), keys_.trueValue);
        prefs.setAutoLockOnRemoteAssist(false);
        EXPECT_EQ(prefs.clientLock(false), lock.key != keys_.hardLockKey) << "the hard lock is no automatic lock";
    }
    userId_ = "k9";
    UserPreferences withPin = config_.userPreferences();
    withPin.setAutoLockOnRemoteAssist(false);
    EXPECT_TRUE(withPin.clientLock(true)) << "a PIN alone";
}

// A value from another machine (or typed by hand) reads false until this
// machine writes its own token.
TEST_F(PreferenceFacadesTest, ForeignLockValuesReadFalseUntilRewritten) {
    qtWrite("setting_u1.ini", lockKey(keys_.hardLockKey), QString(64, 'a'));
    qtWrite("setting_u1.ini", lockKey(keys_.clientLockKey), "true");
    UserPreferences prefs = config_.userPreferences();
    orvo_test::StderrCapture capture;
    EXPECT_FALSE(prefs.hardLock());
    EXPECT_FALSE(prefs.clientLock(true)) << "an invalid value is not replaced by the default";
    EXPECT_NE(capture.finish().find("result=invalid name=hard_lock fallback=false"), std::string::npos);
    prefs.setHardLock(true);
    EXPECT_TRUE(prefs.hardLock());
    EXPECT_EQ(qtRead("setting_u1.ini", lockKey(keys_.clientLockKey)).toString(), "true") << "left as it was";

    // Without an account nothing is read or written.
    userId_.clear();
    UserPreferences none = config_.userPreferences();
    EXPECT_FALSE(none.isOpen());
    none.setHardLock(true);
    EXPECT_FALSE(none.hardLock());
    EXPECT_FALSE(none.clientLock(true));
    EXPECT_FALSE(none.clientLock(false));
    EXPECT_FALSE(none.autoLockOnRemoteAssist()) << "no default without an account";
}

TEST_F(PreferenceFacadesTest, RemoteAssistLockMigratesFromTheLegacyValueOnlyWithAPin) {
    qtWrite("setting_u1.ini", lockKey(keys_.legacyAutoLockOnRemoteAssistKey), QString::fromStdString(keys_.falseValue));
    config_.userPreferences().migrateAutoLockOnRemoteAssist(false);
    EXPECT_TRUE(config_.userPreferences().autoLockOnRemoteAssist()) << "no PIN: the default";

    userId_ = "u2";
    qtWrite("setting_u2.ini", lockKey(keys_.legacyAutoLockOnRemoteAssistKey), QString::fromStdString(keys_.falseValue));
    orvo_test::StderrCapture capture;
    config_.userPreferences().migrateAutoLockOnRemoteAssist(true);
    EXPECT_NE(capture.finish().find("source=legacy pin_set=1 value=0"), std::string::npos);
    EXPECT_FALSE(config_.userPreferences().autoLockOnRemoteAssist());
    config_.userPreferences().migrateAutoLockOnRemoteAssist(false);  // already set: nothing changes
    EXPECT_FALSE(config_.userPreferences().autoLockOnRemoteAssist());

    // A PIN without a legacy value takes the default.
    userId_ = "u3";
    orvo_test::StderrCapture noLegacy;
    config_.userPreferences().migrateAutoLockOnRemoteAssist(true);
    const std::string logged = noLegacy.finish();
    EXPECT_NE(logged.find("source=default pin_set=1 value=1"), std::string::npos) << logged;
    EXPECT_EQ(logged.find("result=invalid"), std::string::npos) << logged;
    EXPECT_EQ(qtRead("setting_u3.ini", lockKey(keys_.autoLockOnRemoteAssistKey)).toString().toStdString(),
              keys_.trueValue);
}

// A lock never written reads false without being taken for a damaged value.
TEST_F(PreferenceFacadesTest, UnsetLocksReadFalseWithoutAWarning) {
    UserPreferences prefs = config_.userPreferences();
    orvo_test::StderrCapture capture;
    EXPECT_FALSE(prefs.hardLock());
    EXPECT_FALSE(prefs.autoLockOnStartup());
    EXPECT_FALSE(prefs.autoLockOnHide());
    const std::string logged = capture.finish();
    EXPECT_EQ(logged.find("result=invalid"), std::string::npos) << logged;
}

TEST_F(PreferenceFacadesTest, SharedSwitchesAreOnUnlessStoredAsThisMachinesFalse) {
    UserPreferences prefs = config_.userPreferences();
    EXPECT_TRUE(prefs.clipboardInAssist());
    prefs.setClipboardInAssist(false);
    EXPECT_FALSE(prefs.clipboardInAssist());
    EXPECT_EQ(qtRead("setting.ini", lockKey("clipboard_in_assist")).toString().toStdString(), keys_.falseValue);
    EXPECT_TRUE(prefs.dragDropOverlay()) << "each switch has its own key";
    qtWrite("setting.ini", lockKey("drag_drop_overlay"), "false");
    EXPECT_FALSE(prefs.dragDropOverlay()) << "plain text is not the true token";
    prefs.setDragDropOverlay(true);
    EXPECT_EQ(qtRead("setting.ini", lockKey("drag_drop_overlay")).toString().toStdString(), keys_.trueValue);
    EXPECT_TRUE(prefs.dragDropOverlay());
    EXPECT_FALSE(prefs.clipboardInAssist());

    // Without the shared file both switches read on and writing is a no-op.
    UserPreferences noShared(nullptr, nullptr, keys_);
    EXPECT_TRUE(noShared.clipboardInAssist());
    EXPECT_TRUE(noShared.dragDropOverlay());
    noShared.setClipboardInAssist(false);
    EXPECT_TRUE(noShared.clipboardInAssist());
    noShared.setHardLock(true);
    EXPECT_FALSE(noShared.hardLock()) << "no account store either";
}

TEST_F(PreferenceFacadesTest, SharedFileValuesReadWhatQtWroteAndQtReadsThem) {
    SettingCenterPreferences center = config_.settingCenterPreferences();
    EXPECT_EQ(center.preventSleep(), 1);
    EXPECT_TRUE(center.remoteAssistSmartClipboard());
    EXPECT_FALSE(center.autoUpdate()) << "off until chosen";
    center.setAutoUpdate(2);
    EXPECT_FALSE(center.autoUpdate()) << "only 1 turns it on";
    center.setAutoUpdate(1);
    center.setRemoteAssistSmartClipboard(0);
    EXPECT_EQ(qtRead("setting.ini", "settingCenter/AutoUpdate").toInt(), 1);
    EXPECT_TRUE(center.autoUpdate());
    EXPECT_FALSE(center.remoteAssistSmartClipboard());
    qtWrite("setting.ini", "settingCenter/CloseOption", "tray");
    EXPECT_EQ(center.closeOption(), 0) << "not a number reads 0";

    GlobalPreferences global = config_.globalPreferences();
    bool stored = true;
    EXPECT_EQ(global.remoteAssistGuideStep(7, &stored), 7);
    EXPECT_FALSE(stored);
    qtWrite("setting.ini", "global/volume", QVariant(0.25f));  // the toolkit's float form
    EXPECT_FLOAT_EQ(global.volume(1.0f), 0.25f);
    global.setVolume(0.75f);
    EXPECT_FLOAT_EQ(qtRead("setting.ini", "global/volume").toFloat(), 0.75f);
    qtWrite("setting.ini", "global/trusted_web_app_domain", "");
    EXPECT_EQ(global.trustedWebAppDomain("fallback"), "") << "a stored empty text is kept";
    EXPECT_FALSE(global.showUserGuide()) << "hidden until written";
    global.setShowGuestGuide(true);
    EXPECT_TRUE(config_.showGuestGuide());
    EXPECT_FALSE(global.showUserGuide()) << "the guest and user guides have their own keys";
    global.setShowUserGuide(true);
    EXPECT_TRUE(global.showUserGuide());
    EXPECT_EQ(qtRead("setting.ini", "global/show_user_guide").toString(), "true");
    EXPECT_EQ(qtRead("setting.ini", "global/show_guest_guide").toString(), "true");

    EXPECT_EQ(global.trustedWebAppDomainLastFetch(), 0);
    global.setTrustedWebAppDomainLastFetch(1'800'000'000'123);
    EXPECT_EQ(global.trustedWebAppDomainLastFetch(), 1'800'000'000'123);
    EXPECT_EQ(qtRead("setting.ini", "global/trusted_web_app_domain_last_fetch").toLongLong(), 1'800'000'000'123);

    // Guests keep their reminders in the guest file: none until written.
    userId_.clear();
    GuestRemindPreferences guest = config_.guestRemindPreferences();
    EXPECT_EQ(guest.lastRemindTime(), 0);
    EXPECT_FALSE(guest.dayRemind());
    EXPECT_FALSE(guest.controlledRemind());
    guest.setControlledRemind(true);
    EXPECT_TRUE(qtRead("setting_guest_anonymous_id.ini", "guestRemind/controledRemind").toBool());
    EXPECT_TRUE(guest.controlledRemind());
    EXPECT_FALSE(guest.dayRemind()) << "each reminder has its own key";
    guest.setDayRemind(true);
    guest.setLastRemindTime(1'700'000'000'456);
    EXPECT_TRUE(guest.dayRemind());
    EXPECT_EQ(guest.lastRemindTime(), 1'700'000'000'456);
    EXPECT_EQ(qtRead("setting_guest_anonymous_id.ini", "guestRemind/lastTime").toLongLong(), 1'700'000'000'456);
}

TEST_F(PreferenceFacadesTest, RemoteBootTimeoutsKeepOnlyPlainIntegers) {
    qtWrite("setting_u1.ini", "dev-1/remote_boot_timeout", "10,,-5,abc, 7,+3,99999999999,8s,");
    RemoteBootPreferences boot = config_.remoteBootPreferences();
    EXPECT_EQ(boot.remoteBootTimeouts("dev-1"), (std::vector<int>{10, -5}));
    boot.setRemoteBootTimeouts("dev-2", {1, -2, 30});
    EXPECT_EQ(qtRead("setting_u1.ini", "dev-2/remote_boot_timeout").toString(), "1,-2,30");
    EXPECT_FALSE(boot.closeRemoteBootGuide("dev-2")) << "nothing stored: the guide still shows";
    boot.setCloseRemoteBootGuide("dev-2", 0);
    EXPECT_FALSE(boot.closeRemoteBootGuide("dev-2"));
    boot.setCloseRemoteBootGuide("dev-2", 1);
    EXPECT_TRUE(boot.closeRemoteBootGuide("dev-2"));
    EXPECT_FALSE(boot.closeRemoteBootGuide("dev-1")) << "each device keeps its own";

    RemoteBootPreferences closed(nullptr);
    closed.setRemoteBootTimeouts("dev-1", {5});
    closed.setCloseRemoteBootGuide("dev-1", 1);
    EXPECT_TRUE(closed.remoteBootTimeouts("dev-1").empty());
    EXPECT_FALSE(closed.closeRemoteBootGuide("dev-1"));
    EXPECT_FALSE(closed.isOpen());
    EXPECT_TRUE(boot.isOpen());

    // Without an account the file is not open and nothing is read.
    userId_.clear();
    RemoteBootPreferences none = config_.remoteBootPreferences();
    EXPECT_FALSE(none.isOpen());
    EXPECT_TRUE(none.remoteBootTimeouts("dev-1").empty());
    EXPECT_FALSE(none.closeRemoteBootGuide("dev-2"));
}

TEST_F(PreferenceFacadesTest, PrivacyPromptRemembersSeenDevicesPerDevice) {
    PrivacyScreenPromptStore prompts = config_.privacyScreenPrompts();
    EXPECT_FALSE(prompts.markConnectionSeen("dev-1"));
    EXPECT_TRUE(prompts.markConnectionSeen("dev-1"));
    prompts.setSuppressed("dev-1", true);
    EXPECT_TRUE(prompts.isSuppressed("dev-1"));
    EXPECT_FALSE(prompts.isSuppressed("dev-2"));
    prompts.setFlag("", "suppressed", true);
    EXPECT_FALSE(prompts.flag("", "suppressed"));
    EXPECT_FALSE(qtRead("security.ini", "privacy_screen_not_set_prompt_/suppressed").isValid())
        << "an empty id writes nothing";
    qtWrite("security.ini", "privacy_screen_not_set_prompt_/connection_seen", 1);
    EXPECT_FALSE(prompts.flag("", "connection_seen")) << "and reads nothing";
    EXPECT_EQ(qtRead("security.ini", "privacy_screen_not_set_prompt_dev-1/connection_seen").toInt(), 1);
    // Any stored number but 0 is a set flag.
    qtWrite("security.ini", "privacy_screen_not_set_prompt_dev-3/suppressed", -1);
    EXPECT_TRUE(prompts.isSuppressed("dev-3"));
    prompts.setSuppressed("dev-3", false);
    EXPECT_FALSE(prompts.isSuppressed("dev-3"));
}

TEST_F(PreferenceFacadesTest, FileReceiveFolderIsTheStoredOneElseTheDownloadFolder) {
    orvo_test::TempDir machine;
    shared::business_state::setMachineDataDirectoryOverride(machine.path());
    utils::IniSettingsFile settings(machine.path() / "file_transfer.ini");
    settings.setValue("file_transfer", "receive_path", "");
    EXPECT_EQ(config_.fileReceivePath(), shared::file_transfer::defaultDownloadDirectory());
    settings.setValue("file_transfer", "receive_path", "/srv/received files");
    EXPECT_EQ(config_.fileReceivePath(), std::filesystem::path("/srv/received files"));
    shared::business_state::setMachineDataDirectoryOverride({});
}

TEST_F(PreferenceFacadesTest, ForcedUpgradeNeedsTheExactTypeAVersionAndAPackage) {
    homepage::upgrade::UpgradeVersionInfo info;
    info.present = true;
    info.updateType = "UpdateForce";
    info.version = "4.51.0";
    info.url = "https://example.invalid/p.deb";
    config_.setLatestUpgradeInfo(info);
    EXPECT_TRUE(config_.hasForcedUpgrade());
    auto variant = [&](auto change) {
        homepage::upgrade::UpgradeVersionInfo copy = info;
        change(copy);
        config_.setLatestUpgradeInfo(copy);
        return config_.hasForcedUpgrade();
    };
    EXPECT_FALSE(variant([](auto& i) { i.updateType = "updateforce"; }));
    EXPECT_FALSE(variant([](auto& i) { i.version.clear(); }));
    EXPECT_FALSE(variant([](auto& i) { i.url.clear(); }));
    EXPECT_FALSE(variant([](auto& i) { i.present = false; }));
}

TEST_F(PreferenceFacadesTest, HardLockFollowsTheRemoteAssistLockFirst) {
    EXPECT_FALSE(config_.hardLockEnabled());
    qtWrite("setting_u1.ini", lockKey(keys_.hardLockKey), "invalid");
    config_.remoteAssistLockActive = true;
    EXPECT_TRUE(config_.hardLockEnabled());
    config_.remoteAssistLockActive = false;
    config_.userPreferences().setHardLock(true);
    EXPECT_TRUE(config_.hardLockEnabled());
}

TEST_F(PreferenceFacadesTest, FileTransferWindowValuesTellWhetherTheFactorIsStored) {
    FileTransferWindowPreferences window = config_.fileTransferWindowPreferences();
    bool stored = true;
    EXPECT_EQ(window.topStretchFactor("ft", &stored), 0.0);
    EXPECT_FALSE(stored);
    qtWrite("setting_u1.ini", "ft/top_strench_factor", "wide");
    EXPECT_EQ(window.topStretchFactor("ft", &stored), 0.0);
    EXPECT_TRUE(stored);
    window.setTopStretchFactor("ft", 0.35);
    EXPECT_DOUBLE_EQ(window.topStretchFactor("ft"), 0.35);
    EXPECT_EQ(window.updateWindFeature("ft"), 0);
    window.setUpdateWindFeature("ft", 3);
    EXPECT_EQ(qtRead("setting_u1.ini", "ft/updateWindFeature").toInt(), 3);
    EXPECT_EQ(window.updateWindFeature("ft"), 3);
    window.setLastFolder("ft", {"Docs", "/home/u/Docs"});
    EXPECT_EQ(qtRead("setting_u1.ini", "ft/lastFolderPath").toString(), "/home/u/Docs");
    EXPECT_EQ(window.lastFolder("ft").name, "Docs");
    EXPECT_EQ(window.lastFolder("ft").path, "/home/u/Docs");
}

}  // namespace
}  // namespace client_core::config
