#pragma once

// Screens, device pixel ratios and placement of the kit's windows. GUI thread
// only.

class QScreen;
class QWidget;

namespace ui_kit {

// The widget's screen (its window's when useWindow), else the primary one.
QScreen* screenOf(const QWidget* widget, bool useWindow);
// That screen's ratio; 1 when there is no screen.
double devicePixelRatioOf(const QWidget* widget, bool useWindow);
// The ratio of the desktop screen the widget is on (the first screen when its
// number is out of range); 1 without screens.
double desktopScreenPixelRatio(const QWidget* widget);
// 2 on screens with a ratio of 1.5 or more, else 1: selects "@2x" images.
// Without a widget, the screen under the cursor decides.
int assetScaleFactor(const QWidget* widget, bool useWindow);
// Centres the widget in its screen's available area, never above its top.
void centerOnScreen(QWidget* widget);
// Centres the (not yet shown) window on `anchor`'s window, kept inside the
// available area of the screen under the anchor's centre; without a visible
// anchor, centres it on its screen.
void centerOnWindow(QWidget* window, const QWidget* anchor);
// Whether the cursor lies on the visible widget.
bool isCursorOver(const QWidget* widget);

}  // namespace ui_kit
