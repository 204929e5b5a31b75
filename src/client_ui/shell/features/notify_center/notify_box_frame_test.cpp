#include "client_ui/shell/features/notify_center/frame_background.h"
#include "client_ui/shell/features/notify_center/notify_box_frame.h"
#include "client_ui/shell/features/notify_center/notify_box_manager.h"
#include "client_ui/shell/features/notify_center/notify_center_policy.h"
#include "client_ui/shell/features/notify_center/notify_content_base.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "client_ui/uikit/tests/screen_probe.h"
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QRegion>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>
#include <QX11Info>


#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace client_ui::notify_center;

// A content of a fixed size that stands for requests with the same id.
class SizedContent : public NotifyContentBase {
public:
    SizedContent(const NotifyMessage& request, QWidget* parent) : NotifyContentBase(parent), id_(request.id) {
        setFixedSize(364, 158);
    }
    bool matches(const NotifyMessage& request) override { return request.id == id_; }
    void updateContent(const NotifyMessage& request) override { updatedWith = request.text; }

    QString updatedWith;

private:
    QString id_;
};

class SizedPolicy : public INotifyCenterPolicy {
public:
    NotifyContentBase* createContent(const NotifyMessage& request, QWidget* parent) override {
        return request.type == 99 ? nullptr : new SizedContent(request, parent);
    }
    QString appTitle() const override { return QStringLiteral("Title"); }
    QRect preferredArea() const override { return {}; }
    void requestDisconnect(const QString&) override {}
};

class NotifyBoxFrameTest : public testing::Test {
protected:
    void SetUp() override { NotifyBoxManager::instance()->setPolicy(&policy_); }
    void TearDown() override { NotifyBoxManager::instance()->setPolicy(nullptr); }

    static NotifyMessage request(int type, const QString& id) {
        NotifyMessage message;
        message.type = type;
        message.id = id;
        return message;
    }

    SizedPolicy policy_;
};

TEST_F(NotifyBoxFrameTest, SizesItselfToTheContentAndForwardsTheFirstClose) {
    auto* frame = new NotifyBoxFrame(request(1, QStringLiteral("a")), nullptr, WindowLayer::kNormal);
    QPointer<NotifyBoxFrame> guard(frame);
    ASSERT_NE(frame->content(), nullptr);
    EXPECT_EQ(frame->boxSize(), QSize(376, 170));
    EXPECT_EQ(frame->size(), QSize(376, 170));
    EXPECT_EQ(frame->content()->pos(), QPoint(6, 4));
    EXPECT_FALSE(frame->content()->isVisibleTo(frame));
    EXPECT_EQ(frame->notifyType(), 1);

    QSignalSpy closed(frame, &NotifyBoxFrame::sigCloseWindow);
    frame->content()->closeWindow();
    frame->content()->closeWindow();
    EXPECT_EQ(closed.count(), 1);

    frame->showImmediately(QPoint(100, 100));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    EXPECT_TRUE(frame->content()->isVisible());
    const QByteArray folder = qgetenv("ORVO_SHOT_DIR");
    if (!folder.isEmpty()) frame->grab().save(QString::fromLocal8Bit(folder) + QStringLiteral("/notify_box_frame.png"));
    frame->close();
    EXPECT_TRUE(kit_test::waitUntil([&] { return guard.isNull(); }));
}

TEST_F(NotifyBoxFrameTest, BoxIdsCountUp) {
    NotifyBoxFrame first(request(1, QStringLiteral("a")), nullptr, WindowLayer::kNormal);
    NotifyBoxFrame second(request(1, QStringLiteral("a")), nullptr, WindowLayer::kNormal);
    EXPECT_EQ(second.boxId().toULongLong(), first.boxId().toULongLong() + 1);
}

