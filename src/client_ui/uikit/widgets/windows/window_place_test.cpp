#include "client_ui/uikit/widgets/windows/window_place.h"
#include "client_ui/uikit/tests/kit_test_env.h"

#include <gtest/gtest.h>

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QWidget>
#include <QX11Info>

#include <xcb/xcb.h>

#include <cstdlib>
#include <optional>

namespace {

// Where the X server has the window's top left corner: where the user sees it.
QPoint placeOnScreen(const QWidget& window) {
    xcb_connection_t* connection = QX11Info::connection();
    xcb_translate_coordinates_reply_t* reply = xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, window.winId(), QX11Info::appRootWindow(), 0, 0), nullptr);
    const QPoint place = reply != nullptr ? QPoint(reply->dst_x, reply->dst_y) : QPoint(-1, -1);
    std::free(reply);
    return place;
}

// Makes Qt read a ConfigureNotify of the window before it is first exposed
// as a report that it is at 0,0: what Qt reads when it asks the X server
// for the place while the window manager holds the window in a frame it
// has not moved yet.
class FrameStillAtTheOrigin : public QAbstractNativeEventFilter {
public:
    explicit FrameStillAtTheOrigin(xcb_window_t window) : window_(window) {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~FrameStillAtTheOrigin() override { QCoreApplication::instance()->removeNativeEventFilter(this); }
    bool nativeEventFilter(const QByteArray&, void* message, long*) override {
        auto* event = static_cast<xcb_generic_event_t*>(message);
        const int type = event->response_type & 0x7f;
        if (type == XCB_EXPOSE && reinterpret_cast<xcb_expose_event_t*>(event)->window == window_) exposed_ = true;
        if (done_ || exposed_ || type != XCB_CONFIGURE_NOTIFY) return false;
        auto* configure = reinterpret_cast<xcb_configure_notify_event_t*>(event);
        if (configure->window != window_) return false;
        // A sent event's place is taken as it stands.
        configure->response_type |= 0x80;
        configure->x = 0;
        configure->y = 0;
        done_ = true;
        return false;
    }
    bool done() const { return done_; }

private:
    xcb_window_t window_;
    bool exposed_ = false;
    bool done_ = false;
};

// A window shown at a place is there on the screen and to Qt, even when Qt
// misread the window manager's first answer; a move the program makes
// right after the show is the place it keeps. (After such a move Qt's
// reading of the place comes only after the window is exposed.)
TEST(WindowPlace, AShownWindowIsAtItsPlaceOnTheScreenAndToQt) {
    if (!kit_test::display()) GTEST_SKIP() << "no X display";
    const QPoint place(700, 500);
    for (const std::optional<QPoint> movedTo : {std::optional<QPoint>(), std::optional<QPoint>(QPoint(300, 200))}) {
        SCOPED_TRACE(movedTo.has_value());
        QWidget window(nullptr, Qt::Tool | Qt::FramelessWindowHint);
        window.resize(200, 100);
        const FrameStillAtTheOrigin misread(window.winId());
        ui_kit::showAt(&window, place);
        if (movedTo) window.move(*movedTo);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        if (!movedTo) {
            EXPECT_TRUE(misread.done());
        }
        const QPoint expected = movedTo.value_or(place);
        EXPECT_TRUE(kit_test::waitUntil([&] { return placeOnScreen(window) == expected && window.pos() == expected; }))
            << "on the screen " << placeOnScreen(window).x() << "," << placeOnScreen(window).y() << ", to Qt "
            << window.x() << "," << window.y();
    }
}

}  // namespace
