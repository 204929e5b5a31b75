#pragma once

// Fonts, text widths and icon paths shared by the menus built from menu
// descriptions, and the "isMenuClosing" flag of a menu's method object.
// GUI thread only.

#include <QFont>
#include <QString>

class QObject;

namespace ui_kit {

// The kit's default family at 14 px (menu) and 12 px (small), weight 50;
// built once, resolved against the application font on every call.
QFont menuFont();
QFont menuSmallFont();

int menuTextWidth(const QString& text);
// 0 for an empty text.
int menuSmallTextWidth(const QString& text);
int menuShortcutTextWidth(const QString& text);
// Shortened at the right to `width` in the menu font.
QString elideMenuText(const QString& text, int width, int* outWidth, bool* outElided);

// "triangle" -> ":/control/menu/new_menu_triangle.svg"; names already under
// "control/menu/" or starting with "new_menu_" keep their stem; "" stays "".
QString menuIconResourcePath(const QString& name);

// Registers the menu images (check marks, arrows, masks) once; the menus
// and item widgets call it themselves.
void ensureMenuResources();

// The method object's "isMenuClosing" property: set when an entry committed,
// so that a second click while the menus close runs nothing. Null objects
// read false and ignore writes.
bool isMenuClosing(const QObject* methodObject);
void setMenuClosing(QObject* methodObject, bool closing);

}  // namespace ui_kit
