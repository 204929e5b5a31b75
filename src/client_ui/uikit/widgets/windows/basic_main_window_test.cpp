#include "client_ui/uikit/widgets/windows/basic_main_window.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "client_ui/uikit/tests/screen_probe.h"
#include "client_ui/uikit/widgets/windows/client_move_resize_context.h"
#include "client_ui/uikit/widgets/windows/native_move_resize_context.h"

#include <gtest/gtest.h>

#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformwindow.h>
#include <qpa/qwindowsysteminterface.h>
#include <QApplication>
#include <QCursor>
#include <QPlatformSurfaceEvent>
#include <QCloseEvent>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>
#include <thread>

// After Qt: Xlib's macros would clash with Qt's names.
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <xcb/xcb.h>
// Xlib names these, and they would shadow QEvent's.
#undef KeyPress
#undef KeyRelease

namespace {

// Runs a tool of the X display (xdotool, xwininfo) and returns its output.
QString runTool(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(10000)) return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

void xdotool(const QStringList& arguments) { runTool("xdotool", arguments); }

// The window's outer position and size as the X server reports them.
QRect serverGeometry(const QWidget& window) {
    const QString info = runTool("xwininfo", {"-id", QString::number(window.winId())});
    auto value = [&](const char* key) {
        const auto match = QRegularExpression(QString("%1:\\s+(-?\\d+)").arg(key)).match(info);
        return match.hasMatch() ? match.captured(1).toInt() : -1;
    };
    return QRect(value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"), value("Height"));
}

class TestWindow : public ui_kit::BasicMainWindow {
public:
    TestWindow() {
        setObjectName("kitTestWindow");
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        title = new QWidget(this);
        title->setFixedHeight(40);
        titleLabel = new QLabel("Title", title);
        titleLabel->setGeometry(60, 10, 60, 20);
        closeButton = new QPushButton("x", title);
        closeButton->setGeometry(360, 8, 24, 24);
        layout->addWidget(title);
        layout->addStretch();
        setTitleBar(title);
        registerTitleBarWidgets(titleLabel);
        setMinimumSize(200, 150);
        setGeometry(300, 200, 400, 300);
    }
    QWidget* title;
    QLabel* titleLabel;
    QPushButton* closeButton;
    int refreshed = 0;
    int screenChanges = 0;
    bool blocked = false;      // what isMoveResizeBlocked() answers
    std::vector<QSize> exits;  // each end of a move or resize, with the size

protected:
    bool isMoveResizeBlocked() const override { return blocked; }
    void onSizeRefreshed() override { ++refreshed; }
    void onWindowScreenChanged() override { ++screenChanges; }
    void onExitSizeMove(const QSize& size) override { exits.push_back(size); }
};

// Puts the pointer at a point of the window and waits until the window has
// seen it arrive.
void pointAt(QWidget& window, QPoint local) {
    const QPoint global = window.mapToGlobal(local);
    if (!window.underMouse()) {
        // From outside, so that the window gets an Enter even when it was
        // mapped under a pointer that has not moved since.
        xdotool({"mousemove", "--sync", "1900", "1060"});
    }
    xdotool({"mousemove", "--sync", QString::number(global.x()), QString::number(global.y())});
    kit_test::waitUntil([&] { return window.underMouse(); });
}

struct ShownWindow {
    ShownWindow() {
        window.show();
        // Placed again once mapped: openbox places a new window itself, and
        // Qt may keep the position it asked for rather than the one it got.
        (void)QTest::qWaitForWindowExposed(&window);
        window.setGeometry(300, 200, 400, 300);
        shown = QTest::qWaitForWindowExposed(&window) && kit_test::waitUntil([&] {
                    return serverGeometry(window) == QRect(300, 200, 400, 300) &&
                           window.mapToGlobal(QPoint(0, 0)) == QPoint(300, 200);
                });
    }
    // Qt pairs a press with the one before it as a double click by time and
    // place alone, and every test presses at the same few points of a window
    // in the same place: the next test's first press is a press of its own.
    ~ShownWindow() { QGuiApplicationPrivate::mousePressButton = Qt::NoButton; }
    // Presses on the title bar (20, 20) until the window manager's move has
    // begun; the point's place on the screen is returned.
    QPoint startTitleMove() {
        pressOnTitle();
        moveStarted = kit_test::waitUntil([&] { return window.nativeMoveResizeContext()->isMoveActive(); });
        return window.mapToGlobal(QPoint(20, 20));
    }
    bool moveStarted = false;
    // Presses the left button on the title bar (20, 20) through the X server.
    void pressOnTitle() {
        pointAt(window, {20, 20});
        xdotool({"mousedown", "1"});
    }
    // Presses at a point given in window coordinates, drags by (dx, dy) in
    // steps and releases, all through the X server.
    void drag(QPoint from, int dx, int dy) {
        const QPoint global = window.mapToGlobal(from);
        pointAt(window, from);
        ASSERT_TRUE(window.underMouse());
        xdotool({"mousedown", "1"});
        ASSERT_TRUE(kit_test::waitUntil([&] { return window.nativeMoveResizeContext()->isActive(); }));
        for (int step = 1; step <= 4; ++step) {
            const QRect before = serverGeometry(window);
            xdotool({"mousemove", QString::number(global.x() + dx * step / 4),
                     QString::number(global.y() + dy * step / 4)});
            ASSERT_TRUE(kit_test::waitUntil([&] { return serverGeometry(window) != before; }))
                << "the window manager followed step " << step;
        }
        xdotool({"mouseup", "1"});
        ASSERT_TRUE(kit_test::waitUntil([&] { return !window.nativeMoveResizeContext()->isActive(); }));
    }
    TestWindow window;
    bool shown = false;
};

TEST(BasicMainWindow, BorderHitTestAndDirections) {
    TestWindow window;
    window.resize(800, 300);
    struct Case {
        QPoint p;
        Qt::Edges edges;
        int direction;
    } cases[] = {
        {{3, 100}, Qt::LeftEdge, 7},
        {{4, 100}, {}, 8},
        {{796, 100}, Qt::RightEdge, 3},
        {{795, 100}, {}, 8},
        {{0, 0}, Qt::TopEdge | Qt::LeftEdge, 0},
        {{799, 0}, Qt::TopEdge | Qt::RightEdge, 2},
        {{799, 299}, Qt::BottomEdge | Qt::RightEdge, 4},
        {{1, 298}, Qt::BottomEdge | Qt::LeftEdge, 6},
        {{400, 299}, Qt::BottomEdge, 5},
        {{400, 2}, Qt::TopEdge, 1},
        {{400, 3}, Qt::TopEdge, 1},
        {{400, 4}, {}, 8},
        {{400, 296}, Qt::BottomEdge, 5},
        {{400, 295}, {}, 8},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(window.borderEdgesAt(c.p), c.edges) << c.p.x() << "," << c.p.y();
        EXPECT_EQ(ui_kit::moveResizeDirection(window.borderEdgesAt(c.p)), c.direction);
    }
    // Directions clockwise from the top-left corner; 8 is inside, on no border.
    const std::vector cursorOf{Qt::SizeFDiagCursor, Qt::SizeVerCursor,   Qt::SizeBDiagCursor,
                               Qt::SizeHorCursor,   Qt::SizeFDiagCursor, Qt::SizeVerCursor,
                               Qt::SizeBDiagCursor, Qt::SizeHorCursor,   Qt::ArrowCursor};
    for (int direction = 0; direction < 9; ++direction)
        EXPECT_EQ(ui_kit::resizeCursorShape(direction), cursorOf[direction]) << direction;

    window.setResizable(false);
    EXPECT_EQ(window.borderEdgesAt({0, 0}), Qt::Edges());
    window.setResizable(true);
    window.blocked = true;
    EXPECT_EQ(window.borderEdgesAt({0, 0}), Qt::Edges());
    window.blocked = false;
    window.setFixedWindowSize({800, 300});
    EXPECT_EQ(window.borderEdgesAt({0, 0}), Qt::Edges());
}

TEST(BasicMainWindow, DragAreaIsTitleBarMinusItsButtons) {
    TestWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(window.isInDragArea({20, 20}));    // the title bar itself
    EXPECT_TRUE(window.isInDragArea({70, 20}));    // a registered label
    EXPECT_FALSE(window.isInDragArea({370, 20}));  // the close button
    EXPECT_FALSE(window.isInDragArea({20, 100}));  // below the title bar
    window.blocked = true;
    EXPECT_FALSE(window.isInDragArea({20, 20}));
    window.blocked = false;
    window.title->hide();
    EXPECT_FALSE(window.isInDragArea({20, 20}));
    window.title->show();
    // Registered twice, a widget is still forgotten by one call.
    window.registerTitleBarWidgets(window.titleLabel);
    window.unregisterTitleBarWidgets(window.titleLabel);
    EXPECT_FALSE(window.isInDragArea({70, 20}));
    window.registerTitleBarWidgets(window.titleLabel);
    EXPECT_TRUE(window.isInDragArea({70, 20}));
    delete window.titleLabel;  // forgotten once destroyed
    window.setTitleBar(nullptr);
    EXPECT_FALSE(window.isInDragArea({20, 20}));
    window.setDragAreaHeight(30);
    EXPECT_FALSE(window.isInDragArea({20, 20}));  // the former title bar is a child like any other
    window.registerTitleBarWidgets(window.title);
    EXPECT_TRUE(window.isInDragArea({20, 20}));
    EXPECT_FALSE(window.isInDragArea({20, 35}));
    window.unregisterTitleBarWidgets(window.title);
    EXPECT_FALSE(window.isInDragArea({20, 20}));  // a child again, the drag is its own
    window.unregisterTitleBarWidgets(nullptr);
    // A title bar that is destroyed leaves the band below as the drag area.
    window.setTitleBar(window.title);
    delete window.title;
    EXPECT_TRUE(window.isInDragArea({20, 20}));
    EXPECT_FALSE(window.isInDragArea({20, 35}));
}

// Taking the title bar off the drag widgets does not make the window
// forget that it goes away with it.
TEST(BasicMainWindow, ATitleBarTakenOffTheDragWidgetsIsForgottenWhenDestroyed) {
    TestWindow window;
    window.registerTitleBarWidgets(window.title);
    window.unregisterTitleBarWidgets(window.title);
    delete window.title;
    ASSERT_EQ(window.titleBar(), nullptr);
    EXPECT_FALSE(window.isInDragArea({20, 20}));
}

// A window being destroyed keeps no slot or filter that would run on the
// parts of it, or of its subclass, that are already gone.
TEST(BasicMainWindow, ADestroyedWindowIsNotCalledBackByItsChildren) {
    // Counts, when it goes, who still listens to its end.
    struct TitleBar : QWidget {
        TitleBar(QWidget* parent, int* listeners) : QWidget(parent), listeners(listeners) {}
        ~TitleBar() override { *listeners = receivers(SIGNAL(destroyed(QObject*))); }
        int* listeners;
    };
    struct GoingWindow : TestWindow {
        explicit GoingWindow(bool* gone) : gone(gone) {}
        ~GoingWindow() override { *gone = true; }
        bool* gone;
    };
    bool gone = false;
    int askedWhenGone = 0;
    int titleListeners = -1;
    auto* window = new GoingWindow(&gone);
    int plainListeners = -1;
    auto* bar = new TitleBar(window->title, &titleListeners);
    bar->setGeometry(0, 0, 40, 40);
    window->setTitleBar(bar);
    new TitleBar(window->title, &plainListeners);
    new ui_kit::ClientMoveResizeContext(window, [&] {
        if (gone) ++askedWhenGone;
        return true;
    });
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    delete window;
    EXPECT_EQ(askedWhenGone, 0) << "the predicate was asked after its window's destructor";
    EXPECT_EQ(titleListeners, plainListeners) << "the window still listened to its title bar";
}

// Full screen, the window has neither resize borders nor a drag area.
TEST(BasicMainWindow, FullScreenHasNoBordersNorDragArea) {
    ShownWindow shown;
    ASSERT_TRUE(shown.shown);
    shown.window.showFullScreen();
    ASSERT_TRUE(kit_test::waitUntil([&] { return shown.window.isFullScreen(); }));
    EXPECT_EQ(shown.window.borderEdgesAt({0, 0}), Qt::Edges());
    EXPECT_EQ(shown.window.borderEdgesAt({1, 150}), Qt::Edges());
    EXPECT_FALSE(shown.window.isInDragArea({20, 20}));
}

TEST(BasicMainWindow, ClientMarginsAreTheContentsMargins) {
    TestWindow window;
    window.setClientContentsMargins(1, 2, 3, 4);
    EXPECT_EQ(window.clientContentsMargins(), QMargins(1, 2, 3, 4));
    EXPECT_EQ(window.contentsMargins(), QMargins(1, 2, 3, 4));
    EXPECT_EQ(window.clientContentsRect(), window.contentsRect());
    int left = -1, top = -1, right = -1, bottom = -1;
    window.getClientContentsMargins(&left, &top, &right, &bottom);
    EXPECT_EQ(QMargins(left, top, right, bottom), QMargins(1, 2, 3, 4));
    // Each side asked for alone is written alone.
    int only = -1;
    window.getClientContentsMargins(nullptr, nullptr, &only, nullptr);
    EXPECT_EQ(only, 3);
    window.getClientContentsMargins(nullptr, &only, nullptr, nullptr);
    EXPECT_EQ(only, 2);
    window.getClientContentsMargins(nullptr, nullptr, nullptr, &only);
    EXPECT_EQ(only, 4);
    window.getClientContentsMargins(&only, nullptr, nullptr, nullptr);
    EXPECT_EQ(only, 1);
}

// The active window paints its title strip cool gray and the rest black; a
// window whose title bar is hidden is black throughout.
TEST(BasicMainWindow, ActiveBackgroundPaintsTheTitleStrip) {
    ShownWindow shown;
    ASSERT_TRUE(shown.shown);
    TestWindow& window = shown.window;
    window.closeButton->hide();
    window.titleLabel->hide();
    window.setPaintActiveBackground(true);
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    const QColor gray(0xD7, 0xDC, 0xE0);
    QImage image = window.grab().toImage();
    EXPECT_EQ(image.pixelColor(200, 20), gray);
    EXPECT_EQ(image.pixelColor(200, 39), gray);
    EXPECT_EQ(image.pixelColor(200, 40), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(200, 250), QColor(Qt::black));
    window.title->hide();
    image = window.grab().toImage();
    EXPECT_EQ(image.pixelColor(200, 20), QColor(Qt::black));

    // A title bar one row short of the window leaves that row black; one as
    // tall as the window leaves no strip, and the window is black throughout.
    window.title->show();
    const int height = window.height();
    for (const int titleHeight : {height - 1, height}) {
        window.title->setFixedHeight(titleHeight);
        window.layout()->activate();
        ASSERT_EQ(window.title->height(), titleHeight);
        ASSERT_EQ(window.height(), height);
        image = window.grab().toImage();
        const QColor top = titleHeight < height ? gray : QColor(Qt::black);
        EXPECT_EQ(image.pixelColor(200, 20), top) << titleHeight;
        EXPECT_EQ(image.pixelColor(200, height - 2), top) << titleHeight;
        EXPECT_EQ(image.pixelColor(200, height - 1), QColor(Qt::black)) << titleHeight;
    }
    window.title->setFixedHeight(40);
    window.layout()->activate();

    // Another window active, this one paints no background of its own.
    window.title->show();
    QWidget other;
    other.setGeometry(800, 200, 100, 100);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    image = window.grab().toImage();
    EXPECT_NE(image.pixelColor(200, 20), gray);
    EXPECT_NE(image.pixelColor(200, 250), QColor(Qt::black));
}

TEST(BasicMainWindow, MovedByDraggingItsTitleArea) {
    ShownWindow shown;
    ASSERT_TRUE(shown.shown);
    shown.drag({70, 20}, 120, 80);  // on the registered label
    EXPECT_TRUE(kit_test::waitUntil([&] { return serverGeometry(shown.window) == QRect(420, 280, 400, 300); }))
        << serverGeometry(shown.window).x() << "," << serverGeometry(shown.window).y();
    // The button's place on the screen below comes from where Qt has the window.
    ASSERT_TRUE(kit_test::waitUntil([&] { return shown.window.geometry() == QRect(420, 280, 400, 300); }));

    // A press on a title-bar button moves nothing.
    const QRect before = serverGeometry(shown.window);
    const QPoint button = shown.window.closeButton->mapToGlobal(QPoint(12, 12));
    pointAt(shown.window, shown.window.closeButton->geometry().center() + QPoint(0, 0));
    xdotool({"mousedown", "1"});
    ASSERT_TRUE(kit_test::waitUntil([&] { return shown.window.closeButton->isDown(); }));
    EXPECT_FALSE(shown.window.nativeMoveResizeContext()->isActive());
    xdotool({"mousemove", QString::number(button.x() + 50), QString::number(button.y() + 50)});
    xdotool({"mouseup", "1"});
    ASSERT_TRUE(kit_test::waitUntil([&] { return !shown.window.closeButton->isDown(); }));
    EXPECT_EQ(serverGeometry(shown.window), before);
}

TEST(BasicMainWindow, ResizedFromEachBorder) {
    struct Case {
        const char* name;
        QPoint at;
        int dx, dy;
        QRect expected;
    } cases[] = {
        {"left", {1, 150}, -50, 0, {250, 200, 450, 300}},
        {"right", {398, 150}, 60, 0, {300, 200, 460, 300}},
        {"top", {200, 1}, 0, -40, {300, 160, 400, 340}},
        {"bottom", {200, 298}, 0, 70, {300, 200, 400, 370}},
        {"bottom-right", {398, 298}, 30, 20, {300, 200, 430, 320}},
    };
    for (const auto& c : cases) {
        ShownWindow shown;
        ASSERT_TRUE(shown.shown) << c.name;
        shown.drag(c.at, c.dx, c.dy);
        EXPECT_TRUE(kit_test::waitUntil([&] { return serverGeometry(shown.window) == c.expected; })) << c.name;
        EXPECT_TRUE(kit_test::waitUntil([&] { return shown.window.geometry() == c.expected; })) << c.name;
    }
}

// A window that carries a client context, while it is enabled, moves and
// resizes itself from the user's drags: within its limits, back to where it
// started on Escape, one end reported per gesture, and the window manager
// never asked. Disabled, the window manager moves it again.
TEST(BasicMainWindow, AClientContextMovesAndResizesTheWindowItself) {
    struct Case {
        const char* name;
        QPoint at;
        int dx, dy;
        bool escape;
        QRect expected;
        QSize maximum = QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } cases[] = {
        {"title area", {20, 20}, 40, 30, false, {340, 230, 400, 300}},
        {"left border", {1, 150}, -50, 0, false, {250, 200, 450, 300}},
        {"right border", {398, 150}, 60, 0, false, {300, 200, 460, 300}},
        {"top border", {200, 1}, 0, -40, false, {300, 160, 400, 340}},
        {"bottom-right corner", {398, 298}, 30, 20, false, {300, 200, 430, 320}},
        {"left border past the minimum width", {1, 150}, 260, 0, false, {500, 200, 200, 300}},
        {"top border past the minimum height", {200, 1}, 0, 200, false, {300, 350, 400, 150}},
        {"right border past the maximum width", {398, 150}, 100, 0, false, {300, 200, 450, 300}, {450, 340}},
        {"bottom border past the maximum height", {200, 298}, 0, 100, false, {300, 200, 400, 340}, {450, 340}},
        {"escape during a move", {20, 20}, 80, 60, true, {300, 200, 400, 300}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShownWindow shown;
        ASSERT_TRUE(shown.shown);
        TestWindow& window = shown.window;
        window.setMaximumSize(c.maximum);
        bool enabled = true;
        auto* context = new ui_kit::ClientMoveResizeContext(&window, [&] { return enabled; });
        ASSERT_EQ(window.clientMoveResizeContext(), context);

        const QPoint global = window.mapToGlobal(c.at);
        pointAt(window, c.at);
        xdotool({"mousedown", "1"});
        ASSERT_TRUE(kit_test::waitUntil([&] { return context->isTracking(); }));
        for (int step = 1; step <= 4; ++step) {
            const QPoint to(global.x() + c.dx * step / 4, global.y() + c.dy * step / 4);
            xdotool({"mousemove", "--sync", QString::number(to.x()), QString::number(to.y())});
            ASSERT_TRUE(kit_test::waitUntil([&] { return QCursor::pos() == to; }));
        }
        if (c.escape) {
            ASSERT_TRUE(kit_test::waitUntil([&] { return window.geometry().topLeft() != QPoint(300, 200); }))
                << "the window follows the pointer";
            xdotool({"key", "Escape"});
            ASSERT_TRUE(kit_test::waitUntil([&] { return !context->isTracking(); }));
        }
        xdotool({"mouseup", "1"});
        EXPECT_TRUE(kit_test::waitUntil([&] {
            return !context->isTracking() && !context->isApplyPending() && window.geometry() == c.expected &&
                   serverGeometry(window) == c.expected;
        })) << "at "
            << window.geometry().x() << "," << window.geometry().y() << " " << window.width() << "x" << window.height();
        EXPECT_FALSE(window.nativeMoveResizeContext()->isActive()) << "the window manager was not asked";
        ASSERT_TRUE(kit_test::waitUntil([&] { return !window.exits.empty(); })) << "the gesture's end is reported";
        EXPECT_EQ(window.exits, std::vector<QSize>{c.expected.size()});

        // Disabled, a press on the title area is the window manager's again.
        enabled = false;
        pointAt(window, {20, 20});
        xdotool({"mousedown", "1"});
        EXPECT_TRUE(kit_test::waitUntil([&] { return window.nativeMoveResizeContext()->isActive(); }));
        EXPECT_FALSE(context->isTracking());
        xdotool({"mouseup", "1"});
        ASSERT_TRUE(kit_test::waitUntil([&] { return !window.nativeMoveResizeContext()->isActive(); }));
    }
}

// A gesture starts from where the window is now: moved back by the program
// after a first drag, a second drag of the same length in one step takes it
// to the first drag's place again.
TEST(BasicMainWindow, AClientContextDragAfterTheProgramMovedTheWindowLandsAgain) {
    ShownWindow shown;
    ASSERT_TRUE(shown.shown);
    TestWindow& window = shown.window;
    auto* context = new ui_kit::ClientMoveResizeContext(&window, [] { return true; });
    const QRect dragged(340, 230, 400, 300);
    for (int drag = 0; drag < 2; ++drag) {
        SCOPED_TRACE(drag);
        pointAt(window, {20, 20});
        const QPoint to = window.mapToGlobal(QPoint(60, 50));
        xdotool({"mousedown", "1"});
        ASSERT_TRUE(kit_test::waitUntil([&] { return context->isTracking(); }));
        xdotool({"mousemove", "--sync", QString::number(to.x()), QString::number(to.y())});
        ASSERT_TRUE(kit_test::waitUntil([&] { return QCursor::pos() == to; }));
        xdotool({"mouseup", "1"});
        EXPECT_TRUE(kit_test::waitUntil([&] {
            return !context->isTracking() && !context->isApplyPending() && window.geometry() == dragged &&
                   serverGeometry(window) == dragged;
        })) << "at " << window.geometry().x() << "," << window.geometry().y();
        window.setGeometry(300, 200, 400, 300);
        ASSERT_TRUE(kit_test::waitUntil([&] {
            return serverGeometry(window) == QRect(300, 200, 400, 300) &&
                   window.mapToGlobal(QPoint(0, 0)) == QPoint(300, 200);
        }));
    }
}

// A confirmation queued for an earlier geometry request does not count
// for a later one, nor once the context has been disabled: a second
// ConfigureNotify of the first move must not let a third go out while the
// second is in flight, and after the switch the pointer's target is not sent.
TEST(BasicMainWindow, AClientContextTakesAConfirmationOnlyForTheRequestInFlight) {
    const struct {
        const char* name;
        bool disable;
        QRect afterConfirmations;
        QRect settled;
    } cases[] = {
        {"a second confirmation", false, {320, 200, 400, 300}, {330, 200, 400, 300}},
        {"disabled before they run", true, {310, 200, 400, 300}, {310, 200, 400, 300}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShownWindow shown;
        ASSERT_TRUE(shown.shown);
        TestWindow& window = shown.window;
        bool enabled = true;
        auto* context = new ui_kit::ClientMoveResizeContext(&window, [&] { return enabled; });
        const QPoint global = window.mapToGlobal(QPoint(20, 20));
        const auto mouse = [&](QEvent::Type type, int dx) {
            const QPoint to = global + QPoint(dx, 0);
            QMouseEvent event(type, window.mapFromGlobal(to), to,
                              type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                              type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, {});
            QApplication::sendEvent(&window, &event);
        };
        // As the window manager sends it (synthetic): taken as a change.
        const auto configureNotify = [&] {
            xcb_configure_notify_event_t notify{};
            notify.response_type = XCB_CONFIGURE_NOTIFY | 0x80;
            notify.window = static_cast<xcb_window_t>(window.winId());
            notify.width = 400;
            notify.height = 300;
            context->nativeEventFilter("xcb_generic_event_t", &notify, nullptr);
        };
        // Nothing here lets the X server's own answers in until the end:
        // only the queued confirmations of the made-up notices run.
        mouse(QEvent::MouseButtonPress, 0);
        ASSERT_TRUE(context->isTracking());
        mouse(QEvent::MouseMove, 10);
        ASSERT_TRUE(context->isApplyPending());
        ASSERT_EQ(window.geometry(), QRect(310, 200, 400, 300));
        configureNotify();
        configureNotify();
        mouse(QEvent::MouseMove, 20);
        enabled = !c.disable;
        QCoreApplication::sendPostedEvents(context, QEvent::MetaCall);
        EXPECT_EQ(window.geometry(), c.afterConfirmations);
        EXPECT_EQ(context->isApplyPending(), !c.disable) << "the second move waits for its own confirmation";
        EXPECT_EQ(context->isTracking(), !c.disable);
        if (!c.disable) {
            mouse(QEvent::MouseMove, 30);
            EXPECT_EQ(window.geometry(), c.afterConfirmations) << "the third move waits for the second";
            mouse(QEvent::MouseButtonRelease, 30);
        }
        EXPECT_TRUE(kit_test::waitUntil([&] {
            return !context->isApplyPending() && window.geometry() == c.settled && serverGeometry(window) == c.settled;
        })) << "at " << window.geometry().x() << "," << window.geometry().y();
    }
}

// Records the events that got past the application's filters to the
// window.
class ReachedWindow : public QObject {
public:
    QList<QEvent::Type> reached;
    bool eventFilter(QObject*, QEvent* event) override {
        reached.append(event->type());
        return false;
    }
};

// Only the left button starts a gesture of the client context and only its
// release ends one; of the keys only Escape cancels it, and the release of
// that Escape is taken with it while later ones are the window's again.
TEST(BasicMainWindow, AClientContextGestureTakesOnlyTheLeftButtonAndEscape) {
    ShownWindow shown;
    ASSERT_TRUE(shown.shown);
    TestWindow& window = shown.window;
    auto* context = new ui_kit::ClientMoveResizeContext(&window, [] { return true; });
    ReachedWindow seen;
    window.installEventFilter(&seen);
    const QPoint at(20, 20);
    // Each answers whether the window got the event.
    const auto mouse = [&](QEvent::Type type, Qt::MouseButton button) {
        QMouseEvent event(type, at, window.mapToGlobal(at), button,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : button, {});
        seen.reached.clear();
        QApplication::sendEvent(&window, &event);
        return seen.reached.contains(type);
    };
    const auto key = [&](QEvent::Type type, Qt::Key code) {
        QKeyEvent event(type, code, Qt::NoModifier);
        seen.reached.clear();
        QApplication::sendEvent(&window, &event);
        return seen.reached.contains(type);
    };

    EXPECT_TRUE(mouse(QEvent::MouseButtonPress, Qt::RightButton));
    EXPECT_FALSE(context->isTracking()) << "a right press starts nothing";
    ASSERT_FALSE(mouse(QEvent::MouseButtonPress, Qt::LeftButton));
    ASSERT_TRUE(context->isTracking());
    EXPECT_FALSE(mouse(QEvent::MouseButtonPress, Qt::LeftButton)) << "a press while tracking starts again";
    EXPECT_TRUE(mouse(QEvent::MouseButtonRelease, Qt::RightButton));
    EXPECT_TRUE(context->isTracking()) << "a right release ends nothing";
    EXPECT_TRUE(key(QEvent::KeyPress, Qt::Key_Space));
    EXPECT_TRUE(context->isTracking()) << "only Escape cancels";
    EXPECT_FALSE(key(QEvent::KeyPress, Qt::Key_Escape));
    EXPECT_FALSE(context->isTracking());
    EXPECT_FALSE(key(QEvent::KeyRelease, Qt::Key_Escape)) << "the cancelling Escape's release is taken";
    EXPECT_TRUE(key(QEvent::KeyRelease, Qt::Key_Escape)) << "a later one is the window's";

    ASSERT_FALSE(mouse(QEvent::MouseButtonPress, Qt::LeftButton));
    EXPECT_FALSE(mouse(QEvent::MouseButtonRelease, Qt::LeftButton));
    EXPECT_FALSE(context->isTracking());
    EXPECT_EQ(window.geometry(), QRect(300, 200, 400, 300));
    window.removeEventFilter(&seen);
}

// The window going away (closed, hidden, its native window replaced or
// destroyed) ends a client context gesture and lets go of the pointer;
// other news of the window leaves the gesture running.
TEST(BasicMainWindow, AClientContextGestureEndsWhenItsWindowGoesAway) {
    ShownWindow shown;
    ASSERT_TRUE(shown.shown);
    TestWindow& window = shown.window;
    auto* context = new ui_kit::ClientMoveResizeContext(&window, [] { return true; });
    QCloseEvent close;
    QEvent winIdChange(QEvent::WinIdChange);
    QPlatformSurfaceEvent destroyed(QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed);
    QPlatformSurfaceEvent created(QPlatformSurfaceEvent::SurfaceCreated);
    QEvent titleChange(QEvent::WindowTitleChange);
    const struct {
        const char* name;
        QEvent* event;  // none: the window is hidden
        bool ends;
    } cases[] = {
        {"closed", &close, true},
        {"native window replaced", &winIdChange, true},
        {"native window about to go", &destroyed, true},
        {"native window made", &created, false},
        {"title changed", &titleChange, false},
        {"hidden", nullptr, true},
    };
    const QPoint at(20, 20);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        context->reset();
        QMouseEvent press(QEvent::MouseButtonPress, at, window.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
        QApplication::sendEvent(&window, &press);
        ASSERT_TRUE(context->isTracking());
        ASSERT_EQ(QWidget::mouseGrabber(), &window);
        if (c.event != nullptr) {
            QApplication::sendEvent(&window, c.event);
        } else {
            window.hide();
        }
        EXPECT_EQ(context->isTracking(), !c.ends);
        EXPECT_EQ(QWidget::mouseGrabber() == &window, !c.ends);
    }
    context->reset();
}

// A press on a title button starts no gesture, and its release belongs to
// the button even when let go over the title: the window is not toggled as
// by a double click there.
TEST(BasicMainWindow, UnderAClientContextAReleaseOverTheTitleAfterAButtonPressIsTheButtons) {
    ShownWindow shown;
    ASSERT_TRUE(shown.shown);
    TestWindow& window = shown.window;
    auto* context = new ui_kit::ClientMoveResizeContext(&window, [] { return true; });
    ReachedWindow seen;
    window.closeButton->installEventFilter(&seen);
    const QPoint onButton = window.closeButton->mapToGlobal(QPoint(5, 5));
    const QPoint overTitle = window.titleLabel->mapToGlobal(QPoint(5, 5));
    QMouseEvent press(QEvent::MouseButtonPress, window.closeButton->mapFromGlobal(onButton), onButton, Qt::LeftButton,
                      Qt::LeftButton, {});
    QApplication::sendEvent(window.closeButton, &press);
    ASSERT_FALSE(context->isTracking());
    ASSERT_TRUE(window.closeButton->isDown());
    QMouseEvent release(QEvent::MouseButtonRelease, window.closeButton->mapFromGlobal(overTitle), overTitle,
                        Qt::LeftButton, Qt::NoButton, {});
    QApplication::sendEvent(window.closeButton, &release);
    EXPECT_TRUE(seen.reached.contains(QEvent::MouseButtonRelease));
    EXPECT_FALSE(window.closeButton->isDown());
    EXPECT_FALSE(window.isMaximized());
    EXPECT_FALSE(context->isTracking());
    window.closeButton->removeEventFilter(&seen);
}

// The pixels of the cursor the X server shows now, read by a client of its
// own as a screen reader or recorder would.
QByteArray shownCursorImage() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return {};
    int eventBase = 0, errorBase = 0;
    QByteArray pixels;
    if (XFixesQueryExtension(display, &eventBase, &errorBase)) {
        if (XFixesCursorImage* image = XFixesGetCursorImage(display)) {
            for (int i = 0; i < image->width * image->height; ++i) {
                const quint32 argb = static_cast<quint32>(image->pixels[i]);
                pixels.append(reinterpret_cast<const char*>(&argb), sizeof(argb));
            }
            XFree(image);
        }
    }
    XCloseDisplay(display);
    return pixels;
}

TEST(BasicMainWindow, ResizeCursorOnTheBorderOnly) {
    ShownWindow shown;
    ASSERT_TRUE(shown.shown);
    auto moveTo = [&](QPoint local) { pointAt(shown.window, local); };
    moveTo({200, 150});
    const QByteArray arrow = shownCursorImage();
    ASSERT_FALSE(arrow.isEmpty());
    moveTo({1, 150});
    EXPECT_TRUE(kit_test::waitUntil([&] { return shown.window.cursor().shape() == Qt::SizeHorCursor; }));
    QByteArray horizontal;
    EXPECT_TRUE(kit_test::waitUntil([&] { return (horizontal = shownCursorImage()) != arrow; }));
    moveTo({398, 298});
    EXPECT_TRUE(kit_test::waitUntil([&] { return shown.window.cursor().shape() == Qt::SizeFDiagCursor; }));
    EXPECT_TRUE(kit_test::waitUntil([&] {
        const QByteArray diagonal = shownCursorImage();
        return diagonal != arrow && diagonal != horizontal;
    }));
    moveTo({200, 150});
    EXPECT_TRUE(kit_test::waitUntil([&] { return shown.window.cursor().shape() == Qt::ArrowCursor; }));
    EXPECT_TRUE(kit_test::waitUntil([&] { return shownCursorImage() == arrow; }));
    // A child under the border takes the cursor and gets its own back after.
    shown.window.closeButton->setCursor(Qt::PointingHandCursor);
    shown.window.closeButton->setGeometry(376, 0, 24, 24);
    moveTo({398, 2});
    EXPECT_TRUE(kit_test::waitUntil([&] { return shown.window.closeButton->cursor().shape() == Qt::SizeBDiagCursor; }));
    // The child changes its own cursor meanwhile: the border keeps showing
    // the resize cursor, and the child's new cursor is the one given back.
    shown.window.closeButton->setCursor(Qt::IBeamCursor);
    EXPECT_EQ(shown.window.closeButton->cursor().shape(), Qt::SizeBDiagCursor);
    moveTo({370, 30});
    EXPECT_TRUE(kit_test::waitUntil([&] { return shown.window.closeButton->cursor().shape() == Qt::IBeamCursor; }));
}

// Where the window last saw the pointer hover, in its own coordinates.
class HoverWatch : public QObject {
public:
    explicit HoverWatch(QWidget* window) { window->installEventFilter(this); }
    QPoint last;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::HoverMove) last = static_cast<QHoverEvent*>(event)->pos();
        return false;
    }
};

// A drag that starts inside the window is no resize: the pointer keeps its
// shape when the drag reaches the border, and takes the resize shape there
// once the button is up.
TEST(BasicMainWindow, NoResizeCursorWhileAButtonIsHeld) {
    ShownWindow shown;
    ASSERT_TRUE(shown.shown);
    const HoverWatch hover(&shown.window);
    pointAt(shown.window, {200, 150});
    xdotool({"mousedown", "1"});
    ASSERT_TRUE(kit_test::waitUntil([] { return QGuiApplication::mouseButtons() == Qt::LeftButton; }));
    const QPoint border = shown.window.mapToGlobal(QPoint(1, 150));
    xdotool({"mousemove", "--sync", QString::number(border.x()), QString::number(border.y())});
    EXPECT_TRUE(kit_test::waitUntil([&] { return hover.last == QPoint(1, 150); }));
    EXPECT_EQ(shown.window.cursor().shape(), Qt::ArrowCursor);
    xdotool({"mouseup", "1"});
    ASSERT_TRUE(kit_test::waitUntil([] { return QGuiApplication::mouseButtons() == Qt::NoButton; }));
    xdotool({"mousemove", "--sync", QString::number(border.x()), QString::number(border.y() + 2)});
    EXPECT_TRUE(kit_test::waitUntil([&] { return shown.window.cursor().shape() == Qt::SizeHorCursor; }));
}

TEST(BasicMainWindow, EscapeEndsWindowManagerMove) {
    ShownWindow shown;
    ASSERT_TRUE(shown.shown);
    const QPoint global = shown.startTitleMove();
    ASSERT_TRUE(shown.moveStarted);
    xdotool({"mousemove", QString::number(global.x() + 100), QString::number(global.y() + 100)});
    ASSERT_TRUE(kit_test::waitUntil([&] { return serverGeometry(shown.window).topLeft() != QPoint(300, 200); }))
        << "the move follows the pointer";
    xdotool({"key", "Escape"});
    EXPECT_TRUE(kit_test::waitUntil([&] { return !shown.window.nativeMoveResizeContext()->isActive(); }));
    xdotool({"mouseup", "1"});
    // openbox puts the window back where the move started.
    EXPECT_TRUE(kit_test::waitUntil([&] { return serverGeometry(shown.window) == QRect(300, 200, 400, 300); }));
}

// Another button pressed while the window manager moves the window does not
// take over the move: the release of the button that started it ends it.
TEST(BasicMainWindow, AnotherButtonDuringAMoveLeavesItToTheFirstRelease) {
    ShownWindow shown;
    ASSERT_TRUE(shown.shown);
    ui_kit::NativeMoveResizeContext* context = shown.window.nativeMoveResizeContext();
    const QPoint global = shown.startTitleMove();
    ASSERT_TRUE(shown.moveStarted);
    xdotool({"mousemove", QString::number(global.x() + 40), QString::number(global.y() + 30)});
    xdotool({"mousedown", "3"});
    QTest::qWait(50);
    EXPECT_TRUE(context->isMoveActive());
    xdotool({"mouseup", "1"});
    EXPECT_TRUE(kit_test::waitUntil([&] { return !context->isActive(); }));
    xdotool({"mouseup", "3"});
}

// The window manager holds the pointer during a move, so Qt never sees its
// button go up: once the move is over, ended by the release or abandoned
// with Escape and then released, Qt counts no button held (a session
// window's shortcuts wait for a held button to go up).
TEST(BasicMainWindow, AfterAMoveNoButtonCountsAsHeld) {
    for (const bool escaped : {true, false}) {
        ShownWindow shown;
        ASSERT_TRUE(shown.shown) << escaped;
        const QPoint global = shown.startTitleMove();
        ASSERT_TRUE(shown.moveStarted) << escaped;
        xdotool({"mousemove", QString::number(global.x() + 40), QString::number(global.y() + 30)});
        ASSERT_TRUE(kit_test::waitUntil([&] { return serverGeometry(shown.window).topLeft() != QPoint(300, 200); }))
            << escaped;
        if (escaped) {
            xdotool({"key", "Escape"});
            EXPECT_TRUE(kit_test::waitUntil([&] { return !shown.window.nativeMoveResizeContext()->isActive(); }));
        }
        xdotool({"mouseup", "1"});
        EXPECT_TRUE(kit_test::waitUntil([&] { return !shown.window.nativeMoveResizeContext()->isActive(); }));
        EXPECT_TRUE(kit_test::waitUntil([] { return QGuiApplication::mouseButtons() == Qt::NoButton; }))
            << (escaped ? "escaped" : "released");
    }
}

// A press that comes on the heels of the release ending a move is not
// undone by the release handed to Qt for the move's own: its button counts
// as held until it goes up. The release and the press reach the X server
// before this thread looks at either, as with a quick second click.
TEST(BasicMainWindow, APressRightAfterAMoveKeepsItsButtonHeld) {
    ShownWindow shown;
    ASSERT_TRUE(shown.shown);
    ui_kit::NativeMoveResizeContext* context = shown.window.nativeMoveResizeContext();
    const QPoint global = shown.startTitleMove();
    ASSERT_TRUE(shown.moveStarted);
    // Below the title bar of the moved window, where a press starts no move.
    xdotool({"mouseup", "1", "mousemove", QString::number(global.x() + 40), QString::number(global.y() + 200),
             "mousedown", "1"});
    ASSERT_TRUE(kit_test::waitUntil([&] { return !context->isActive(); }));
    QCoreApplication::sendPostedEvents();  // what the end of the move queued
    EXPECT_EQ(QGuiApplication::mouseButtons(), Qt::LeftButton) << "a button still held counted as released";
    xdotool({"mouseup", "1"});
    EXPECT_TRUE(kit_test::waitUntil([] { return QGuiApplication::mouseButtons() == Qt::NoButton; }));
}

// Shorter screen recovery ticks while it lives, the usual ones after.
struct QuickRecovery {
    QuickRecovery() { ui_kit::BasicMainWindow::setRecoveryIntervalsForTesting(10, 20); }
    ~QuickRecovery() { ui_kit::BasicMainWindow::setRecoveryIntervalsForTesting(100, 1000); }
};

TEST(BasicMainWindow, ScreenRefreshDuringMoveRunsOnRelease) {
    const QuickRecovery quick;
    ShownWindow shown;
    ASSERT_TRUE(shown.shown);
    pointAt(shown.window, {20, 20});
    xdotool({"mousedown", "1"});
    ASSERT_TRUE(kit_test::waitUntil([&] { return shown.window.nativeMoveResizeContext()->isActive(); }));
    QScreen* screen = shown.window.windowHandle()->screen();
    // Three notifications during one move: the first defers the refresh,
    // the later ones only join it.
    emit screen->logicalDotsPerInchChanged(120);
    const int before = shown.window.refreshed;
    emit qApp->screenAdded(screen);
    emit screen->logicalDotsPerInchChanged(96);
    EXPECT_TRUE(shown.window.isRefreshDeferred());
    QTest::qWait(50);
    EXPECT_EQ(shown.window.refreshed, before);
    xdotool({"mouseup", "1"});
    EXPECT_TRUE(kit_test::waitUntil([&] { return !shown.window.isRefreshDeferred(); }));
    EXPECT_TRUE(kit_test::waitUntil([&] { return shown.window.refreshed > before; }));
}

// A screen change seen while the window manager moves the window waits for
// the release like the others; the window is told of it once.
TEST(BasicMainWindow, ScreenChangesDuringMoveWaitForTheRelease) {
    const QuickRecovery quick;
    ShownWindow shown;
    ASSERT_TRUE(shown.shown);
    TestWindow& window = shown.window;
    shown.pressOnTitle();
    ASSERT_TRUE(kit_test::waitUntil([&] { return window.nativeMoveResizeContext()->isActive(); }));
    QScreen* screen = window.windowHandle()->screen();
    emit qApp->primaryScreenChanged(screen);
    EXPECT_TRUE(window.isRefreshDeferred());
    emit window.windowHandle()->screenChanged(screen);
    emit qApp->primaryScreenChanged(screen);
    QTest::qWait(50);
    EXPECT_EQ(window.screenChanges, 0);
    const int before = window.refreshed;
    xdotool({"mouseup", "1"});
    EXPECT_TRUE(kit_test::waitUntil([&] { return !window.isRefreshDeferred() && window.screenChanges == 1; }));
    EXPECT_TRUE(kit_test::waitUntil([&] { return window.refreshed >= before + 3; }));
    QTest::qWait(100);
    EXPECT_EQ(window.screenChanges, 1) << "the later recovery ticks saw no change of screen";
    EXPECT_TRUE(window.isVisible());
}

// A new primary screen refreshes a normal window and leaves it shown.
TEST(BasicMainWindow, PrimaryScreenChangeKeepsANormalWindowShown) {
    const QuickRecovery quick;
    ShownWindow shown;
    ASSERT_TRUE(shown.shown);
    const int before = shown.window.refreshed;
    emit qApp->primaryScreenChanged(shown.window.windowHandle()->screen());
    // Three refreshes, the first tick and two later ones, then no more.
    EXPECT_TRUE(kit_test::waitUntil([&] { return shown.window.refreshed == before + 3; }));
    QTest::qWait(100);
    EXPECT_EQ(shown.window.refreshed, before + 3);
    EXPECT_EQ(shown.window.screenChanges, 0) << "the window's screen stayed the same";
    EXPECT_TRUE(shown.window.isVisible());
    // The refresh passes through a size one pixel larger; the X server's
    // notice of it may come after the refresh itself.
    EXPECT_TRUE(kit_test::waitUntil([&] { return shown.window.geometry() == QRect(300, 200, 400, 300); }))
        << shown.window.geometry().width() << "x" << shown.window.geometry().height();
}

// The X server's notice of a refresh's one-pixel-larger step may come in
// after the refresh has put the size back; a refresh that runs then keeps
// the window's size, not the larger one.
TEST(BasicMainWindow, ARefreshAfterALateNoticeOfTheLargerStepKeepsTheSize) {
    const QuickRecovery quick;
    ShownWindow shown;
    ASSERT_TRUE(shown.shown);
    TestWindow& window = shown.window;
    const int before = window.refreshed;
    emit qApp->primaryScreenChanged(window.windowHandle()->screen());
    ASSERT_TRUE(kit_test::waitUntil([&] { return window.refreshed == before + 3; }));
    // The notice as Qt takes one in from the X server.
    const QRect larger(300, 200, 401, 301);
    window.windowHandle()->handle()->QPlatformWindow::setGeometry(larger);
    QWindowSystemInterface::handleGeometryChange<QWindowSystemInterface::SynchronousDelivery>(window.windowHandle(),
                                                                                             larger);
    ASSERT_EQ(window.size(), QSize(401, 301));
    emit qApp->primaryScreenChanged(window.windowHandle()->screen());
    ASSERT_TRUE(kit_test::waitUntil([&] { return window.refreshed == before + 6; }));
    EXPECT_TRUE(kit_test::waitUntil([&] {
        return serverGeometry(window).size() == QSize(400, 300) && window.size() == QSize(400, 300);
    })) << serverGeometry(window).width() << "x" << serverGeometry(window).height();
}

// Brought back from the taskbar, the window refreshes itself for the screen
// it comes back on.
TEST(BasicMainWindow, RestoredFromMinimizedRefreshes) {
    const QuickRecovery quick;
    ShownWindow shown;
    ASSERT_TRUE(shown.shown);
    shown.window.showMinimized();
    ASSERT_TRUE(kit_test::waitUntil([&] { return shown.window.isMinimized(); }));
    QTest::qWait(100);
    const int before = shown.window.refreshed;
    shown.window.showNormal();
    ASSERT_TRUE(kit_test::waitUntil([&] { return !shown.window.isMinimized(); }));
    EXPECT_TRUE(kit_test::waitUntil([&] { return shown.window.refreshed == before + 3; }));
}

// A window the window manager minimised (a taskbar's click, another client)
// before Qt has heard of it is brought back all the same.
TEST(BasicMainWindow, BroughtBackFromAMinimiseQtHasNotHeardOfYet) {
    ShownWindow shown;
    ASSERT_TRUE(shown.shown);
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XIconifyWindow(display, static_cast<Window>(shown.window.winId()), DefaultScreen(display));
    XFlush(display);
    XCloseDisplay(display);
    // Polled without running Qt's event loop, so that Qt reads none of the
    // window manager's notices.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!kit_test::iconifiedByWindowManager(shown.window) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(kit_test::iconifiedByWindowManager(shown.window));
    ASSERT_FALSE(shown.window.isMinimized());
    shown.window.bringBackFromMinimised();
    EXPECT_TRUE(kit_test::waitUntil([&] { return !kit_test::iconifiedByWindowManager(shown.window); }));
    EXPECT_TRUE(kit_test::waitUntil([&] { return !shown.window.isMinimized(); }));
}

// A refresh a move deferred is dropped when the recovery finds the window
// minimised: the window no longer counts as deferred, and a DPI change while
// it stays minimised is handled at once instead of waiting for a move.
TEST(BasicMainWindow, ARefreshDeferredByAMoveIsDroppedForAMinimizedWindow) {
    const QuickRecovery quick;
    ShownWindow shown;
    ASSERT_TRUE(shown.shown);
    TestWindow& window = shown.window;
    shown.startTitleMove();
    ASSERT_TRUE(shown.moveStarted);
    QScreen* screen = window.windowHandle()->screen();
    emit screen->logicalDotsPerInchChanged(120);
    emit window.windowHandle()->screenChanged(screen);
    ASSERT_TRUE(window.isRefreshDeferred());
    window.showMinimized();
    ASSERT_TRUE(kit_test::waitUntil([&] { return window.isMinimized(); }));
    xdotool({"mouseup", "1"});
    ASSERT_TRUE(kit_test::waitUntil([&] { return !window.nativeMoveResizeContext()->isActive(); }));
    window.scheduleScreenRecovery();
    EXPECT_TRUE(kit_test::waitUntil([&] { return !window.isRefreshDeferred(); }));
    ASSERT_TRUE(window.isMinimized());
    const int before = window.refreshed;
    emit screen->logicalDotsPerInchChanged(96);
    EXPECT_EQ(window.refreshed, before + 1);
    EXPECT_FALSE(window.isRefreshDeferred());
}

// A minimised window sits out every recovery tick: nothing is refreshed
// until it is brought back.
TEST(BasicMainWindow, RecoveryTicksLeaveAMinimizedWindowAlone) {
    const QuickRecovery quick;
    ShownWindow shown;
    ASSERT_TRUE(shown.shown);
    TestWindow& window = shown.window;
    window.showMinimized();
    ASSERT_TRUE(kit_test::waitUntil([&] { return window.isMinimized(); }));
    const auto active = [&] {
        QTimer* found = nullptr;
        for (QTimer* timer : window.findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly))
            if (timer->isActive() && timer->isSingleShot()) found = timer;
        return found;
    };
    ASSERT_TRUE(kit_test::waitUntil([&] { return active() == nullptr; }));
    const int before = window.refreshed;
    window.scheduleScreenRecovery();
    QTimer* recovery = active();
    ASSERT_NE(recovery, nullptr);
    // The third tick is the last: the timer is not started again after it.
    ASSERT_TRUE(kit_test::waitUntil([&] { return !recovery->isActive(); }));
    EXPECT_EQ(window.refreshed, before);
    EXPECT_TRUE(window.isMinimized());
}

