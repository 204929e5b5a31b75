#include "client_ui/uikit/labels/brand_logo.h"
#include "client_ui/uikit/labels/brand_splash.h"
#include "client_ui/uikit/labels/elided_label.h"
#include "client_ui/uikit/labels/html_label.h"
#include "client_ui/uikit/labels/png_label.h"
#include "client_ui/uikit/labels/single_line_label.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "client_ui/uikit/theme/theme_font.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>

#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QMouseEvent>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTest>

namespace {

using namespace client::theme;

class CountingLabel : public ui_kit::ThemedLabel {
public:
    using ThemedLabel::ThemedLabel;
    void applyStyle() override {
        ++applied;
        ThemedLabel::applyStyle();
    }
    int applied = 0;
};

TEST(ThemedLabel, DefaultSheet) {
    ui_kit::ThemedLabel label;
    EXPECT_EQ(label.styleSheet(), QString("QLabel{font-family:\"%1\";font-size:14px;font-weight:400;"
                                          "color:rgba(0, 0, 0, 230);}QLabel:disabled{color:rgba(0, 0, 0, 89);}")
                                      .arg(ui_kit::defaultFontFamily()));
}

TEST(ThemedLabel, SettersMapValuesAndRestyleOnlyOnChange) {
    CountingLabel label;
    label.applied = 0;
    label.setTextPixelSize(0);
    label.setTextPixelSize(-3);
    label.setFontWeight(0);
    label.setTextColor(kTextBlackAlpha230);
    label.setBorderRadius(-1);
    EXPECT_EQ(label.applied, 0);
    EXPECT_EQ(label.textPixelSize(), 14);
    EXPECT_EQ(label.fontWeight(), 400);

    label.setTextPixelSize(20);
    label.setTextPixelSize(20);
    EXPECT_EQ(label.applied, 1);
    EXPECT_TRUE(label.styleSheet().contains("font-size:20px;"));

    // Properties set by name go through the same setters.
    EXPECT_TRUE(label.setProperty("textColor", QVariant::fromValue(kTextBrand)));
    EXPECT_TRUE(label.styleSheet().contains("color:rgba(58, 123, 252, 255);"));
    EXPECT_TRUE(label.styleSheet().contains("QLabel:disabled{color:rgba(58, 123, 252, 89);}"));
}

TEST(ThemedLabel, BoxDeclarations) {
    ui_kit::ThemedLabel label;
    EXPECT_FALSE(label.styleSheet().contains("border"));
    EXPECT_FALSE(label.styleSheet().contains("background"));
    label.setBackgroundColor(kFillTransparent);  // the default, yet marked set
    EXPECT_TRUE(label.styleSheet().contains("background-color:rgba(0, 0, 0, 0);"));
    label.setBorderColor(kBorderTransparent);
    EXPECT_TRUE(label.styleSheet().contains("border:none;"));
    label.setBorderColor(kBorderBrand);
    EXPECT_TRUE(label.styleSheet().contains("border:1px solid rgba(58, 123, 252, 255);"));
    ui_kit::applyLabelBoxStyle(&label, kFillSolidWhite, kBorderTransparent, 4);
    ui_kit::setLabelHorizontalPadding(&label, 6);
    EXPECT_TRUE(label.styleSheet().contains("border-radius:4px;padding-left:6px;padding-right:6px;}"));
    label.setDisabledTextColor(kTextGray98);
    EXPECT_EQ(label.effectiveDisabledTextColor(), QColor(0x60, 0x62, 0x66));

    // The free functions leave other widgets alone.
    QLabel plain;
    ui_kit::applyLabelTextPreset(&plain, kTextBrand, 1);
    EXPECT_TRUE(plain.styleSheet().isEmpty());
    ui_kit::applyLabelTextPreset(&label, kTextBrand, 2);
    EXPECT_EQ(label.textPixelSize(), 16);
    EXPECT_EQ(label.fontWeight(), 700);
}

// The smallest radius and padding already show; setting a value again
// (or the font family it has) leaves the sheet alone.
TEST(ThemedLabel, OnePixelBoxValuesShowAndRepeatsDoNotRestyle) {
    CountingLabel label;
    label.setBorderRadius(1);
    label.setHorizontalPadding(1);
    EXPECT_TRUE(label.styleSheet().contains("border-radius:1px;padding-left:1px;padding-right:1px;}"))
        << label.styleSheet().toStdString();
    label.applied = 0;
    label.setBorderRadius(1);
    label.setHorizontalPadding(1);
    label.setFontFamily(label.fontFamily());
    label.setBackgroundColor(kFillSolidWhite);
    label.setBackgroundColor(kFillSolidWhite);
    EXPECT_EQ(label.applied, 1);
}

// The free functions put each value in its own place.
TEST(ThemedLabel, FreeStyleFunctionsSetEachValue) {
    ui_kit::ThemedLabel label;
    ui_kit::applyLabelTextStyle(&label, kTextBrand, 18, 600);
    EXPECT_EQ(label.textColor(), kTextBrand);
    EXPECT_EQ(label.textPixelSize(), 18);
    EXPECT_EQ(label.fontWeight(), 600);
    ui_kit::applyLabelBoxStyle(&label, kFillSolidWhite, kBorderBrand, 3);
    EXPECT_TRUE(label.styleSheet().contains("background-color:rgba(255, 255, 255, 255);border:1px solid "
                                            "rgba(58, 123, 252, 255);border-radius:3px;"))
        << label.styleSheet().toStdString();
    ui_kit::setLabelHorizontalPadding(&label, 5);
    EXPECT_TRUE(label.styleSheet().contains("padding-left:5px;"));
    // The general family is a value like the others: it replaces one set before.
    ui_kit::setLabelFontFamily(&label, kMonospace);
    EXPECT_TRUE(label.styleSheet().contains(QString("font-family:\"%1\";").arg(ui_kit::fontFamilyName(kMonospace))));
    ui_kit::setLabelFontFamily(&label, kDefault);
    EXPECT_EQ(label.fontFamily(), kDefault);
    EXPECT_TRUE(label.styleSheet().contains(QString("font-family:\"%1\";").arg(ui_kit::defaultFontFamily())))
        << label.styleSheet().toStdString();
}

TEST(ThemedLabel, PlainTextSetterShowsMarkupLiterally) {
    ui_kit::HtmlLabel rich;
    rich.setText("<b>x</b>");
    ui_kit::HtmlLabel plain;
    plain.setPlainText("<b>x</b>");
    EXPECT_EQ(plain.textFormat(), Qt::PlainText);
    EXPECT_GT(plain.sizeHint().width(), rich.sizeHint().width() * 3);
}

// The first row from the top that holds a dark pixel.
int firstInkRow(QWidget& widget) {
    const QImage image = widget.grab().toImage();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(image.pixel(x, y)) < 128) return y;
        }
    }
    return -1;
}

