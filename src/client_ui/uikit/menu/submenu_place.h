#pragma once

// Where a submenu opens so that it hides no menu above it. Qt opens a
// submenu right of its entry and, when the screen has no room there, left of
// its parent menu: a third-level submenu then lands on the first-level menu,
// over the rows beside its own entry. The kit keeps Qt's place when it is
// clear of the menus above the parent; otherwise it takes the first clear
// one of: right of the parent, left of the parent, and under its entry
// (above it at the screen's foot). A place is clear when it covers neither
// the menus above the parent nor the parent's other rows, so that the user
// still reaches the row after the entry. A few pixels of a menu's rim may
// be covered, as Qt covers its parent's. When none is clear, Qt's place
// stays.
//
// Pure geometry in global coordinates; any thread.

#include <QPoint>
#include <QRect>
#include <QVector>

namespace ui_kit {

struct SubmenuPlacing {
    QRect placed;              // where Qt put the submenu
    QRect parent;              // the menu that opened it
    QRect entry;               // the parent's entry it belongs to
    QVector<QRect> ancestors;  // the open menus above the parent
    QVector<QRect> parentRows; // the parent's shown rows other than the entry
    QRect screen;              // the available area of the parent's screen
};

QPoint clearSubmenuPosition(const SubmenuPlacing& placing);

}  // namespace ui_kit
