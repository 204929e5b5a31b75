// Runs kit_gallery --shot on a real X server with a window manager and
// checks that it writes every page in both languages.
#include "tests/support/child_process.h"
#include "tests/support/dbus_daemon.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xvfb_display.h"

#include <gtest/gtest.h>

#include <QImage>

#include <filesystem>

namespace {

// --help prints the options and exits; a misspelt option is refused. Both
// before any window or screenshot, even with --shot given.
TEST(KitGallery, AnswersHelpAndRefusesUnknownOptionsWithoutShowingAWindow) {
    // No window manager is started here, unlike in the next test: the process ends inside
    // QCommandLineParser::process, before the gallery creates its tab widget.
    orvo_test::XvfbDisplay display;
    if (!display.ok()) GTEST_SKIP() << display.error();
    const orvo_test::DbusDaemon sessionBus(orvo_test::DbusDaemon::Kind::Session);
    ASSERT_TRUE(sessionBus.ok()) << sessionBus.error();
    orvo_test::TempDir dir;
    const struct {
        const char* option;
        int exitCode;
        const char* says;
    } cases[] = {
        {"--help", 0, "--shot <dir>"},
        {"--shoot", 1, "Unknown option 'shoot'"},
    };
    // Both cases share one folder, which must still be empty after each run.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        orvo_test::ProcessOptions options;
        options.environment["DISPLAY"] = display.name();
        options.environment["QT_QPA_PLATFORM"] = "xcb";
        options.environment["NO_AT_BRIDGE"] = "1";
        options.environment["DBUS_SESSION_BUS_ADDRESS"] = sessionBus.address();
        options.timeout = std::chrono::seconds(60);
        const auto result = orvo_test::runProcess(
            {(std::filesystem::path(ORVO_BINARY_DIR) / KIT_GALLERY_IN_BUILD).string(), c.option, "--shot",
             dir.path().string()},
            options);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        // Help goes to standard output and the complaint about an option to standard error, so the
        // two are searched as one text.
        EXPECT_NE((result.out + result.err).find(c.says), std::string::npos) << result.out << result.err;
        EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "no screenshot";
    }
}

TEST(KitGallery, WritesEveryPageInBothLanguages) {
    orvo_test::XvfbDisplay display;
    if (!display.ok()) GTEST_SKIP() << display.error();
    // A missing X server skips the test, but a window manager that does not start fails it.
    ASSERT_TRUE(display.startWindowManager());
    // Without a session bus the gallery's Qt would autolaunch one that
    // outlives it.
    const orvo_test::DbusDaemon sessionBus(orvo_test::DbusDaemon::Kind::Session);
    ASSERT_TRUE(sessionBus.ok()) << sessionBus.error();
    orvo_test::TempDir dir;
    // Both runs write into the same folder. The language suffix keeps them apart, as in
    // labels_zh.png and labels_en.png.
    for (const char* language : {"zh", "en"}) {
        orvo_test::ProcessOptions options;
        options.environment["DISPLAY"] = display.name();
        options.environment["QT_QPA_PLATFORM"] = "xcb";
        options.environment["NO_AT_BRIDGE"] = "1";
        options.environment["DBUS_SESSION_BUS_ADDRESS"] = sessionBus.address();
        options.timeout = std::chrono::seconds(60);
        const auto result =
            orvo_test::runProcess({(std::filesystem::path(ORVO_BINARY_DIR) / KIT_GALLERY_IN_BUILD).string(), "--lang", language, "--shot", dir.path().string()}, options);
        // The gallery returns 3 when a control or text is cut off, and 2 when a file cannot be
        // written or the window never shows, so this checks the layout of the pages too. The
        // reason is in the error output.
        ASSERT_EQ(result.exitCode, 0) << result.err;
        // The list is kept by hand, so a new page has to be added here to be checked. The last
        // name is no page but the picture of the root window.
        for (const char* page : {"labels", "buttons", "boxes", "toasts", "fields", "frames", "screen"}) {
            const std::string file = (dir / (std::string(page) + "_" + language + ".png")).string();
            const QImage image(QString::fromStdString(file));
            // A missing or unreadable file gives a null image. Its width is 0, so the next check
            // fails with it.
            EXPECT_FALSE(image.isNull()) << file;
            EXPECT_GT(image.width(), 100) << file;
        }
    }
}

}  // namespace
