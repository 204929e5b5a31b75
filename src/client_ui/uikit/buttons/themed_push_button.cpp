/*
 * Turns style records into Qt style sheet text and installs it on push buttons. For a
 * ThemedPushButton, an id goes through look(), which fills a record with the help of state(),
 * while a custom record skips that step; both paths end in rebuildStyleSheet(), which joins the
 * rules that buildStateRule() writes. The normal rule carries font, radius and padding, and the
 * other state rules add only what differs, relying on Qt to merge the rules that match.
 * CustomPushButton keeps no record: it fills a fixed template with theme colours and its pixel
 * size.
 */
#include "client_ui/uikit/buttons/themed_push_button.h"

#include "client_ui/uikit/theme/theme_color.h"
#include "client_ui/uikit/theme/theme_font.h"

#include <QFontMetrics>
#include <QStringList>

namespace ui_kit {
namespace {

using namespace client::theme;
using Id = ThemedPushButton::ButtonStyleId;

// Packs one state's look from (kind, colour) pairs: 't' is text, 'b' background, 'o' a border on
// four sides; another letter is ignored. A colour that isn't listed leaves its flag false, so
// buildStateRule() writes nothing for it. borderWidth counts only together with an 'o' pair, and
// its default of 0 would give that border no width.
ThemedPushButtonStateStyle state(std::initializer_list<std::pair<char, ThemeColorToken>> parts, bool borderNone,
                                 bool underline = false, int borderWidth = 0, bool bottom = false) {
    ThemedPushButtonStateStyle result;
    for (const auto& [kind, token] : parts) {
        if (kind == 't') {
            result.textColor = token;
            result.hasTextColor = true;
        } else if (kind == 'b') {
            result.backgroundColor = token;
            result.hasBackgroundColor = true;
        } else if (kind == 'o') {
            result.borderColor = token;
            result.borderWidth = borderWidth;
            result.hasBorder = true;
        }
    }
    result.borderNone = borderNone;
    result.underline = underline;
    if (bottom) {
        result.bottomBorderWidth = 1;
        result.bottomBorderColor = kBorderBlackAlpha77;
        result.hasBottomBorder = true;
    }
    return result;
}

// Builds the record from scratch, so nothing of an earlier look survives. No id fills in the
// disabled state, which means these looks get no :disabled rule.
ThemedPushButtonStyle look(Id id) {
    ThemedPushButtonStyle s;
    auto set = [&](int font, int radius, int lineHeight, bool outlineOff, ThemedPushButtonStateStyle normal,
                   ThemedPushButtonStateStyle hover, ThemedPushButtonStateStyle pressed) {
        s.fontSize = font;
        s.borderRadius = radius;
        s.lineHeight = lineHeight;
        s.focusOutlineOff = outlineOff;
        s.normal = normal;
        s.hover = hover;
        s.pressed = pressed;
    };
    switch (id) {
        case Id::kAboutLink:
            set(14, 0, 0, false, state({{'t', kTextBrand}, {'b', kFillTransparent}}, true),
                state({{'t', kTextBrandHover}, {'b', kFillTransparent}}, true, true),
                state({{'t', kTextBrandPressed}, {'b', kFillTransparent}}, true, true));
            break;
        case Id::kSmallBlueOperation:
            set(12, 4, 16, false, state({{'t', kTextBrandHover}, {'b', kFillTransparent}}, true),
                state({{'t', kTextBrandHover}, {'b', kFillBrandHoverAlpha51}}, true),
                state({{'t', kTextBrandAlpha204}, {'b', kFillBrandHoverAlpha38}}, true));
            break;
        case Id::kDragDropClose:
            set(14, 4, 0, false, state({{'b', kFillTransparent}}, true), state({{'b', kFillBlackAlpha13}}, true),
                state({{'b', kFillBlackAlpha33}}, true));
            break;
        // Hover and pressed pass false for borderNone and list no 'o', so the 1px outline of the
        // normal rule stays. Passing true would write border:none and make the outline vanish
        // under the pointer.
        case Id::kDragDropOutline:
            set(13, 6, 0, false,
                state({{'t', kTextBlackAlpha180}, {'b', kFillTransparent}, {'o', kBorderBlackAlpha35}}, false, false,
                      1),
                state({{'b', kFillBlackAlpha23}}, false), state({{'b', kFillBlackAlpha33}}, false));
            break;
        // Pressed leaves out the bottom line. Its four-sided border comes later in the sheet than
        // the hover rule's border-bottom and so replaces it while the button is held down.
        case Id::kUserGuideNext:
            set(14, 4, 0, true,
                state({{'t', kTextBlackAlpha230}, {'b', kFillWhiteAlpha245}, {'o', kBorderBlackAlpha24}}, false, false,
                      1, true),
                state({{'t', kTextBlackAlpha230}, {'b', kFillLightGrayAlpha204}, {'o', kBorderBlackAlpha24}}, false,
                      false, 1, true),
                state({{'t', kTextBlackAlpha154}, {'b', kFillLightGrayAlpha153}, {'o', kBorderBlackAlpha15}}, false,
                      false, 1));
            break;
        case Id::kToastAction:
            set(14, 3, 0, false, state({{'t', kTextBrand}, {'b', kFillBrandLight}}, true),
                state({{'b', kFillBrandLightHover}}, true), state({{'b', kFillBrandLightPressed}}, true));
            break;
        case Id::kMessageBoxRefresh:
            set(14, 3, 0, false,
                state({{'t', kTextBlackAlpha255}, {'b', kFillSolidWhite}, {'o', kBorderGray204}}, false, false, 1),
                state({{'b', kFillMessageRefreshHover}}, false), state({{'b', kFillMessageRefreshPressed}}, false));
            break;
        case Id::kDelayReasonOk:
            set(14, 4, 0, true,
                state({{'t', kTextBlackAlpha230}, {'b', kFillAlmostWhite}, {'o', kBorderGray187}}, false, false, 1),
                state({{'t', kTextBlackAlpha255}, {'b', kFillMessageRefreshHover}, {'o', kBorderBlueStrong}}, false,
                      false, 1),
                state({{'t', kTextBlackAlpha255}, {'b', kFillMessageRefreshPressed}, {'o', kBorderBluePressed}}, false,
                      false, 1));
            break;
        case Id::kUpgradeSecondaryBlue:
            set(13, 4, 0, false, state({{'t', kTextBrand}, {'b', kFillBrandLight}}, true),
                state({{'b', kFillBrandLightHover}}, true), state({{'b', kFillBrandLightPressed}}, true));
            break;
        // The record keeps its defaults here. Its states are empty, which rebuildStyleSheet()
        // takes as the signal to clear the sheet.
        default:
            break;
    }
    return s;
}

// Writes one "selector{a;b;}" rule. base is given for the normal state only; with nullptr the rule
// holds just the state's own colours, borders and underline. Hover of kToastAction, for example,
// becomes a background-color and border:none, while text colour and font come from the normal
// rule.
QString buildStateRule(const QString& selector, const ThemedPushButtonStateStyle& state,
                       const ThemedPushButtonStyle* base) {
    QStringList list;
    if (base != nullptr) {
        list << QStringLiteral("font-family:\"%1\"").arg(defaultFontFamily())
             << QStringLiteral("font-size:%1px").arg(base->fontSize)
             << QStringLiteral("font-weight:%1").arg(base->fontWeight)
             << QStringLiteral("border-radius:%1px").arg(base->borderRadius)
             << QStringLiteral("padding:%1px %2px %3px %4px")
                    .arg(base->padding.top())
                    .arg(base->padding.right())
                    .arg(base->padding.bottom())
                    .arg(base->padding.left());
        // A height of 0 means unset: kSmallBlueOperation gets line-height:16px, kAboutLink gets no
        // such entry.
        if (base->lineHeight > 0) list << QStringLiteral("line-height:%1px").arg(base->lineHeight);
    }
    if (state.hasTextColor) list << QStringLiteral("color:%1").arg(themeColorCss(state.textColor));
    if (state.hasBackgroundColor)
        list << QStringLiteral("background-color:%1").arg(themeColorCss(state.backgroundColor));
    if (state.borderNone) list << QStringLiteral("border:none");
    // The later declaration wins, so the order matters: border overrides border:none, and
    // border-bottom has to follow border, which would otherwise reset the bottom edge.
    if (state.hasBorder) {
        list << QStringLiteral("border:%1px solid %2").arg(state.borderWidth).arg(themeColorCss(state.borderColor));
    }
    if (state.hasBottomBorder) {
        list << QStringLiteral("border-bottom:%1px solid %2")
                    .arg(state.bottomBorderWidth)
                    .arg(themeColorCss(state.bottomBorderColor));
    }
    if (state.underline) list << QStringLiteral("text-decoration:underline");
    return QStringLiteral("%1{%2;}").arg(selector, list.join(QLatin1Char(';')));
}

}  // namespace

ThemedPushButton::ThemedPushButton(QWidget* parent) : QPushButton(parent) {}

// Replaces the whole record, including a disabled state left by setCustomStyle().
void ThemedPushButton::setButtonStyleId(ButtonStyleId id) {
    id_ = id;
    style_ = look(id);
    rebuildStyleSheet();
}

// The id falls back to kNone, because a custom record matches no prepared look.
void ThemedPushButton::setCustomStyle(const ThemedPushButtonStyle& style) {
    id_ = ButtonStyleId::kNone;
    style_ = style;
    rebuildStyleSheet();
}

void ThemedPushButton::rebuildStyleSheet() {
    // An empty sheet hands drawing back to the widget's inherited style. Without this exit, an
    // empty record would still produce a rule with font, radius and padding.
    if (style_.normal.isEmpty() && style_.hover.isEmpty() && style_.pressed.isEmpty() && !style_.hasDisabledStyle) {
        setStyleSheet(QString());
        return;
    }
    // Written even if the normal state is empty, since the shared font, radius and padding exist
    // only in this rule.
    QString sheet = buildStateRule(QStringLiteral("QPushButton"), style_.normal, &style_);
    if (!style_.hover.isEmpty()) sheet += buildStateRule(QStringLiteral("QPushButton:hover"), style_.hover, nullptr);
    // A button held under the pointer matches both :hover and :pressed. They weigh the same, so
    // :pressed must come second to win.
    if (!style_.pressed.isEmpty()) {
        sheet += buildStateRule(QStringLiteral("QPushButton:pressed"), style_.pressed, nullptr);
    }
    // Needs the flag as well as some content; the flag alone only keeps the sheet from being
    // cleared above.
    if (style_.hasDisabledStyle && !style_.disabled.isEmpty()) {
        sheet += buildStateRule(QStringLiteral("QPushButton:disabled"), style_.disabled, nullptr);
    }
    if (style_.focusOutlineOff) sheet += QStringLiteral("QPushButton:focus{outline:none;}");
    setStyleSheet(sheet);
}

CustomPushButton::CustomPushButton(QWidget* parent) : QPushButton(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    setFlat(true);
    setFocusPolicy(Qt::NoFocus);
    // Needed here because setTextPixelSize() returns early for the default size and would never
    // install the first sheet.
    applyStyleSheet();
}

void CustomPushButton::setTextPixelSize(int pixels) {
    // Zero and negative sizes become 14 before the comparison, so passing 0 to a button already at
    // 14 changes nothing.
    if (pixels <= 0) pixels = 14;
    if (pixels == textPixelSize_) return;
    textPixelSize_ = pixels;
    applyStyleSheet();
    // The width in sizeHint() depends on the font size, so the layout has to ask again.
    updateGeometry();
}

void CustomPushButton::applyStyleSheet() {
    // The placeholders are numbered by argument, not by place in the text: %5 and %6, the font
    // family and size, sit inside the first rule. The disabled colour %4 is a literal with alpha
    // 89 of 255, about 35 percent.
    const QString sheet = QStringLiteral(
        "QPushButton{color:%1;background-color:transparent;padding:0;font-family:\"%5\";font-size:%6px;"
        "font-weight:400;border:none;text-align:center;}QPushButton:hover{color:%2;background-color:"
        "transparent;border:none;}QPushButton:pressed{color:%3;background-color:transparent;border:"
        "none;}QPushButton:disabled{color:%4;background-color:transparent;border:none;}QPushButton:"
        "focus{outline:none;}");
    setStyleSheet(sheet.arg(themeColorCss(kTextBrand), themeColorCss(kTextBrandHover),
                            themeColorCss(kTextBrandAlpha204), cssRgba(QColor(11, 102, 221, 89)), defaultFontFamily(),
                            QString::number(textPixelSize_)));
}

QSize CustomPushButton::sizeHint() const {
    // The font comes from the style sheet and reaches font() only once the widget is polished;
    // measuring earlier could use the wrong font. The width is the bare text advance, which fits
    // because the sheet sets padding and border to nothing.
    ensurePolished();
    return QSize(QFontMetrics(font()).horizontalAdvance(text()), 20);
}

// Equal to the size hint, so a layout that honours it won't squeeze the text.
QSize CustomPushButton::minimumSizeHint() const { return sizeHint(); }

}  // namespace ui_kit
