#pragma once

// What the application keeps about its own life: whether the one-time
// set-up ran, the log folder, the crash-reporting options built at
// construction, and the quit procedure that every exit asked for goes
// through.
//
// Threading: GUI thread only.

#include <QString>

#include "shared/crash_reporting/crash_reporting.h"

namespace client_ui::mainline {

class MarrowApplication;

class ApplicationLifecycle {
public:
    explicit ApplicationLifecycle(MarrowApplication* application) : application_(application) {}

    // Closes the shell's windows in order and ends the event loop.
    void quit();

    bool oneTimeSetupDone = false;
    QString logFolder;
    shared::crash_reporting::CrashReportingOptions crashReportingOptions;

private:
    MarrowApplication* application_;
};

}  // namespace client_ui::mainline
