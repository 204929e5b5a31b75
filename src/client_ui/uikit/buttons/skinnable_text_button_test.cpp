/*
 * Checks the button in three ways: by its reported state after events sent by hand, by pixels of a
 * grabbed image, and by pixels of the window on screen. Grabbing renders the widget on request, so
 * it suits the position and size checks. The repaint tests read the shown window instead, because
 * there a missing update() leaves the old picture in place. Images the tests need in a known
 * colour are written to a temporary directory that lives as long as the test.
 */
#include "client_ui/uikit/buttons/skinnable_text_button.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "client_ui/uikit/tests/screen_probe.h"
#include "client_ui/uikit/theme/theme_color.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Walks one button through normal, hover, pressed, hover, pressed, normal and disabled. The order
// matters, since each expectation builds on the events sent before it.
TEST(SkinnableTextButton, StateImagesFromOneName) {
    ui_kit::SkinnableTextButton button;
    button.resize(80, 32);
    // A cursor other than the arrow, so the later check shows that Enter set it.
    button.setCursor(Qt::PointingHandCursor);
    button.setBackgroundName("settings/auth/btn_confirm");
    const char* const paths[] = {":/settings/auth/btn_confirm_normal.svg", ":/settings/auth/btn_confirm_hover.svg",
                                 ":/settings/auth/btn_confirm_clicked.svg", ":/settings/auth/btn_confirm_disabled.svg"};
    for (int state = 0; state < 4; ++state) EXPECT_EQ(button.backgroundPathForState(state), paths[state]) << state;
    EXPECT_EQ(button.paintState(), 0);
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(&button, &enter);
    EXPECT_EQ(button.paintState(), 1);
    EXPECT_EQ(button.cursor().shape(), Qt::ArrowCursor);
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(button.paintState(), 2);
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(button.paintState(), 1);  // still hovered after the click
    // Sent alone, without a plain press before it, so only the double click case in event() can
    // turn the state to 2.
    QMouseEvent secondPress(QEvent::MouseButtonDblClick, QPointF(5, 5), Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(&button, &secondPress);
    EXPECT_EQ(button.paintState(), 2) << "the second press of a double click";
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(5, 5));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&button, &leave);
    EXPECT_EQ(button.paintState(), 0);

    button.setEnabled(false);
    EXPECT_EQ(button.backgroundPathForState(button.paintState()), ":/settings/auth/btn_confirm_disabled.svg");
    // The event takes the early return in event(), so hovered_ stays false and the button comes
    // back as normal once enabled.
    QApplication::sendEvent(&button, &enter);  // a disabled button takes no hover
    button.setEnabled(true);
    EXPECT_EQ(button.paintState(), 0);

    button.setTextPixelSize(18);
    EXPECT_EQ(button.property("textPixelSize").toInt(), 18);
    // Zero is replaced by 14 rather than stored or ignored; ignoring it would leave the 18 set
    // above.
    button.setTextPixelSize(0);
    EXPECT_EQ(button.property("textPixelSize").toInt(), 14);
}

// A skin sets the text, its flags, the four state colours and the size.
TEST(SkinnableTextButton, SkinSetsEachField) {
    using namespace client::theme;
    ui_kit::SkinnableTextButton button;
    ui_kit::TextButtonSkin skin;
    skin.text = "OK";
    skin.textFlags = Qt::AlignLeft | Qt::AlignTop;
    skin.normalTextColor = kTextBlackAlpha255;
    // The four states get differently named tokens, so a colour copied to the wrong state shows up
    // in the checks below.
    skin.hoverTextColor = kFillTransparent;
    skin.pressedTextColor = kTextBlackAlpha155;
    skin.disabledTextColor = kTextGray176;
    skin.textPixelSize = 16;
    button.applySkin(skin);
    EXPECT_EQ(button.text(), "OK");
    EXPECT_EQ(button.property("textFlags").toInt(), int(Qt::AlignLeft | Qt::AlignTop));
    EXPECT_EQ(button.property("normalTextColor").value<ThemeColorToken>(), kTextBlackAlpha255);
    EXPECT_EQ(button.property("hoverTextColor").value<ThemeColorToken>(), kFillTransparent);
    EXPECT_EQ(button.property("pressedTextColor").value<ThemeColorToken>(), kTextBlackAlpha155);
    EXPECT_EQ(button.property("disabledTextColor").value<ThemeColorToken>(), kTextGray176);
    EXPECT_EQ(button.property("textPixelSize").toInt(), 16);
    // applySkin() has its own fallback and does not go through setTextPixelSize(), so the zero
    // size is checked here as well.
    skin.textPixelSize = 0;
    button.applySkin(skin);
    EXPECT_EQ(button.property("textPixelSize").toInt(), 14);
}

