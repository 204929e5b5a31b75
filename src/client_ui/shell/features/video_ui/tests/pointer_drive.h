#pragma once

// A real pointer on the test display, driven with xdotool: for gestures
// that must go through the X server (drags the window manager sees, a
// pointer that leaves a window while the button is held).

#include <gtest/gtest.h>

#include <QPoint>
#include <QTest>
#include <cstdlib>
#include <string>

namespace client_ui::video_ui::pointer_drive {

inline void xdotool(const std::string& arguments) {
    const std::string command = "xdotool " + arguments;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

inline std::string at(QPoint p) { return std::to_string(p.x()) + " " + std::to_string(p.y()); }

// The pointer in eight steps, the client's events handled between them.
inline void dragTo(QPoint from, QPoint to) {
    for (int step = 1; step <= 8; ++step) {
        xdotool("mousemove " + at(from + (to - from) * step / 8));
        QTest::qWait(30);
    }
}

}  // namespace client_ui::video_ui::pointer_drive
