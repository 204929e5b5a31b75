#pragma once

// Points Qt's xcb platform at a private Xvfb with openbox, for programs whose
// windows must really map (benchmarks against a plain peer window). Call it
// before the QApplication is made:
//
//   orvo_test::XvfbDisplay display;
//   if (!orvo_test::useForQtXcb(display)) return 1;
//   QApplication application(argc, argv);

#include "tests/support/dbus_daemon.h"
#include "tests/support/xvfb_display.h"

#include <QByteArray>

namespace orvo_test {

// False where the server or the window manager did not come up; DISPLAY and
// QT_QPA_PLATFORM are then left as they were. A process without a session
// bus gets a private one for its life (see sessionBusUnlessSet).
inline bool useForQtXcb(XvfbDisplay& display) {
    if (!display.ok() || !display.startWindowManager()) return false;
    static const std::unique_ptr<DbusDaemon> sessionBus = sessionBusUnlessSet();
    display.exportDisplay();
    qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}

}  // namespace orvo_test
