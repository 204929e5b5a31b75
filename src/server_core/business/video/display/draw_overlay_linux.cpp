/*
 * Draws strokes over an X11 desktop, in one transparent window per screen that lets input through.
 * enableForScreen() opens the connection if there is none, checks what the desktop offers and
 * creates or moves the window. appendPoint() then only records points, and redraw() paints all
 * strokes of a screen from scratch. Strokes are kept by screen id apart from the windows, so they
 * outlast a lock or a lost connection and are painted into the next window; disable() and failures
 * that tear down drop both. Nothing here locks, so calls must come one at a time.
 */
#include "server_core/business/video/display/draw_overlay_linux.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrender.h>
#include <X11/extensions/shape.h>
#include <cairo-xlib.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/trapped_x11_display.h"
#include "utils/log/log.h"

namespace host {
namespace {

constexpr const char* kTag = "Server.Draw";

using Rect = shared::streaming::ScreenSource::Rect;

// Compares pixel areas, and touching edges do not count: with one screen at left 0 and 1920 wide,
// a neighbour at left 1920 fails the test 1920 < 1920 and is free.
bool overlaps(const Rect& a, const Rect& b) {
    return a.left < b.left + b.pixelWidth && b.left < a.left + a.pixelWidth && a.top < b.top + b.pixelHeight &&
           b.top < a.top + a.pixelHeight;
}

// Points are fractions of the window, (0.5, 0.5) being its middle, so they still fit after a
// change of size. The length is in pixels as measured when each point was added.
struct Stroke {
    std::vector<std::pair<float, float>> points;
    double length = 0;  // in pixels of the screen's window
    float width = 3;
    std::uint32_t color = 0xFFFF4444;
};

// The width of a stroke's line in pixels of the screen's window.
double pixelLineWidth(const Rect& rect, float width) {
    // With 1920 units over 3840 pixels the scale is 48, so a width of 3 gives 1.5 pixels and a
    // width of 1 gives 0.5, raised to 1. A rect without a usable size counts as one unit per
    // pixel.
    const double scale = (rect.width >= 1 && rect.pixelWidth >= 1) ? 96.0 * rect.width / rect.pixelWidth : 96.0;
    return std::max(1.0, scale * width / 96.0);
}

// What drawing a stroke costs, as the pixels it paints: each segment its
// length times the line's width, each point the width squared. A line
// thinner than kMinCountedLineWidth counts as that wide: its smoothed edges
// cost as much as its area.
constexpr double kMinCountedLineWidth = 16;

// At one unit per pixel, a line of width 3 counts as 16. Two points 100 pixels apart then cost 16
// * (100 + 16 * 2) = 2112.
double paintedPixels(const Rect& rect, float width, double length, std::size_t points) {
    const double pixels = std::max(kMinCountedLineWidth, pixelLineWidth(rect, width));
    return pixels * (length + pixels * static_cast<double>(points));
}

double paintedPixels(const Rect& rect, const Stroke& stroke) {
    return paintedPixels(rect, stroke.width, stroke.length, stroke.points.size());
}

// A screen's strokes by id, with the pixels they paint between them.
struct ScreenStrokes {
    std::map<std::uint32_t, Stroke> byId;
    // Must equal the sum over byId: appendPoint() exchanges one stroke's share, eraseStroke() adds
    // it up anew.
    double painted = 0;
};

// Plain handles without a destructor. Copies share them, so destroyWindow() must run on one copy
// only.
struct Window {
    ::Window window = 0;
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    Rect rect;
};

}  // namespace

// Holds the connection and all that hangs on it. releaseConnection() gives up the X resources but
// keeps strokes and flags, while tearDown() drops those as well. Windows exist only while the
// connection does.
struct DrawOverlay::Impl {
    // A window another client destroys, or the session's X server ending,
    // only fails what the overlay draws next.
    platform::TrappedX11Display connection;
    Display* display() const { return connection.get(); }
    Colormap colormap = 0;
    Visual* visual = nullptr;
    int depth = 0;
    std::string lastFailure;
    std::map<std::int32_t, Window> windows;
    std::map<std::int32_t, ScreenStrokes> strokes;
    // Can stay true with no windows, when reopening a lost connection failed; that is why
    // appendPoint() looks for the window too.
    bool enabled = false;
    // Set while the session is locked. Windows created meanwhile stay unmapped until
    // showAfterUnlock().
    bool hidden = false;