// An optically aligned label and a plain one below it, both showing "HEH"
// in black at `pixels` in a white window.
struct OpticalBesidePlain {
    QWidget window;
    ui_kit::SingleLineOpticallyAlignedLabel optical{&window};
    ui_kit::ThemedLabel reference{&window};

    OpticalBesidePlain(int pixels, int height) {
        window.setStyleSheet("background:white;");
        for (ui_kit::ThemedLabel* label : both()) {
            label->setText("HEH");
            label->setTextPixelSize(pixels);
            label->setTextColor(kTextBlackAlpha255);
            label->setFixedSize(120, height);
        }
        reference.move(0, 60);
    }
    std::array<ui_kit::ThemedLabel*, 2> both() { return {&optical, &reference}; }
    bool show() {
        window.show();
        return QTest::qWaitForWindowExposed(&window);
    }
};

TEST(SingleLineOpticallyAlignedLabel, LargeTextMovesUp) {
    for (const auto& [pixels, shift] : {std::pair{23, 0}, {24, 1}, {30, 2}}) {
        OpticalBesidePlain labels(pixels, 60);
        ASSERT_TRUE(labels.show());
        EXPECT_EQ(firstInkRow(labels.reference) - firstInkRow(labels.optical), shift) << pixels;
    }
}

// The columns between which the text's ink lies, inside a frame `inset` wide.
std::pair<int, int> inkColumns(QWidget& widget, int inset) {
    const QImage image = widget.grab().toImage();
    int first = -1;
    int last = -1;
    for (int x = inset; x < image.width() - inset; ++x) {
        for (int y = inset; y < image.height() - inset; ++y) {
            if (qGray(image.pixel(x, y)) >= 128) continue;
            if (first < 0) first = x;
            last = x;
            break;
        }
    }
    return {first, last};
}

