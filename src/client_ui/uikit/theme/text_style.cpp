/*
 * Builds declaration text in three steps: the fixed declarations, the optional ones, then
 * joinWithExtra. Colours are looked up during the call, so the result holds plain rgba() values
 * and does not follow a later change of token.
 */
#include "client_ui/uikit/theme/text_style.h"

#include "client_ui/uikit/theme/theme_color.h"
#include "client_ui/uikit/theme/theme_font.h"

#include <QStringList>

namespace ui_kit {
namespace {

// Puts extra last, so that its declarations win over the same property set by the builder.
QString joinWithExtra(QStringList declarations, const QString& extra) {
    if (!extra.trimmed().isEmpty()) declarations << extra;
    return declarations.join(QLatin1Char(';'));
}

}  // namespace

// With kTextPrimary, 14, 20, 0 and a blank extra, the part after the family is
// font-size:14px;color:rgba(0, 0, 0, 229);line-height:20px.
QString buildTextStyle(ThemeColorToken color, int pixelSize, int lineHeight, int weight, const QString& extra) {
    QStringList declarations{QStringLiteral("font-family:%1").arg(defaultFontFamily()),
                             QStringLiteral("font-size:%1px").arg(pixelSize),
                             QStringLiteral("color:%1").arg(themeColorCss(color))};
    if (lineHeight > 0) declarations << QStringLiteral("line-height:%1px").arg(lineHeight);
    if (weight > 0) declarations << QStringLiteral("font-weight:%1").arg(weight);
    return joinWithExtra(declarations, extra);
}

QString buildColorWeightStyle(ThemeColorToken color, int weight, const QString& extra) {
    QStringList declarations{QStringLiteral("color:%1").arg(themeColorCss(color))};
    if (weight > 0) declarations << QStringLiteral("font-weight:%1").arg(weight);
    return joinWithExtra(declarations, extra);
}

QString buildLinkStyle(ThemeColorToken color, bool underline, int pixelSize, const QString& extra) {
    QStringList declarations{
        QStringLiteral("text-decoration:%1").arg(underline ? QStringLiteral("underline") : QStringLiteral("none")),
        QStringLiteral("color:%1").arg(themeColorCss(color))};
    // The first arg() fills the size, the second the family; at zero or below the link sets no
    // font of its own.
    if (pixelSize > 0) declarations << QStringLiteral("font:%1px \"%2\"").arg(pixelSize).arg(defaultFontFamily());
    return joinWithExtra(declarations, extra);
}

}  // namespace ui_kit
