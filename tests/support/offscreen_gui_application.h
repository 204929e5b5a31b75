#pragma once

// The one QGuiApplication of a unit-test program, on the offscreen
// platform: made by the first test that asks and never destroyed. An
// application made and destroyed by one test leaves Qt's global state
// behind it (the global thread pool then crashes the next test that starts
// work on it). GUI thread only.

#include "tests/support/scoped_environment.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <string>

namespace orvo_test {

inline QGuiApplication* offscreenGuiApplication() {
    static QGuiApplication* application = [] {
        const ScopedEnvironment platform("QT_QPA_PLATFORM", std::string("offscreen"));
        static int argc = 1;
        static char name[] = "orvo_unit_test";
        static char* argv[] = {name, nullptr};
        return new QGuiApplication(argc, argv);
    }();
    return application;
}

}  // namespace orvo_test
