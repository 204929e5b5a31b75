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
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWidget>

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

// Saves what the screen shows of `widget`'s window, 20 px around it, as
// ORVO_SHOT_DIR/<name>.png (nothing without ORVO_SHOT_DIR): with a
// compositing manager its shadows and translucency blended as the user sees
// them, which a widget's own grab() never shows.
inline void saveScreenShot(const QWidget* widget, const QString& name) {
    const QByteArray dir = qgetenv("ORVO_SHOT_DIR");
    if (dir.isEmpty() || widget == nullptr) return;
    // A compositor shows a repaint a moment later; the picture is for
    // looking at, not for a check, so it simply gives it that moment.
    QTest::qWait(200);
    const QRect area = widget->window()->frameGeometry().adjusted(-20, -20, 20, 20);
    const QImage shown =
        QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
    shown.save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + name + QStringLiteral(".png"));
}

}  // namespace kit_test