    ~Impl() { releaseConnection(); }

    // Goes from the user to the used: context, surface, then the window they draw on. The handles
    // are cleared afterwards, so a second call on the same object does nothing.
    void destroyWindow(Window& w) {
        if (w.cr) cairo_destroy(w.cr);
        if (w.surface) cairo_surface_destroy(w.surface);
        if (w.window && display()) XDestroyWindow(display(), w.window);
        w = {};
    }

    void releaseConnection() {
        if (!display()) return;
        // Windows and colormap are freed through the connection, so it is closed after them.
        for (auto& [id, w] : windows) destroyWindow(w);
        windows.clear();
        if (colormap) XFreeColormap(display(), colormap);
        connection.reset();
        colormap = 0;
        // findArgbVisual() searches only while this is null; a visual left over from the old
        // connection would be taken as found.
        visual = nullptr;
    }

    void tearDown() {
        enabled = false;
        hidden = false;
        strokes.clear();
        releaseConnection();
    }

    // Records the reason and returns false, so that callers can return its result directly. With
    // tear set, strokes and windows of every screen go, not just those of the one that failed; the
    // reason survives.
    bool fail(const char* reason, bool tear) {
        lastFailure = reason;
        if (tear) tearDown();
        return false;
    }

    // A running compositor owns this selection, whose name ends in the screen number. Without one,
    // the windows' alpha would not be blended with the desktop below.
    bool compositorRunning() const {
        const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display()));
        const Atom atom = XInternAtom(display(), name.c_str(), False);
        return atom != None && XGetSelectionOwner(display(), atom) != None;
    }

    bool extensionsPresent() const {
        int event = 0;
        int error = 0;
        int major = 0;
        int minor = 0;
        // Regions come with version 2 of XFixes, and createWindow() needs one for the input shape.
        if (!XFixesQueryExtension(display(), &event, &error) || !XFixesQueryVersion(display(), &major, &minor) ||
            major < 2) {
            return false;
        }
        // The input shape exists from version 1.1 of the Shape extension on, so 1.0 is refused.
        if (!XShapeQueryExtension(display(), &event, &error) || !XShapeQueryVersion(display(), &major, &minor) ||
            major < 1 || (major == 1 && minor < 1)) {
            return false;
        }
        return XRenderQueryExtension(display(), &event, &error);
    }

    // A depth of 32 does not prove that there is an alpha channel, so the picture format is asked
    // for its alpha mask. The first visual that has one ends the loop.
    bool findArgbVisual() {
        XVisualInfo templ{};
        templ.screen = DefaultScreen(display());
        templ.depth = 32;
        templ.c_class = TrueColor;
        int count = 0;
        XVisualInfo* infos =
            XGetVisualInfo(display(), VisualScreenMask | VisualDepthMask | VisualClassMask, &templ, &count);
        for (int i = 0; i < count && !visual; ++i) {
            XRenderPictFormat* format = XRenderFindVisualFormat(display(), infos[i].visual);
            if (format && format->type == PictTypeDirect && format->direct.alphaMask != 0) {
                visual = infos[i].visual;
                depth = infos[i].depth;
            }
        }
        // This frees the list alone; the visuals it points to belong to the connection and stay
        // valid.
        if (infos) XFree(infos);
        return visual != nullptr;
    }

    // Opens the connection and finds what the windows need; the enabled
    // flag and the strokes are left alone on failure.
    bool openConnection() {
        connection = platform::TrappedX11Display(nullptr);
        if (!display()) return fail("x11_display_unavailable", false);
        const char* reason = nullptr;
        if (ScreenCount(display()) != 1) {
            reason = "multiple_x_screens";
        } else if (!compositorRunning()) {
            reason = "no_compositor";
        } else if (!extensionsPresent()) {
            reason = "x11_extensions_unavailable";
        } else if (!findArgbVisual()) {
            reason = "argb_visual_unavailable";
        } else {
            // A window whose visual differs from its parent's needs a colormap made for that
            // visual, or the server refuses to create it.
            colormap = XCreateColormap(display(), DefaultRootWindow(display()), visual, AllocNone);
            if (!colormap) reason = "colormap_unavailable";
        }
        if (!reason) return true;
        lastFailure = reason;
        releaseConnection();
        return false;
    }

    // Repaints the whole window of a screen. It fails when the screen has no window, the
    // connection is lost or cairo reports an error.
    bool render(std::int32_t screenId) {
        const auto it = windows.find(screenId);
        if (it == windows.end() || connection.broken()) return false;
        Window& w = it->second;
        cairo_t* cr = w.cr;
        // The source operator writes the transparent colour over the old pixels; with the usual
        // one, painting alpha 0 would change nothing and erased strokes would stay visible.
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_rgba(cr, 0, 0, 0, 0);
        cairo_paint(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        const auto screenStrokes = strokes.find(screenId);
        if (screenStrokes != strokes.end()) {
            for (const auto& [id, stroke] : screenStrokes->second.byId) drawStroke(cr, w.rect, stroke);
        }
        // Cairo may hold drawing back and Xlib buffers its requests, so both are flushed, in this
        // order, to bring the picture to the server.
        cairo_surface_flush(w.surface);
        XFlush(display());
        // An error stays with the cairo context, so this one check covers all the drawing calls
        // above, and later paints on that context fail too.
        return cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    }

    static void drawStroke(cairo_t* cr, const Rect& rect, const Stroke& stroke) {
        if (stroke.points.empty()) return;
        const double width = pixelLineWidth(rect, stroke.width);
        const std::uint32_t c = stroke.color;
        // The colour is alpha, red, green, blue from the top byte down: 0xFFFF4444 gives alpha 1,
        // red 1, and green and blue 68 / 255, about 0.27.
        cairo_set_source_rgba(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0,
                              ((c >> 24) & 0xFF) / 255.0);
        cairo_set_line_width(cr, width);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        auto at = [&](std::size_t i) {
            return std::pair<double, double>{stroke.points[i].first * rect.pixelWidth,
                                             stroke.points[i].second * rect.pixelHeight};
        };
        const std::size_t n = stroke.points.size();
        // A path of a single point has no segment to stroke, so a tap is drawn as a filled dot as
        // wide as the line.
        if (n == 1) {
            const auto [x, y] = at(0);
            cairo_arc(cr, x, y, width / 2, 0, 2 * 3.14159265358979323846);
            cairo_fill(cr);
            return;
        }
        auto [sx, sy] = at(0);
        cairo_move_to(cr, sx, sy);
        for (std::size_t i = 1; i < n; ++i) {
            const auto [px, py] = at(i);
            double ex = px;
            double ey = py;
            // Each curve ends halfway to the next point and bends towards the current one, which
            // keeps the joins smooth. From (0,0) over (10,0) to (10,10), the first curve ends at
            // (10,5) with control points (6.7,0) and (10,1.7). The last point is its own end, so
            // the line reaches it, and a stroke of two points is straight.
            if (i + 1 < n) {
                const auto [nx, ny] = at(i + 1);
                ex = (px + nx) / 2;
                ey = (py + ny) / 2;
            }
            // The quadratic curve through P(i) as a cubic one.
            cairo_curve_to(cr, sx + 2.0 / 3 * (px - sx), sy + 2.0 / 3 * (py - sy), ex + 2.0 / 3 * (px - ex),
                           ey + 2.0 / 3 * (py - ey), ex, ey);
            sx = ex;
            sy = ey;
        }
        cairo_stroke(cr);
    }

    // Creates, paints and shows the window of a screen that has none yet. Every failure tears the
    // whole overlay down, strokes included.
    bool createWindow(const Rect& rect, std::int32_t screenId) {
        XSetWindowAttributes attributes{};
        attributes.background_pixel = 0;
        // Needed although the border is 0 wide: the default border is copied from the parent,
        // which the server refuses when the depths differ.
        attributes.border_pixel = 0;
        // The window manager leaves such a window alone, so it gets no frame and stays where it is
        // put.
        attributes.override_redirect = True;
        attributes.colormap = colormap;
        Window w;
        w.rect = rect;
        w.window = XCreateWindow(display(), DefaultRootWindow(display()), rect.left, rect.top,
                                 static_cast<unsigned>(rect.pixelWidth), static_cast<unsigned>(rect.pixelHeight), 0,
                                 depth, InputOutput, visual, CWBackPixel | CWBorderPixel | CWOverrideRedirect | CWColormap,
                                 &attributes);
        if (!w.window) return fail("create_window_failed", true);
        const Atom state = XInternAtom(display(), "_NET_WM_STATE", False);
        const Atom above = XInternAtom(display(), "_NET_WM_STATE_ABOVE", False);
        XChangeProperty(display(), w.window, state, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&above), 1);
        // An empty input region means that no pointer event hits the window; clicks go to what
        // lies below it.
        const XserverRegion region = XFixesCreateRegion(display(), nullptr, 0);
        XFixesSetWindowShapeRegion(display(), w.window, ShapeInput, 0, 0, region);
        XFixesDestroyRegion(display(), region);
        w.surface = cairo_xlib_surface_create(display(), w.window, visual, rect.pixelWidth, rect.pixelHeight);
        w.cr = cairo_create(w.surface);
        // cairo_create() returns a context in an error state rather than null, also for a bad
        // surface, so one check serves both calls.
        if (cairo_status(w.cr) != CAIRO_STATUS_SUCCESS) {
            // The window is not in the map yet, so the teardown would miss it.
            destroyWindow(w);
            return fail("cairo_surface_unavailable", true);
        }
        // render() finds its window through the map, so the entry has to be there before the first
        // paint.
        windows[screenId] = w;
        if (!render(screenId)) {
            destroyWindow(windows[screenId]);
            windows.erase(screenId);
            return fail("cairo_render_failed", true);
        }
        if (!hidden) {
            XMapRaised(display(), w.window);
            // What was painted before the map is gone with it (as after a
            // lock): strokes kept from before show only when painted again.
            render(screenId);
        }
        XFlush(display());
        return true;
    }
};

