#pragma once

// The concrete application class below every variant of the client: the
// single-instance part, the application font, the log set-up, the
// crash-reporting options and a hook in front of Qt's event dispatch.
// Logging ends when the object goes, before the endpoint is closed.
//
// Threading: GUI thread only.

#include <QString>
#include <string_view>

#include "client_ui/application/single_application.h"
#include "shared/crash_reporting/crash_reporting.h"

namespace client_ui::application {

class RuntimeApplication : public SingleApplication {
public:
    RuntimeApplication(int& argc, char** argv, SingleApplicationOptions options);
    ~RuntimeApplication() override;

    static void setupApplicationFont();
    // Creates "<log base of programName>/log", starts logging there and
    // returns the folder.
    QString initLogging(std::string_view programName);
    shared::crash_reporting::CrashReportingOptions crashReportingOptions(std::string_view programName) const;

    bool notify(QObject* receiver, QEvent* event) override;
    // True keeps the event from every receiver.
    virtual bool interceptEvent(QObject* receiver, QEvent* event);

    const QString& logDirectory() const { return logDirectory_; }

private:
    QString logDirectory_;
};

}  // namespace client_ui::application