TEST_F(NotifyBoxFrameTest, MatchingAsksTheContentOnlyForItsType) {
    NotifyBoxFrame frame(request(3, QStringLiteral("dev-1")), nullptr, WindowLayer::kNormal);
    EXPECT_TRUE(frame.matches(request(3, QStringLiteral("dev-1"))));
    EXPECT_FALSE(frame.matches(request(3, QStringLiteral("dev-2"))));
    EXPECT_FALSE(frame.matches(request(1, QStringLiteral("dev-1"))));
    NotifyMessage update = request(3, QStringLiteral("dev-1"));
    update.text = QStringLiteral("new");
    EXPECT_TRUE(frame.updateContent(update));
    EXPECT_EQ(static_cast<SizedContent*>(frame.content())->updatedWith, QStringLiteral("new"));
    // A type-13 box whose content is no transfer card never matches.
    NotifyBoxFrame notCard(request(13, QStringLiteral("x")), nullptr, WindowLayer::kNormal);
    EXPECT_FALSE(notCard.matchesFileTransfer(request(13, QStringLiteral("x"))));
    EXPECT_FALSE(notCard.updateFileTransfer(request(13, QStringLiteral("x"))));
}

TEST_F(NotifyBoxFrameTest, WithoutContentItStillShowsAndCloses) {
    auto* frame = new NotifyBoxFrame(request(99, QString()), nullptr, WindowLayer::kStayOnTop);
    QPointer<NotifyBoxFrame> guard(frame);
    EXPECT_EQ(frame->content(), nullptr);
    EXPECT_FALSE(frame->boxSize().isValid());
    EXPECT_EQ(frame->notifyType(), 99);
    EXPECT_FALSE(frame->matches(request(99, QString())));
    frame->handleCommand(request(99, QString()));
    frame->showAnimated(QPoint(10, 10), {});
    frame->setSizeRatio(0.9);
    frame->onSizeValueChanged(0.9);
    EXPECT_TRUE(frame->closeAnimated({}));
    EXPECT_TRUE(kit_test::waitUntil([&] { return guard.isNull(); }));
}

TEST_F(NotifyBoxFrameTest, ContentAppearsOnlyPastSeventyPercent) {
    NotifyBoxFrame frame(request(1, QStringLiteral("a")), nullptr, WindowLayer::kNormal);
    frame.show();
    frame.setSizeRatio(0.7);
    frame.onSizeValueChanged(0.7);
    EXPECT_FALSE(frame.content()->isVisible());
    frame.setSizeRatio(0.71);
    frame.onSizeValueChanged(0.71);
    EXPECT_TRUE(frame.content()->isVisible());
}

TEST_F(NotifyBoxFrameTest, AnimatedShowPushesUpAndCloseLetsDownOnce) {
    QWidget below;
    below.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    below.setGeometry(500, 500, 50, 50);
    below.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&below));
    // The window manager may place a new window where it likes, and tell
    // Qt so only some time after the window shows: move it once it is
    // there, and start from where it is then.
    below.move(500, 500);
    ASSERT_TRUE(kit_test::waitUntil([&] { return below.pos() == QPoint(500, 500); })) << below.pos().y();
    const QPoint start = below.pos();

    auto* frame = new NotifyBoxFrame(request(1, QStringLiteral("a")), nullptr, WindowLayer::kNormal);
    QPointer<NotifyBoxFrame> guard(frame);
    QSignalSpy shown(frame, &NotifyBoxFrame::sigShowAnimationFinished);
    frame->showAnimated(QPoint(100, 400), {&below, nullptr});
    ASSERT_TRUE(kit_test::waitUntil([&] { return shown.count() == 1; }));
    // The window manager's answers to the slide's earlier steps may still
    // be on their way: the place settles on the last one.
    EXPECT_TRUE(kit_test::waitUntil([&] { return below.pos() == start - QPoint(0, 170); })) << below.pos().y();
    EXPECT_TRUE(frame->content()->isVisible());
    EXPECT_DOUBLE_EQ(frame->sizeRatio(), 1.0);

    QSignalSpy closedAnimation(frame, &NotifyBoxFrame::sigCloseAnimationFinished);
    EXPECT_TRUE(frame->closeAnimated({&below}));
    EXPECT_FALSE(frame->closeAnimated({&below}));
    ASSERT_TRUE(kit_test::waitUntil([&] { return guard.isNull(); }));
    EXPECT_EQ(closedAnimation.count(), 1);
    EXPECT_TRUE(kit_test::waitUntil([&] { return below.pos() == start; })) << below.pos().y();
}