// The image is larger than the first button, so it starts at x = 29 - 59 = -30 and y = 14 - 15 =
// -1 and its edges are cut off. The second size leaves room around it, which makes the outline
// visible.
TEST(SkinnableTextButton, SvgBackgroundDrawnCentredAtItsSize) {
    ui_kit::SkinnableTextButton button;
    button.resize(60, 30);
    button.setNormalBackgroundPath(":/uikit/combobox_bg_normal.svg");  // 120 x 32: drawn at its own size, centred
    const QImage image = button.grab().toImage();
    EXPECT_EQ(image.pixelColor(30, 15), QColor(Qt::white));  // the image's white fill at the centre

    // On an odd size the image's outline lands on whole pixels: 201 x 41
    // puts its top-left corner at (41, 5).
    button.resize(201, 41);
    // The corner follows from 200 / 2 - 119 / 2 = 100 - 59 = 41 and 40 / 2 - 31 / 2 = 20 - 15 = 5.
    const QImage odd = button.grab().toImage();
    EXPECT_LT(odd.pixelColor(41, 20).red(), 240) << "the left outline";
    // Pure white right beside the outline shows that the line is not smeared over two pixels, as a
    // half-pixel offset would do.
    EXPECT_EQ(odd.pixelColor(42, 20), QColor(Qt::white));
    EXPECT_LT(odd.pixelColor(100, 5).red(), 240) << "the top outline";
    EXPECT_EQ(odd.pixelColor(100, 6), QColor(Qt::white));
}

}  // namespace

namespace {

// Writes an SVG filled with one colour and returns its path, or an empty string if the file cannot
// be opened. The file is closed when the function returns, so the content is complete before a
// button reads it. The default 60 x 30 exactly covers a button of that size.
QString solidSvg(const QTemporaryDir& dir, const char* name, const char* colour, int width = 60, int height = 30) {
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return {};
    // Used for both the picture and its rectangle, so the fill reaches every edge.
    const QByteArray size = QStringLiteral("width='%1' height='%2'").arg(width).arg(height).toLatin1();
    file.write("<svg xmlns='http://www.w3.org/2000/svg' " + size + "><rect " + size + " fill='" + colour + "'/></svg>");
    return path;
}

// A picture one pixel wide or high is still drawn at its own size: a strip
// through the centre of a 61 x 31 button, not a fill of the whole button.
TEST(SkinnableTextButton, AOnePixelSvgStripIsDrawnAtItsOwnSize) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        int width, height;
        QPoint inside, outside;
    };
    // On 61 x 31 the tall strip lies at x = 30 - 0 = 30 and the wide one at y = 15 - 0 = 15, so
    // both cross (30, 15). The outside points lie beside or above the strip and would turn red if
    // the picture were stretched over the button.
    const Case cases[] = {{1, 30, {30, 15}, {10, 15}}, {30, 1, {30, 15}, {30, 5}}};
    for (const Case& c : cases) {
        ui_kit::SkinnableTextButton button;
        button.resize(61, 31);
        button.setNormalBackgroundPath(
            solidSvg(dir, c.width == 1 ? "tall.svg" : "wide.svg", "#ff0000", c.width, c.height));
        const QImage image = button.grab().toImage();
        EXPECT_EQ(image.pixelColor(c.inside), QColor(Qt::red)) << c.width << " x " << c.height;
        EXPECT_NE(image.pixelColor(c.outside), QColor(Qt::red)) << c.width << " x " << c.height;
    }
}

