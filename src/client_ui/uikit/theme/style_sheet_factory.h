#pragma once

// The kit's process-wide table of prepared style sheets and colour sets, one
// constant sub-table per consumer. The sheet templates take the text pixel
// size as %1 and the font family as %2 (QString::arg in that order).
//
// Threading: the instance is created once on first use (safe from any
// thread); it holds constant data only.

#include "client_ui/uikit/theme/theme_color_token.h"

#include <QMargins>
#include <QString>

#include <array>

namespace ui_kit {

using client::theme::ThemeColorToken;

// Colours of one state of an ImageTextButton, in the order the button paints.
struct StateColors {
    ThemeColorToken fill;
    ThemeColorToken border;
    ThemeColorToken bottomBorder;
    ThemeColorToken text;
};

// One prepared appearance of ImageTextButton, indexed by its button type.
struct ImageTextButtonPreset {
    bool iconOnRight;
    QMargins margins;
    int spacing;
    int fontSize;
    int borderWidth;
    int borderRadius;
    int bottomBorderWidth;
    bool backgroundPainted;
    // normal, hover, pressed, checked, disabled
    std::array<StateColors, 5> states;
};

struct ScrollBarStyle {
    QString viewportStyle;
    QString verticalTemplate;
    QString horizontalTemplate;
    ThemeColorToken hoverTrackColor;
    ThemeColorToken handleColor;
    QString sideMarginNarrow;
    QString sideMarginWide;
    QString hoverHandleWidthNarrow;
    QString hoverHandleWidthWide;
    QString hoverHandleMarginNarrow;
    QString hoverHandleMarginWide;
    int thickness;
    int sliderWidth;
    int sliderRadius;
    // normal, hover, pressed
    std::array<ThemeColorToken, 3> sliderColors;
};

class StyleSheetFactory {
public:
    static const StyleSheetFactory& instance();

    // kLinkButton, kVerificationCode, kCloudOperationCancel
    const std::array<QString, 3>& transparentTextButtonStyles() const { return transparentTextButton_; }
    // kPrimary, kSecondary, kGhost, kTertiary
    const std::array<QString, 4>& textPushButtonStyles() const { return textPushButton_; }
    // kPrimary .. kRightIconTextSecondary
    const std::array<ImageTextButtonPreset, 6>& imageTextButtonPresets() const { return imageTextButton_; }
    // text, list background, list border, row fill, hovered row, current row,
    // (unused), row text
    const std::array<ThemeColorToken, 8>& comboBoxColors() const { return comboBox_; }
    // background, text, border
    const std::array<ThemeColorToken, 3>& toolTipColors() const { return toolTip_; }
    // track fill, track border, knob; each on then off; each normal, hover,
    // pressed, disabled: index = group * 8 + (on ? 0 : 4) + state
    const std::array<ThemeColorToken, 24>& toggleSwitchColors() const { return toggleSwitch_; }
    const ScrollBarStyle& scrollBarStyle() const { return scrollBar_; }

private:
    StyleSheetFactory();

    std::array<QString, 3> transparentTextButton_;
    std::array<QString, 4> textPushButton_;
    std::array<ImageTextButtonPreset, 6> imageTextButton_;
    std::array<ThemeColorToken, 8> comboBox_;
    std::array<ThemeColorToken, 3> toolTip_;
    std::array<ThemeColorToken, 24> toggleSwitch_;
    ScrollBarStyle scrollBar_;
};

// The vertical bar's sheet: side margin, hover width and margin narrow or
// wide, top and bottom margins in pixels. Scroll areas use 10 and 10.
QString buildVerticalScrollBarStyleSheet(const ScrollBarStyle& style, bool narrow, int topMargin, int bottomMargin);
QString buildHorizontalScrollBarStyleSheet(const ScrollBarStyle& style, int leftMargin, int rightMargin);

}  // namespace ui_kit