DrawOverlay::DrawOverlay() : impl_(std::make_unique<Impl>()) {}
// Defined here, where Impl is complete, because the unique_ptr must be able to delete it.
DrawOverlay::~DrawOverlay() = default;

std::unique_ptr<DrawOverlay> DrawOverlay::create() { return std::unique_ptr<DrawOverlay>(new DrawOverlay()); }

// Returns an empty text when the rect can carry an overlay, otherwise the reason. The screen
// itself is skipped by its id, since it would overlap its own entry.
std::string DrawOverlay::checkScreenGeometry(const Rect& rect,
                                             const std::vector<shared::streaming::ScreenSource>& screens,
                                             std::int32_t screenId) {
    if (rect.width <= 0 || rect.height <= 0 || rect.pixelWidth <= 0 || rect.pixelHeight <= 0) {
        return "invalid_screen_geometry";
    }
    for (const auto& other : screens) {
        if (other.id != screenId && overlaps(rect, other.current)) return "overlapping_outputs";
    }
    return {};
}

bool DrawOverlay::enableForScreen(const Rect& rect, std::int32_t screenId) {
    Impl& d = *impl_;
    // Cleared at the start, so that the reason read afterwards belongs to this call.
    d.lastFailure.clear();
    const char* session = std::getenv("XDG_SESSION_TYPE");
    if (!session || std::strcmp(session, "x11") != 0) return d.fail("wayland_unsupported", true);
    if (rect.width < 1 || rect.height < 1 || rect.pixelWidth < 1 || rect.pixelHeight < 1) {
        return d.fail("invalid_screen_geometry", true);
    }
    // Compared with the windows already open, at the places where they were last put; the screen's
    // own window is left out because it may be about to move.
    for (const auto& [id, w] : d.windows) {
        if (id != screenId && overlaps(rect, w.rect)) return d.fail("overlapping_outputs", true);
    }
    // A connection the X server has dropped (the client killed, the server
    // restarted) is opened again; the strokes are drawn into new windows.
    if (d.connection.broken()) d.releaseConnection();
    if (d.display()) {
        // Asked on each call, since a compositor can stop while the connection lives on.
        if (!d.compositorRunning()) return d.fail("no_compositor", true);
    } else if (!d.openConnection()) {
        // Unlike the other failures, this one keeps strokes and the enabled flag, so a later call
        // can bring the drawing back.
        return false;
    }
    XWindowAttributes root{};
    XGetWindowAttributes(d.display(), DefaultRootWindow(d.display()), &root);
    if (rect.left < 0 || rect.top < 0 || rect.left + rect.width > root.width || rect.top + rect.height > root.height) {
        return d.fail("screen_outside_x11_root", true);
    }
    if (const auto it = d.windows.find(screenId); it != d.windows.end()) {
        Window& w = it->second;
        const bool same = w.rect.left == rect.left && w.rect.top == rect.top && w.rect.pixelWidth == rect.pixelWidth &&
                          w.rect.pixelHeight == rect.pixelHeight;
        // Kept even if the window does not move: its width also enters the line scale of later
        // paints.
        w.rect = rect;
        if (!same) {
            XMoveResizeWindow(d.display(), w.window, rect.left, rect.top, static_cast<unsigned>(rect.pixelWidth),
                              static_cast<unsigned>(rect.pixelHeight));
            // Cairo does not notice that the window was resized and would go on clipping to the
            // old size.
            cairo_xlib_surface_set_size(w.surface, rect.pixelWidth, rect.pixelHeight);
            redraw(screenId);
        }
        d.enabled = true;
        return true;
    }
    if (!d.createWindow(rect, screenId)) return false;
    d.enabled = true;
    return true;
}

