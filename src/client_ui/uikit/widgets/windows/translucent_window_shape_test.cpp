#include "client_ui/uikit/tests/kit_test_env.h"
#include "client_ui/uikit/tests/screen_probe.h"
#include "client_ui/uikit/widgets/windows/global_message_frame.h"
#include "client_ui/uikit/widgets/windows/message_content_widget.h"
#include "client_ui/uikit/widgets/windows/modal_box_frame.h"
#include "client_ui/uikit/widgets/windows/translucent_window_shape.h"
#include "client_ui/uikit/widgets/windows/window_veil.h"
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QRegion>
#include <QScreen>
#include <QX11Info>
#include <QTimer>
#include <QPaintEvent>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

// A card with rounded corners inside a soft shadow, as the kit's boxes paint.
QImage shadowedCard(double ratio) {
    QImage image(QSize(100, 60) * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 60));  // the shadow
    painter.drawRect(0, 0, 100, 60);
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(QRectF(10, 10, 80, 40), 8, 8);
    return image;
}

TEST(OpaqueRegion, KeepsTheCardAndDropsShadowAndCorners) {
    for (const double ratio : {1.0, 2.0}) {
        const QRegion region = ui_kit::opaqueRegion(shadowedCard(ratio));
        SCOPED_TRACE(ratio);
        EXPECT_TRUE(region.contains(QPoint(50, 30)));   // the card
        EXPECT_TRUE(region.contains(QPoint(10, 30)));   // its straight edge
        EXPECT_FALSE(region.contains(QPoint(5, 5)));    // the shadow
        EXPECT_FALSE(region.contains(QPoint(10, 10)));  // the rounded corner
        EXPECT_EQ(region.boundingRect(), QRect(10, 10, 80, 40));
        // Rows alike are one band: a handful of rectangles, not one per row.
        EXPECT_LT(region.rectCount(), 20);
    }
    EXPECT_TRUE(ui_kit::opaqueRegion(QImage()).isEmpty());
}

// The last row and the last column are read from the picture's own last
// row and column, at either scale: a picture opaque only there is cut to
// that row or column.
TEST(OpaqueRegion, KeepsALastRowOrColumnOfItsOwn) {
    for (const double ratio : {1.0, 2.0}) {
        for (const bool row : {true, false}) {
            const QSize logical = row ? QSize(4, 10) : QSize(10, 4);
            QImage image(logical * ratio, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            image.setDevicePixelRatio(ratio);
            QPainter painter(&image);
            const QRect last = row ? QRect(0, 9, 4, 1) : QRect(9, 0, 1, 4);
            painter.fillRect(last, Qt::black);
            painter.end();
            EXPECT_EQ(ui_kit::opaqueRegion(image), QRegion(last)) << "ratio " << ratio << (row ? ", row" : ", column");
        }
    }
}

// A pixel is kept from the opaque alpha up: 199 goes, 200 stays.
TEST(OpaqueRegion, KeepsPixelsFromTheOpaqueAlphaUp) {
    QImage image(3, 1, QImage::Format_ARGB32_Premultiplied);
    const int alphas[] = {ui_kit::kOpaqueAlpha - 1, ui_kit::kOpaqueAlpha, 255};
    for (int x = 0; x < 3; ++x) image.setPixel(x, 0, qRgba(0, 0, 0, alphas[x]));
    EXPECT_EQ(ui_kit::opaqueRegion(image), QRegion(1, 0, 2, 1));
}

// Pictures of other formats are read by their alpha all the same, and a
// picture without a pixel ratio counts as one pixel a point.
TEST(OpaqueRegion, ReadsTheAlphaOfEveryFormatAndRatio) {
    const int alphas[] = {ui_kit::kOpaqueAlpha - 1, ui_kit::kOpaqueAlpha, 255};
    QImage premultiplied(3, 1, QImage::Format_ARGB32_Premultiplied);
    for (int x = 0; x < 3; ++x) premultiplied.setPixel(x, 0, qRgba(0, 0, 0, alphas[x]));
    QImage noRatio = premultiplied;
    noRatio.setDevicePixelRatio(0);
    const struct {
        const char* what;
        QImage image;
    } cases[] = {
        {"straight alpha", premultiplied.convertToFormat(QImage::Format_ARGB32)},
        {"alpha only", premultiplied.convertToFormat(QImage::Format_Alpha8)},
        {"16 bits a channel", premultiplied.convertToFormat(QImage::Format_RGBA64)},
        {"no pixel ratio", noRatio},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.image.isNull());
        EXPECT_EQ(ui_kit::opaqueRegion(c.image), QRegion(1, 0, 2, 1));
    }
}

