// The remote cursor: the image build's limits, the scale, and what the
// surface shows as shapes, locks and failures come in.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QTest>
#include <QVBoxLayout>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>

#include "client_ui/shell/features/video_ui/remote_cursor.h"
#include "client_ui/shell/features/video_ui/tests/content_session_fixture.h"
#include "client_ui/shell/features/video_ui/video_widget.h"
#include "client_ui/uikit/tests/kit_test_env.h"

namespace client_ui::video_ui {
namespace {

std::string pngBytes(int width, int height, QColor colour = Qt::red) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

CustomCursorShape shape(int width, int height, std::string bytes, int64_t id = 7) {
    CustomCursorShape s;
    s.id = id;
    s.width = width;
    s.height = height;
    s.posX = width / 2;
    s.posY = height / 2;
    s.byteValue = std::move(bytes);
    return s;
}

TEST(RemoteCursorImage, IsBuiltWithinItsLimits) {
    struct Case {
        const char* name;
        CustomCursorShape shape;
        double scale;
        QSize built;  // invalid: no image
    };
    const std::string png32 = pngBytes(32, 32);
    // A PNG whose own header claims far more than the peer declared.
    const std::string huge = pngBytes(1500, 2);
    for (const Case& c : {
             Case{"plain", shape(32, 32, png32), 1.0, {32, 32}},
             Case{"scaled down", shape(32, 32, png32), 0.5, {16, 16}},
             Case{"scaled sides are cut, not rounded", shape(33, 33, pngBytes(33, 33)), 0.5, {16, 16}},
             Case{"capped at 256", shape(200, 100, pngBytes(200, 100)), 2.0, {256, 128}},
             Case{"declared too wide", shape(5000, 32, png32), 1.0, {}},
             // Each declared side runs to 1024; the shown cursor stays capped.
             Case{"declared 1024 wide", shape(1024, 32, png32), 1.0, {256, 8}},
             Case{"declared 1024 high", shape(32, 1024, png32), 1.0, {8, 256}},
             Case{"declared 1025 wide", shape(1025, 32, png32), 1.0, {}},
             Case{"declared 1025 high", shape(32, 1025, png32), 1.0, {}},
             Case{"declared empty", shape(0, 32, png32), 1.0, {}},
             Case{"declared no height", shape(32, 0, png32), 1.0, {}},
             Case{"negative height", shape(32, -4, png32), 1.0, {}},
             Case{"image larger than declared limit", shape(32, 32, huge), 1.0, {}},
             Case{"not an image", shape(32, 32, "not a png at all"), 1.0, {}},
             Case{"no bytes", shape(32, 32, ""), 1.0, {}},
             Case{"bad scale", shape(32, 32, png32), 0.0, {}},
             Case{"endless scale", shape(32, 32, png32), std::numeric_limits<double>::infinity(), {}},
             Case{"a thin cursor keeps its column", shape(1, 1024, pngBytes(1, 1024)), 1.0, {1, 256}},
             Case{"a flat cursor keeps its row", shape(1024, 1, pngBytes(1024, 1)), 1.0, {256, 1}},
         }) {
        const QImage image = buildCursorImage(c.shape, c.scale);
        EXPECT_EQ(image.isNull() ? QSize() : image.size(), c.built) << c.name;
    }
}

TEST(RemoteCursorImage, HotSpotStaysOnTheImageWhateverThePeerSends) {
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    struct Case {
        int32_t x, y;
        QSize image;
        double ratio;
        QPoint expected;
    } cases[] = {
        {8, 4, {48, 48}, 1.0, {24, 12}},                                           // scaled with the image
        {8, 4, {48, 48}, 2.0, {12, 6}},                                            // in logical pixels
        {kMax, kMax, {48, 48}, 1.0, {47, 47}},                                     // far past the image
        {kMin, -3, {48, 48}, 1.0, {0, 0}},     {16, 16, {48, 48}, 1.0, {47, 47}},  // on the far edge
    };
    for (const Case& c : cases) {
        CustomCursorShape s = shape(16, 16, "x");
        s.posX = c.x;
        s.posY = c.y;
        EXPECT_EQ(cursorHotSpot(s, c.image, c.ratio), c.expected) << c.x << "," << c.y << " ratio " << c.ratio;
    }
    // Each axis by its own sides.
    CustomCursorShape wide = shape(16, 8, "x");
    wide.posX = 8;
    wide.posY = 4;
    EXPECT_EQ(cursorHotSpot(wide, {48, 24}, 1.0), QPoint(24, 12));
}

// A shape the peer declares empty, or an image or ratio of no size, has no
// hot spot on the image: the corner.
TEST(RemoteCursorImage, AHotSpotOfAnEmptyShapeIsTheCorner) {
    struct Case {
        int32_t width, height;
        QSize image;
        double ratio;
    } cases[] = {{0, 16, {48, 48}, 1.0}, {16, 0, {48, 48}, 1.0}, {16, -2, {48, 48}, 1.0},
                 {16, 16, {0, 48}, 1.0}, {16, 16, {48, 48}, 0.0}, {16, 16, {48, 48}, -1.0},
                 {16, 16, {48, 48}, std::nan("")}};
    for (const Case& c : cases) {
        CustomCursorShape s = shape(c.width, c.height, "x");
        s.posX = 8;
        s.posY = 8;
        EXPECT_EQ(cursorHotSpot(s, c.image, c.ratio), QPoint()) << c.width << "x" << c.height << " ratio " << c.ratio;
    }
}

TEST(RemoteCursorImage, ScaleFollowsTheDrawnVideo) {
    EXPECT_DOUBLE_EQ(customCursorScale(false, 640, 360, 1920, 1080), 1.0) << "original size";
    EXPECT_NEAR(customCursorScale(true, 1280, 720, 1920, 1080), 2.0 / 3.0, 1e-9);
    EXPECT_NEAR(customCursorScale(true, 1280, 1000, 1920, 1080), 2.0 / 3.0, 1e-3) << "letterboxed";
    EXPECT_DOUBLE_EQ(customCursorScale(true, 100, 100, 1920, 1080), 0.5) << "never below half";
    EXPECT_DOUBLE_EQ(customCursorScale(true, 0, 100, 1920, 1080), 1.0);
    EXPECT_DOUBLE_EQ(customCursorScale(true, 1280, 720, 1920, 0), 1.0) << "a video of no height";
    EXPECT_DOUBLE_EQ(customCursorScale(true, 1280, 720, 0, 1080), 1.0) << "a video of no width";
    EXPECT_DOUBLE_EQ(customCursorScale(true, 1280, 0, 1920, 1080), 1.0) << "a surface of no height";
    // The drawn picture's size is cut to whole pixels, never rounded up.
    EXPECT_DOUBLE_EQ(customCursorScale(true, 1000, 1000, 1920, 1080), std::sqrt(1000.0 * 562 / (1920.0 * 1080)));
    EXPECT_DOUBLE_EQ(customCursorScale(true, 2000, 1000, 1920, 1080), std::sqrt(1777.0 * 1000 / (1920.0 * 1080)));
    // A surface of exactly the video's shape is drawn whole: 7:3 at 266x114
    // (a height from the width alone would come out one row short).
    EXPECT_DOUBLE_EQ(customCursorScale(true, 266, 114, 7, 3), 38.0);
    EXPECT_EQ(standardCursorShape(32513), Qt::IBeamCursor);
    EXPECT_EQ(standardCursorShape(32649), Qt::PointingHandCursor);
    EXPECT_EQ(standardCursorShape(12345), Qt::ArrowCursor);
}

TEST(RemoteCursorImage, EachStandardIdHasItsOwnShape) {
    const std::pair<uint32_t, Qt::CursorShape> cases[] = {
        {32512, Qt::ArrowCursor},         {32513, Qt::IBeamCursor},        {32514, Qt::WaitCursor},
        {32515, Qt::CrossCursor},         {32516, Qt::UpArrowCursor},      {32517, Qt::ArrowCursor},
        {32641, Qt::ArrowCursor},         {32642, Qt::SizeFDiagCursor},    {32643, Qt::SizeBDiagCursor},
        {32644, Qt::SizeHorCursor},       {32645, Qt::SizeVerCursor},      {32646, Qt::SizeAllCursor},
        {32647, Qt::ArrowCursor},         {32648, Qt::ForbiddenCursor},    {32649, Qt::PointingHandCursor},
        {32650, Qt::BusyCursor},          {32651, Qt::WhatsThisCursor},    {32652, Qt::ArrowCursor},
        {0, Qt::ArrowCursor},
    };
    for (const auto& [id, shape] : cases) EXPECT_EQ(standardCursorShape(id), shape) << id;
}

class RemoteCursorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(kit_test::display());
        host_ = std::make_unique<QWidget>();
        host_->setGeometry(100, 100, 400, 300);
        auto* layout = new QVBoxLayout(host_.get());
        layout->setContentsMargins(0, 0, 0, 0);
        widget_ = new VideoWidget("dev-1", QString(), host_.get());
        layout->addWidget(widget_);
        host_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host_.get()));
        QCursor::setPos(widget_->mapToGlobal(widget_->rect().center()));
        ASSERT_TRUE(
            kit_test::waitUntil([&] { return widget_->rect().contains(widget_->mapFromGlobal(QCursor::pos())); }));
        widget_->setVideoResolution(1920, 1080);
    }
    void TearDown() override {
        widget_->stopRenderSurface();
        widget_->deinitRenderWindow();
        host_.reset();
    }
    bool customShown() const { return !widget_->cursor().pixmap().isNull(); }

    std::unique_ptr<QWidget> host_;
    VideoWidget* widget_ = nullptr;
};

