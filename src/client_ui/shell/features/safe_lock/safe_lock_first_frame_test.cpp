// The lock window's first frame on a real X server (Xvfb with openbox): an
// X client of the test, on its own thread and connection, sees the window
// mapped and reads the screen under it at once, before the client has had
// a chance to paint. What it reads must already be the lock's themed
// background, not the desktop or another window's leftovers.
#include "client_core/safe_lock/presenter/safe_lock_presenter.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QPainter>
#include <QTest>
#include <QWidget>

#include <xcb/xcb.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "client_ui/shell/features/safe_lock/painted_window_background.h"
#include "client_ui/shell/features/safe_lock/safe_lock_window.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "client_ui/uikit/theme/theme_color.h"

namespace client_ui::safe_lock {
namespace {

// What the watcher read at the first MapNotify of the window it follows.
struct FirstFrame {
    bool seen = false;
    std::vector<uint32_t> pixels;  // a row across the window's middle
    int width = 0;
};

class MapWatcher {
public:
    MapWatcher() : connection_(xcb_connect(nullptr, nullptr)) {}
    ~MapWatcher() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (connection_ != nullptr) xcb_disconnect(connection_);
    }
    bool ok() const { return connection_ != nullptr && xcb_connection_has_error(connection_) == 0; }

    // Follows `window` (created, not yet mapped) from now on.
    void follow(xcb_window_t window) {
        window_ = window;
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, window, XCB_CW_EVENT_MASK, &mask);
        xcb_aux_sync();
        thread_ = std::thread([this] { run(); });
    }
    bool done() const { return done_; }
    const FirstFrame& frame() const { return frame_; }

private:
    void xcb_aux_sync() {
        std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }

    void run() {
        while (!stop_ && !done_) {
            xcb_generic_event_t* event = xcb_poll_for_event(connection_);
            if (event == nullptr) {
                std::this_thread::yield();
                continue;
            }
            if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY &&
                reinterpret_cast<xcb_map_notify_event_t*>(event)->window == window_) {
                grab();
                done_ = true;
            }
            std::free(event);
        }
    }

    void grab() {
        xcb_get_geometry_reply_t* geometry =
            xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window_), nullptr);
        if (geometry == nullptr) return;
        const int width = geometry->width;
        const int height = geometry->height;
        std::free(geometry);
        // The window's own contents: without a compositor that is the screen.
        xcb_get_image_reply_t* image =
            xcb_get_image_reply(connection_,
                                xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, 0, int16_t(height / 2),
                                              uint16_t(width), 1, ~0u),
                                nullptr);
        if (image == nullptr) return;
        const auto* data = reinterpret_cast<const uint32_t*>(xcb_get_image_data(image));
        frame_.pixels.assign(data, data + width);
        frame_.width = width;
        frame_.seen = true;
        std::free(image);
    }

    xcb_connection_t* connection_;
    xcb_window_t window_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> done_{false};
    FirstFrame frame_;
};

bool near(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) < 24 && std::abs(qGreen(a) - qGreen(b)) < 24 &&
           std::abs(qBlue(a) - qBlue(b)) < 24;
}

// A green window where the window under test comes up, shown and given
// time to paint.
bool showGreenUnderneath(QWidget& underneath) {
    underneath.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    underneath.setStyleSheet(QStringLiteral("background: #00ff00;"));
    underneath.setGeometry(100, 100, 900, 700);
    underneath.show();
    if (!QTest::qWaitForWindowExposed(&underneath)) return false;
    QTest::qWait(100);
    return true;
}

// Shown over a window of another colour at the same place, as the lock
// window comes up over the home window.
TEST(SafeLockFirstFrame, TheFirstMappedFrameIsTheLocksBackground) {
    if (!kit_test::display()) GTEST_SKIP() << "no X display";
    QWidget underneath;
    ASSERT_TRUE(showGreenUnderneath(underneath));

    auto presenter = std::make_shared<client_core::safe_lock::SafeLockPresenter>(nullptr);
    SafeLockWindow window(presenter, false);
    window.move(200, 200);
    MapWatcher watcher;
    ASSERT_TRUE(watcher.ok());
    watcher.follow(static_cast<xcb_window_t>(window.winId()));
    underneath.hide();
    window.show();
    ASSERT_TRUE(kit_test::waitUntil([&] { return watcher.done(); }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const FirstFrame& first = watcher.frame();
    ASSERT_TRUE(first.seen);
    ASSERT_EQ(first.width, window.width());

    // The painted window, for comparison: the same row once it is drawn.
    const QImage painted = window.grab().toImage();
    int leftovers = 0;
    int differing = 0;
    for (int x = 0; x < first.width; ++x) {
        const QRgb seen = first.pixels[size_t(x)] & 0xffffff;
        if (near(seen, qRgb(0, 255, 0))) ++leftovers;
        if (!near(seen, painted.pixel(x, painted.height() / 2) & 0xffffff)) ++differing;
    }
    EXPECT_EQ(leftovers, 0) << "the window underneath showed through the first frame";
    EXPECT_LT(differing, first.width / 4) << "the first frame is not the lock's background";
}

// A window of one colour that gives itself its picture as the lock does.
class PlainPaintedWindow : public QWidget {
public:
    explicit PlainPaintedWindow(QColor colour) : colour_(colour) {
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), colour_); }
    void showEvent(QShowEvent* event) override {
        setPaintedWindowBackground(this);
        QWidget::showEvent(event);
    }

private:
    QColor colour_;
};

uint8_t windowDepth(xcb_window_t window) {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
    const uint8_t depth = geometry != nullptr ? geometry->depth : 0;
    std::free(geometry);
    xcb_disconnect(connection);
    return depth;
}

// A translucent window has 32-bit pixels: its picture is made at that depth
// and its first frame is that picture, not what lay underneath.
TEST(SafeLockFirstFrame, ATranslucentWindowsFirstFrameIsItsPictureToo) {
    if (!kit_test::display()) GTEST_SKIP() << "no X display";
    QWidget underneath;
    ASSERT_TRUE(showGreenUnderneath(underneath));

    PlainPaintedWindow window(QColor(0xc0, 0x20, 0xa0));
    window.setAttribute(Qt::WA_TranslucentBackground);
    window.setGeometry(200, 200, 600, 400);
    const auto native = static_cast<xcb_window_t>(window.winId());
    if (windowDepth(native) != 32) GTEST_SKIP() << "no 32-bit visual on this display";
    MapWatcher watcher;
    ASSERT_TRUE(watcher.ok());
    watcher.follow(native);
    underneath.hide();
    window.show();
    ASSERT_TRUE(kit_test::waitUntil([&] { return watcher.done(); }));
    const FirstFrame& first = watcher.frame();
    ASSERT_TRUE(first.seen);
    ASSERT_EQ(first.width, 600);
    int own = 0;
    for (int x = 0; x < first.width; ++x) own += near(first.pixels[size_t(x)] & 0xffffff, qRgb(0xc0, 0x20, 0xa0));
    EXPECT_GT(own, first.width * 3 / 4) << "the first frame is not the window's picture";
}

}  // namespace
}  // namespace client_ui::safe_lock
