/*
 * Adds logging, crash-report options, a font and an event hook to the single-instance application.
 * Logs and crash reports share one base folder per program name, so both calls need the same name
 * to end up side by side. Events pass the hook first and reach Qt's own dispatch only if it
 * declines them.
 */
#include "client_ui/application/runtime_application.h"

#include <QFont>

#include "utils/log/log_folder.h"
#include "utils/log/log_init.h"

namespace client_ui::application {

RuntimeApplication::RuntimeApplication(int& argc, char** argv, SingleApplicationOptions options)
    : SingleApplication(argc, argv, std::move(options)) {}

// A derived destructor's body runs before the base destructor, so the log is already shut down
// when SingleApplication closes its server.
RuntimeApplication::~RuntimeApplication() { utils::shutdownLog(); }

void RuntimeApplication::setupApplicationFont() {
    QFont font = QApplication::font();
    font.setStyleStrategy(QFont::PreferAntialias);
    font.setHintingPreference(QFont::PreferFullHinting);
    QApplication::setFont(font);
}

QString RuntimeApplication::initLogging(std::string_view programName) {
    const std::filesystem::path directory = utils::getLogBaseFolder(programName, true) / "log";
    // With an error code the call reports a failure there rather than throwing, and the set-up
    // goes on.
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    utils::log::LogInitOptions options;
    options.logDirectory = directory;
    options.level = 2;
    options.maxFileSize = 10485760;
    options.maxFiles = 10;
    options.platformSinks = false;
    utils::initLog(options);
    logDirectory_ = QString::fromStdString(directory.string());
    return logDirectory_;
}

shared::crash_reporting::CrashReportingOptions RuntimeApplication::crashReportingOptions(
    std::string_view programName) const {
    shared::crash_reporting::CrashReportingOptions options;
    options.dsn = shared::crash_reporting::defaultDsn();
    options.handlerPath = shared::crash_reporting::defaultHandlerPath();
    options.databasePath = utils::getLogBaseFolder(programName, true) / "Sentry";
    return options;
}

// Returning true without dispatching tells the sender that the event was handled, though no
// receiver saw it.
bool RuntimeApplication::notify(QObject* receiver, QEvent* event) {
    if (interceptEvent(receiver, event)) return true;
    return QApplication::notify(receiver, event);
}

bool RuntimeApplication::interceptEvent(QObject*, QEvent*) { return false; }

}  // namespace client_ui::application