TEST_F(RemoteCursorTest, ACustomShapeIsBuiltOnceAndMovesDoNotRebuildIt) {
    CustomCursorShape caret = shape(16, 24, pngBytes(16, 24));
    widget_->setCustomCursor(caret);
    ASSERT_TRUE(kit_test::waitUntil([&] { return customShown(); }));
    EXPECT_EQ(widget_->cachedCursorCount(), 1);
    const uint64_t generation = widget_->bumpCursorGeneration();
    caret.xScale = 0.7;  // the same shape at another place
    widget_->setCustomCursor(caret);
    EXPECT_EQ(widget_->bumpCursorGeneration(), generation + 1) << "a move makes no new generation";
}

TEST_F(RemoteCursorTest, AnImageThatFailsKeepsTheCursorShownBefore) {
    widget_->setCustomCursor(shape(16, 16, pngBytes(16, 16, Qt::green)));
    ASSERT_TRUE(kit_test::waitUntil([&] { return customShown(); }));
    const QPixmap before = widget_->cursor().pixmap();
    for (const CustomCursorShape& bad :
         {shape(16, 16, "garbage", 8), shape(100000, 16, pngBytes(16, 16), 9), shape(16, 16, pngBytes(2000, 4), 10)}) {
        widget_->setCustomCursor(bad);
        QTest::qWait(50);
        EXPECT_EQ(widget_->cursor().pixmap().cacheKey(), before.cacheKey()) << "the previous cursor stays";
    }
    widget_->setCustomCursor(shape(20, 20, pngBytes(20, 20, Qt::blue), 11));
    ASSERT_TRUE(kit_test::waitUntil([&] {
        return widget_->cursor().pixmap().size() == QSize(20, 20) * 0.5 ||
               widget_->cursor().pixmap().cacheKey() != before.cacheKey();
    })) << "a later good shape works again";
}

