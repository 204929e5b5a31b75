/*
 * Builds the two menu fonts and measures or shortens text with them, turns icon names into
 * resource paths, and keeps the closing flag of a menu's owner. The flag is a dynamic property on
 * the method object itself, so all nodes that share the object read the same value.
 */
#include "client_ui/uikit/menu/menu_text.h"

#include "client_ui/uikit/theme/theme_font.h"
#include "client_ui/uikit/utils/resource_registration.h"
#include "client_ui/uikit/utils/text_metrics.h"

#include <QApplication>
#include <QFontMetrics>
#include <QObject>
#include <QVariant>

UI_KIT_DECLARE_RESOURCES(menu);

namespace ui_kit {
namespace {

constexpr const char* kClosingProperty = "isMenuClosing";

QFont buildMenuFont(int pixelSize) {
    QFont font(defaultFontFamily());
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Normal);
    return font;
}

}  // namespace

QFont menuFont() {
    static const QFont font = buildMenuFont(14);
    // Family, pixel size and weight were set explicitly and win; the application font supplies the
    // attributes left unset.
    return font.resolve(QApplication::font());
}

QFont menuSmallFont() {
    static const QFont font = buildMenuFont(12);
    return font.resolve(QApplication::font());
}

int menuTextWidth(const QString& text) { return QFontMetrics(menuFont()).horizontalAdvance(text); }

int menuSmallTextWidth(const QString& text) {
    return text.isEmpty() ? 0 : QFontMetrics(menuSmallFont()).horizontalAdvance(text);
}

int menuShortcutTextWidth(const QString& text) { return menuSmallTextWidth(text); }

QString elideMenuText(const QString& text, int width, int* outWidth, bool* outElided) {
    return elideTextMeasured(text, width, menuFont(), Qt::ElideRight, outWidth, outElided);
}

QString menuIconResourcePath(const QString& name) {
    if (name.isEmpty()) return name;
    QString stem = name;
    // "x" and "x.svg" both give ":/control/menu/new_menu_x.svg", while "control/menu/x.svg" gives
    // ":/control/menu/x.svg" without the name prefix. Pass names, not finished paths: one that
    // already starts with ":/" would be prefixed again.
    if (stem.endsWith(QLatin1String(".svg"))) stem.chop(4);
    static const QString folder = QStringLiteral("control/menu/");
    if (!stem.startsWith(folder)) {
        if (!stem.startsWith(QLatin1String("new_menu_"))) stem.prepend(QLatin1String("new_menu_"));
        stem.prepend(folder);
    }
    return QStringLiteral(":/") + stem + QStringLiteral(".svg");
}

void ensureMenuResources() { UI_KIT_REGISTER_RESOURCES(menu); }

bool isMenuClosing(const QObject* methodObject) {
    return methodObject && methodObject->property(kClosingProperty).toBool();
}

void setMenuClosing(QObject* methodObject, bool closing) {
    if (methodObject) methodObject->setProperty(kClosingProperty, closing);
}

}  // namespace ui_kit
