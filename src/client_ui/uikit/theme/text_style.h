#pragma once

// Small builders of CSS declaration lists for labels and links. Each joins
// its declarations with ";" and leaves no trailing separator; `extra` is
// appended unchanged unless it is blank.

#include "client_ui/uikit/theme/theme_color_token.h"

#include <QString>

namespace ui_kit {

using client::theme::ThemeColorToken;

// font-family, font-size, color; line-height when > 0; font-weight when > 0.
QString buildTextStyle(ThemeColorToken color, int pixelSize, int lineHeight, int weight, const QString& extra);
// color; font-weight when > 0.
QString buildColorWeightStyle(ThemeColorToken color, int weight, const QString& extra);
// text-decoration, color; font shorthand when pixelSize > 0.
QString buildLinkStyle(ThemeColorToken color, bool underline, int pixelSize, const QString& extra);

}  // namespace ui_kit