// With the default indent (-1) a framed label moves its text in by half an
// x, as a plain label does, and an unframed one not at all; a set indent
// counts from one pixel, framed or not. Left and right.
TEST(SingleLineOpticallyAlignedLabel, AFramedLabelIndentsItsTextAsAPlainLabel) {
    const struct {
        int lineWidth, indent;
        Qt::Alignment align;
    } cases[] = {{0, -1, Qt::AlignLeft},  {1, -1, Qt::AlignLeft}, {1, -1, Qt::AlignRight}, {2, -1, Qt::AlignLeft},
                 {2, -1, Qt::AlignRight}, {0, 1, Qt::AlignLeft},  {0, 1, Qt::AlignRight},  {1, 0, Qt::AlignLeft}};
    for (const auto& c : cases) {
        OpticalBesidePlain labels(16, 40);
        for (ui_kit::ThemedLabel* label : labels.both()) {
            label->setFrameShape(c.lineWidth > 0 ? QFrame::Box : QFrame::NoFrame);
            label->setFrameShadow(QFrame::Plain);
            label->setLineWidth(c.lineWidth);
            label->setIndent(c.indent);
            label->setAlignment(c.align | Qt::AlignVCenter);
        }
        ASSERT_TRUE(labels.show());
        ASSERT_EQ(labels.optical.frameWidth(), c.lineWidth);
        const auto plain = inkColumns(labels.reference, c.lineWidth + 1);
        ASSERT_GE(plain.first, 0);
        EXPECT_EQ(inkColumns(labels.optical, c.lineWidth + 1), plain)
            << "frame " << c.lineWidth << ", indent " << c.indent << ", alignment " << c.align;
    }
}

TEST(HtmlLabel, RendersOncePerLinkChange) {
    ui_kit::HtmlLabel label;
    int renders = 0;
    ui_kit::setLinkLabelText(&label, [&] {
        ++renders;
        return ui_kit::makeLinkHtml(&label, "a", "A") + " " + ui_kit::makeLinkHtml(&label, "b", "B");
    });
    EXPECT_EQ(renders, 1);
    EXPECT_TRUE(label.text().contains("rgba(58, 123, 252, 255)"));

    emit label.linkHovered("a");
    emit label.linkHovered("a");
    QApplication::processEvents();
    EXPECT_EQ(renders, 2);
    EXPECT_TRUE(label.text().contains("rgba(11, 102, 221, 255)"));  // "a" in the hover colour
    EXPECT_EQ(label.cursor().shape(), Qt::PointingHandCursor);

    emit label.linkHovered("b");
    QApplication::processEvents();
    emit label.linkHovered("");
    QApplication::processEvents();
    EXPECT_EQ(renders, 4);
    EXPECT_FALSE(label.text().contains("rgba(11, 102, 221, 255)"));
    EXPECT_NE(label.cursor().shape(), Qt::PointingHandCursor);
}

