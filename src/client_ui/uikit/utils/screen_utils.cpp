#include "client_ui/uikit/utils/screen_utils.h"

#include <QApplication>
#include <QCursor>
#include <QDesktopWidget>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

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
    return screen->devicePixelRatio() >= 1.5 ? 2 : 1;
}

void centerOnScreen(QWidget* widget) {
    if (!widget) return;
    QScreen* screen = screenOf(widget, false);
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    const int x = area.left() + (area.width() - widget->width()) / 2;
    int y = area.top() + (area.height() - widget->height()) / 2;
    if (y < area.top()) y = area.top();
    widget->move(x, y);
}

bool isCursorOver(const QWidget* widget) {
    if (!widget || !widget->isVisible()) return false;
    return widget->rect().contains(widget->mapFromGlobal(QCursor::pos()));
}

}  // namespace ui_kit
