#pragma once

// The kit's font families: the system's general family, "Courier New" and the
// application font Barlow SemiBold (":/Barlow-SemiBold"; the general family
// when it cannot be loaded). Resolved together on first use and kept for the
// life of the process. GUI thread (a QGuiApplication must exist).

#include "client_ui/uikit/theme/theme_color_token.h"

#include <QFont>
#include <QString>

namespace ui_kit {

using client::theme::FontFamilyToken;

// kDefault and any value other than kMonospace and kBarlowSemiBold give the
// general family.
const QString& fontFamilyName(FontFamilyToken token);
const QString& defaultFontFamily();
QString defaultFontFamilyCopy();

// The fixed older font some dialogs and session tools start from: family
// "Microsoft YaHei, Microsoft Sans Serif", size and weight unset.
QFont legacyDefaultFont();

}  // namespace ui_kit