// A popup's white body in a 1-pixel border of 10 % black, inside a soft
// shadow: the cut keeps the border (without it the popup loses its edge),
// not the shadow beyond it.
TEST(OutlinedRegion, KeepsTheBorderRoundTheBodyAndDropsTheShadow) {
    QImage image(QSize(100, 60), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.fillRect(QRect(0, 0, 100, 60), QColor(0, 0, 0, 40));  // the shadow
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(QRect(10, 10, 80, 40), QColor(0, 0, 0, 26));  // the border
    painter.fillRect(QRect(11, 11, 78, 38), Qt::white);
    painter.end();
    const QRegion region = ui_kit::outlinedRegion(image);
    EXPECT_EQ(region.boundingRect(), QRect(10, 10, 80, 40)) << "the border on all four sides";
    EXPECT_FALSE(region.contains(QPoint(5, 30))) << "the shadow";
    EXPECT_FALSE(ui_kit::opaqueRegion(image).contains(QPoint(10, 30))) << "a plain opaque cut loses the border";
}

// A translucent window painted opaque all over, cut while small and then
// grown as a popup grows when it opens: the cut follows it to its full size,
// each step at the next turn of the event loop. The repaint that follows a
// resize is cut only a few times a second: were the grown part left to it, a
// popup growing in steps would show cut to an old size.
TEST(TranslucentWindowShape, AWindowCutSmallGrowsItsCut) {
    ASSERT_FALSE(QX11Info::isCompositingManagerRunning());
    QWidget window;
    window.setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    window.setAttribute(Qt::WA_TranslucentBackground);
    auto* content = new QWidget(&window);
    content->setStyleSheet(QStringLiteral("background: white;"));
    content->setAttribute(Qt::WA_StyledBackground);
    window.setGeometry(100, 100, 120, 10);
    content->setGeometry(0, 0, 120, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(kit_test::waitUntil([&] { return window.mask().boundingRect() == QRect(0, 0, 120, 10); }))
        << "cut at its first size";
    for (const int height : {40, 70, 100}) {
        window.resize(120, height);
        const auto cutWhole = [&] { return window.mask().boundingRect() == QRect(0, 0, 120, height); };
        for (int turn = 0; turn < 3 && !cutWhole(); ++turn) QCoreApplication::processEvents();
        EXPECT_TRUE(cutWhole()) << "grown to " << height << ", cut to " << window.mask().boundingRect().height();
    }
}

using kit_test::saveScreenShot;
using kit_test::screenPixel;
using kit_test::serverOrigin;

void saveShot(const QWidget& window, const char* name) { saveScreenShot(window, QLatin1String(name)); }

const QColor kBeneath(0xC0, 0x20, 0xC0);
const QColor kParent(0x20, 0xA0, 0xC0);

// The kit's two translucent window forms, each over a known colour: the
// modal box (a card in a wide shadow, as the About box) and the dialog
// veil over its parent window (as a session's close confirmation).
class TranslucentWindowTest : public testing::Test {
protected:
    void SetUp() override {
        beneath_.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
        beneath_.setStyleSheet(QStringLiteral("background: #C020C0;"));
        beneath_.setGeometry(QGuiApplication::primaryScreen()->geometry());
        beneath_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&beneath_));
    }

    // A modal box with a 308x320 page, centred on the screen.
    QPointer<ui_kit::GlobalMessageFrame> showModalBox() {
        auto* page = new ui_kit::ModalContentBase;
        page->resize(308, 320);
        auto* box = new ui_kit::ModalBoxFrame;
        box->setContent(page);
        auto* frame = new ui_kit::GlobalMessageFrame(true, false, box->size(), nullptr);
        frame->setContentWidget(box, false, false);
        frame->move(QGuiApplication::primaryScreen()->geometry().center() - frame->rect().center());
        frame->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(frame));
        return frame;
    }

    // A veil over a 700x500 window with a 320x200 box in its middle.
    QPointer<ui_kit::GlobalMessageFrame> showVeil() {
        parent_ = std::make_unique<QWidget>();
        parent_->setWindowFlags(Qt::FramelessWindowHint);
        parent_->setObjectName(QStringLiteral("sessionWindow"));
        parent_->setStyleSheet(QStringLiteral("#sessionWindow { background: #20A0C0; }"));
        parent_->setGeometry(300, 200, 700, 500);
        parent_->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(parent_.get()));
        auto* box = new ui_kit::CommonContentBox(QSize(320, 200));
        box->setContentWidget(new QWidget, 60);
        auto* frame = new ui_kit::GlobalMessageFrame(false, true, parent_->size(), parent_.get());
        frame->setContentWidget(box, false, false);
        frame->move(serverOrigin(*parent_));
        frame->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(frame));
        return frame;
    }

    // A window-modal box over a 900x640 window, as the home window shows
    // its About box: the frame is only as large as the box.
    QPointer<ui_kit::GlobalMessageFrame> showWindowModalBox() {
        parent_ = std::make_unique<QWidget>();
        parent_->setWindowFlags(Qt::FramelessWindowHint);
        parent_->setObjectName(QStringLiteral("homeWindow"));
        parent_->setStyleSheet(QStringLiteral("#homeWindow { background: #20A0C0; }"));
        parent_->setGeometry(200, 100, 900, 640);
        parent_->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(parent_.get()));
        auto* page = new ui_kit::ModalContentBase;
        page->resize(308, 320);
        auto* box = new ui_kit::ModalBoxFrame;
        box->setContent(page);
        auto* frame = new ui_kit::GlobalMessageFrame(true, false, box->size(), parent_.get());
        frame->move(serverOrigin(*parent_) + box->centeredPositionIn(900, 640));
        frame->setContentWidget(box, true, false);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(frame));
        return frame;
    }

    static bool cardShows(const QWidget& frame) {
        const QColor middle = screenPixel(frame, frame.rect().center());
        return middle != kBeneath && middle != kParent && middle != QColor(Qt::black);
    }

    QWidget beneath_;
    std::unique_ptr<QWidget> parent_;
};