const std::string& DrawOverlay::lastFailureReason() const { return impl_->lastFailure; }
bool DrawOverlay::isEnabled() const { return impl_->enabled; }
std::size_t DrawOverlay::windowCount() const { return impl_->windows.size(); }

void DrawOverlay::disable() { impl_->tearDown(); }

// Takes the windows off the screen but keeps them and their strokes. False means there was nothing
// to do, as on a second call in a row.
bool DrawOverlay::hideForLock() {
    Impl& d = *impl_;
    if (!d.enabled || !d.display() || d.hidden) return false;
    for (auto& [id, w] : d.windows) XUnmapWindow(d.display(), w.window);
    d.hidden = true;
    // Unmapping is only queued until the flush; without it the strokes could stay visible over the
    // lock screen.
    XFlush(d.display());
    return true;
}

bool DrawOverlay::showAfterUnlock() {
    Impl& d = *impl_;
    if (!d.enabled || !d.display() || !d.hidden) return false;
    d.hidden = false;
    for (auto& [id, w] : d.windows) {
        XMapRaised(d.display(), w.window);
        // An unmapped window keeps no contents: paint the strokes again.
        redraw(id);
    }
    XFlush(d.display());
    // True only if there was a window to show again.
    return !d.windows.empty();
}

// Records one point, painting nothing; the caller redraws after its last one. False means the
// overlay is off, the screen has no window, or a limit on strokes or painted pixels is reached,
// and then no stroke has changed.
bool DrawOverlay::appendPoint(std::int32_t screenId, std::uint32_t strokeId, std::uint32_t color, float x, float y,
                              float lineWidth) {
    Impl& d = *impl_;
    if (!d.enabled || !d.windows.contains(screenId)) return false;
    const Rect& rect = d.windows.at(screenId).rect;
    ScreenStrokes& screenStrokes = d.strokes[screenId];
    const auto kept = screenStrokes.byId.find(strokeId);
    // The limit stops new strokes only; one already there can still grow.
    if (kept == screenStrokes.byId.end() && screenStrokes.byId.size() >= kMaxStrokesPerScreen) return false;
    const bool isNew = kept == screenStrokes.byId.end();
    double length = isNew ? 0 : kept->second.length;
    if (!isNew) {
        // back() is valid because a stroke enters the map below together with its first point.
        const auto& [lastX, lastY] = kept->second.points.back();
        length += std::hypot((double(x) - lastX) * rect.pixelWidth, (double(y) - lastY) * rect.pixelHeight);
    }
    // The latest width is the whole stroke's, so the stroke is counted anew
    // (the count never goes below 0, should the window's size have changed).
    const double before = isNew ? 0 : paintedPixels(rect, kept->second);
    const std::size_t points = isNew ? 1 : kept->second.points.size() + 1;
    // The stroke's old share is taken out and its new one put in. With width 3 at one unit per
    // pixel, one point costs 16 * 16 = 256; a second one 100 pixels away makes it 2112, so the
    // total rises by 1856.
    const double painted =
        std::max(0.0, screenStrokes.painted - before) + paintedPixels(rect, lineWidth, length, points);
    if (painted > kMaxPaintedPixelsPerScreen) return false;
    // Nothing is written before both limits are passed, so a refused point leaves no empty stroke
    // behind.
    Stroke& stroke = screenStrokes.byId[strokeId];
    stroke.width = lineWidth;
    stroke.color = color;
    stroke.points.emplace_back(x, y);
    stroke.length = length;
    screenStrokes.painted = painted;
    return true;
}

