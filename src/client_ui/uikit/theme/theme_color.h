#pragma once

// Theme colours and the "@ThemeColor(name)" tokens of style sheets.
//
// A style sheet anywhere in the client may name a colour with a token such as
// "@ThemeColor(kFillTransparent)" (optionally "@ThemeColor(client::theme::
// ThemeColorToken::kFillTransparent)", white space allowed inside the
// parentheses). The application offers every event to onThemeStyleEvent
// before delivering it; on Show, ChildAdded, Polish and StyleChange the
// receiver's sheet is resolved into "rgba(...)" text. The source text is kept
// in the widget's "_uiKitThemeStyleSheetSource" property and the text the kit
// produced from it in "_uiKitThemeStyleSheetResolved", so that re-resolving
// is cheap and a sheet the owner set later without tokens wins.
//
// Threading: GUI thread only (the token pattern itself is built once and is
// safe to use from any thread).

#include "client_ui/uikit/theme/theme_color_token.h"

#include <QColor>
#include <QString>

class QEvent;
class QObject;
class QWidget;

namespace ui_kit {

using client::theme::ThemeColorToken;

// True for 0 <= value < kCount: the values that name a colour.
bool isThemeColorToken(int value);

// The table colour of a token; transparent black for a value outside the
// table (a token read from outside data is checked with isThemeColorToken).
QColor themeColor(ThemeColorToken token);

// "rgba(r, g, b, a)" with all four as decimal integers 0..255.
QString cssRgba(const QColor& color);
QString themeColorCss(ThemeColorToken token);

// Looks the trimmed, case-sensitive name up among the token names ("kCount"
// is no colour). False when `out` is null or the name is unknown; `out` is
// written only on success.
bool parseThemeColorToken(const QString& name, int* out);

// Replaces every token with a known name by its rgba() text; unknown names
// stay as written. A text without tokens comes back unchanged.
QString resolveThemeColorTokens(const QString& text);

// Resolves the widget's sheet (see above); null is ignored.
void applyThemeStyleSheet(QWidget* widget);

// The application's pre-delivery hook; never consumes the event.
void onThemeStyleEvent(QObject* receiver, QEvent* event);

// The visibility an animated widget is meant to have, recorded in its
// "visibleProperty" before it is actually shown or hidden.
void setVisibleProperty(QObject* object, bool visible);
// The recorded visibility (false when absent); `isSet` tells whether it exists.
bool visibleProperty(QObject* object, bool* isSet = nullptr);

}  // namespace ui_kit
