#pragma once

// The one QApplication a Qt fuzz target or unit-test program needs, on the
// offscreen platform (one made and destroyed by a test leaves Qt's global
// state behind it for the next).
// Made on the first call and never destroyed (Qt's plugins stay loaded to the
// end of the run); later calls, whatever their name, return the same one.
// Its sound clients find no server (no_sound_server.h): the widgets under
// test may set the process's playback volume. Call it from the main
// thread only.

#include "tests/support/no_sound_server.h"

#include <QApplication>
#include <QByteArray>

namespace orvo_test {

inline QApplication* ensureOffscreenApplication(const char* programName) {
    static QApplication* application = [programName] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        useNoSoundServerForProcess();
        static int argc = 1;
        static QByteArray name(programName);
        static char* argv[] = {name.data(), nullptr};
        return new QApplication(argc, argv);
    }();
    return application;
}

}  // namespace orvo_test