TEST_F(RemoteCursorTest, TheCacheHoldsTwentyShapes) {
    // Each shape is waited for until it is shown (every one a size of its
    // own), so the count is read after the shape went into the cache.
    for (int i = 0; i < 21; ++i) {
        const QImage before = widget_->cursor().pixmap().toImage();
        widget_->setCustomCursor(shape(8 + 2 * i, 8, pngBytes(8 + 2 * i, 8), 100 + i));
        ASSERT_TRUE(kit_test::waitUntil([&] {
            return widget_->cursor().pixmap().toImage() != before && widget_->cachedCursorCount() == std::min(i + 1, 20);
        })) << i << ": " << widget_->cachedCursorCount();
    }
    EXPECT_EQ(widget_->cachedCursorCount(), 20);
}

TEST_F(RemoteCursorTest, StandardShapesAndTheRemoteLock) {
    // The peer's system cursors, by their Windows ids.
    const std::pair<uint32_t, Qt::CursorShape> system[] = {
        {32512, Qt::ArrowCursor},     {32513, Qt::IBeamCursor},         {32514, Qt::WaitCursor},
        {32515, Qt::CrossCursor},     {32516, Qt::UpArrowCursor},       {32642, Qt::SizeFDiagCursor},
        {32643, Qt::SizeBDiagCursor}, {32644, Qt::SizeHorCursor},       {32645, Qt::SizeVerCursor},
        {32646, Qt::SizeAllCursor},   {32648, Qt::ForbiddenCursor},     {32649, Qt::PointingHandCursor},
        {32650, Qt::BusyCursor},      {32651, Qt::WhatsThisCursor},
    };
    for (const auto& [id, shown] : system) {
        widget_->setStandardCursor(id);
        EXPECT_EQ(widget_->cursor().shape(), shown) << id;
    }
    widget_->setStandardCursor(32513);
    EXPECT_EQ(widget_->cursor().shape(), Qt::IBeamCursor);
    widget_->setStandardCursor(4242);
    EXPECT_EQ(widget_->cursor().shape(), Qt::ArrowCursor) << "an unknown id";
    widget_->setStandardCursor(32649);
    widget_->setRemoteDesktopLocked(true);
    EXPECT_EQ(widget_->cursor().shape(), Qt::ArrowCursor) << "locked, nothing received since";
    widget_->setRemoteDesktopLocked(false);
    EXPECT_EQ(widget_->cursor().shape(), Qt::ArrowCursor) << "unlocked, nothing received since";
    widget_->setStandardCursor(32649);
    EXPECT_EQ(widget_->cursor().shape(), Qt::PointingHandCursor);
    widget_->setFocus();
    ASSERT_TRUE(kit_test::waitUntil([&] { return widget_->hasFocus(); }));
    widget_->setCustomCursor(shape(0, 0, "", -1));
    EXPECT_EQ(widget_->cursor().shape(), Qt::BlankCursor) << "hidden remote cursor, surface focused";
}