TEST_F(TranslucentWindowTest, WithoutACompositorTheShadowAndVeilShowWhatIsBeneath) {
    ASSERT_FALSE(QX11Info::isCompositingManagerRunning()) << "openbox alone does not composite";
    {
        QPointer<ui_kit::GlobalMessageFrame> frame = showModalBox();
        ASSERT_TRUE(kit_test::waitUntil([&] { return cardShows(*frame); }));
        EXPECT_FALSE(frame->mask().isEmpty());
        EXPECT_EQ(screenPixel(*frame, QPoint(2, 2)), kBeneath);
        EXPECT_EQ(screenPixel(*frame, QPoint(frame->width() - 3, frame->height() / 2)), kBeneath);
        saveShot(*frame, "modal_box_no_compositor.png");
        delete frame;
    }
    {
        QPointer<ui_kit::GlobalMessageFrame> frame = showVeil();
        ASSERT_TRUE(kit_test::waitUntil([&] { return cardShows(*frame); }));
        EXPECT_EQ(screenPixel(*frame, QPoint(20, 20)), kParent) << "the veil shows the window beneath";
        saveShot(*frame, "veil_no_compositor.png");
        delete frame;
    }
}

// A window whose content changes without a resize (an opaque block goes from
// its left half to its right half), then moves: the screen shows the block
// where it now is and what lies beneath where it was.
TEST_F(TranslucentWindowTest, WithoutACompositorTheCutFollowsTheContentAndTheWindowsMoves) {
    ASSERT_FALSE(QX11Info::isCompositingManagerRunning());
    QWidget window;
    window.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    window.setAttribute(Qt::WA_TranslucentBackground);
    auto* block = new QWidget(&window);
    block->setAttribute(Qt::WA_StyledBackground);
    block->setStyleSheet(QStringLiteral("background: #20A0C0;"));
    window.setGeometry(200, 200, 200, 100);
    block->setGeometry(0, 0, 100, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(kit_test::waitUntil([&] { return screenPixel(window, QPoint(50, 50)) == kParent; }));
    EXPECT_EQ(screenPixel(window, QPoint(150, 50)), kBeneath);
    block->move(100, 0);
    const auto blockOnTheRight = [&] {
        return screenPixel(window, QPoint(150, 50)) == kParent && screenPixel(window, QPoint(50, 50)) == kBeneath;
    };
    EXPECT_TRUE(kit_test::waitUntil(blockOnTheRight)) << screenPixel(window, QPoint(150, 50)).name().toStdString();
    window.move(330, 260);
    ASSERT_TRUE(kit_test::waitUntil([&] { return serverOrigin(window) != QPoint(200, 200); }));
    EXPECT_TRUE(kit_test::waitUntil(blockOnTheRight)) << "after a move";
}

// A spinner turning in a box over a session window: each cut renders the
// whole veil anew, so the veil is cut a few times a second, not once a frame,
// is not rendered again once the spinner stops, and its last cut follows the
// spinner's last frame.
TEST_F(TranslucentWindowTest, WithoutACompositorAnAnimationCostsAFewCutsASecond) {
    ASSERT_FALSE(QX11Info::isCompositingManagerRunning());
    // A white bar turning on the veil's transparent rim, a step a frame.
    class Spinner : public QWidget {
    public:
        using QWidget::QWidget;
        int frames = 0;
        int angle = 0;

    protected:
        void paintEvent(QPaintEvent*) override {
            ++frames;
            QPainter painter(this);
            painter.translate(width() / 2.0, height() / 2.0);
            painter.rotate(angle);
            painter.fillRect(QRectF(-12, -3, 24, 6), Qt::white);
        }
    };
    // Renders of the whole veil: the kit's cuts (the spinner's frames
    // repaint only its corner), and how many came since the veil last
    // painted what changed (each paint may ask for a cut).
    class WholeRenders : public QObject {
    public:
        explicit WholeRenders(QWidget* window) : window_(window) { window->installEventFilter(this); }
        int count = 0;
        int updates = 0;
        int sinceUpdate = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::UpdateRequest) {
                ++updates;
                sinceUpdate = 0;
            }
            if (event->type() == QEvent::Paint &&
                static_cast<QPaintEvent*>(event)->region().boundingRect() == window_->rect()) {
                ++count;
                ++sinceUpdate;
            }
            return false;
        }

    private:
        QWidget* window_;
    };
    QPointer<ui_kit::GlobalMessageFrame> frame = showVeil();
    ASSERT_TRUE(kit_test::waitUntil([&] { return cardShows(*frame); }));
    auto* spinner = new Spinner(frame);
    spinner->setGeometry(10, 10, 30, 30);
    spinner->show();
    WholeRenders renders(frame);
    QTimer turn;
    QObject::connect(&turn, &QTimer::timeout, spinner, [spinner] {
        spinner->angle += 15;
        spinner->update();
    });
    turn.start(16);
    ASSERT_TRUE(kit_test::waitUntil([&] { return spinner->frames >= 90; }, 30000));
    turn.stop();
    EXPECT_LT(renders.count * 4, spinner->frames) << renders.count << " whole renders for " << spinner->frames
                                                  << " frames";
    // Standing at 90 degrees: the bar upright, nothing of it across.
    // An earlier frame may have stood the same way: the cut that counts is
    // the one after the veil painted the last frame.
    spinner->angle = 90;
    spinner->update();
    const int updatesBefore = renders.updates;
    EXPECT_TRUE(kit_test::waitUntil([&] {
        return renders.updates > updatesBefore && renders.sinceUpdate > 0 &&
               frame->mask().contains(QPoint(25, 25 + 10)) && !frame->mask().contains(QPoint(25 + 10, 25));
    })) << "cut to the last frame";
    const int settled = renders.count;
    EXPECT_FALSE(kit_test::waitUntil([&] { return renders.count > settled; }, 600)) << "rendered while still";
}

