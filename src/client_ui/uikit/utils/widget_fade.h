#pragma once

// Fades a widget in or out. A window fades through its window opacity; a
// widget inside a window has no opacity of its own in the window system
// (Qt ignores a child's window opacity), so it fades through an opacity
// effect, made on its first fade and switched off whenever it is fully
// opaque again, so that an opaque widget paints as it would without it.
//
// Threading: GUI thread.

class QObject;
class QPropertyAnimation;
class QWidget;

namespace ui_kit {

// A linear animation of `widget`'s opacity from `from` to `to` over
// `durationMs`, owned by `parent`; not started.
QPropertyAnimation* makeFadeAnimation(QWidget* widget, double from, double to, int durationMs, QObject* parent);

// The widget fully opaque at once.
void resetFade(QWidget* widget);

}  // namespace ui_kit