// A repeated system cursor is no change; the system id a custom shape stands
// under (0) drops that shape for the plain arrow.
TEST_F(RemoteCursorTest, TheSameStandardIdAgainChangesNothingButDropsACustomShape) {
    widget_->setStandardCursor(32513);
    const uint64_t generation = widget_->bumpCursorGeneration();
    widget_->setStandardCursor(32513);
    EXPECT_EQ(widget_->bumpCursorGeneration(), generation + 1) << "the same cursor again makes no new generation";
    EXPECT_EQ(widget_->cursor().shape(), Qt::IBeamCursor);

    widget_->setCustomCursor(shape(16, 16, pngBytes(16, 16)));
    ASSERT_TRUE(kit_test::waitUntil([&] { return customShown(); }));
    const uint64_t shown = widget_->bumpCursorGeneration();
    widget_->setStandardCursor(0);
    EXPECT_FALSE(customShown()) << "the custom shape is gone";
    EXPECT_EQ(widget_->cursor().shape(), Qt::ArrowCursor);
    EXPECT_GT(widget_->bumpCursorGeneration(), shown + 1) << "a shape still being built is no longer wanted";
}

// While the controlled desktop is locked its hidden cursor shows the local
// arrow, never nothing; a shape it sends shows, and after the unlock the
// peer's hidden cursor hides the pointer again.
TEST_F(RemoteCursorTest, ALockedDesktopNeverHidesThePointer) {
    widget_->setFocus();
    ASSERT_TRUE(kit_test::waitUntil([&] { return widget_->hasFocus(); }));
    widget_->setRemoteDesktopLocked(true);
    widget_->setCustomCursor(shape(16, 16, pngBytes(16, 16)));
    ASSERT_TRUE(kit_test::waitUntil([&] { return customShown(); })) << "the lock screen's own shape";
    widget_->setCustomCursor(shape(0, 0, "", -1));
    EXPECT_EQ(widget_->cursor().shape(), Qt::ArrowCursor) << "a hidden cursor on the lock screen";
    EXPECT_FALSE(customShown());
    widget_->setStandardCursor(32513);
    EXPECT_EQ(widget_->cursor().shape(), Qt::IBeamCursor);
    widget_->setStandardCursor(static_cast<uint32_t>(-1));
    EXPECT_EQ(widget_->cursor().shape(), Qt::ArrowCursor) << "a hidden system cursor on the lock screen";

    widget_->setRemoteDesktopLocked(false);
    EXPECT_EQ(widget_->cursor().shape(), Qt::ArrowCursor) << "unlocked, nothing received since";
    widget_->setCustomCursor(shape(16, 16, pngBytes(16, 16, Qt::blue), 8));
    ASSERT_TRUE(kit_test::waitUntil([&] { return customShown(); }));
    widget_->setCustomCursor(shape(0, 0, "", -1));
    EXPECT_EQ(widget_->cursor().shape(), Qt::BlankCursor) << "the unlocked desktop hides its cursor again";
}

