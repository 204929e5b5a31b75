/*
 * Fills one constant table of style sheets, colour tokens and sizes in the constructor, which
 * instance() runs once. Push button sheets are assembled by pushRule and pushSheet, image button
 * presets by preset. Button sheets carry fixed colours and keep %1 and %2 for the caller to fill,
 * while presets and scroll bar colours stay tokens. The two free functions at the end turn a
 * ScrollBarStyle into a finished sheet, looking its tokens up on each call.
 */
#include "client_ui/uikit/theme/style_sheet_factory.h"

#include "client_ui/uikit/theme/theme_color.h"

namespace ui_kit {
namespace {

using namespace client::theme;

struct PushState {
    const char* color;
    const char* background;
    const char* border;
    const char* borderBottom;  // null: no border-bottom declaration
};

QString pushRule(const char* selector, const PushState& state, bool withFont) {
    QString rule = QString::fromLatin1(selector) + QStringLiteral("{\n");
    // No arg() runs on this text, so %1 and %2 stay in the sheet for the caller. The arg() in the
    // next statement acts on its own literal before it is appended; called on the whole rule, it
    // would put a colour into these markers.
    if (withFont) rule += QStringLiteral("    border-radius:4px;\n    font: %1px \"%2\";\n");
    rule += QStringLiteral("    color:%1;\n    background-color:%2;\n    border:%3;\n")
                .arg(QLatin1String(state.color), QLatin1String(state.background), QLatin1String(state.border));
    // Must follow border, a shorthand that sets all four sides and would undo an earlier
    // border-bottom.
    if (state.borderBottom != nullptr)
        rule += QStringLiteral("    border-bottom:%1;\n").arg(QLatin1String(state.borderBottom));
    return rule + QStringLiteral("}\n");
}

QString pushSheet(const PushState& normal, const PushState& hover, const PushState& pressed,
                  const PushState& disabled) {
    // The state rules leave out radius and font, which come from the plain rule, as it matches
    // too. A button pressed under the pointer matches :hover and :pressed, and the later one wins.
    // Its border, without a border-bottom, then replaces the plain rule's bottom edge as well.
    return pushRule("QPushButton", normal, true) + QStringLiteral("QPushButton:focus{\n    outline: none;\n}\n") +
           pushRule("QPushButton:hover", hover, false) + pushRule("QPushButton:pressed", pressed, false) +
           pushRule("QPushButton:disabled", disabled, false);
}

constexpr char kShadowEdge[] = "1px solid rgba(0, 0, 0, 102)";
constexpr char kWhiteEdge[] = "1px solid rgba(255, 255, 255, 20)";

// Takes the colours as normal, hover, pressed, disabled. The values follow the field order of
// ImageTextButtonPreset: 4 is the corner radius, 0 the bottom border width and true
// backgroundPainted.
ImageTextButtonPreset preset(bool right, QMargins margins, int spacing, int font, int border,
                             std::array<StateColors, 4> colors) {
    // The pressed colours serve the checked state as well.
    return {right, margins, spacing, font, border, 4, 0, true, {colors[0], colors[1], colors[2], colors[2], colors[3]}};
}

}  // namespace

const StyleSheetFactory& StyleSheetFactory::instance() {
    // Never changed once built, so references from the accessors stay good until static
    // destruction.
    static const StyleSheetFactory factory;
    return factory;
}

// Entries are told apart by position alone. Too many in a list fail to compile, but a missing one
// shifts the rest, and the last becomes token 0, kTextPrimary, or an empty sheet.
StyleSheetFactory::StyleSheetFactory() {
    // The markers count by number, not place: %2 comes first in the text, yet the first arg()
    // fills the size. It replaces every occurrence, which the third sheet needs. Eight-digit
    // colours are #AARRGGBB, so #B2FFFFFF is white at alpha 178.
    transparentTextButton_ = {
        QStringLiteral("QPushButton{color:#3A7BFC; background-color:transparent; padding:0; font-family: \"%2\"; "
                       "font-size: %1px; border:none;}\n"
                       "QPushButton:hover{color:#0B66DD; background-color:transparent; text-decoration: underline; "
                       "border:none;}\n"
                       "QPushButton:pressed{color:#1740B0; background-color:transparent; text-decoration: underline; "
                       "border:none;}\n"
                       "QPushButton:disabled{color:rgba(0, 0, 0, 89); background-color:transparent; border:none;}\n"
                       "QPushButton:focus{outline: none;}\n"),
        QStringLiteral("QPushButton{color:rgba(58, 123, 252, 255); background-color:transparent; padding:0; "
                       "font-family: \"%2\"; font-size: %1px; border:none; text-align:center;}\n"
                       "QPushButton:hover{color:rgba(58, 123, 252, 204); background-color:transparent; border:none;}\n"
                       "QPushButton:pressed{color:rgba(11, 102, 221, 255); background-color:transparent; "
                       "border:none;}\n"
                       "QPushButton:disabled{color:rgba(11, 102, 221, 128); background-color:transparent; "
                       "border:none;}\n"
                       "QPushButton:focus{outline: none;}\n"),
        QStringLiteral("QPushButton{background-color:transparent; font-family:\"%2\"; font-size:%1px; color:#FFFFFF; "
                       "border-radius:4px; border:1px solid #B2FFFFFF;}\n"
                       "QPushButton:hover{background-color:#1AFFFFFF; font-family:\"%2\"; font-size:%1px; "
                       "color:#FFFFFF; border-radius:4px; border:1px solid #CCF9F9F9;}\n"
                       "QPushButton:pressed{background-color:#1AFFFFFF; font-family:\"%2\"; font-size:%1px; "
                       "color:#B2FFFFFF; border-radius:4px; border:1px solid #99F9F9F9;}\n"
                       "QPushButton:focus{outline:none;}\n"),
    };

    // The first two sheets have a dark bottom edge in normal and hover and lose it when pressed.
    // Colours are fixed text: rgba(58, 123, 252, 204) equals kFillBrandAlpha204, 0xCC3A7BFC, but a
    // change in kColorTable does not reach it.
    textPushButton_ = {
        pushSheet({"rgba(255, 255, 255, 255)", "rgba(58, 123, 252, 255)", kWhiteEdge, kShadowEdge},
                  {"rgba(255, 255, 255, 255)", "rgba(58, 123, 252, 204)", kWhiteEdge, kShadowEdge},
                  {"rgba(255, 255, 255, 230)", "rgba(58, 123, 252, 166)", kWhiteEdge, nullptr},
                  {"rgba(255, 255, 255, 179)", "rgba(170, 170, 170, 179)", "none", nullptr}),
        pushSheet({"rgba(0, 0, 0, 230)", "rgba(255, 255, 255, 245)", "1px solid rgba(0, 0, 0, 20)", kShadowEdge},
                  {"rgba(0, 0, 0, 230)", "rgba(218, 218, 218, 230)", kWhiteEdge, kShadowEdge},
                  {"rgba(0, 0, 0, 153)", "rgba(218, 218, 218, 77)", kWhiteEdge, nullptr},
                  {"rgba(0, 0, 0, 89)", "rgba(218, 218, 218, 77)", "1px solid rgba(0, 0, 0, 15)", nullptr}),
        pushSheet(
            {"rgba(255, 255, 255, 255)", "transparent", "1px solid rgba(255, 255, 255, 179)", nullptr},
            {"rgba(255, 255, 255, 255)", "rgba(218, 218, 218, 77)", "1px solid rgba(249, 249, 249, 204)", nullptr},
            {"rgba(255, 255, 255, 179)", "rgba(218, 218, 218, 51)", "1px solid rgba(249, 249, 249, 51)", nullptr},
            {"rgba(255, 255, 255, 102)", "rgba(218, 218, 218, 51)", "1px solid rgba(249, 249, 249, 77)", nullptr}),
        pushSheet({"rgba(58, 123, 252, 255)", "rgba(222, 234, 255, 255)", "none", nullptr},
                  {"rgba(10, 94, 204, 255)", "rgba(140, 184, 255, 255)", "none", nullptr},
                  {"rgba(58, 123, 252, 204)", "rgba(181, 211, 255, 255)", "none", nullptr},
                  {"rgba(0, 0, 0, 89)", "rgba(218, 218, 218, 77)", "none", nullptr}),
    };

    // Rows are normal, hover, pressed, disabled. Fills and texts equal those of the first push
    // sheet, so both need changing to stay alike. The second pair of braces is required, since the
    // rows are themselves in braces.
    const std::array<StateColors, 4> primary = {{
        {kFillBrand, kBorderWhiteAlpha20, kBorderTransparent, kTextInversePrimary},
        {kFillBrandAlpha204, kBorderWhiteAlpha20, kBorderTransparent, kTextInversePrimary},
        {kFillBrandAlpha166, kBorderWhiteAlpha20, kBorderTransparent, kTextWhiteAlpha230},
        {kFillGray170Alpha179, kBorderTransparent, kBorderTransparent, kTextWhiteAlpha179},
    }};
    const std::array<StateColors, 4> secondary = {{
        {kFillWhiteAlpha245, kBorderBlackAlpha20, kBorderTransparent, kTextBlackAlpha230},
        {kFillGray218Alpha230, kBorderWhiteAlpha20, kBorderTransparent, kTextBlackAlpha230},
        {kFillGray218Alpha77, kBorderWhiteAlpha20, kBorderTransparent, kTextBlackAlpha115},
        {kFillGray218Alpha77, kBorderBlackAlpha15, kBorderTransparent, kTextBlackAlpha89},
    }};
    // The same colours as the third push sheet, state by state.
    const std::array<StateColors, 4> ghost = {{
        {kFillTransparent, kBorderWhiteAlpha179, kBorderTransparent, kTextInversePrimary},
        {kFillGray218Alpha77, kBorderLightGrayAlpha204, kBorderTransparent, kTextInversePrimary},
        {kFillGray218Alpha51, kBorderGray249Alpha51, kBorderTransparent, kTextWhiteAlpha179},
        {kFillGray218Alpha51, kBorderGray249Alpha77, kBorderTransparent, kTextWhiteAlpha102},
    }};
    const std::array<StateColors, 4> iconText = {{
        {kFillTransparent, kBorderTransparent, kBorderTransparent, kTextBlackAlpha230},
        {kFillBlackAlpha20, kBorderTransparent, kBorderTransparent, kTextBlackAlpha230},
        {kFillBlackAlpha8, kBorderTransparent, kBorderTransparent, kTextBlackAlpha115},
        {kFillTransparent, kBorderTransparent, kBorderTransparent, kTextBlackAlpha89},
    }};
    // Margins are left, top, right, bottom, with the wider side next to the text: {16, 6, 20, 6}
    // with the icon on the left becomes {20, 6, 16, 6} with it on the right.
    imageTextButton_ = {
        preset(false, {16, 6, 20, 6}, 2, 14, 1, primary), preset(false, {16, 6, 20, 6}, 2, 14, 1, secondary),
        preset(false, {16, 6, 20, 6}, 2, 14, 1, ghost),   preset(false, {2, 2, 8, 2}, 0, 12, 0, iconText),
        preset(true, {8, 2, 2, 2}, 0, 12, 0, iconText),   preset(true, {20, 6, 16, 6}, 2, 14, 1, secondary),
    };

    comboBox_ = {kTextPrimary,      kFillAlmostWhiteAlpha250, kBorderBlackAlpha26, kFillAlmostWhiteAlpha250,
                 kFillBlackAlpha15, kFillBlackAlpha8,         kFillTransparent,    kTextBlackAlpha250};
    toolTip_ = {kFillSolidWhite, kTextPrimary, kBorderBlackAlpha76};
    // The rows of five do not line up with the groups of eight, so count by the index formula: the
    // border when off and disabled is 1 * 8 + 4 + 3 = 15, kBorderBlackAlpha51, first in the fourth
    // row.
    toggleSwitch_ = {
        kFillBrand,          kFillBrand,         kFillBrand,           kFillBlackAlpha51,    kFillBlackAlpha7,
        kFillBlackAlpha15,   kFillBlackAlpha25,  kFillTransparent,     kBorderTransparent,   kBorderTransparent,
        kBorderTransparent,  kBorderTransparent, kBorderBlackAlpha114, kBorderBlackAlpha114, kBorderBlackAlpha114,
        kBorderBlackAlpha51, kFillSolidWhite,    kFillSolidWhite,      kFillSolidWhite,      kFillSolidWhite,
        kFillBlackAlpha153,  kFillBlackAlpha153, kFillBlackAlpha153,   kFillBlackAlpha89,
    };

    scrollBar_.viewportStyle = QStringLiteral("background-color:transparent; margin:0px 0px 0px 0px;");
    // %1 is the bar's margin, %2 and %3 the hovered handle's width and margin, %4 the track and %5
    // the handle colour. Handle width and side margins add up to the bar's 10px: 2 + 4 + 4 at
    // rest, 6 + 2 + 2 hovered narrow, 10 + 0 + 0 hovered wide.
    scrollBar_.verticalTemplate = QStringLiteral(
        "QScrollBar:vertical{margin:%1;background:transparent;width:10px;border-radius:3px;padding:0px 0px 0px 0px;}"
        "QScrollBar:vertical:hover{background:%4;}"
        "QScrollBar::handle:vertical{width:2px;background:%5;margin:0px 4px 0px 4px;border-radius:1px;min-height:50px;}"
        "QScrollBar::handle:vertical:hover{background:%5;width:%2;border-radius:3px;%3}"
        "QScrollBar::add-line:vertical{border:none;}QScrollBar::sub-line:vertical{border:none;}"
        "QScrollBar::add-page:vertical{background:transparent;}QScrollBar::sub-page:vertical{background:transparent;}");
    // Numbered apart from the vertical template: %2 is the track and %3 the handle colour, as the
    // hovered height is fixed at 10px.
    scrollBar_.horizontalTemplate = QStringLiteral(
        "QScrollBar:horizontal{margin:%1;background:transparent;height:10px;border-radius:3px;padding:0px 0px 0px 0px;}"
        "QScrollBar:horizontal:hover{background:%2;}"
        "QScrollBar::handle:horizontal{height:2px;background:%3;margin:4px 0px 4px "
        "0px;border-radius:1px;min-width:50px;}"
        "QScrollBar::handle:horizontal:hover{background:%3;height:10px;border-radius:3px;margin:0px 0px 0px 0px;}"
        "QScrollBar::add-line:horizontal{border:none;}QScrollBar::sub-line:horizontal{border:none;}"
        "QScrollBar::add-page:horizontal{background:transparent;}"
        "QScrollBar::sub-page:horizontal{background:transparent;}");
    scrollBar_.hoverTrackColor = kFillAlmostWhiteAlpha217;
    scrollBar_.handleColor = kFillBlackAlpha115;
    scrollBar_.sideMarginNarrow = QStringLiteral("0px");
    scrollBar_.sideMarginWide = QStringLiteral("2px");
    scrollBar_.hoverHandleWidthNarrow = QStringLiteral("6px");
    scrollBar_.hoverHandleWidthWide = QStringLiteral("10px");
    // A whole declaration with its semicolon, since %3 stands alone in the rule; the widths above
    // are bare values.
    scrollBar_.hoverHandleMarginNarrow = QStringLiteral("margin:0px 2px 0px 2px;");
    scrollBar_.hoverHandleMarginWide = QStringLiteral("margin:0px 0px 0px 0px;");
    // The two builders below read none of the fields from here on; the 10px in the templates is
    // separate text and needs its own edit.
    scrollBar_.thickness = 10;
    scrollBar_.sliderWidth = 4;
    scrollBar_.sliderRadius = 2;
    scrollBar_.sliderColors = {kFillBlackAlpha26, kFillBlackAlpha78, kFillBlackAlpha78};
}

QString buildVerticalScrollBarStyleSheet(const ScrollBarStyle& style, bool narrow, int topMargin, int bottomMargin) {
    const QString& side = narrow ? style.sideMarginNarrow : style.sideMarginWide;
    // CSS order is top, right, bottom, left, so side goes in twice: margins 10 and 10 give "10px
    // 0px 10px 0px" narrow and "10px 2px 10px 2px" wide.
    const QString margin = QStringLiteral("%1px %2 %3px %4").arg(topMargin).arg(side).arg(bottomMargin).arg(side);
    // One multi-argument call, so that no filled-in text is scanned for
    // further place markers.
    return style.verticalTemplate.arg(margin, narrow ? style.hoverHandleWidthNarrow : style.hoverHandleWidthWide,
                                      narrow ? style.hoverHandleMarginNarrow : style.hoverHandleMarginWide,
                                      themeColorCss(style.hoverTrackColor), themeColorCss(style.handleColor));
}

QString buildHorizontalScrollBarStyleSheet(const ScrollBarStyle& style, int leftMargin, int rightMargin) {
    const QString margin = QStringLiteral("2px %1px 2px %2px").arg(leftMargin).arg(rightMargin);
    // The track token, 0xD9FCFCFC, goes in as rgba(252, 252, 252, 217).
    return style.horizontalTemplate.arg(margin, themeColorCss(style.hoverTrackColor), themeColorCss(style.handleColor));
}

}  // namespace ui_kit