// A link label takes rich text and lets the mouse reach its links; links
// are drawn at the label's own size (14 px without a label); a label with
// no builder keeps the text it was given when a link is hovered.
TEST(HtmlLabel, StartsAsRichTextAndSizesLinksToTheLabel) {
    ui_kit::HtmlLabel label;
    EXPECT_EQ(label.textFormat(), Qt::RichText);
    EXPECT_EQ(label.textInteractionFlags(), Qt::LinksAccessibleByMouse);

    EXPECT_TRUE(ui_kit::makeLinkHtml(nullptr, "a", "A").contains("font:14px")) << "no label";
    label.setTextPixelSize(18);
    const QString link = ui_kit::makeLinkHtml(&label, "a", "A");
    EXPECT_TRUE(link.contains("font:18px")) << link.toStdString();
    EXPECT_TRUE(link.endsWith("href=\"a\">A</a>")) << link.toStdString();

    label.setText("<a href=\"x\">x</a>");
    emit label.linkHovered("x");
    QApplication::processEvents();
    EXPECT_EQ(label.text(), "<a href=\"x\">x</a>");
    ui_kit::setLinkLabelText(nullptr, [] { return QString("unused"); });  // ignored, no crash
}

TEST(CustomLinkLabel, ReportsPressesInsideItsRectangleAndEveryLeave) {
    ui_kit::CustomLinkLabel label;
    label.resize(100, 40);
    QStringList seen;
    QObject::connect(&label, &ui_kit::CustomLinkLabel::customLinkHovered, [&](const QString& s) { seen << s; });
    const auto enterAt = [&](QPoint at) {
        QEnterEvent enter(at, at, at);
        QApplication::sendEvent(&label, &enter);
    };
    // Each step on its own: what it reports, and nothing else.
    const struct {
        const char* step;
        std::function<void()> act;
        QStringList reported;
    } steps[] = {
        {"press with no rectangle yet", [&] { QTest::mousePress(&label, Qt::LeftButton, {}, QPoint(10, 10)); }, {}},
        {"rectangle set", [&] { label.setLinkRect(QRect(0, 0, 20, 20)); }, {}},
        {"press outside", [&] { QTest::mousePress(&label, Qt::LeftButton, {}, QPoint(50, 10)); }, {}},
        {"enter outside", [&] { enterAt(QPoint(50, 10)); }, {}},
        {"press inside", [&] { QTest::mousePress(&label, Qt::LeftButton, {}, QPoint(10, 10)); }, {"Press"}},
        // The second press of a double click counts as a press.
        {"double click inside", [&] { QTest::mouseDClick(&label, Qt::LeftButton, {}, QPoint(10, 10)); }, {"Press"}},
        {"double click outside", [&] { QTest::mouseDClick(&label, Qt::LeftButton, {}, QPoint(50, 10)); }, {}},
        {"enter inside", [&] { enterAt(QPoint(5, 5)); }, {"Enter"}},
        {"leave",
         [&] {
             QEvent leave(QEvent::Leave);
             QApplication::sendEvent(&label, &leave);
         },
         {""}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.step);
        seen.clear();
        step.act();
        EXPECT_EQ(seen, step.reported);
    }
}

TEST(PngLabel, KeepsImageScaledToItsSize) {
    QTemporaryDir dir;
    QImage source(10, 10, QImage::Format_ARGB32);
    source.fill(Qt::red);
    ASSERT_TRUE(source.save(dir.filePath("a.png")));
    ui_kit::PngLabel label;
    ui_kit::setFixedSizeAndUpdate(&label, 40, 30);
    label.setImage(dir.filePath("a.png"));
    EXPECT_EQ(label.pixmapInUse().size() / label.pixmapInUse().devicePixelRatio(), QSize(40, 30));
    label.setImage(dir.filePath("missing.png"));
    EXPECT_TRUE(label.pixmapInUse().isNull());
}

// The rightmost column of `image` with any ink on white.
int lastInkColumn(const QImage& image) {
    for (int x = image.width() - 1; x >= 0; --x) {
        for (int y = 0; y < image.height(); ++y) {
            if (qGray(image.pixel(x, y)) < 200) return x;
        }
    }
    return -1;
}

