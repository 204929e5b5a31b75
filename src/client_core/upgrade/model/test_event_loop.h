#pragma once

// For the upgrade tests: the process's Qt application object, and running
// Qt events on this (the GUI) thread until a condition holds or a deadline
// passes.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <functional>

namespace client_core::upgrade::testing {

// A QCoreApplication, unless the process has an application object already.
inline void ensureCoreApplication() {
    static int argc = 1;
    static char name[] = "upgrade_test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

// False when `limitMs` passed before `done` held.
inline bool pumpUntil(const std::function<bool()>& done, int limitMs = 20000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

}  // namespace client_core::upgrade::testing
