#pragma once

// Translucent top-level windows on desktops with and without a compositing
// manager. With one, a window's alpha is blended with what lies beneath it.
// Without one, X shows every pixel of the window as if it lay over black:
// rounded corners, shadows and veils turn into black squares. The kit
// therefore cuts every translucent window to the part of it that is painted
// opaque and the faint outline that borders it, when it is shown, after it is resized, after it has painted new
// content (a text that changed, a page that faded in) and when a compositing
// manager comes or goes; with a compositing manager the cut is lifted again.
//
// The application offers every event to onTranslucentWindowEvent before it
// is delivered (as it does to the theme hook). A window whose shape changes
// while it animates shapes itself and opts out with setShapesItself.
// GUI thread only.

class QEvent;
class QImage;
class QObject;
class QRegion;
class QWidget;

namespace ui_kit {

// A pixel at least this opaque looks, over black, close enough to itself.
constexpr int kOpaqueAlpha = 200;
// The faintest pixel a translucent panel keeps: its antialiased rim.
constexpr int kPanelAlpha = 32;

// True when translucent windows are blended: always on Wayland, on X while a
// compositing manager owns the screen's _NET_WM_CM_S<n> selection.
bool compositingActive();

// The faintest pixel of an outline the cut keeps, and how far from the
// opaque body it may lie: a popup's 1-pixel border of a few per cent black
// stays (shown as if over black, a dark line), a soft shadow beyond it goes.
constexpr int kOutlineAlpha = 16;
constexpr int kOutlineWidth = 1;

// The pixels of `image` whose alpha reaches `minAlpha`, in the image's
// logical pixels (its size divided by its device pixel ratio).
QRegion opaqueRegion(const QImage& image, int minAlpha = kOpaqueAlpha);
// The opaque pixels and, within kOutlineWidth of them, the faint ones of an
// outline or an antialiased rim: what the kit keeps of a translucent window.
QRegion outlinedRegion(const QImage& image);

void onTranslucentWindowEvent(QObject* receiver, QEvent* event);

// Renders `window` and cuts it to its opaque part (or lifts the cut under a
// compositing manager), now.
void updateTranslucentWindowShape(QWidget* window);

void setShapesItself(QWidget* window);

// For a window whose body itself is translucent (a dark panel laid over the
// remote picture): cut to its opaque part it would lose the panel and leave
// its text loose on whatever lies beneath. Without a compositing manager the
// kit keeps all of such a window's painted pixels instead (X shows the panel
// as if over black, the text still on it).
void setTranslucentPanel(QWidget* window);

}  // namespace ui_kit