// The text a tool tip shows when it is drawn.
QString tipAsShown(const QWidget& widget) {
    QTextDocument shown;
    shown.setHtml(widget.toolTip());
    return shown.toPlainText();
}

// A shortened label in a window the user resizes, and whose text grows: it
// shows as much as fits, ending in "…", with the whole text as its tool
// tip; given the room it shows all and offers no tip.
TEST(ElidedLabel, ShortensToTheRoomAndTheFontItIsGiven) {
    const QString full = QStringLiteral("Remote desktop of <b>the</b> meeting room & computer");
    QWidget window;
    window.setWindowFlags(Qt::FramelessWindowHint);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, Qt::white);
    window.setPalette(palette);
    auto* row = new QHBoxLayout(&window);
    row->setContentsMargins(0, 0, 0, 0);
    auto* label = new ui_kit::ElidedLabel(&window);
    label->setTextPixelSize(14);
    label->setFullText(full);
    row->addWidget(label);
    window.resize(120, 30);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const auto fitsAndEndsInEllipsis = [&] {
        return label->text().endsWith(QChar(0x2026)) && label->text().size() < full.size() &&
               label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width();
    };
    ASSERT_TRUE(kit_test::waitUntil([&] { return label->width() == 120; }));
    EXPECT_TRUE(fitsAndEndsInEllipsis()) << label->text().toStdString();
    EXPECT_EQ(tipAsShown(*label), full);
    EXPECT_LT(lastInkColumn(label->grab().toImage()), 120);
    const int shownAt14 = label->text().size();

    label->setTextPixelSize(20);
    EXPECT_TRUE(fitsAndEndsInEllipsis()) << label->text().toStdString();
    EXPECT_LT(label->text().size(), shownAt14) << "a larger font shows less";
    EXPECT_EQ(tipAsShown(*label), full);

    window.resize(900, 30);
    ASSERT_TRUE(kit_test::waitUntil([&] { return label->text() == full; })) << label->text().toStdString();
    EXPECT_TRUE(label->toolTip().isEmpty());
    const QImage whole = label->grab().toImage();
    EXPECT_GT(lastInkColumn(whole), label->fontMetrics().horizontalAdvance(full) * 9 / 10) << "the whole text drawn";

    // A font given directly, not through the sheet, is measured too.
    QFont spaced = label->font();
    spaced.setLetterSpacing(QFont::AbsoluteSpacing, 20);
    label->setFont(spaced);
    EXPECT_TRUE(label->text().endsWith(QChar(0x2026))) << label->text().toStdString();
    EXPECT_LT(label->text().size(), full.size());
    EXPECT_EQ(tipAsShown(*label), full);
}

// A layout may squeeze the label to nothing; its margins are kept clear
// of text.
TEST(ElidedLabel, NoMinimumWidthAndTextInsideTheMargins) {
    ui_kit::ElidedLabel label;
    label.setFullText("Remote desktop of the meeting room computer");
    EXPECT_EQ(label.minimumSizeHint().width(), 0);
    label.setMargin(20);
    label.resize(160, 60);
    label.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&label));
    ASSERT_TRUE(kit_test::waitUntil([&] { return label.width() == 160; }));
    EXPECT_TRUE(label.text().endsWith(QChar(0x2026))) << label.text().toStdString();
    EXPECT_LE(label.fontMetrics().horizontalAdvance(label.text()), label.contentsRect().width() - 40)
        << label.text().toStdString();
}

TEST(PngLabel, DrawsOnATranslucentBackground) {
    ui_kit::PngLabel label;
    EXPECT_TRUE(label.testAttribute(Qt::WA_TranslucentBackground));
    ui_kit::setFixedSizeAndUpdate(nullptr, 10, 10);  // ignored, no crash
}

