/*
 * Resolves the family names together in one function-local static and hands out references into
 * it, so they stay valid until the process ends. The static is filled on the first lookup, which
 * must therefore come after the application object exists. legacyDefaultFont stands apart and
 * never touches it.
 */
#include "client_ui/uikit/theme/theme_font.h"

#include <QFontDatabase>
#include <QStringList>

namespace ui_kit {
namespace {

struct FontFamilies {
    QString general;
    QString monospace;
    QString barlow;
};

const FontFamilies& families() {
    static const FontFamilies resolved = [] {
        FontFamilies result;
        result.general = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
        result.monospace = QStringLiteral("Courier New");
        // addApplicationFont returns -1 on failure, and an accepted font may still list no family;
        // both end in the general family, which is why that one is set first.
        const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/Barlow-SemiBold"));
        const QStringList loaded = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
        result.barlow = loaded.isEmpty() ? result.general : loaded.first();
        return result;
    }();
    return resolved;
}

}  // namespace

const QString& fontFamilyName(FontFamilyToken token) {
    switch (token) {
        case client::theme::kMonospace:
            return families().monospace;
        case client::theme::kBarlowSemiBold:
            return families().barlow;
        default:
            return families().general;
    }
}

const QString& defaultFontFamily() { return fontFamilyName(client::theme::kDefault); }

QString defaultFontFamilyCopy() { return defaultFontFamily(); }

QFont legacyDefaultFont() { return QFont(QStringLiteral("Microsoft YaHei, Microsoft Sans Serif"), -1, -1, false); }

}  // namespace ui_kit