// A page under a graphics effect (as the add-device guide fades its pages)
// is cut where it is painted, not at twice its offset in the window.
TEST_F(TranslucentWindowTest, WithoutACompositorAPageUnderAGraphicsEffectIsCutWhereItIs) {
    ASSERT_FALSE(QX11Info::isCompositingManagerRunning());
    QWidget window;
    window.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    window.setAttribute(Qt::WA_TranslucentBackground);
    auto* page = new QWidget(&window);
    page->setGeometry(50, 100, 200, 150);
    auto* fade = new QGraphicsOpacityEffect(page);
    fade->setOpacity(1.0);
    page->setGraphicsEffect(fade);
    auto* block = new QWidget(page);
    block->setAttribute(Qt::WA_StyledBackground);
    block->setStyleSheet(QStringLiteral("background: #20A0C0;"));
    block->setGeometry(10, 10, 40, 40);
    window.setGeometry(100, 100, 400, 400);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(kit_test::waitUntil([&] { return screenPixel(window, QPoint(80, 130)) == kParent; }));
    EXPECT_EQ(screenPixel(window, QPoint(130, 230)), kBeneath) << "no ghost at twice the offset";
}

// A dark translucent panel with an opaque bar on it. Cut to its opaque part
// it is only the bar; a window that says its panel is its body keeps it,
// shown as if over black.
TEST_F(TranslucentWindowTest, WithoutACompositorATranslucentPanelKeepsItsPanel) {
    ASSERT_FALSE(QX11Info::isCompositingManagerRunning());
    class Panel : public QWidget {
    protected:
        void paintEvent(QPaintEvent*) override {
            QPainter painter(this);
            painter.fillRect(rect(), QColor(0, 0, 0, 0x66));
            painter.fillRect(QRect(10, 10, 80, 10), Qt::white);
        }
    };
    for (const bool panel : {false, true}) {
        SCOPED_TRACE(panel);
        Panel window;
        window.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
        window.setAttribute(Qt::WA_TranslucentBackground);
        if (panel) ui_kit::setTranslucentPanel(&window);
        window.setGeometry(300, 300, 100, 80);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        ASSERT_TRUE(kit_test::waitUntil([&] { return screenPixel(window, QPoint(50, 15)) == QColor(Qt::white); }));
        EXPECT_EQ(screenPixel(window, QPoint(50, 50)), panel ? QColor(Qt::black) : kBeneath);
    }
}

