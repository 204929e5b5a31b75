/*
 * Finds the screen a widget is on and its pixel ratio, and moves windows to the middle of a screen
 * or of another window. Three lookups share a helper that gives null without a widget, and differ
 * in what replaces it: the primary screen, a ratio of 1.0, or the screen under the cursor.
 * Centring on a window falls back to centring on the screen when there is no other visible window.
 */
#include "client_ui/uikit/utils/screen_utils.h"

#include <QApplication>
#include <QCursor>
#include <QDesktopWidget>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace ui_kit {
namespace {

QScreen* ownScreen(const QWidget* widget, bool useWindow) {
    if (!widget) return nullptr;
    const QWidget* target = useWindow ? widget->window() : widget;
    return target ? target->screen() : nullptr;
}

}  // namespace

QScreen* screenOf(const QWidget* widget, bool useWindow) {
    if (QScreen* screen = ownScreen(widget, useWindow)) return screen;
    return QGuiApplication::primaryScreen();
}

double devicePixelRatioOf(const QWidget* widget, bool useWindow) {
    QScreen* screen = ownScreen(widget, useWindow);
    return screen ? screen->devicePixelRatio() : 1.0;
}

double desktopScreenPixelRatio(const QWidget* widget) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.isEmpty()) return 1.0;
    int number = widget ? QApplication::desktop()->screenNumber(widget) : -1;
    // Catches the -1 of a missing widget as well as a number past the end of the list: with two
    // screens, 2 becomes 0.
    if (number < 0 || number >= screens.size()) number = 0;
    return screens[number]->devicePixelRatio();
}

int assetScaleFactor(const QWidget* widget, bool useWindow) {
    QScreen* screen = nullptr;
    if (widget) {
        screen = ownScreen(widget, useWindow);
    } else {
        screen = QGuiApplication::screenAt(QCursor::pos());
        if (!screen) screen = QGuiApplication::primaryScreen();
    }
    if (!screen) return 1;
    // A ratio of 1.25 gives 1, while 1.5 and 3 both give 2.
    return screen->devicePixelRatio() >= 1.5 ? 2 : 1;
}

void centerOnScreen(QWidget* widget) {
    if (!widget) return;
    QScreen* screen = screenOf(widget, false);
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    const int x = area.left() + (area.width() - widget->width()) / 2;
    int y = area.top() + (area.height() - widget->height()) / 2;
    // In an area 1000 high starting at 0, a widget 1300 high would land at -150. Only the top is
    // held: a widget that is too wide sticks out on both sides.
    if (y < area.top()) y = area.top();
    widget->move(x, y);
}

void centerOnWindow(QWidget* window, const QWidget* anchor) {
    if (!window) return;
    const QWidget* opener = anchor ? anchor->window() : nullptr;
    // An anchor inside `window` itself has that window as its opener, which would centre it on its
    // own old place.
    if (!opener || !opener->isVisible() || opener == window) {
        centerOnScreen(window);
        return;
    }
    // The size the window would take when shown.
    if (!window->testAttribute(Qt::WA_Resized)) window->adjustSize();
    const QRect around = opener->frameGeometry();
    QScreen* screen = QGuiApplication::screenAt(around.center());
    // The opener's centre can lie on no screen, for instance when it is dragged mostly out of
    // view.
    if (!screen) screen = screenOf(opener, true);
    const QRect area = screen ? screen->availableGeometry() : around;
    // A hidden window has no frame yet (Qt's frame geometry of one is a
    // pixel short).
    const QSize size = window->isVisible() ? window->frameGeometry().size() : window->size();
    QPoint topLeft(around.x() + (around.width() - size.width()) / 2,
                   around.y() + (around.height() - size.height()) / 2);
    // Kept on screen; a window larger than the area keeps its top left corner
    // in it, so its title bar can be reached.
    topLeft.setX(std::max(area.left(), std::min(topLeft.x(), area.right() + 1 - size.width())));
    // QRect::bottom() is the last row inside, hence the + 1: in rows 0 to 999, a window 200 high
    // gets at most 800. Taking the maximum last lets the top edge win when the window is too high.
    topLeft.setY(std::max(area.top(), std::min(topLeft.y(), area.bottom() + 1 - size.height())));
    window->move(topLeft);
}

bool isCursorOver(const QWidget* widget) {
    if (!widget || !widget->isVisible()) return false;
    // Only the rectangle is compared, so another widget lying on top does not change the answer.
    return widget->rect().contains(widget->mapFromGlobal(QCursor::pos()));
}

}  // namespace ui_kit