void DrawOverlay::eraseStroke(std::uint32_t strokeId, std::optional<std::int32_t> screenId) {
    Impl& d = *impl_;
    for (auto& [id, screenStrokes] : d.strokes) {
        if (screenId && *screenId != id) continue;
        const auto stroke = screenStrokes.byId.find(strokeId);
        if (stroke == screenStrokes.byId.end()) continue;
        screenStrokes.byId.erase(stroke);
        // The rest is summed afresh instead of subtracting the erased share, which may have been
        // counted at another window size.
        screenStrokes.painted = 0;
        const Rect rect = d.windows.contains(id) ? d.windows.at(id).rect : Rect{};
        for (const auto& [keptId, kept] : screenStrokes.byId) screenStrokes.painted += paintedPixels(rect, kept);
    }
    // Every window is repainted, also those that did not have the stroke.
    for (const auto& [id, w] : d.windows) redraw(id);
}

void DrawOverlay::clearAll() {
    Impl& d = *impl_;
    d.strokes.clear();
    for (const auto& [id, w] : d.windows) redraw(id);
}

// Returns whether the paint worked. The warning is limited in rate because strokes can ask for
// repaints in quick succession.
bool DrawOverlay::redraw(std::int32_t screenId) {
    if (impl_->render(screenId)) return true;
    ORVO_LOG_EVERY(utils::kLogWarn, kTag, 100) << "draw_overlay result=redraw_failed screen_id=" << screenId;
    return false;
}

}  // namespace host
