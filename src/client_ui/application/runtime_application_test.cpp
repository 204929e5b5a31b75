// The runtime application in this process: its log folder and level, its
// crash-report folder, its font and its hook in front of Qt's dispatch.

#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QFont>
#include <cstdlib>

#include "client_ui/application/runtime_application.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"
#include "utils/log/log_line.h"
#include "utils/log/log_registry.h"

namespace {

// Types above QEvent::User are left to applications, so Qt does not send these by itself and the
// counts below stay exact.
constexpr QEvent::Type kKept = QEvent::Type(QEvent::User + 1);
constexpr QEvent::Type kPassed = QEvent::Type(QEvent::User + 2);

// Keeps kKept events from every receiver.
class KeepingApplication : public client_ui::application::RuntimeApplication {
public:
    using RuntimeApplication::RuntimeApplication;
    // Other types go to the base hook, which declines them, so they are dispatched as usual.
    bool interceptEvent(QObject* receiver, QEvent* event) override {
        if (event->type() == kKept) return true;
        return RuntimeApplication::interceptEvent(receiver, event);
    }
};

// Counts just the two test types, because Qt may deliver other events to the object.
class CountingObject : public QObject {
public:
    int received = 0;
    bool event(QEvent* event) override {
        if (event->type() == kKept || event->type() == kPassed) ++received;
        return QObject::event(event);
    }
};

TEST(RuntimeApplication, LogsCrashReportsFontAndEventHook) {
    // The folder and the variables are set before the application exists and, being declared
    // first, outlive it.
    const orvo_test::TempDir root;
    const orvo_test::ScopedEnvironment logRoot("ZRB_LOG_ROOT", root.path().string());
    const orvo_test::ScopedEnvironment runtimeDir("XDG_RUNTIME_DIR", root.path().string());
    // The offscreen platform lets the application start without a display.
    const orvo_test::ScopedEnvironment platform("QT_QPA_PLATFORM", std::string("offscreen"));
    // QApplication keeps references to argc and argv, so both must live as long as it does.
    int argc = 1;
    char name[] = "runtime_application_test";
    char* argv[] = {name, nullptr};
    const std::filesystem::path logDirectory = root / "orvo_runtime_test" / "log";
    {
        // The application lives in an inner block: its destructor shuts the log down before the
        // folder is searched below.
        KeepingApplication app(argc, argv, {QStringLiteral("runtime-application-test")});
        // Starts from a different level, so the 2 read back later must come from initLogging.
        utils::setLogLevel(4);
        EXPECT_EQ(app.initLogging("orvo_runtime_test").toStdString(), logDirectory.string());
        EXPECT_EQ(app.logDirectory().toStdString(), logDirectory.string());
        EXPECT_TRUE(std::filesystem::is_directory(logDirectory));
        EXPECT_EQ(utils::getLogLevel(), 2);
        ORVO_LOG_INFO("Client.Test") << "runtime application test line";

        const auto crash = app.crashReportingOptions("orvo_runtime_test");
        EXPECT_EQ(crash.databasePath, root / "orvo_runtime_test" / "Sentry");
        EXPECT_EQ(crash.dsn, shared::crash_reporting::defaultDsn());
        EXPECT_EQ(crash.handlerPath, shared::crash_reporting::defaultHandlerPath());

        client_ui::application::RuntimeApplication::setupApplicationFont();
        // The style strategy is a set of flags, so the bit is tested rather than the whole value.
        EXPECT_TRUE(QApplication::font().styleStrategy() & QFont::PreferAntialias);
        EXPECT_EQ(QApplication::font().hintingPreference(), QFont::PreferFullHinting);

        CountingObject receiver;
        QEvent kept(kKept);
        // sendEvent passes on what notify returned, here the true of the hook.
        EXPECT_TRUE(QApplication::sendEvent(&receiver, &kept)) << "a kept event counts as handled";
        EXPECT_EQ(receiver.received, 0) << "the hook keeps it";
        QEvent passed(kPassed);
        QApplication::sendEvent(&receiver, &passed);
        EXPECT_EQ(receiver.received, 1) << "the hook lets it through";
    }
    // The log file is in the folder, and the line went there rather than to
    // the folder the program runs in.
    bool fileThere = false;
    // Looks for at least one file with the log's extension; its full name does not matter.
    for (const auto& entry : std::filesystem::directory_iterator(logDirectory))
        fileThere = fileThere || entry.path().extension() == ".slog";
    EXPECT_TRUE(fileThere);
    unsetenv("ZRB_LOG_ROOT");
}

}  // namespace
