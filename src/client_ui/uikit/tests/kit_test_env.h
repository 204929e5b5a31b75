#pragma once

// The X display widget tests run on: one Xvfb with openbox per test
// program, started by the test main before the application exists. Null when
// no X server could be started (tests that need one skip).

namespace orvo_test {
class XvfbDisplay;
}

namespace kit_test {

orvo_test::XvfbDisplay* display();

}  // namespace kit_test

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>

namespace kit_test {

// Runs the event loop until `condition` holds or `ms` have passed; true when
// it held. (QTest's QTRY_ macros report to QTest, not to gtest.)
template <typename Condition>
bool waitUntil(Condition condition, int ms = 5000) {
    QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QTest::qWait(5);
    }
    return true;
}

}  // namespace kit_test
