#include "client_ui/uikit/theme/style_sheet_factory.h"
#include "client_ui/uikit/theme/text_style.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "client_ui/uikit/theme/theme_font.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMetaEnum>
#include <QPixmap>
#include <QTest>
#include <QWidget>

namespace {

using namespace client::theme;

TEST(ThemeColor, TableValuesAndCssText) {
    EXPECT_EQ(kCount, 265);
    EXPECT_EQ(ui_kit::themeColor(kTextPrimary).rgba(), 0xE5000000u);
    EXPECT_EQ(ui_kit::themeColor(kFillLoginBrand).rgba(), 0xFF4B7AF4u);
    EXPECT_EQ(ui_kit::themeColor(kTextBlackAlpha92).rgba(), 0x5C000000u);  // the last one
    EXPECT_EQ(ui_kit::themeColorCss(kTextPrimary), "rgba(0, 0, 0, 229)");
    EXPECT_EQ(ui_kit::themeColorCss(kFillBrand), "rgba(58, 123, 252, 255)");
    // Values from outside data never read past the table.
    EXPECT_EQ(ui_kit::themeColor(static_cast<ThemeColorToken>(276)).rgba(), 0u);
    EXPECT_EQ(ui_kit::themeColor(static_cast<ThemeColorToken>(-1)).rgba(), 0u);
    EXPECT_FALSE(ui_kit::isThemeColorToken(kCount));
    // Names and values of the meta-object agree with the enumeration.
    EXPECT_STREQ(QMetaEnum::fromType<ThemeColorToken>().valueToKey(kBorderBlackAlpha24), "kBorderBlackAlpha24");
}

TEST(ThemeColor, ParseTokenName) {
    int value = -7;
    EXPECT_FALSE(ui_kit::parseThemeColorToken("kFillBrand", nullptr));
    EXPECT_TRUE(ui_kit::parseThemeColorToken("  kFillBrand\t", &value));
    EXPECT_EQ(value, kFillBrand);
    value = -7;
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
    for (const auto& c : cases) EXPECT_EQ(ui_kit::resolveThemeColorTokens(c.in), c.out) << c.in;
}

TEST(ThemeColor, ShownWidgetPaintsResolvedColour) {
    QWidget widget;
    widget.setAttribute(Qt::WA_StyledBackground);
    widget.setStyleSheet("background-color:@ThemeColor(kFillBrand);");
    widget.resize(60, 40);
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    EXPECT_EQ(widget.styleSheet(), "background-color:rgba(58, 123, 252, 255);");
    const QImage image = widget.grab().toImage();
    EXPECT_EQ(image.pixelColor(30, 20), QColor(58, 123, 252));
}

TEST(ThemeColor, OwnerSheetWithoutTokensWins) {
    QWidget widget;
    widget.setStyleSheet("color:@ThemeColor(kTextBrand);");
    QApplication::sendPostedEvents();
    ui_kit::applyThemeStyleSheet(&widget);
    EXPECT_EQ(widget.styleSheet(), "color:rgba(58, 123, 252, 255);");
    EXPECT_EQ(widget.property("_uiKitThemeStyleSheetSource").toString(), "color:@ThemeColor(kTextBrand);");

    // A child added re-resolves the sheet without changing it.
    auto* child = new QWidget(&widget);
    Q_UNUSED(child);
    EXPECT_EQ(widget.styleSheet(), "color:rgba(58, 123, 252, 255);");

    widget.setStyleSheet("color:red;");
    ui_kit::applyThemeStyleSheet(&widget);
    EXPECT_EQ(widget.styleSheet(), "color:red;");
    EXPECT_TRUE(widget.property("_uiKitThemeStyleSheetSource").toString().isEmpty());
    EXPECT_TRUE(widget.property("_uiKitThemeStyleSheetResolved").toString().isEmpty());

    // The same token sheet set again is resolved again (through the hook).
    widget.setStyleSheet("color:@ThemeColor(kTextBrand);");
    EXPECT_EQ(widget.styleSheet(), "color:rgba(58, 123, 252, 255);");
}

TEST(ThemeColor, HookIgnoresNullsAndOtherEvents) {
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
    ui_kit::onThemeStyleEvent(&widget, &move);
    EXPECT_EQ(widget.property("_uiKitThemeStyleSheetResolved").toString(), "x");
}

TEST(ThemeStyle, TextStyleBuilders) {
    const QString family = ui_kit::defaultFontFamily();
    EXPECT_EQ(ui_kit::buildTextStyle(kTextPrimary, 14, 0, 0, ""),
              "font-family:" + family + ";font-size:14px;color:rgba(0, 0, 0, 229)");
    EXPECT_EQ(ui_kit::buildTextStyle(kTextPrimary, 14, 0, 0, "   "),
              ui_kit::buildTextStyle(kTextPrimary, 14, 0, 0, ""));
    EXPECT_EQ(
        ui_kit::buildTextStyle(kTextPrimary, 12, 20, 500, "margin:0"),
        "font-family:" + family + ";font-size:12px;color:rgba(0, 0, 0, 229);line-height:20px;font-weight:500;margin:0");
    EXPECT_EQ(ui_kit::buildColorWeightStyle(kFillBrand, 0, ""), "color:rgba(58, 123, 252, 255)");
    EXPECT_EQ(ui_kit::buildLinkStyle(kFillBrand, true, 13, ""),
              "text-decoration:underline;color:rgba(58, 123, 252, 255);font:13px \"" + family + "\"");
    EXPECT_EQ(ui_kit::buildLinkStyle(kFillBrand, false, 0, "x:y"),
              "text-decoration:none;color:rgba(58, 123, 252, 255);x:y");
}

TEST(ThemeStyle, ScrollBarSheets) {
    const auto& style = ui_kit::StyleSheetFactory::instance().scrollBarStyle();
    const QString narrow = ui_kit::buildVerticalScrollBarStyleSheet(style, true, 10, 10);
    EXPECT_TRUE(narrow.contains("margin:10px 0px 10px 0px;")) << narrow.toStdString();
    EXPECT_TRUE(narrow.contains("width:6px;")) << narrow.toStdString();
    EXPECT_TRUE(narrow.contains("margin:0px 2px 0px 2px;"));
    EXPECT_TRUE(narrow.contains("QScrollBar:vertical:hover{background:rgba(252, 252, 252, 217);}"));
    EXPECT_EQ(narrow.count("background:rgba(0, 0, 0, 115)"), 2);
    EXPECT_FALSE(narrow.contains('%'));
    const QString wide = ui_kit::buildVerticalScrollBarStyleSheet(style, false, 0, 4);
    EXPECT_TRUE(wide.contains("margin:0px 2px 4px 2px;") &&
                wide.contains("width:10px;border-radius:3px;margin:0px 0px"));
    const QString horizontal = ui_kit::buildHorizontalScrollBarStyleSheet(style, 3, 5);
    EXPECT_TRUE(horizontal.contains("margin:2px 3px 2px 5px;"));
    EXPECT_FALSE(horizontal.contains('%'));
}

TEST(ThemeStyle, FactoryTablesAndFonts) {
    const auto& factory = ui_kit::StyleSheetFactory::instance();
    const QString primary = factory.textPushButtonStyles()[0].arg(14).arg("Noto Sans");
    EXPECT_TRUE(primary.contains("font: 14px \"Noto Sans\";"));
    EXPECT_TRUE(primary.contains("background-color:rgba(58, 123, 252, 166)"));
    EXPECT_EQ(factory.toggleSwitchColors()[4], kFillBlackAlpha7);    // track, off, normal
    EXPECT_EQ(factory.toggleSwitchColors()[23], kFillBlackAlpha89);  // knob, off, disabled
    EXPECT_EQ(factory.imageTextButtonPresets()[4].iconOnRight, true);
    EXPECT_EQ(factory.imageTextButtonPresets()[0].states[3].fill, kFillBrandAlpha166);  // checked = pressed
    EXPECT_EQ(ui_kit::fontFamilyName(kMonospace), "Courier New");
    EXPECT_FALSE(ui_kit::defaultFontFamily().isEmpty());
    // No Barlow in this build's resources: the general family stands in.
    EXPECT_EQ(ui_kit::fontFamilyName(kBarlowSemiBold), ui_kit::defaultFontFamily());
    EXPECT_EQ(ui_kit::fontFamilyName(static_cast<FontFamilyToken>(9)), ui_kit::defaultFontFamily());
    EXPECT_EQ(ui_kit::legacyDefaultFont().family(), "Microsoft YaHei, Microsoft Sans Serif");
}

}  // namespace