// A shape the lock screen sent stays through a repeated lock report and
// through the unlock: only a hidden cursor falls back to the arrow.
TEST_F(RemoteCursorTest, TheLockScreensShapeOutlastsARepeatedLockAndTheUnlock) {
    widget_->setRemoteDesktopLocked(true);
    EXPECT_TRUE(widget_->isRemoteDesktopLocked());
    widget_->setStandardCursor(32513);
    EXPECT_EQ(widget_->cursor().shape(), Qt::IBeamCursor);
    widget_->setRemoteDesktopLocked(true);
    EXPECT_EQ(widget_->cursor().shape(), Qt::IBeamCursor) << "the lock reported again";
    widget_->setRemoteDesktopLocked(false);
    EXPECT_FALSE(widget_->isRemoteDesktopLocked());
    EXPECT_EQ(widget_->cursor().shape(), Qt::IBeamCursor) << "unlocked after a shape came";
    widget_->setStandardCursor(32649);
    EXPECT_EQ(widget_->cursor().shape(), Qt::PointingHandCursor);
}

// In a session window the surface learns the remote screen's size from the
// content window, so a peer's cursor is drawn as large as the fitted picture
// draws it.
using SessionCursorTest = content_test::ContentSessionTest;

TEST_F(SessionCursorTest, APeerCursorIsScaledAsTheShownPicture) {
    VideoWidget* surface = content_->videoWidget();
    ASSERT_TRUE(kit_test::waitUntil([&] { return surface->videoResolution() == QSize(1920, 1080); }))
        << surface->videoResolution().width() << "x" << surface->videoResolution().height();
    const ResolutionMap map = surface->resolutionMap();
    ASSERT_GT(map.widgetWidth, 0);
    EXPECT_LT(surface->cursorScale(), 1.0) << "a 1920x1080 picture in a 1000x640 window is drawn smaller";
    EXPECT_DOUBLE_EQ(surface->cursorScale(),
                     customCursorScale(true, map.widgetWidth, map.widgetHeight, 1920, 1080));
}

// The peer's cursor reaches the surface through the session window, and only
// a shape of the screen the window shows.
TEST_F(SessionCursorTest, TheWindowShowsOnlyTheCursorOfItsScreen) {
    VideoWidget* surface = content_->videoWidget();
    QCursor::setPos(surface->mapToGlobal(surface->rect().center()));
    ASSERT_TRUE(kit_test::waitUntil([&] { return surface->rect().contains(surface->mapFromGlobal(QCursor::pos())); }));
    window_->setCursorType(32513);
    EXPECT_EQ(surface->cursor().shape(), Qt::IBeamCursor);

    ConnectionCustomCursor cursor;
    cursor.cursor_type = 7;
    // A shape taller than wide, its hot spot lower than it is right: width
    // and height, x and y cannot stand in for each other.
    cursor.byte_value = pngBytes(16, 32);
    cursor.width = 16;
    cursor.height = 32;
    cursor.pos_x = 2;
    cursor.pos_y = 20;
    cursor.screen_id = 2;
    window_->setCustomCursor(cursor);
    // A taken shape would show the arrow at once while its image is built.
    EXPECT_EQ(surface->cursor().shape(), Qt::IBeamCursor) << "a shape of another screen";
    cursor.screen_id = 1;
    window_->setCustomCursor(cursor);
    ASSERT_TRUE(kit_test::waitUntil([&] { return !surface->cursor().pixmap().isNull(); }));
    const QCursor shown = surface->cursor();
    const QSize size = shown.pixmap().size() / shown.pixmap().devicePixelRatio();
    EXPECT_EQ(size.width() * 2, size.height()) << size.width() << "x" << size.height();
    EXPECT_LT(shown.hotSpot().x() * 5, shown.hotSpot().y()) << shown.hotSpot().x() << "," << shown.hotSpot().y();
}

}  // namespace
}  // namespace client_ui::video_ui