// The About box's form: without the compositor its shadow is cut away, with
// it the shadow blends; either way the whole window beneath is dimmed alike,
// round the box and far from it, and the box leaves no square of its own.
TEST_F(TranslucentWindowTest, AWindowModalBoxDimsItsWholeParentOnEitherDesktop) {
    for (const bool composited : {false, true}) {
        SCOPED_TRACE(composited);
        kit_test::Compositor compositor(composited);
        ASSERT_TRUE(compositor.ok()) << "no xcompmgr";
        QPointer<ui_kit::GlobalMessageFrame> frame = showWindowModalBox();
        ASSERT_TRUE(compositor.waitUntilShown([&] { return cardShows(*frame); }));
        // The parent repaints under its veil a turn after the box shows.
        QColor far;
        const auto dimmedAlike = [&] {
            far = screenPixel(*parent_, QPoint(20, 20));
            if (far.blue() >= kParent.blue() || far.blue() <= 40) return false;
            for (const QPoint& outside : {QPoint(2, 2), QPoint(frame->width() - 3, frame->height() / 2)}) {
                const QColor shown = screenPixel(*frame, outside);
                if (std::abs(shown.blue() - far.blue()) + std::abs(shown.green() - far.green()) > 6) return false;
            }
            return true;
        };
        EXPECT_TRUE(compositor.waitUntilShown(dimmedAlike))
            << "the window dimmed, no square round the box: " << far.name().toStdString() << " far away, "
            << screenPixel(*frame, QPoint(2, 2)).name().toStdString() << " in the box's corner";
        saveShot(*parent_, composited ? "window_modal_box_compositor.png" : "window_modal_box_no_compositor.png");
        delete frame;
        EXPECT_TRUE(parent_->findChildren<ui_kit::WindowVeil*>().isEmpty()) << "the veil goes with the box";
        // The window's own picture: under load xcompmgr has been seen to keep
        // showing the veil long after the window painted itself anew.
        EXPECT_TRUE(
            kit_test::waitUntil([&] { return (far = kit_test::windowPixel(*parent_, QPoint(20, 20))) == kParent; }))
            << "the window shows undimmed: " << far.name().toStdString();
        parent_.reset();
    }
}

