#include "client_ui/uikit/tests/screen_probe.h"

#include "client_ui/uikit/tests/kit_test_env.h"
#include "client_ui/uikit/widgets/windows/translucent_window_shape.h"
#include "tests/support/child_process.h"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <QX11Info>
#include <QtGui/private/qguiapplication_p.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace kit_test {

QPoint serverOrigin(const QWidget& window) {
    xcb_connection_t* connection = QX11Info::connection();
    const auto cookie = xcb_translate_coordinates(connection, xcb_window_t(window.winId()),
                                                  xcb_window_t(QX11Info::appRootWindow()), 0, 0);
    xcb_translate_coordinates_reply_t* reply = xcb_translate_coordinates_reply(connection, cookie, nullptr);
    if (reply == nullptr) return window.mapToGlobal(QPoint(0, 0));
    const QPoint origin(reply->dst_x, reply->dst_y);
    std::free(reply);
    return origin;
}

QSize serverSize(const QWidget& window) {
    // The window Qt maps now: the widget's own id can name one Qt has since
    // replaced.
    const QWindow* handle = window.windowHandle();
    if (handle == nullptr) return {};
    xcb_connection_t* connection = QX11Info::connection();
    xcb_get_geometry_reply_t* reply =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, xcb_drawable_t(handle->winId())), nullptr);
    if (reply == nullptr) return {};
    const QSize size(reply->width, reply->height);
    std::free(reply);
    return size;
}

bool placedAsTheServerHasIt(QWidget& window) {
    return waitUntil([&] {
        if (serverOrigin(window) == window.mapToGlobal(QPoint())) return true;
        window.move(window.pos());
        return false;
    });
}

namespace {

xcb_atom_t existingAtom(xcb_connection_t* connection, const std::string& name, bool onlyIfExists = true) {
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, onlyIfExists ? 1 : 0, name.size(), name.c_str()), nullptr);
    if (atom == nullptr) return XCB_ATOM_NONE;
    const xcb_atom_t found = atom->atom;
    std::free(atom);
    return found;
}

// The 32-bit items of the window's property `name` (of any type).
std::vector<uint32_t> windowProperty(const QWidget& window, const std::string& name) {
    xcb_connection_t* connection = QX11Info::connection();
    const xcb_atom_t property = existingAtom(connection, name);
    if (property == XCB_ATOM_NONE) return {};
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, xcb_window_t(window.winId()), property, XCB_GET_PROPERTY_TYPE_ANY, 0, 64),
        nullptr);
    if (reply == nullptr) return {};
    std::vector<uint32_t> items;
    if (reply->format == 32) {
        const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply));
        items.assign(values, values + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return items;
}

// The root's child that holds the window: the window manager's frame, or
// the window itself when it has none; XCB_WINDOW_NONE when it is gone.
xcb_window_t screenLevelWindow(const QWidget& window) {
    xcb_connection_t* connection = QX11Info::connection();
    xcb_window_t frame = xcb_window_t(window.winId());
    for (int depth = 0; depth < 8; ++depth) {
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, frame), nullptr);
        if (tree == nullptr) return XCB_WINDOW_NONE;
        const bool top = tree->parent == tree->root;
        const xcb_window_t parent = tree->parent;
        std::free(tree);
        if (top) break;
        frame = parent;
    }
    return frame;
}

uint8_t mapState(xcb_window_t window) {
    xcb_connection_t* connection = QX11Info::connection();
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr);
    if (attributes == nullptr) return XCB_MAP_STATE_UNMAPPED;
    const uint8_t state = attributes->map_state;
    std::free(attributes);
    return state;
}

}  // namespace

bool iconifiedByWindowManager(const QWidget& window) {
    constexpr uint32_t kIconicState = 3;
    const std::vector<uint32_t> state = windowProperty(window, "WM_STATE");
    if (state.empty() || state[0] != kIconicState) return false;
    // openbox marks the window iconic as its iconify animation starts and
    // takes the window off the screen as it ends; a restore asked for in
    // between is lost.
    // The window manager's frame, the root's child above the window, is
    // the one taken off the screen last.
    const xcb_window_t frame = screenLevelWindow(window);
    return frame != XCB_WINDOW_NONE && mapState(frame) == XCB_MAP_STATE_UNMAPPED;
}

bool shownOnServer(const QWidget& window) {
    if (mapState(xcb_window_t(window.winId())) != XCB_MAP_STATE_VIEWABLE) return false;
    const xcb_window_t frame = screenLevelWindow(window);
    return frame != XCB_WINDOW_NONE && mapState(frame) == XCB_MAP_STATE_VIEWABLE;
}

bool maximisedByWindowManager(const QWidget& window) {
    xcb_connection_t* connection = QX11Info::connection();
    const std::vector<uint32_t> states = windowProperty(window, "_NET_WM_STATE");
    const auto holds = [&](const char* name) {
        const xcb_atom_t atom = existingAtom(connection, name);
        return atom != XCB_ATOM_NONE && std::find(states.begin(), states.end(), atom) != states.end();
    };
    return holds("_NET_WM_STATE_MAXIMIZED_VERT") && holds("_NET_WM_STATE_MAXIMIZED_HORZ");
}

