/*
 * Pins the colour table, the token resolver, the style text builders and the factory's sheets and
 * presets to exact values, so a deliberate change to one of them has to be made here as well. The
 * widget tests need a running QApplication that passes events to onThemeStyleEvent, because some
 * of them never call the resolver themselves. The factory is one shared instance that the tests
 * only read, so their order does not matter. Expected texts that hold a font family are built from
 * defaultFontFamily(), since the system decides that name.
 */
#include "client_ui/uikit/theme/style_sheet_factory.h"
#include "client_ui/uikit/theme/text_style.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "client_ui/uikit/theme/theme_font.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>

#include <QApplication>
#include <QMetaEnum>
#include <QPixmap>
#include <QRegularExpression>
#include <QTest>
#include <QWidget>

namespace {

using namespace client::theme;

TEST(ThemeColor, TableValuesAndCssText) {
    // Adding or removing a colour changes this count. The last-token checks here and in
    // ParseTokenName have to move with it if the end of the list changes.
    EXPECT_EQ(kCount, 265);
    // The packed value is 0xAARRGGBB: 0xE5 is 14 * 16 + 5 = 229, the same alpha that the CSS text
    // below shows as its fourth number.
    EXPECT_EQ(ui_kit::themeColor(kTextPrimary).rgba(), 0xE5000000u);
    EXPECT_EQ(ui_kit::themeColor(kFillLoginBrand).rgba(), 0xFF4B7AF4u);
    // 0x5C is 92, the alpha in the name. Checking the last entry as well as the first shows up a
    // row missing from the middle of the table, which would shift everything after it.
    EXPECT_EQ(ui_kit::themeColor(kTextBlackAlpha92).rgba(), 0x5C000000u);  // the last one
    EXPECT_EQ(ui_kit::themeColorCss(kTextPrimary), "rgba(0, 0, 0, 229)");
    EXPECT_EQ(ui_kit::themeColorCss(kFillBrand), "rgba(58, 123, 252, 255)");
    // Values from outside data never read past the table.
    EXPECT_EQ(ui_kit::themeColor(static_cast<ThemeColorToken>(276)).rgba(), 0u);
    // The result has to be 0 in all four channels. A default-constructed QColor would not do, as
    // its rgba() is opaque black, 0xFF000000.
    EXPECT_EQ(ui_kit::themeColor(static_cast<ThemeColorToken>(-1)).rgba(), 0u);
    // The count is itself an enumerator, so it can turn up as a token value; with 265 colours the
    // valid values end at 264.
    EXPECT_FALSE(ui_kit::isThemeColorToken(kCount));
    // Names and values of the meta-object agree with the enumeration.
    EXPECT_STREQ(QMetaEnum::fromType<ThemeColorToken>().valueToKey(kBorderBlackAlpha24), "kBorderBlackAlpha24");
}

// A translucent colour's name ends in its alpha ("kFillBlackAlpha26" is
// black at alpha 26): every such token's value carries that alpha.
TEST(ThemeColor, AnAlphaInTheNameIsTheColoursAlpha) {
    const QMetaEnum tokens = QMetaEnum::fromType<ThemeColorToken>();
    // Anchored at the end, so for "kBorderGray34Alpha153" the capture is 153 and the grey level 34
    // is left alone. A name without the suffix is skipped by the loop.
    const QRegularExpression alphaSuffix(QStringLiteral("Alpha(\\d+)$"));
    int named = 0;
    for (int token = 0; token < kCount; ++token) {
        const QString name = QString::fromLatin1(tokens.valueToKey(token));
        const QRegularExpressionMatch match = alphaSuffix.match(name);
        if (!match.hasMatch()) continue;
        ++named;
        EXPECT_EQ(ui_kit::themeColor(static_cast<ThemeColorToken>(token)).alpha(), match.captured(1).toInt())
            << name.toStdString();
    }
    // Without this the test would pass with nothing compared, for example if the meta-object gave
    // no names and every match failed.
    EXPECT_GT(named, 0);
}

// So does a grey's level ("kBorderGray34Alpha153" is 34, 34, 34), and
// black and white their own.
TEST(ThemeColor, AGreyBlackOrWhiteInTheNameIsTheColour) {
    const QMetaEnum tokens = QMetaEnum::fromType<ThemeColorToken>();
    // Anchored at both ends, so only plain shades qualify: "kFillSolidWhite",
    // "kFillAlmostWhiteAlpha250" and "kBorderLightGrayAlpha204" carry an extra word and are not
    // held to the rule. Group 2 is the whole shade, such as "Gray34", and group 3 the digits,
    // which are empty for black and white.
    const QRegularExpression shade(QStringLiteral("^k(Text|Fill|Border)(Gray(\\d+)|Black|White)(Alpha\\d+)?$"));
    int named = 0;
    for (int token = 0; token < kCount; ++token) {
        const QString name = QString::fromLatin1(tokens.valueToKey(token));
        const QRegularExpressionMatch match = shade.match(name);
        if (!match.hasMatch()) continue;
        ++named;
        // For "kFillGray218Alpha77" group 2 is "Gray218", neither Black nor White, so the level
        // comes from group 3 and is 218.
        const int level = match.captured(2) == QLatin1String("Black")   ? 0
                          : match.captured(2) == QLatin1String("White") ? 255
                                                                        : match.captured(3).toInt();
        const QColor colour = ui_kit::themeColor(static_cast<ThemeColorToken>(token));
        // Many greys lean a little to blue: the name gives their level
        // within a few steps.
        const int lean = match.captured(3).isEmpty() ? 0 : 12;
        // With a lean of 12 a Gray218 colour passes with channels from 206 to 230. For black and
        // white the lean is 0, so each channel must be exactly 0 or 255.
        EXPECT_LE(std::abs(colour.green() - level), lean) << name.toStdString();
        EXPECT_LE(std::abs(colour.red() - level), lean) << name.toStdString();
        EXPECT_LE(std::abs(colour.blue() - level), lean) << name.toStdString();
    }
    EXPECT_GT(named, 0);
}

TEST(ThemeColor, ParseTokenName) {
    // No token has the value -7, so a write made by a failing call would be noticed.
    int value = -7;
    EXPECT_FALSE(ui_kit::parseThemeColorToken("kFillBrand", nullptr));
    EXPECT_TRUE(ui_kit::parseThemeColorToken("  kFillBrand\t", &value));
    EXPECT_EQ(value, kFillBrand);
    // The first token and the last before the count are names too.
    EXPECT_TRUE(ui_kit::parseThemeColorToken("kTextPrimary", &value));
    // The variable still held kFillBrand from the call before, so this 0 was really written and is
    // not just a leftover.
    EXPECT_EQ(value, 0);
    EXPECT_TRUE(ui_kit::parseThemeColorToken("kTextBlackAlpha92", &value));
    EXPECT_EQ(value, client::theme::kCount - 1);
    // Puts the marker back, since the last successful call left 264 in the variable.
    value = -7;
    // Each entry fails for its own reason: wrong case, an enumerator that is no colour, no name at
    // all, a number in place of a name, and a known name with an extra letter. "kCount" is the
    // subtle one, because the enumeration does contain that key.
    for (const char* bad : {"kfillbrand", "kCount", "", "35", "kFillBrandX"}) {
        EXPECT_FALSE(ui_kit::parseThemeColorToken(bad, &value)) << bad;
        EXPECT_EQ(value, -7) << bad;
    }
}

TEST(ThemeColor, ResolveTokens) {
    const QString brand = "rgba(58, 123, 252, 255)";
    const struct {
        const char* in;
        QString out;
    } cases[] = {
        {"color:@ThemeColor(kFillBrand);", "color:" + brand + ";"},
        {"color:@ThemeColor(  kFillBrand  );", "color:" + brand + ";"},
        {"c:@ThemeColor(client::theme::ThemeColorToken::kFillBrand)", "c:" + brand},
        {"a:@ThemeColor(kTextPrimary);b:@ThemeColor(kFillBrand)", "a:rgba(0, 0, 0, 229);b:" + brand},
        {"color:@ThemeColor(kNoSuchColor);", "color:@ThemeColor(kNoSuchColor);"},
        {"color:@ThemeColor(35);", "color:@ThemeColor(35);"},
        {"color:@ThemeColor(kfillbrand);", "color:@ThemeColor(kfillbrand);"},
        {"color:@ThemeColor(kCount);", "color:@ThemeColor(kCount);"},
        {"color:@ThemeColor(kFillBrand", "color:@ThemeColor(kFillBrand"},
        {"QLabel{color:red;}", "QLabel{color:red;}"},
        {"", ""},
    };
    // The first four texts are replaced with the text around the token kept, including two tokens
    // in one sheet. The next five must come back character for character, the last of them because
    // its parenthesis is never closed. The final two hold no token to begin with.
    for (const auto& c : cases) EXPECT_EQ(ui_kit::resolveThemeColorTokens(c.in), c.out) << c.in;
}

// Nothing here calls the resolver. The token can only disappear if the application hands the
// widget's events to the hook, so this covers the path from setter to pixels.
TEST(ThemeColor, ShownWidgetPaintsResolvedColour) {
    QWidget widget;
    // Asks for the sheet's background to be drawn on this plain QWidget, so that the grabbed image
    // has a colour to sample.
    widget.setAttribute(Qt::WA_StyledBackground);
    widget.setStyleSheet("background-color:@ThemeColor(kFillBrand);");
    widget.resize(60, 40);
    widget.show();
    // An assertion and not an expectation: if the window is not exposed in time, the checks on the
    // sheet and the pixels would tell nothing.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    EXPECT_EQ(widget.styleSheet(), "background-color:rgba(58, 123, 252, 255);");
    const QImage image = widget.grab().toImage();
    // The point (30, 20) is the middle of the 60 by 40 widget, away from its edges. The token's
    // alpha is 255, so the pixel is the pure colour with nothing blended in.
    EXPECT_EQ(image.pixelColor(30, 20), QColor(58, 123, 252));
}

// Walks one widget through the whole cycle: a token sheet, a repeated resolution, an owner's plain
// sheet, then tokens again. The steps share the widget's two stored properties, so their order
// matters.
TEST(ThemeColor, OwnerSheetWithoutTokensWins) {
    QWidget widget;
    widget.setStyleSheet("color:@ThemeColor(kTextBrand);");
    QApplication::sendPostedEvents();
    // The setter's own event may already have resolved the sheet, so this call can meet text
    // without tokens. Because that text equals the stored resolution it counts as the kit's own,
    // and the source must survive.
    ui_kit::applyThemeStyleSheet(&widget);
    EXPECT_EQ(widget.styleSheet(), "color:rgba(58, 123, 252, 255);");
    // The property keeps the text with its token although the widget's sheet now holds only the
    // rgba() form.
    EXPECT_EQ(widget.property("_uiKitThemeStyleSheetSource").toString(), "color:@ThemeColor(kTextBrand);");

    // A child added re-resolves the sheet without changing it.
    auto* child = new QWidget(&widget);
    // The parent owns the child and deletes it. It is created only for the ChildAdded event that
    // its constructor makes Qt send to the parent.
    Q_UNUSED(child);
    EXPECT_EQ(widget.styleSheet(), "color:rgba(58, 123, 252, 255);");

    widget.setStyleSheet("color:red;");
    // "color:red;" has no token and differs from the stored resolution, so it is taken as the
    // owner's new sheet and left as it is.
    ui_kit::applyThemeStyleSheet(&widget);
    EXPECT_EQ(widget.styleSheet(), "color:red;");
    // Both properties must be emptied together. A source left behind could bring the old colour
    // back at the next event.
    EXPECT_TRUE(widget.property("_uiKitThemeStyleSheetSource").toString().isEmpty());
    EXPECT_TRUE(widget.property("_uiKitThemeStyleSheetResolved").toString().isEmpty());

    // The same token sheet set again is resolved again (through the hook).
    widget.setStyleSheet("color:@ThemeColor(kTextBrand);");
    // No direct call comes between the setter and this check. The sheet equals the one used at the
    // start, so clearing the properties above must not stop it from being resolved afresh.
    EXPECT_EQ(widget.styleSheet(), "color:rgba(58, 123, 252, 255);");
}

TEST(ThemeColor, HookIgnoresNullsAndOtherEvents) {
    // The calls down to applyThemeStyleSheet(nullptr) have no expectations: returning normally is
    // the result. They cover a null pair, a null receiver with an event the hook acts on, a
    // receiver that is not a widget, and a null widget.
    ui_kit::onThemeStyleEvent(nullptr, nullptr);
    QEvent show(QEvent::Show);
    ui_kit::onThemeStyleEvent(nullptr, &show);
    QObject plain;
    ui_kit::onThemeStyleEvent(&plain, &show);
    ui_kit::applyThemeStyleSheet(nullptr);
    QWidget widget;
    widget.QWidget::setStyleSheet("color:@ThemeColor(kTextBrand);");
    // Resolved already by the StyleChange the setter sent through the hook;
    // a move event must leave the stored state alone.
    widget.setProperty("_uiKitThemeStyleSheetResolved", "x");
    QEvent move(QEvent::Move);
    // The "x" stored above no longer matches the sheet, so a resolution started by the move event
    // would have cleared it. That it stays shows the hook returned early.
    ui_kit::onThemeStyleEvent(&widget, &move);
    EXPECT_EQ(widget.property("_uiKitThemeStyleSheetResolved").toString(), "x");
}

// A stored resolution that no longer matches the sheet is dropped by the
// hook's events and only by them; their look-alikes leave it.
TEST(ThemeColor, HookActsOnItsFourEventsAndNotOnTheirNeighbours) {
    const struct {
        QEvent::Type type;
        bool acts;
    } cases[] = {
        {QEvent::Show, true},           {QEvent::ChildAdded, true},     {QEvent::Polish, true},
        {QEvent::StyleChange, true},    {QEvent::ShowToParent, false},  {QEvent::ChildPolished, false},
        {QEvent::PolishRequest, false}, {QEvent::Hide, false},          {QEvent::ChildRemoved, false},
    };
    for (const auto& c : cases) {
        // A new widget for each case, because an event that acts empties the stored property and
        // would spoil the next round.
        QWidget widget;
        widget.setStyleSheet("color:@ThemeColor(kTextBrand);");
        // Makes sure that the sheet was resolved in the first place; otherwise the check on the
        // stored value would say nothing about the event.
        ASSERT_EQ(widget.styleSheet(), "color:rgba(58, 123, 252, 255);");
        // Plants a mismatch: the sheet holds rgba() text without tokens, and "x" differs from it.
        // To the resolver this looks like a sheet the owner set later, so acting on the event
        // drops the record.
        widget.setProperty("_uiKitThemeStyleSheetResolved", "x");
        // A bare QEvent carries just the type, even for ChildAdded, where Qt itself sends a
        // QChildEvent. The hook may therefore go by type() and must not rely on the derived class.
        QEvent event(c.type);
        ui_kit::onThemeStyleEvent(&widget, &event);
        EXPECT_EQ(widget.property("_uiKitThemeStyleSheetResolved").toString(), c.acts ? "" : "x") << c.type;
    }
}

TEST(ThemeStyle, TextStyleBuilders) {
    const QString family = ui_kit::defaultFontFamily();
    // The numbers are font size, line height and weight, in that order, and the last argument is
    // extra sheet text. The two zeros leave out their properties, and the result has no closing
    // semicolon.
    EXPECT_EQ(ui_kit::buildTextStyle(kTextPrimary, 14, 0, 0, ""),
              "font-family:" + family + ";font-size:14px;color:rgba(0, 0, 0, 229)");
    // Extra text of nothing but spaces counts as empty, so no stray separator is added after the
    // colour.
    EXPECT_EQ(ui_kit::buildTextStyle(kTextPrimary, 14, 0, 0, "   "),
              ui_kit::buildTextStyle(kTextPrimary, 14, 0, 0, ""));
    // With everything given, the pieces follow in a fixed order, each joined by one semicolon: 20
    // becomes "line-height:20px", 500 becomes "font-weight:500" without a unit, and the extra text
    // comes last.
    EXPECT_EQ(
        ui_kit::buildTextStyle(kTextPrimary, 12, 20, 500, "margin:0"),
        "font-family:" + family + ";font-size:12px;color:rgba(0, 0, 0, 229);line-height:20px;font-weight:500;margin:0");
    EXPECT_EQ(ui_kit::buildColorWeightStyle(kFillBrand, 0, ""), "color:rgba(58, 123, 252, 255)");
    // Links use the font shorthand with the family in quotes, unlike the text style, which writes
    // size and family as separate properties with the family unquoted.
    EXPECT_EQ(ui_kit::buildLinkStyle(kFillBrand, true, 13, ""),
              "text-decoration:underline;color:rgba(58, 123, 252, 255);font:13px \"" + family + "\"");
    // With size 0 the whole font part goes, family included, so the link takes its font from
    // elsewhere.
    EXPECT_EQ(ui_kit::buildLinkStyle(kFillBrand, false, 0, "x:y"),
              "text-decoration:none;color:rgba(58, 123, 252, 255);x:y");
}

// Zero means "leave it to the sheet"; the smallest real value is 1.
TEST(ThemeStyle, StyleBuildersTakeEachSizeFromOnePixelUp) {
    const QString family = ui_kit::defaultFontFamily();
    const QString brand = "color:rgba(58, 123, 252, 255)";
    struct Case {
        const char* what;
        QString built;
        QString expected;
    };
    // The values 1 and -1 sit on either side of zero: 1 must appear in the text and -1 must be
    // left out just as 0 is. A limit written as "greater than 1" or "not equal to 0" would fail
    // one of the rows.
    const Case cases[] = {
        {"weight 1", ui_kit::buildColorWeightStyle(kFillBrand, 1, ""), brand + ";font-weight:1"},
        {"weight 600", ui_kit::buildColorWeightStyle(kFillBrand, 600, "a:b"), brand + ";font-weight:600;a:b"},
        {"weight -1", ui_kit::buildColorWeightStyle(kFillBrand, -1, ""), brand},
        {"line height 1", ui_kit::buildTextStyle(kFillBrand, 12, 1, 0, ""),
         "font-family:" + family + ";font-size:12px;" + brand + ";line-height:1px"},
        {"text weight 1", ui_kit::buildTextStyle(kFillBrand, 12, 0, 1, ""),
         "font-family:" + family + ";font-size:12px;" + brand + ";font-weight:1"},
        {"line height -1", ui_kit::buildTextStyle(kFillBrand, 12, -1, -1, ""),
         "font-family:" + family + ";font-size:12px;" + brand},
        {"link size 1", ui_kit::buildLinkStyle(kFillBrand, false, 1, ""),
         "text-decoration:none;" + brand + ";font:1px \"" + family + "\""},
        {"link size -1", ui_kit::buildLinkStyle(kFillBrand, true, -1, ""), "text-decoration:underline;" + brand},
    };
    for (const Case& c : cases) EXPECT_EQ(c.built, c.expected) << c.what;
}

// Looks first for the parts that depend on the arguments, then compares whole sheets, so a failure
// in a short check points to the piece that changed.
TEST(ThemeStyle, ScrollBarSheets) {
    const auto& style = ui_kit::StyleSheetFactory::instance().scrollBarStyle();
    // The two numbers are the top and bottom margins of the bar. The flag picks the narrow form,
    // in which the bar has no side margins and the hovered handle is 6px wide.
    const QString narrow = ui_kit::buildVerticalScrollBarStyleSheet(style, true, 10, 10);
    EXPECT_TRUE(narrow.contains("margin:10px 0px 10px 0px;")) << narrow.toStdString();
    EXPECT_TRUE(narrow.contains("width:6px;")) << narrow.toStdString();
    // The handle's margins fill up the 10px bar: 2 + 6 + 2 when hovered here, and 4 + 2 + 4 at
    // rest. Changing a width without its margins would break that sum.
    EXPECT_TRUE(narrow.contains("margin:0px 2px 0px 2px;"));
    EXPECT_TRUE(narrow.contains("QScrollBar:vertical:hover{background:rgba(252, 252, 252, 217);}"));
    // Once for the handle at rest and once for the hovered one, which share a colour.
    EXPECT_EQ(narrow.count("background:rgba(0, 0, 0, 115)"), 2);
    // A percent sign left in the sheet would be a placeholder that was never filled in.
    EXPECT_FALSE(narrow.contains('%'));
    // With the flag off, the bar gets side margins of 2px and the hovered handle takes the full
    // 10px with no margins. The 0 and 4 come out as top and bottom.
    const QString wide = ui_kit::buildVerticalScrollBarStyleSheet(style, false, 0, 4);
    EXPECT_TRUE(wide.contains("margin:0px 2px 4px 2px;") &&
                wide.contains("width:10px;border-radius:3px;margin:0px 0px"));
    const QString horizontal = ui_kit::buildHorizontalScrollBarStyleSheet(style, 3, 5);
    // Style sheet margins run top, right, bottom, left, so the first argument, 3, is the right
    // margin and the second, 5, the left one.
    EXPECT_TRUE(horizontal.contains("margin:2px 3px 2px 5px;"));
    EXPECT_FALSE(horizontal.contains('%'));
    EXPECT_EQ(narrow,
        "QScrollBar:vertical{margin:10px 0px 10px 0px;background:transparent;width:10px;border-radius:3px;"
        "padding:0px 0px 0px 0px;}QScrollBar:vertical:hover{background:rgba(252, 252, 252, 217);}"
        "QScrollBar::handle:vertical{width:2px;background:rgba(0, 0, 0, 115);margin:0px 4px 0px 4px;"
        "border-radius:1px;min-height:50px;}QScrollBar::handle:vertical:hover{background:rgba(0, 0, 0, 115);"
        "width:6px;border-radius:3px;margin:0px 2px 0px 2px;}QScrollBar::add-line:vertical{border:none;}"
        "QScrollBar::sub-line:vertical{border:none;}QScrollBar::add-page:vertical{background:transparent;}"
        "QScrollBar::sub-page:vertical{background:transparent;}");
    EXPECT_EQ(wide,
        "QScrollBar:vertical{margin:0px 2px 4px 2px;background:transparent;width:10px;border-radius:3px;"
        "padding:0px 0px 0px 0px;}QScrollBar:vertical:hover{background:rgba(252, 252, 252, 217);}"
        "QScrollBar::handle:vertical{width:2px;background:rgba(0, 0, 0, 115);margin:0px 4px 0px 4px;"
        "border-radius:1px;min-height:50px;}QScrollBar::handle:vertical:hover{background:rgba(0, 0, 0, 115);"
        "width:10px;border-radius:3px;margin:0px 0px 0px 0px;}QScrollBar::add-line:vertical{border:none;}"
        "QScrollBar::sub-line:vertical{border:none;}QScrollBar::add-page:vertical{background:transparent;}"
        "QScrollBar::sub-page:vertical{background:transparent;}");
    EXPECT_EQ(horizontal,
        "QScrollBar:horizontal{margin:2px 3px 2px 5px;background:transparent;height:10px;border-radius:3px;"
        "padding:0px 0px 0px 0px;}QScrollBar:horizontal:hover{background:rgba(252, 252, 252, 217);}"
        "QScrollBar::handle:horizontal{height:2px;background:rgba(0, 0, 0, 115);margin:4px 0px 4px 0px;"
        "border-radius:1px;min-width:50px;}QScrollBar::handle:horizontal:hover{background:rgba(0, 0, 0, 115);"
        "height:10px;border-radius:3px;margin:0px 0px 0px 0px;}QScrollBar::add-line:horizontal{border:none;}"
        "QScrollBar::sub-line:horizontal{border:none;}QScrollBar::add-page:horizontal{background:transparent;"
        "}QScrollBar::sub-page:horizontal{background:transparent;}");
    EXPECT_EQ(style.viewportStyle, "background-color:transparent; margin:0px 0px 0px 0px;");
    EXPECT_EQ(style.thickness, 10);
    EXPECT_EQ(style.sliderWidth, 4);
    EXPECT_EQ(style.sliderRadius, 2);
    EXPECT_EQ(style.sliderColors[0], kFillBlackAlpha26);
    EXPECT_EQ(style.sliderColors[1], kFillBlackAlpha78);
    EXPECT_EQ(style.sliderColors[2], kFillBlackAlpha78);
}

// The text push buttons' sheets (kPrimary, kSecondary, kGhost, kTertiary)
// and the transparent text buttons' (kLinkButton, kVerificationCode,
// kCloudOperationCancel), whole: %1 the size, %2 the family.
TEST(ThemeStyle, ButtonSheetsWhole) {
    const auto& factory = ui_kit::StyleSheetFactory::instance();
    // The position in this list is the button type, so the rows must keep the order named above.
    // Size and family stay as %1 and %2 because the factory stores the sheets unfilled.
    const char* const push[] = {
        "QPushButton{\n    border-radius:4px;\n    font: %1px \"%2\";\n    color:rgba(255, 255, 255, 255);\n"
        "    background-color:rgba(58, 123, 252, 255);\n    border:1px solid rgba(255, 255, 255, 20);\n"
        "    border-bottom:1px solid rgba(0, 0, 0, 102);\n}\nQPushButton:focus{\n    outline: none;\n}\n"
        "QPushButton:hover{\n    color:rgba(255, 255, 255, 255);\n"
        "    background-color:rgba(58, 123, 252, 204);\n    border:1px solid rgba(255, 255, 255, 20);\n"
        "    border-bottom:1px solid rgba(0, 0, 0, 102);\n}\nQPushButton:pressed{\n"
        "    color:rgba(255, 255, 255, 230);\n    background-color:rgba(58, 123, 252, 166);\n"
        "    border:1px solid rgba(255, 255, 255, 20);\n}\nQPushButton:disabled{\n"
        "    color:rgba(255, 255, 255, 179);\n    background-color:rgba(170, 170, 170, 179);\n"
        "    border:none;\n}\n",
        "QPushButton{\n    border-radius:4px;\n    font: %1px \"%2\";\n    color:rgba(0, 0, 0, 230);\n"
        "    background-color:rgba(255, 255, 255, 245);\n    border:1px solid rgba(0, 0, 0, 20);\n"
        "    border-bottom:1px solid rgba(0, 0, 0, 102);\n}\nQPushButton:focus{\n    outline: none;\n}\n"
        "QPushButton:hover{\n    color:rgba(0, 0, 0, 230);\n    background-color:rgba(218, 218, 218, 230);\n"
        "    border:1px solid rgba(255, 255, 255, 20);\n    border-bottom:1px solid rgba(0, 0, 0, 102);\n}\n"
        "QPushButton:pressed{\n    color:rgba(0, 0, 0, 153);\n    background-color:rgba(218, 218, 218, 77);\n"
        "    border:1px solid rgba(255, 255, 255, 20);\n}\nQPushButton:disabled{\n"
        "    color:rgba(0, 0, 0, 89);\n    background-color:rgba(218, 218, 218, 77);\n"
        "    border:1px solid rgba(0, 0, 0, 15);\n}\n",
        "QPushButton{\n    border-radius:4px;\n    font: %1px \"%2\";\n    color:rgba(255, 255, 255, 255);\n"
        "    background-color:transparent;\n    border:1px solid rgba(255, 255, 255, 179);\n}\n"
        "QPushButton:focus{\n    outline: none;\n}\nQPushButton:hover{\n    color:rgba(255, 255, 255, 255);\n"
        "    background-color:rgba(218, 218, 218, 77);\n    border:1px solid rgba(249, 249, 249, 204);\n}\n"
        "QPushButton:pressed{\n    color:rgba(255, 255, 255, 179);\n"
        "    background-color:rgba(218, 218, 218, 51);\n    border:1px solid rgba(249, 249, 249, 51);\n}\n"
        "QPushButton:disabled{\n    color:rgba(255, 255, 255, 102);\n"
        "    background-color:rgba(218, 218, 218, 51);\n    border:1px solid rgba(249, 249, 249, 77);\n}\n",
        "QPushButton{\n    border-radius:4px;\n    font: %1px \"%2\";\n    color:rgba(58, 123, 252, 255);\n"
        "    background-color:rgba(222, 234, 255, 255);\n    border:none;\n}\nQPushButton:focus{\n"
        "    outline: none;\n}\nQPushButton:hover{\n    color:rgba(10, 94, 204, 255);\n"
        "    background-color:rgba(140, 184, 255, 255);\n    border:none;\n}\nQPushButton:pressed{\n"
        "    color:rgba(58, 123, 252, 204);\n    background-color:rgba(181, 211, 255, 255);\n    border:none;"
        "\n}\nQPushButton:disabled{\n    color:rgba(0, 0, 0, 89);\n"
        "    background-color:rgba(218, 218, 218, 77);\n    border:none;\n}\n",
    };
    for (int type = 0; type < 4; ++type) EXPECT_EQ(factory.textPushButtonStyles()[type], push[type]) << type;
    // Colours with eight hex digits have the alpha first in Qt, so "#B2FFFFFF" is white at alpha
    // 0xB2 = 178. The third sheet repeats %1 and %2 in several states; one arg() call fills every
    // place of a marker, so two calls are enough.
    const char* const transparent[] = {
        "QPushButton{color:#3A7BFC; background-color:transparent; padding:0; font-family: \"%2\";"
        " font-size: %1px; border:none;}\nQPushButton:hover{color:#0B66DD; background-color:transparent;"
        " text-decoration: underline; border:none;}\nQPushButton:pressed{color:#1740B0;"
        " background-color:transparent; text-decoration: underline; border:none;}\n"
        "QPushButton:disabled{color:rgba(0, 0, 0, 89); background-color:transparent; border:none;}\n"
        "QPushButton:focus{outline: none;}\n",
        "QPushButton{color:rgba(58, 123, 252, 255); background-color:transparent; padding:0;"
        " font-family: \"%2\"; font-size: %1px; border:none; text-align:center;}\n"
        "QPushButton:hover{color:rgba(58, 123, 252, 204); background-color:transparent; border:none;}\n"
        "QPushButton:pressed{color:rgba(11, 102, 221, 255); background-color:transparent; border:none;}\n"
        "QPushButton:disabled{color:rgba(11, 102, 221, 128); background-color:transparent; border:none;}\n"
        "QPushButton:focus{outline: none;}\n",
        "QPushButton{background-color:transparent; font-family:\"%2\"; font-size:%1px; color:#FFFFFF;"
        " border-radius:4px; border:1px solid #B2FFFFFF;}\nQPushButton:hover{background-color:#1AFFFFFF;"
        " font-family:\"%2\"; font-size:%1px; color:#FFFFFF; border-radius:4px; border:1px solid #CCF9F9F9;}"
        "\nQPushButton:pressed{background-color:#1AFFFFFF; font-family:\"%2\"; font-size:%1px;"
        " color:#B2FFFFFF; border-radius:4px; border:1px solid #99F9F9F9;}\nQPushButton:focus{outline:none;}"
        "\n",
    };
    for (int type = 0; type < 3; ++type) {
        EXPECT_EQ(factory.transparentTextButtonStyles()[type], transparent[type]) << type;
    }
}

// Every colour of the toggle switch (track fill, track border, knob; on,
// then off; normal, hover, pressed, disabled), the combo box and the tool
// tip.
TEST(ThemeStyle, ControlColourTables) {
    const auto& factory = ui_kit::StyleSheetFactory::instance();
    // The index is part * 8, plus 4 when off, plus the state, with track 0, border 1 and knob 2.
    // The knob of a switch that is off and disabled is 2 * 8 + 4 + 3 = 23, the last entry.
    const std::array<ThemeColorToken, 24> toggle = {
        kFillBrand,         kFillBrand,         kFillBrand,           kFillBlackAlpha51,    // track, on
        kFillBlackAlpha7,   kFillBlackAlpha15,  kFillBlackAlpha25,    kFillTransparent,     // track, off
        kBorderTransparent, kBorderTransparent, kBorderTransparent,   kBorderTransparent,   // border, on
        kBorderBlackAlpha114, kBorderBlackAlpha114, kBorderBlackAlpha114, kBorderBlackAlpha51,  // border, off
        kFillSolidWhite,    kFillSolidWhite,    kFillSolidWhite,      kFillSolidWhite,      // knob, on
        kFillBlackAlpha153, kFillBlackAlpha153, kFillBlackAlpha153,   kFillBlackAlpha89,    // knob, off
    };
    for (size_t i = 0; i < toggle.size(); ++i) EXPECT_EQ(factory.toggleSwitchColors()[i], toggle[i]) << i;
    // Compared slot by slot, so entries that share a colour, such as 1 and 3, still have to be
    // right each on its own.
    const std::array<ThemeColorToken, 8> combo = {kTextPrimary,      kFillAlmostWhiteAlpha250, kBorderBlackAlpha26,
                                                  kFillAlmostWhiteAlpha250, kFillBlackAlpha15, kFillBlackAlpha8,
                                                  kFillTransparent,  kTextBlackAlpha250};
    for (size_t i = 0; i < combo.size(); ++i) EXPECT_EQ(factory.comboBoxColors()[i], combo[i]) << i;
    const std::array<ThemeColorToken, 3> tip = {kFillSolidWhite, kTextPrimary, kBorderBlackAlpha76};
    for (size_t i = 0; i < tip.size(); ++i) EXPECT_EQ(factory.toolTipColors()[i], tip[i]) << i;
}

// The six image text button presets: where the icon goes, the margins,
// spacing, type size and border, and per state (normal, hover, pressed,
// checked, disabled) the fill, border, bottom border and text.
TEST(ThemeStyle, ImageTextButtonPresets) {
    using Colours = std::array<ui_kit::StateColors, 4>;
    // A row gives fill, border, bottom border and text, in the order of StateColors. The rows are
    // normal, hover, pressed and disabled; checked has none of its own and is mapped by the source
    // array below.
    const Colours primary = {{
        {kFillBrand, kBorderWhiteAlpha20, kBorderTransparent, kTextInversePrimary},
        {kFillBrandAlpha204, kBorderWhiteAlpha20, kBorderTransparent, kTextInversePrimary},
        {kFillBrandAlpha166, kBorderWhiteAlpha20, kBorderTransparent, kTextWhiteAlpha230},
        {kFillGray170Alpha179, kBorderTransparent, kBorderTransparent, kTextWhiteAlpha179},
    }};
    const Colours secondary = {{
        {kFillWhiteAlpha245, kBorderBlackAlpha20, kBorderTransparent, kTextBlackAlpha230},
        {kFillGray218Alpha230, kBorderWhiteAlpha20, kBorderTransparent, kTextBlackAlpha230},
        {kFillGray218Alpha77, kBorderWhiteAlpha20, kBorderTransparent, kTextBlackAlpha115},
        {kFillGray218Alpha77, kBorderBlackAlpha15, kBorderTransparent, kTextBlackAlpha89},
    }};
    const Colours ghost = {{
        {kFillTransparent, kBorderWhiteAlpha179, kBorderTransparent, kTextInversePrimary},
        {kFillGray218Alpha77, kBorderLightGrayAlpha204, kBorderTransparent, kTextInversePrimary},
        {kFillGray218Alpha51, kBorderGray249Alpha51, kBorderTransparent, kTextWhiteAlpha179},
        {kFillGray218Alpha51, kBorderGray249Alpha77, kBorderTransparent, kTextWhiteAlpha102},
    }};
    // Shared by presets 3 and 4, which differ only in the side the icon is on.
    const Colours iconText = {{
        {kFillTransparent, kBorderTransparent, kBorderTransparent, kTextBlackAlpha230},
        {kFillBlackAlpha20, kBorderTransparent, kBorderTransparent, kTextBlackAlpha230},
        {kFillBlackAlpha8, kBorderTransparent, kBorderTransparent, kTextBlackAlpha115},
        {kFillTransparent, kBorderTransparent, kBorderTransparent, kTextBlackAlpha89},
    }};
    // Margins are left, top, right, bottom, with the smaller side margin next to the icon. Moving
    // the icon to the right swaps them: {16, 6, 20, 6} becomes {20, 6, 16, 6}, and {2, 2, 8, 2}
    // becomes {8, 2, 2, 2}. The colours are held by reference, so the tables above must outlive
    // this array.
    const struct {
        bool right;
        QMargins margins;
        int spacing, font, border;
        const Colours& colours;
    } presets[] = {
        {false, {16, 6, 20, 6}, 2, 14, 1, primary}, {false, {16, 6, 20, 6}, 2, 14, 1, secondary},
        {false, {16, 6, 20, 6}, 2, 14, 1, ghost},   {false, {2, 2, 8, 2}, 0, 12, 0, iconText},
        {true, {8, 2, 2, 2}, 0, 12, 0, iconText},   {true, {20, 6, 16, 6}, 2, 14, 1, secondary},
    };
    const auto& factory = ui_kit::StyleSheetFactory::instance();
    for (int i = 0; i < 6; ++i) {
        // Adds the preset's index to each failure message below, which otherwise would name only
        // the state or nothing.
        SCOPED_TRACE(i);
        const ui_kit::ImageTextButtonPreset& preset = factory.imageTextButtonPresets()[i];
        EXPECT_EQ(preset.iconOnRight, presets[i].right);
        EXPECT_EQ(preset.margins, presets[i].margins);
        EXPECT_EQ(preset.spacing, presets[i].spacing);
        EXPECT_EQ(preset.fontSize, presets[i].font);
        EXPECT_EQ(preset.borderWidth, presets[i].border);
        EXPECT_EQ(preset.borderRadius, 4);
        EXPECT_EQ(preset.bottomBorderWidth, 0);
        EXPECT_TRUE(preset.backgroundPainted);
        // Maps the five states of a preset to the four rows: state 3, checked, reads row 2, and
        // state 4, disabled, reads row 3.
        const int source[] = {0, 1, 2, 2, 3};  // the checked state looks pressed
        for (int state = 0; state < 5; ++state) {
            const ui_kit::StateColors& want = presets[i].colours[source[state]];
            const ui_kit::StateColors& got = preset.states[state];
            EXPECT_EQ(got.fill, want.fill) << "state " << state;
            EXPECT_EQ(got.border, want.border) << "state " << state;
            EXPECT_EQ(got.bottomBorder, want.bottomBorder) << "state " << state;
            EXPECT_EQ(got.text, want.text) << "state " << state;
        }
    }
}

TEST(ThemeStyle, FactoryTablesAndFonts) {
    const auto& factory = ui_kit::StyleSheetFactory::instance();
    // Each arg() call fills the lowest marker still present, so the size has to come first and the
    // family second. Swapped, the family would land in front of "px".
    const QString primary = factory.textPushButtonStyles()[0].arg(14).arg("Noto Sans");
    EXPECT_TRUE(primary.contains("font: 14px \"Noto Sans\";"));
    // The alpha of 166 belongs to the pressed background, so this finds text well past the first
    // block of the sheet.
    EXPECT_TRUE(primary.contains("background-color:rgba(58, 123, 252, 166)"));
    EXPECT_EQ(factory.toggleSwitchColors()[4], kFillBlackAlpha7);    // track, off, normal
    EXPECT_EQ(factory.toggleSwitchColors()[23], kFillBlackAlpha89);  // knob, off, disabled
    EXPECT_EQ(factory.imageTextButtonPresets()[4].iconOnRight, true);
    EXPECT_EQ(factory.imageTextButtonPresets()[0].states[3].fill, kFillBrandAlpha166);  // checked = pressed
    EXPECT_EQ(ui_kit::fontFamilyName(kMonospace), "Courier New");
    EXPECT_FALSE(ui_kit::defaultFontFamily().isEmpty());
    // No Barlow in this build's resources: the general family stands in.
    EXPECT_EQ(ui_kit::fontFamilyName(kBarlowSemiBold), ui_kit::defaultFontFamily());
    // A value without a case of its own takes the default branch of the switch, so a token from a
    // careless cast still gives a usable family.
    EXPECT_EQ(ui_kit::fontFamilyName(static_cast<FontFamilyToken>(9)), ui_kit::defaultFontFamily());
    // Both names sit in one string with a comma, and family() is expected to give it back whole,
    // not just the first name.
    EXPECT_EQ(ui_kit::legacyDefaultFont().family(), "Microsoft YaHei, Microsoft Sans Serif");
    EXPECT_FALSE(ui_kit::legacyDefaultFont().italic());
}

}  // namespace