// The logo is the mark, a gap of 2/9 of the mark (4 px at least) and the
// bold name, one pixel to spare; as tall as the taller of mark and name.
TEST(BrandLogo, SizedFromMarkGapAndName) {
    const struct {
        int mark;
        int text;
        int gap;
    } rows[] = {{36, 14, 8}, {18, 14, 4}, {9, 30, 4}, {45, 20, 10}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mark);
        ui_kit::BrandLogo logo(row.mark, row.text);
        QFont font = ui_kit::legacyDefaultFont();
        font.setPixelSize(row.text);
        font.setBold(true);
        const QFontMetrics metrics(font);
        const QSize expected(row.mark + row.gap + metrics.horizontalAdvance(logo.accessibleName()) + 1,
                             std::max(row.mark, metrics.height()));
        EXPECT_FALSE(logo.accessibleName().isEmpty());
        EXPECT_EQ(logo.sizeHint(), expected);
        EXPECT_EQ(logo.size(), expected) << "starts at its natural size";
        EXPECT_TRUE(logo.testAttribute(Qt::WA_TranslucentBackground));
    }
}

// Whether any pixel in rows [top, bottom) inside the border differs from white.
bool inkInRows(const QImage& image, int top, int bottom) {
    for (int y = top; y < bottom; ++y) {
        for (int x = 2; x < image.width() - 2; ++x) {
            if (image.pixel(x, y) != qRgb(255, 255, 255)) return true;
        }
    }
    return false;
}

// A white square in a thin border: the mark from 29 % of the side down for
// three tenths of it, then the name, and nothing further down; a ratio
// below 1 draws at 1.
TEST(BrandSplash, MarkAndNameInTheirBands) {
    const QPixmap sharp = ui_kit::brandSplash(100, 2.0);
    EXPECT_EQ(sharp.size(), QSize(200, 200));
    EXPECT_EQ(sharp.devicePixelRatio(), 2.0);
    const QPixmap clamped = ui_kit::brandSplash(100, 0.5);
    EXPECT_EQ(clamped.size(), QSize(100, 100));
    EXPECT_EQ(clamped.devicePixelRatio(), 1.0);

    const QImage image = ui_kit::brandSplash(400, 1.0).toImage();
    EXPECT_NE(image.pixel(0, 200), qRgb(255, 255, 255)) << "the border";
    EXPECT_EQ(image.pixel(5, 5), qRgb(255, 255, 255));
    EXPECT_FALSE(inkInRows(image, 2, 112)) << "above the mark";
    EXPECT_TRUE(inkInRows(image, 118, 230)) << "the mark";
    // The name is drawn 30 px high, centred in its line from 260 to 310.
    EXPECT_FALSE(inkInRows(image, 238, 267)) << "between mark and name";
    EXPECT_TRUE(inkInRows(image, 267, 278)) << "the name's top";
    EXPECT_TRUE(inkInRows(image, 294, 307)) << "the name's bottom";
    EXPECT_FALSE(inkInRows(image, 307, 398)) << "below the name";
}

// Each text preset styles the label with its own size and weight; a preset
// number the kit does not know gives the body text.
TEST(ThemedLabel, TextPresetsGiveTheirSizeAndWeight) {
    const struct {
        int preset;
        const char* font;
    } presets[] = {
        {0, "font-size:12px;font-weight:400;"},  {1, "font-size:14px;font-weight:700;"},
        {2, "font-size:16px;font-weight:700;"},  {3, "font-size:14px;font-weight:400;"},
        {-1, "font-size:14px;font-weight:400;"},
    };
    for (const auto& row : presets) {
        SCOPED_TRACE(row.preset);
        ui_kit::ThemedLabel label;
        label.setTextPixelSize(20);
        label.setFontWeight(500);
        ui_kit::applyLabelTextPreset(&label, kTextBrand, row.preset);
        EXPECT_TRUE(label.styleSheet().contains(row.font)) << label.styleSheet().toStdString();
        EXPECT_TRUE(label.styleSheet().contains("color:rgba(58, 123, 252, 255);"));
    }
}

}  // namespace