void askWindowManagerToMaximise(const QWidget& window) {
    xcb_connection_t* connection = QX11Info::connection();
    const auto atom = [&](const char* name) { return existingAtom(connection, name, false); };
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = static_cast<xcb_window_t>(window.winId());
    message.type = atom("_NET_WM_STATE");
    message.data.data32[0] = 1;  // add
    message.data.data32[1] = atom("_NET_WM_STATE_MAXIMIZED_VERT");
    message.data.data32[2] = atom("_NET_WM_STATE_MAXIMIZED_HORZ");
    message.data.data32[3] = 2;  // asked by the user through a pager
    xcb_send_event(connection, 0, QX11Info::appRootWindow(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection);
}

namespace {

// Notes where the application last saw the pointer move.
class MoveWatch : public QObject {
public:
    MoveWatch() { qApp->installEventFilter(this); }
    ~MoveWatch() override { qApp->removeEventFilter(this); }
    QPoint last{-1, -1};

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseMove) last = static_cast<QMouseEvent*>(event)->globalPos();
        return false;
    }
};

// One xdotool move, waited for until a widget under the pointer has had it.
bool moveAndWaitForQt(const QPoint& global) {
    MoveWatch watch;
    const orvo_test::ProcessResult moved = orvo_test::runProcess(
        {"xdotool", "mousemove", "--sync", std::to_string(global.x()), std::to_string(global.y())});
    if (moved.exitCode != 0 || QCursor::pos() != global) return false;
    // Until a widget under the pointer has had the move: moves queued
    // together reach Qt as one, and a later move back to where the pointer
    // was before would look to Qt like no move at all.
    if (QApplication::widgetAt(global) == nullptr) return true;
    return waitUntil([&] { return watch.last == global; });
}

}  // namespace

bool movePointer(const QPoint& global) {
    if (QCursor::pos() == global) return true;
    // Qt passes on no move to where it saw the pointer last: when the pointer
    // left from there unseen (an earlier test moved it over no window of
    // this program), it comes back by way of the point beside it.
    if (QGuiApplicationPrivate::lastCursorPosition.toPoint() == global && !moveAndWaitForQt(global + QPoint(1, 0))) {
        return false;
    }
    return moveAndWaitForQt(global);
}

QColor screenPixel(const QWidget& window, const QPoint& local) {
    const QPoint point = serverOrigin(window) + local;
    return QGuiApplication::primaryScreen()->grabWindow(0, point.x(), point.y(), 1, 1).toImage().pixelColor(0, 0);
}

QColor windowPixel(const QWidget& window, const QPoint& local) {
    xcb_connection_t* connection = QX11Info::connection();
    const auto cookie = xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, xcb_window_t(window.winId()),
                                      int16_t(local.x()), int16_t(local.y()), 1, 1, ~0u);
    xcb_get_image_reply_t* reply = xcb_get_image_reply(connection, cookie, nullptr);
    if (reply == nullptr) return {};
    QColor colour;
    // Xvfb's 24- and 32-bit visuals keep a pixel in four bytes, blue first.
    if (xcb_get_image_data_length(reply) >= 4) {
        const uint8_t* bytes = xcb_get_image_data(reply);
        colour = QColor(bytes[2], bytes[1], bytes[0]);
    }
    free(reply);
    return colour;
}

QImage windowImage(const QWidget& window, const QRect& area) {
    const QRect local = area.translated(-serverOrigin(window));
    xcb_connection_t* connection = QX11Info::connection();
    const auto cookie = xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, xcb_window_t(window.winId()),
                                      int16_t(local.x()), int16_t(local.y()), uint16_t(local.width()),
                                      uint16_t(local.height()), ~0u);
    xcb_get_image_reply_t* reply = xcb_get_image_reply(connection, cookie, nullptr);
    if (reply == nullptr) return {};
    QImage image;
    // Xvfb's 24- and 32-bit visuals keep a pixel in four bytes, blue first,
    // as RGB32 does; the alpha byte is dropped, as on the screen.
    const int bytesPerLine = local.width() * 4;
    if (xcb_get_image_data_length(reply) >= bytesPerLine * local.height()) {
        image = QImage(xcb_get_image_data(reply), local.width(), local.height(), bytesPerLine, QImage::Format_RGB32)
                    .copy();
    }
    free(reply);
    return image;
}

QImage screenImage(const QWidget& window, int margin) {
    return screenImage(QRect(serverOrigin(window), window.size()).adjusted(-margin, -margin, margin, margin));
}