TEST_F(NotifyBoxFrameTest, BottomLayerBecomesNormalOnFirstPress) {
    NotifyBoxFrame frame(request(1, QStringLiteral("a")), nullptr, WindowLayer::kStayOnBottom);
    EXPECT_TRUE(frame.windowFlags().testFlag(Qt::WindowStaysOnBottomHint));
    frame.showImmediately(QPoint(50, 50));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    QTest::mousePress(&frame, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QTest::mouseRelease(&frame, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_EQ(frame.layer(), WindowLayer::kNormal);
    EXPECT_FALSE(frame.windowFlags().testFlag(Qt::WindowStaysOnBottomHint));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    QTest::mousePress(&frame, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_EQ(frame.layer(), WindowLayer::kNormal);
}

TEST_F(NotifyBoxFrameTest, EachLayerHasItsOwnStackingHint) {
    const std::tuple<WindowLayer, bool, bool> rows[] = {
        {WindowLayer::kNormal, false, false},
        {WindowLayer::kStayOnTop, true, false},
        {WindowLayer::kStayOnBottom, false, true},
    };
    for (const auto& [layer, onTop, onBottom] : rows) {
        NotifyBoxFrame frame(request(1, QStringLiteral("a")), nullptr, layer);
        EXPECT_EQ(frame.windowFlags().testFlag(Qt::WindowStaysOnTopHint), onTop) << int(layer);
        EXPECT_EQ(frame.windowFlags().testFlag(Qt::WindowStaysOnBottomHint), onBottom) << int(layer);
        EXPECT_EQ(frame.layer(), layer);
    }
}

// Without a compositor the window's shape is the growing card, low in the
// box, until the content shows; then the whole card. Before it grows
// nothing shows above the card's lower edge.
TEST_F(NotifyBoxFrameTest, TheShapeFollowsTheGrowingCard) {
    ASSERT_FALSE(QX11Info::isCompositingManagerRunning());
    NotifyBoxFrame frame(request(1, QStringLiteral("a")), nullptr, WindowLayer::kNormal);
    EXPECT_GE(frame.mask().boundingRect().top(), 170 - 6) << frame.mask().boundingRect().top();
    frame.setSizeRatio(0.35);  // half of the card's growth
    const QRect growing = frame.mask().boundingRect();
    EXPECT_GT(growing.top(), 170 / 2 - 10) << growing.top();
    EXPECT_LT(growing.bottom(), 170 - 4);
    frame.setSizeRatio(0.8);
    frame.onSizeValueChanged(0.8);
    const QRect shown = frame.mask().boundingRect();
    EXPECT_LE(shown.top(), 6) << shown.top();
    EXPECT_GE(shown.height(), 158);
}

// A new content size resizes the box and its content, which stays at the
// card's inset.
TEST_F(NotifyBoxFrameTest, ResizingTheContentResizesTheBox) {
    NotifyBoxFrame frame(request(1, QStringLiteral("a")), nullptr, WindowLayer::kNormal);
    frame.resizeContent(QSize(300, 100));
    EXPECT_EQ(frame.size(), QSize(312, 112));
    EXPECT_EQ(frame.boxSize(), QSize(312, 112));
    EXPECT_EQ(frame.content()->size(), QSize(300, 100));
    EXPECT_EQ(frame.content()->pos(), QPoint(6, 4));
}

TEST_F(NotifyBoxFrameTest, DensityChangeGrowsByOnePixelForOneTurn) {
    NotifyBoxFrame frame(request(1, QStringLiteral("a")), nullptr, WindowLayer::kNormal);
    frame.onDpiChanged(96);
    EXPECT_EQ(frame.size(), QSize(377, 171));
    ASSERT_TRUE(kit_test::waitUntil([&] { return frame.size() == QSize(376, 170); }));
}

// Each change of the screens the box hears of lays it out again (the same
// one-pixel turn); once it has moved to another screen it follows that
// screen's density and no longer its old one's.
TEST_F(NotifyBoxFrameTest, ScreenChangesLayTheBoxOutAgain) {
    if (!kit_test::display()) GTEST_SKIP() << "no X display";
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    using Change = std::function<void(NotifyBoxFrame&)>;
    const struct {
        const char* name;
        Change change;
        bool refreshes;
    } cases[] = {
        {"density", [screen](NotifyBoxFrame&) { Q_EMIT screen->logicalDotsPerInchChanged(96); }, true},
        {"screen added", [screen](NotifyBoxFrame&) { Q_EMIT qApp->screenAdded(screen); }, true},
        {"primary screen", [screen](NotifyBoxFrame&) { Q_EMIT qApp->primaryScreenChanged(screen); }, true},
        {"density of the screen it moved to",
         [screen](NotifyBoxFrame& frame) {
             Q_EMIT frame.windowHandle()->screenChanged(screen);
             Q_EMIT screen->logicalDotsPerInchChanged(96);
         },
         true},
        {"density of the screen it left",
         [screen](NotifyBoxFrame& frame) {
             Q_EMIT frame.windowHandle()->screenChanged(nullptr);
             Q_EMIT screen->logicalDotsPerInchChanged(96);
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NotifyBoxFrame frame(request(1, QStringLiteral("a")), nullptr, WindowLayer::kNormal);
        ASSERT_NE(frame.windowHandle(), nullptr);
        ASSERT_EQ(frame.size(), QSize(376, 170));
        c.change(frame);
        EXPECT_EQ(frame.size(), c.refreshes ? QSize(377, 171) : QSize(376, 170));
        EXPECT_TRUE(kit_test::waitUntil([&] { return frame.size() == QSize(376, 170); }));
    }
}

// What the screen shows at a point, read back from the X server.
QColor screenPixel(const QPoint& point) {
    return QGuiApplication::primaryScreen()->grabWindow(0, point.x(), point.y(), 1, 1).toImage().pixelColor(0, 0);
}

// The screen's colours at a box's corners, at the middle of its left
// shadow and at the middle of its card.
struct BoxProbe {
    std::vector<QColor> edges;
    QColor middle;
    std::string describe() const {
        std::string text;
        for (const QColor& colour : edges) text += colour.name().toStdString() + " ";
        return text + "middle " + middle.name().toStdString();
    }
};

using kit_test::serverOrigin;

BoxProbe probeBox(const QWidget& box) {
    const QRect area(serverOrigin(box), box.size());
    BoxProbe probe;
    for (const QPoint& point : {area.topLeft(), area.topRight(), area.bottomLeft(), area.bottomRight(),
                                area.topLeft() + QPoint(2, area.height() / 2)})
        probe.edges.push_back(screenPixel(point));
    probe.middle = screenPixel(area.center());
    return probe;
}

// A translucent window shows black where it is not opaque unless a
// compositing manager blends it: without one the box is cut to its card, so
// its corners and shadow show the window beneath; with one (xcompmgr) it
// keeps its translucent shadow and corners.
TEST_F(NotifyBoxFrameTest, TheCornersShowWhatIsBeneathWithOrWithoutACompositor) {
    const QColor beneathColour(0xC0, 0x20, 0xC0);
    const QColor cardColour(0xF9, 0xF9, 0xF9);
    // Under the whole screen, wherever the window manager puts the box.
    QWidget beneath;
    beneath.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    beneath.setStyleSheet(QStringLiteral("background: #C020C0;"));
    beneath.setGeometry(QGuiApplication::primaryScreen()->geometry());
    beneath.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&beneath));
    ASSERT_FALSE(QX11Info::isCompositingManagerRunning()) << "openbox alone does not composite";

    const auto showBox = [&](const char* shot) {
        auto frame = std::make_unique<NotifyBoxFrame>(request(1, QStringLiteral("a")), nullptr, WindowLayer::kStayOnTop);
        frame->setAttribute(Qt::WA_DeleteOnClose, false);
        frame->showImmediately(QPoint(100, 100));
        EXPECT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
        // Painted once the card's middle shows on screen.
        EXPECT_TRUE(kit_test::waitUntil([&] { return probeBox(*frame).middle == cardColour; }))
            << shot << ": " << probeBox(*frame).describe();
        const QByteArray folder = qgetenv("ORVO_SHOT_DIR");
        if (!folder.isEmpty()) {
            const QPoint origin = serverOrigin(*frame);
            QGuiApplication::primaryScreen()->grabWindow(0, origin.x() - 20, origin.y() - 20, 416, 210).save(
                QString::fromLocal8Bit(folder) + QStringLiteral("/") + QLatin1String(shot));
        }
        return frame;
    };

    {
        const auto frame = showBox("notify_box_no_compositor.png");
        EXPECT_FALSE(frame->mask().isEmpty());
        const BoxProbe probe = probeBox(*frame);
        for (const QColor& colour : probe.edges) EXPECT_EQ(colour, beneathColour) << probe.describe();
    }

    orvo_test::BackgroundProcess compositor({"xcompmgr"});
    ASSERT_TRUE(kit_test::waitUntil([] { return QX11Info::isCompositingManagerRunning(); })) << "xcompmgr did not start";
    {
        const auto frame = showBox("notify_box_compositor.png");
        EXPECT_TRUE(frame->mask().isEmpty()) << "a compositor keeps the translucent look";
        const BoxProbe probe = probeBox(*frame);
        EXPECT_NE(probe.edges.front(), QColor(Qt::black)) << probe.describe();
    }
}

TEST(FrameBackground, KeepsTheCornersAndFillsTheInside) {
    for (const double ratio : {1.0, 2.0}) {
        const QPixmap pixmap = renderFrameBackground(QSize(376, 170), ratio);
        EXPECT_EQ(pixmap.size(), QSize(int(376 * ratio), int(170 * ratio)));
        EXPECT_DOUBLE_EQ(pixmap.devicePixelRatio(), ratio);
        const QImage image = pixmap.toImage();
        EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() / 2), QColor(0xF9, 0xF9, 0xF9));
        EXPECT_LT(image.pixelColor(0, 0).alpha(), 40);  // the shadow's outer corner
        EXPECT_EQ(image.pixelColor(int(10 * ratio), image.height() / 2).alpha(), 255);  // the card's left edge
    }
}

// The shape without a compositor keeps the pixels that look light over
// black, in runs of logical pixels, also when a run starts or ends at the
// picture's edge.
TEST(FrameBackground, TheOpaqueRegionHoldsTheLightRunsOfEachRow) {
    // The lightness threshold on both sides: grey 200 is light, 199 is not.
    const QColor light(200, 200, 200), dark(199, 199, 199);
    const auto picture = [&](double ratio) {
        QImage image(int(5 * ratio), int(2 * ratio), QImage::Format_ARGB32_Premultiplied);
        // Logical row 0: L D L L D; row 1: D L L L L.
        const char* rows[] = {"LDLLD", "DLLLL"};
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixelColor(x, y, rows[int(y / ratio)][int(x / ratio)] == 'L' ? light : dark);
        QPixmap pixmap = QPixmap::fromImage(image);
        pixmap.setDevicePixelRatio(ratio);
        return pixmap;
    };
    QRegion expected;
    expected += QRect(0, 0, 1, 1);
    expected += QRect(2, 0, 2, 1);
    expected += QRect(1, 1, 4, 1);
    for (const double ratio : {1.0, 2.0}) {
        const QRegion region = opaqueCardRegion(picture(ratio));
        EXPECT_EQ(region, expected) << ratio;
        EXPECT_EQ(region.rectCount(), 3) << ratio;
    }
    QImage translucent(3, 1, QImage::Format_ARGB32_Premultiplied);
    translucent.fill(QColor(255, 255, 255, 100));  // over black it is a dark grey
    EXPECT_TRUE(opaqueCardRegion(QPixmap::fromImage(translucent)).isEmpty());
    EXPECT_TRUE(opaqueCardRegion(QPixmap()).isEmpty());
}

// Below a ratio of one a device pixel covers more than one logical pixel:
// the region is still counted in logical pixels.
TEST(FrameBackground, TheOpaqueRegionOfARatioBelowOneIsInLogicalPixels) {
    QImage image(4, 2, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(220, 220, 220));
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(0.5);
    EXPECT_EQ(opaqueCardRegion(pixmap), QRegion(0, 0, 8, 4));
}

}  // namespace
