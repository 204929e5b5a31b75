/*
 * Checks the embedded calling-code list, the menu lookup, the text measuring and the playback
 * volume through their public functions. The volume cases put a settings file of their own behind
 * loadPlaybackVolume() and savePlaybackVolume(), then read both the preference and the real stream
 * volume back. They skip themselves when the sound server they need is missing, or when one
 * answers that should not.
 */
#include <gtest/gtest.h>

#include <QFont>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "client_core/config/preference_facades.h"
#include "client_ui/shell/support/common/embedded_file.h"
#include "client_ui/shell/support/common/menu_lookup.h"
#include "client_ui/shell/support/common/playback_volume.h"
#include "client_ui/shell/support/common/text_measure.h"
#include "client_ui/uikit/menu/new_menu_object.h"
#include "platform/audio_linux.h"
#include "tests/support/offscreen_fuzz_application.h"
#include "tests/support/pulse_daemon.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"
#include "utils/system/settings_store.h"

namespace client_ui::common {
namespace {

TEST(EmbeddedFileTest, TheCallingCodeListIsCompiledInUncopiedAndNoOtherNameIs) {
    const QByteArray codes = embeddedFile(QStringLiteral("code.json"));
    // Two calls give the same address only if neither copies the bytes; equal text at two
    // addresses would fail here.
    EXPECT_EQ(codes.constData(), embeddedFile(QStringLiteral("code.json")).constData()) << "the executable's bytes";
    const QJsonArray list = QJsonDocument::fromJson(codes).array();
    // Also guards the indexing below, which reads the first 12 entries.
    ASSERT_EQ(list.size(), 190);
    QStringList popular;
    for (int i = 0; i < 12; ++i) popular << list[i].toObject()[QStringLiteral("locale")].toString();
    EXPECT_EQ(popular.join(' '), QStringLiteral("CN HK MO TW JP US SG KR CA AU IT DE"));
    const QJsonObject first = list[0].toObject();
    EXPECT_EQ(first[QStringLiteral("sc")].toString(), QStringLiteral("中国"));
    EXPECT_EQ(first[QStringLiteral("code")].toInt(), 86);
    // Checked on the raw bytes, because QJsonObject keeps neither the white space nor the order of
    // the members.
    EXPECT_TRUE(codes.startsWith("[\n  {\n    \"sc\": ")) << "two-space indentation, members in their order";
    // Near misses: another case, a trailing blank, a file that exists as a menu but not here, and
    // no name.
    for (const char* other : {"Code.json", "code.json ", "new_menu.xml", ""}) {
        EXPECT_TRUE(embeddedFile(QString::fromLatin1(other)).isNull()) << other;
    }
}

TEST(MenuLookupTest, TheClientsSevenMenusAreFoundByTheirWholeNameAndNothingElse) {
    QObject owner;
    const std::pair<const char*, const char*> menus[] = {
        {"desktop_menu.xml", "desktop_menu"},
        {"new_menu.xml", "new_menu"},
        {"help_menu.xml", "help_menu"},
        {"remote_refresh_menu.xml", "remote_refresh_menu"},
        {"remote_verify_type_menu.xml", "remote_verify_type_menu"},
        {"screen_menu.xml", "root"},
        {"viewing_mode_window_menu.xml", "viewing_mode_window_menu"},
    };
    for (const auto& [file, root] : menus) {
        // The caller owns the returned tree; each one is deleted before the next is made, while
        // `owner` outlives them all.
        std::unique_ptr<ui_kit::NewMenuObject> menu(createMenuFromResource(QString::fromLatin1(file), &owner, 1.0));
        ASSERT_NE(menu, nullptr) << file;
        // The root's name comes from the description and not from the file name: "screen_menu.xml"
        // has a root called "root".
        EXPECT_EQ(menu->menu_name, QString::fromLatin1(root));
    }
    for (const char* other : {"cloud_new_menu.xml", "New_menu.xml", "new_menu", "new_menu.xml ", "code.json", ""}) {
        EXPECT_EQ(createMenuFromResource(QString::fromLatin1(other), &owner, 1.0), nullptr) << other;
    }
}

TEST(TextMeasureTest, ShortTextsStayWholeAndLongOnesFitTheirWidth) {
    // Fonts and their metrics need a running GUI application object, so this comes before the
    // first measurement.
    orvo_test::ensureOffscreenApplication("orvo_shell_support_tests");

    const QString shortText = QStringLiteral("orvo");
    // No text has a width of -1, so the checks below also show that the call wrote to `width`.
    int width = -1;
    EXPECT_EQ(elideTextForFont(shortText, 1000, 14, Qt::ElideRight, QFont::Normal, &width), shortText);
    EXPECT_EQ(width, textWidthForFont(shortText, 14, QFont::Normal));
    EXPECT_GT(width, 0);
    // A width that holds the text exactly keeps it whole; one pixel less does not.
    const int exact = width;
    EXPECT_EQ(elideTextForFont(shortText, exact, 14, Qt::ElideRight, QFont::Normal, &width), shortText);
    EXPECT_EQ(width, exact);
    EXPECT_NE(elideTextForFont(shortText, exact - 1, 14, Qt::ElideRight, QFont::Normal, &width), shortText);
    EXPECT_LE(width, exact - 1);

    // Sixty full-width characters at 14 px take roughly 840 px, so eliding to 120 px has to drop
    // most of them.
    const QString longText = QString(60, QChar(0x6587));
    const QString elided = elideTextForFont(longText, 120, 14, Qt::ElideMiddle, QFont::Normal, &width);
    EXPECT_LT(elided.size(), longText.size());
    EXPECT_LE(width, 120);
    EXPECT_EQ(width, textWidthForFont(elided, 14, QFont::Normal));
    EXPECT_GT(textWidthForFont(shortText, 20, QFont::Bold), textWidthForFont(shortText, 14, QFont::Normal));
}

// One sound server for the whole case: the platform's stream volume keeps
// its first connection for the life of the process.
TEST(PlaybackVolumeTest, StoredVolumesOutsideTheRangeLoadAsFullAndAreApplied) {
    orvo_test::PulseDaemon pulse;
    if (!pulse.ok()) GTEST_SKIP() << pulse.error();
    pulse.exportEnvironment();

    // Nothing stored: the streams keep the volume they have.
    orvo_test::TempDir dir{"orvo-volume-"};
    utils::SettingsStore store(dir.path() / "setting.ini");
    setPlaybackVolumeStoreForTesting(&store);
    // 0.6 differs from the fallback of 1.0, so the result can only come from the streams.
    ASSERT_TRUE(platform::setProcessAudioVolume(0.6f));
    EXPECT_FLOAT_EQ(loadPlaybackVolume(), 0.6f);

    client_core::config::GlobalPreferences preferences(&store);
    float applied = -1;
    struct Row {
        float stored;
        float loaded;
    };
    for (const Row row : {Row{1.5f, 1.0f}, Row{-0.2f, 1.0f}, Row{0.4f, 0.4f}, Row{NAN, 1.0f}, Row{0.0f, 0.0f},
                          Row{1.0f, 1.0f}, Row{INFINITY, 1.0f}}) {
        preferences.setVolume(row.stored);
        // 0.7 is no row's expected result, so the check of the applied volume fails if loading
        // leaves the streams alone.
        ASSERT_TRUE(platform::setProcessAudioVolume(0.7f));
        EXPECT_FLOAT_EQ(loadPlaybackVolume(), row.loaded) << row.stored;
        ASSERT_TRUE(platform::getProcessAudioVolume(applied));
        EXPECT_FLOAT_EQ(applied, row.loaded) << row.stored;
    }

    savePlaybackVolume(0.25f);
    // The default of -1 lies outside the range, so a preference that was never stored would show
    // up as -1.
    EXPECT_FLOAT_EQ(preferences.volume(-1), 0.25f);
    ASSERT_TRUE(platform::getProcessAudioVolume(applied));
    EXPECT_FLOAT_EQ(applied, 0.25f);
    savePlaybackVolume(NAN);
    EXPECT_FLOAT_EQ(preferences.volume(-1), 0.25f);
    savePlaybackVolume(2.0f);
    EXPECT_FLOAT_EQ(preferences.volume(-1), 1.0f);
    savePlaybackVolume(-0.5f);
    EXPECT_FLOAT_EQ(preferences.volume(-1), 0.0f);
    ASSERT_TRUE(platform::getProcessAudioVolume(applied));
    EXPECT_FLOAT_EQ(applied, 0.0f);

    // Applied volumes are held to the range too (one that is no number
    // changes nothing) and are never stored.
    for (const Row row : {Row{0.3f, 0.3f}, Row{NAN, 0.3f}, Row{1.5f, 1.0f}, Row{-1.0f, 0.0f}}) {
        // `stored` is the argument here. The order of the rows matters: NaN expects the 0.3 that
        // the row before it applied.
        applyPlaybackVolume(row.stored);
        ASSERT_TRUE(platform::getProcessAudioVolume(applied));
        EXPECT_FLOAT_EQ(applied, row.loaded) << row.stored;
    }
    EXPECT_FLOAT_EQ(preferences.volume(-1), 0.0f);
    // The store ends with this case; a pointer left behind would send the next load to a destroyed
    // object.
    setPlaybackVolumeStoreForTesting(nullptr);
}

// Without a sound server the streams tell no volume: full volume unless one
// is stored. (A process of its own under ctest, like every case.)
TEST(PlaybackVolumeTest, WithoutASoundServerTheStoredVolumeOrFullVolumeLoads) {
    orvo_test::TempDir dir{"orvo-volume-none-"};
    const orvo_test::ScopedEnvironment noServer("PULSE_SERVER", (dir.path() / "no-server").string());
    float current = -1;
    // Tests the premise of the case: with a live server the first load would give that server's
    // volume instead of 1.0.
    if (platform::getProcessAudioVolume(current)) GTEST_SKIP() << "a sound server answered";
    utils::SettingsStore store(dir.path() / "setting.ini");
    setPlaybackVolumeStoreForTesting(&store);
    EXPECT_FLOAT_EQ(loadPlaybackVolume(), 1.0f);
    client_core::config::GlobalPreferences(&store).setVolume(0.4f);
    EXPECT_FLOAT_EQ(loadPlaybackVolume(), 0.4f);
    setPlaybackVolumeStoreForTesting(nullptr);
}

}  // namespace
}  // namespace client_ui::common