QImage screenImage(const QRect& area) {
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

QImage paintedOver(QWidget& window, const QImage& under) {
    QImage image = under.convertToFormat(QImage::Format_RGB32);
    QPainter painter(&image);
    painter.drawImage(QPoint(0, 0), window.grab().toImage());
    return image;
}

namespace {

bool channelsDiffer(QRgb a, QRgb b, int tolerance) {
    return std::abs(qRed(a) - qRed(b)) > tolerance || std::abs(qGreen(a) - qGreen(b)) > tolerance ||
           std::abs(qBlue(a) - qBlue(b)) > tolerance;
}

}  // namespace

int misdrawnPixels(QWidget& window, const QColor& beneath, bool composited, bool panel) {
    QImage picture(window.size(), QImage::Format_RGB32);
    picture.fill(beneath);
    return misdrawnPixels(window, picture, composited, panel);
}

int misdrawnPixels(QWidget& window, const QImage& beneath, bool composited, bool panel) {
    const QImage painted = window.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage screen = screenImage(window);
    if (painted.size() != screen.size() || beneath.size() != screen.size()) return screen.width() * screen.height();
    QImage black(window.size(), QImage::Format_RGB32);
    black.fill(Qt::black);
    const QImage blended = paintedOver(window, composited ? beneath : black);
    // Only what lies on the screen: a window moved past its edge shows there
    // nothing at all.
    const QRect onScreen =
        QGuiApplication::primaryScreen()->geometry().translated(-serverOrigin(window)).intersected(screen.rect());
    const int bodyAlpha = panel ? ui_kit::kPanelAlpha : ui_kit::kOpaqueAlpha;
    int count = 0;
    for (int y = onScreen.top(); y <= onScreen.bottom(); ++y)
        for (int x = onScreen.left(); x <= onScreen.right(); ++x) {
            const int alpha = qAlpha(painted.pixel(x, y));
            if (!composited && alpha > 0 && alpha < bodyAlpha) continue;
            const QRgb expected = !composited && alpha == 0 ? beneath.pixel(x, y) : blended.pixel(x, y);
            count += channelsDiffer(screen.pixel(x, y), expected, 8) ? 1 : 0;
        }
    return count;
}

void saveScreenShot(const QWidget& window, const QString& name, int margin) {
    const QByteArray folder = qgetenv("ORVO_SHOT_DIR");
    if (folder.isEmpty()) return;
    screenImage(window, margin).save(QString::fromLocal8Bit(folder) + QLatin1Char('/') + name);
}

ScreenBackdrop::ScreenBackdrop(const QColor& colour) : colour_(colour) {
    window_.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    window_.setObjectName(QStringLiteral("screenBackdrop"));
    window_.setStyleSheet(QStringLiteral("#screenBackdrop { background: %1; }").arg(colour.name()));
    window_.setGeometry(QGuiApplication::primaryScreen()->geometry());
    window_.show();
    (void)QTest::qWaitForWindowExposed(&window_);
}

bool ScreenBackdrop::shown() const { return window_.isVisible(); }

Compositor::Compositor(bool wanted) {
    if (wanted) start();
}

Compositor::~Compositor() { stop(); }

void Compositor::start() {
    process_ = std::make_unique<orvo_test::BackgroundProcess>(std::vector<std::string>{"xcompmgr"});
    ok_ = waitUntil([] { return QX11Info::isCompositingManagerRunning(); });
}

void Compositor::stop() {
    if (process_ == nullptr) return;
    process_.reset();
    waitUntil([] { return !QX11Info::isCompositingManagerRunning(); });
}

bool Compositor::followsTheScreen(int ms) {
    QWidget probe;
    // Left to no window manager, so that it neither takes the focus from
    // the window under test nor sits below it.
    probe.setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    probe.setAttribute(Qt::WA_ShowWithoutActivating);
    probe.setObjectName(QStringLiteral("compositorProbe"));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    probe.setGeometry(QRect(screen.bottomRight() - QPoint(15, 15), QSize(16, 16)));
    const auto showsColour = [&](const QColor& colour) {
        probe.setStyleSheet(QStringLiteral("#compositorProbe { background: %1; }").arg(colour.name()));
        return waitUntil([&] { return screenPixel(probe, QPoint(8, 8)) == colour; }, ms);
    };
    probe.show();
    if (!QTest::qWaitForWindowExposed(&probe)) return false;
    return showsColour(QColor(0xFF, 0x00, 0x00)) && showsColour(QColor(0x00, 0xFF, 0x00));
}

bool Compositor::waitUntilShown(const std::function<bool()>& shown, int ms) {
    if (waitUntil(shown, ms)) return true;
    // The probe has as long as the check had, and never less than its own
    // 5 s, so that a compositor only slowed by load is not taken for a
    // stalled one.
    const int probeMs = std::max(ms, 5000);
    if (process_ == nullptr || followsTheScreen(probeMs)) return false;
    std::fprintf(stderr, "screen probe: xcompmgr stopped following the screen; starting it again\n");
    stop();
    start();
    return ok_ && followsTheScreen(probeMs) && waitUntil(shown, ms);
}

}  // namespace kit_test