// A raster picture is drawn at its own size, centred the way the svg ones
// are: 20 x 10 on 61 x 31 covers (21, 11) to (40, 20).
TEST(SkinnableTextButton, PngBackgroundDrawnCentredAtItsSize) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QImage picture(20, 10, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    const QString path = dir.filePath(QStringLiteral("red.png"));
    ASSERT_TRUE(picture.save(path));
    ui_kit::SkinnableTextButton button;
    button.resize(61, 31);
    button.setNormalBackgroundPath(path);
    const QImage image = button.grab().toImage();
    // The two opposite corners and a point near the middle: x starts at 30 - 9 = 21 and y at 15 -
    // 4 = 11.
    for (const QPoint inside : {QPoint(21, 11), QPoint(30, 15), QPoint(40, 20)})
        EXPECT_EQ(image.pixelColor(inside), QColor(Qt::red)) << inside.x() << "," << inside.y();
    // One pixel beyond the left, right, top and bottom edges, so a shift or a change of size by a
    // single pixel fails.
    for (const QPoint outside : {QPoint(20, 15), QPoint(41, 15), QPoint(30, 10), QPoint(30, 21)})
        EXPECT_NE(image.pixelColor(outside), QColor(Qt::red)) << outside.x() << "," << outside.y();
}

// A shown button repaints on its own when its picture changes and when the
// pointer leaves it, without anything else asking for a paint.
TEST(SkinnableTextButton, AShownButtonRepaintsWhenItsPictureOrHoverChanges) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString red = solidSvg(dir, "red.svg", "#ff0000");
    const QString blue = solidSvg(dir, "blue.svg", "#0000ff");
    const QString green = solidSvg(dir, "green.svg", "#00ff00");
    ui_kit::SkinnableTextButton button;
    button.resize(60, 30);
    // Only the normal and hover pictures are set, which are the two states this test passes
    // through.
    button.setNormalBackgroundPath(red);
    button.setHoverBackgroundPath(blue);
    button.show();
    // The window must be on screen before its pixels can be read.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
    // Polls the centre pixel, since update() only schedules a paint and the new picture appears
    // some time after the call.
    const auto shows = [&](QColor colour) {
        return kit_test::waitUntil([&] { return kit_test::windowPixel(button, QPoint(30, 15)) == colour; });
    };
    // The starting picture has to be seen first, so that the later changes are measured from a
    // known state.
    ASSERT_TRUE(shows(Qt::red));

    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(&button, &enter);
    EXPECT_TRUE(shows(Qt::blue)) << "hovered";
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&button, &leave);
    EXPECT_TRUE(shows(Qt::red)) << "left";
    // The pointer has left, so the normal path is the one in use and a change to it must show.
    button.setNormalBackgroundPath(green);
    EXPECT_TRUE(shows(Qt::green)) << "a new picture";
}

// Whether any pixel the shown window holds has exactly this colour.
bool windowHolds(const QWidget& window, const QColor& colour) {
    // The area is given in screen coordinates, hence the mapping of the window's top-left corner.
    const QImage image = kit_test::windowImage(window, QRect(window.mapToGlobal(QPoint(0, 0)), window.size()));
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // The match is exact, so antialiased edge pixels, blended with what lies behind them,
            // do not count.
            if (image.pixelColor(x, y) == colour) return true;
        }
    }
    return false;
}

// A new text colour shows on a shown button; the size before any is set is 14.
TEST(SkinnableTextButton, AShownButtonRepaintsItsTextInANewColour) {
    using namespace client::theme;
    ui_kit::SkinnableTextButton button;
    button.resize(120, 40);
    button.setText("WWW");
    button.setNormalTextColor(kTextBrand);
    EXPECT_EQ(button.property("textPixelSize").toInt(), 14) << "before it is set";
    // Large letters have strokes thick enough to hold pixels of the pure text colour, which the
    // exact match in windowHolds() needs.
    button.setTextPixelSize(30);
    button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
    QApplication::setActiveWindow(&button);
    // Waiting here keeps that repaint ahead of the colour change, where it could otherwise hide a
    // missing update() in setColor().
    ASSERT_TRUE(QTest::qWaitForWindowActive(&button));  // activation repaints on its own
    // Resolved by the same function paintEvent() uses, so the expected colour equals the painted
    // one.
    const QColor brand = ui_kit::themeColor(kTextBrand);
    // The old colour must be found once, or the check for its absence below would pass without
    // proving anything.
    ASSERT_TRUE(kit_test::waitUntil([&] { return windowHolds(button, brand); }));
    button.setNormalTextColor(kTextRed240);
    EXPECT_TRUE(kit_test::waitUntil([&] { return !windowHolds(button, brand); })) << "the old colour stays on screen";
}

}  // namespace