TEST(BasicMainWindow, DoubleClickOnTitleTogglesMaximized) {
    ShownWindow shown;
    ASSERT_TRUE(shown.shown);
    // Each toggle is awaited until the X server shows its geometry: the
    // window manager's state reports can come after Qt's own state changed.
    const QRect normal(300, 200, 400, 300);
    QTest::mouseDClick(shown.window.titleLabel, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(kit_test::waitUntil(
        [&] { return shown.window.isMaximized() && serverGeometry(shown.window).width() > normal.width(); }));
    EXPECT_EQ(shown.window.borderEdgesAt({0, 0}), Qt::Edges());  // no resize while maximized
    QTest::mouseDClick(shown.window.title, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(
        kit_test::waitUntil([&] { return !shown.window.isMaximized() && serverGeometry(shown.window) == normal; }));
    QTest::mouseDClick(shown.window.closeButton, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::qWait(50);
    EXPECT_FALSE(shown.window.isMaximized());
}

// Another button's press on the title starts no move of the window
// manager's, and its double click does not maximise.
TEST(BasicMainWindow, AnotherButtonOnTheTitleNeitherMovesNorMaximizes) {
    ShownWindow shown;
    ASSERT_TRUE(shown.shown);
    TestWindow& window = shown.window;
    ReachedWindow seen;
    window.installEventFilter(&seen);
    pointAt(window, {20, 20});
    xdotool({"mousedown", "3"});
    EXPECT_TRUE(kit_test::waitUntil([&] { return seen.reached.contains(QEvent::MouseButtonPress); }));
    EXPECT_FALSE(window.nativeMoveResizeContext()->isActive()) << "a right press moved the window";
    xdotool({"mouseup", "3"});
    ASSERT_TRUE(kit_test::waitUntil([&] { return seen.reached.contains(QEvent::MouseButtonRelease); }));
    window.removeEventFilter(&seen);

    const QPoint at(20, 20);
    QMouseEvent doubleClick(QEvent::MouseButtonDblClick, at, window.mapToGlobal(at), Qt::RightButton,
                            Qt::RightButton, {});
    QApplication::sendEvent(&window, &doubleClick);
    EXPECT_FALSE(doubleClick.isAccepted());
    EXPECT_FALSE(window.isMaximized());
}

// With the client moving the window itself, a double click on the title
// still toggles maximised, once for each double click.
TEST(BasicMainWindow, UnderAClientContextADoubleClickOnTheTitleStillToggles) {
    ShownWindow shown;
    ASSERT_TRUE(shown.shown);
    auto* context = new ui_kit::ClientMoveResizeContext(&shown.window, [] { return true; });
    ASSERT_EQ(shown.window.clientMoveResizeContext(), context);
    const QRect normal(300, 200, 400, 300);
    QTest::mouseDClick(shown.window.titleLabel, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(kit_test::waitUntil(
        [&] { return shown.window.isMaximized() && serverGeometry(shown.window).width() > normal.width(); }));
    QTest::mouseDClick(shown.window.title, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(
        kit_test::waitUntil([&] { return !shown.window.isMaximized() && serverGeometry(shown.window) == normal; }));
    EXPECT_FALSE(context->isTracking());
}

// Only the left button toggles, and only a window the user may resize.
TEST(BasicMainWindow, DoubleClickLeavesAFixedWindowAsItIs) {
    struct Case {
        const char* name;
        Qt::MouseButton button;
        bool resizable;
        bool fixed;
    } cases[] = {
        {"right button", Qt::RightButton, true, false},
        {"not resizable", Qt::LeftButton, false, false},
        {"fixed size", Qt::LeftButton, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShownWindow shown;
        ASSERT_TRUE(shown.shown);
        shown.window.setResizable(c.resizable);
        if (c.fixed) shown.window.setFixedWindowSize({400, 300});
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown.window));
        // One double click: the window would take a second one as the
        // toggle back.
        QTest::mouseDClick(shown.window.title, c.button, {}, QPoint(5, 5));
        EXPECT_FALSE(kit_test::waitUntil([&] { return shown.window.isMaximized(); }, 300));
    }
}

// A press of another button than the left one on a border or the title
// area leaves the window to the widget under the pointer.
TEST(BasicMainWindow, OnlyTheLeftButtonMovesOrResizes) {
    for (const QPoint at : {QPoint(1, 150), QPoint(20, 20)}) {
        ShownWindow shown;
        ASSERT_TRUE(shown.shown);
        pointAt(shown.window, at);
        xdotool({"mousedown", "3"});
        ASSERT_TRUE(kit_test::waitUntil([] { return QGuiApplication::mouseButtons() == Qt::RightButton; }));
        QTest::qWait(50);
        EXPECT_FALSE(shown.window.nativeMoveResizeContext()->isActive()) << at.x() << "," << at.y();
        xdotool({"mouseup", "3"});
        ASSERT_TRUE(kit_test::waitUntil([] { return QGuiApplication::mouseButtons() == Qt::NoButton; }));
    }
}

TEST(BasicMainWindow, ConstraintRefreshRestoresSizeAndLimits) {
    ShownWindow shown;
    ASSERT_TRUE(shown.shown);
    shown.window.refreshSizeConstraint();
    EXPECT_TRUE(kit_test::waitUntil([&] { return shown.window.size() == QSize(400, 300); }));
    QTest::qWait(20);
    EXPECT_EQ(shown.window.size(), QSize(400, 300));
    EXPECT_EQ(shown.window.minimumSize(), QSize(200, 150));
    EXPECT_EQ(shown.window.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));

    // Asked again before the first has finished, the window still comes
    // back to its own size, not a pixel larger.
    shown.window.refreshSizeConstraint();
    shown.window.refreshSizeConstraint();
    EXPECT_TRUE(kit_test::waitUntil([&] { return shown.window.size() == QSize(400, 300); }));
    QTest::qWait(20);
    EXPECT_EQ(shown.window.size(), QSize(400, 300));
    EXPECT_EQ(shown.window.minimumSize(), QSize(200, 150));
}

// A constraint refresh asked for just before the window manager takes the
// window waits for the end of the move like a screen refresh.
TEST(BasicMainWindow, ConstraintRefreshOverlappingAMoveWaitsForTheRelease) {
    const QuickRecovery quick;
    ShownWindow shown;
    ASSERT_TRUE(shown.shown);
    TestWindow& window = shown.window;
    shown.pressOnTitle();
    // The refresh and the press that starts the move come in one go, before
    // the refresh's own callback has had its turn.
    window.refreshSizeConstraint();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(20, 20), QPointF(20, 20), QPointF(window.mapToGlobal({20, 20})),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &press);
    ASSERT_TRUE(window.nativeMoveResizeContext()->isActive());
    EXPECT_TRUE(kit_test::waitUntil([&] { return window.isRefreshDeferred(); }));
    const int before = window.refreshed;
    xdotool({"mouseup", "1"});
    ASSERT_TRUE(kit_test::waitUntil([&] { return !window.nativeMoveResizeContext()->isActive(); }));
    EXPECT_TRUE(kit_test::waitUntil([&] { return !window.isRefreshDeferred() && window.refreshed > before; }));
    EXPECT_TRUE(kit_test::waitUntil([&] { return window.size() == QSize(400, 300); }))
        << "the pixel the refresh added stayed: " << window.width() << "x" << window.height();
}

}  // namespace