TEST_F(TranslucentWindowTest, WithACompositorTheyBlendAndLoseTheCutWhenItStops) {
    auto compositor = std::make_unique<orvo_test::BackgroundProcess>(std::vector<std::string>{"xcompmgr"});
    ASSERT_TRUE(kit_test::waitUntil([] { return QX11Info::isCompositingManagerRunning(); })) << "no xcompmgr";
    QPointer<ui_kit::GlobalMessageFrame> veil = showVeil();
    ASSERT_TRUE(kit_test::waitUntil([&] { return cardShows(*veil); }));
    EXPECT_TRUE(veil->mask().isEmpty());
    const QColor veiled = screenPixel(*veil, QPoint(20, 20));
    EXPECT_LT(veiled.blue(), kParent.blue()) << "the veil darkens the window: " << veiled.name().toStdString();
    EXPECT_GT(veiled.blue(), 40) << veiled.name().toStdString();
    saveShot(*veil, "veil_compositor.png");
    delete veil;
    parent_.reset();

    QPointer<ui_kit::GlobalMessageFrame> frame = showModalBox();
    ASSERT_TRUE(kit_test::waitUntil([&] { return cardShows(*frame); }));
    EXPECT_TRUE(frame->mask().isEmpty()) << "a compositor keeps the shadow";
    EXPECT_NE(screenPixel(*frame, QPoint(2, 2)), QColor(Qt::black));
    saveShot(*frame, "modal_box_compositor.png");

    // A window of the application's own, with its own shape, that the kit
    // never cuts.
    QWidget ownShape;
    ownShape.setWindowFlags(Qt::FramelessWindowHint);
    ownShape.setGeometry(40, 40, 100, 100);
    const QRegion ownMask(0, 0, 50, 50, QRegion::Ellipse);
    ownShape.setMask(ownMask);
    ownShape.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&ownShape));

    // The desktop loses its compositor while the box is open.
    compositor.reset();
    ASSERT_TRUE(kit_test::waitUntil([] { return !QX11Info::isCompositingManagerRunning(); }));
    EXPECT_TRUE(kit_test::waitUntil([&] { return screenPixel(*frame, QPoint(2, 2)) == kBeneath; }))
        << screenPixel(*frame, QPoint(2, 2)).name().toStdString();
    EXPECT_FALSE(frame->mask().isEmpty());
    QCoreApplication::processEvents();
    EXPECT_TRUE(ownShape.mask() == ownMask)
        << "the kit cuts only its own windows, this one is cut to " << ownShape.mask().rectCount() << " rects";
    delete frame;
}

}  // namespace

