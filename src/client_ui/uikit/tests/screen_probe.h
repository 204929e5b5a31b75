#pragma once

// What the X server shows of a window, for tests of translucent and shaped
// windows: pixels read back from the root window (with a compositing
// manager, the composited screen), a full-screen window of a known colour to
// lie beneath, and xcompmgr started for the length of a scope.

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QWidget>

#include <functional>
#include <memory>

namespace orvo_test {
class BackgroundProcess;
}

namespace kit_test {

// Where the X server has the window's top-left corner: under load Qt's own
// idea can lag the window manager's placement.
QPoint serverOrigin(const QWidget& window);

// The window's size as the X server has it. Qt's own idea can lag it too:
// the notice of an earlier size may reach Qt after a later size was set.
QSize serverSize(const QWidget& window);

// Waits until Qt has the window where the X server has it. Under load a
// notice of the window manager's reparenting can leave Qt believing the
// window sits elsewhere, and every global point computed from it misses;
// asking for the place Qt believes brings a notice with the true one.
bool placedAsTheServerHasIt(QWidget& window);

// Whether the window manager has iconified the window (its WM_STATE is
// IconicState). Qt reports a window minimised as soon as it asks, before the
// window manager has acted on the request.
bool iconifiedByWindowManager(const QWidget& window);

// Whether the window manager has maximised the window both ways (its
// _NET_WM_STATE holds both maximised atoms); as with a minimise, Qt reports
// the state it asked for before the window manager has acted.
bool maximisedByWindowManager(const QWidget& window);

// Asks the window manager to maximise the window both ways, as its own
// maximise or a pager does (the _NET_WM_STATE request to the root window),
// rather than the app asking through Qt.
void askWindowManagerToMaximise(const QWidget& window);

// Moves the pointer as a device would (xdotool's XTEST motion), waiting
// until the X server has it there. A warp of the pointer (QCursor::setPos,
// QTest::mouseMove) back into a window it left does not always reach the
// widgets under it.
bool movePointer(const QPoint& global);

// The screen's pixel at `local` in the window's coordinates.
QColor screenPixel(const QWidget& window, const QPoint& local);

// The pixel the window itself holds at `local`, read from the window rather
// than the screen. With a compositing manager it is the window's own picture,
// which the composited screen can fail to follow when xcompmgr falls behind
// under load.
QColor windowPixel(const QWidget& window, const QPoint& local);

// What the window itself holds over `area` (global coordinates, within the
// window), read from the window rather than the screen: with a compositing
// manager its own picture, which the screen shows once the manager has
// drawn it; without one, what the screen shows there.
QImage windowImage(const QWidget& window, const QRect& area);

// Whether the X server shows the window: mapped, in a window manager's frame
// that is mapped too. A window Qt has hidden leaves the screen once the
// window manager has taken its frame away.
bool shownOnServer(const QWidget& window);

// The screen over the window's rectangle, grown by `margin` on every side.
QImage screenImage(const QWidget& window, int margin = 0);
// The screen over a rectangle in global coordinates.
QImage screenImage(const QRect& area);

// The window as it paints itself, laid over `under` (a colour, or a picture
// of the window's size): what the screen shows of it where it is blended
// with what lies beneath (or, over black, where X shows a translucent window
// without a compositing manager).
QImage paintedOver(QWidget& window, const QImage& under);

// How many of the window's pixels on the screen show otherwise than a user
// should see them over `beneath`: with a compositing manager, every pixel
// blended over it; without one, every opaque pixel as painted and every
// pixel the window leaves clear as what lies beneath. The translucent ones
// in between (a shadow, a veil) may go either way, except on a translucent
// panel, which must show whole, as if over black.
int misdrawnPixels(QWidget& window, const QColor& beneath, bool composited, bool panel = false);
// The same over a picture of what lies beneath, of the window's size.
int misdrawnPixels(QWidget& window, const QImage& beneath, bool composited, bool panel = false);

// With ORVO_SHOT_DIR set, saves the screen round the window there.
void saveScreenShot(const QWidget& window, const QString& name, int margin = 20);

// A frameless tool window of one colour over the whole screen.
class ScreenBackdrop {
public:
    explicit ScreenBackdrop(const QColor& colour);
    const QColor& colour() const { return colour_; }
    bool shown() const;

private:
    QColor colour_;
    QWidget window_;
};

// With `wanted`, xcompmgr on the test display while this lives; `ok()` once
// it owns the screen's compositing selection (always without `wanted`).
class Compositor {
public:
    explicit Compositor(bool wanted = true);
    ~Compositor();
    bool ok() const { return ok_; }

    // Whether the composited screen still follows what windows draw: a
    // small window in the screen's bottom-right corner changes colour and
    // the screen must show the change within `ms`. Under load xcompmgr can stall while
    // it keeps its selection, and the screen then shows a stale picture.
    bool followsTheScreen(int ms = 5000);

    // Waits for `shown` (a check of what the screen shows) up to `ms`. When
    // it stays false with xcompmgr running and the screen no longer follows,
    // starts xcompmgr again and waits once more, so that a stalled
    // compositor is not taken for a misdrawn window; a window misdrawn while
    // the compositor follows still fails.
    bool waitUntilShown(const std::function<bool()>& shown, int ms = 15000);

private:
    void start();
    void stop();

    std::unique_ptr<orvo_test::BackgroundProcess> process_;
    bool ok_ = true;
};

}  // namespace kit_test
