#include "client_ui/shell/features/home/utils/home_utils.h"

#include <QCollator>
#include <QLocale>

namespace client_ui::home {

QString devicePlatformIconPath(int platform, bool online, int size) {
    if (size != 20 && size != 32 && size != 40) return {};
    const char* prefix = nullptr;
    switch (platform) {
        case 1:
            prefix = "win_";
            break;
        case 2:
            prefix = "an_phone_";
            break;
        case 3:
            prefix = "ios_phone_";
            break;
        case 4:
            prefix = "ios_mac_";
            break;
        case 5:
            if (size == 20) return {};
            prefix = "an_tv_";
            break;
        case 8:
            prefix = "linux_";
            break;
        case 9:
            if (size != 32 || !online) return {};
            prefix = "hmos_";
            break;
        default:
            return {};
    }
    return QStringLiteral("device/devicelist/%1%2_%3")
        .arg(QLatin1String(prefix), online ? QStringLiteral("online") : QStringLiteral("offline"))
        .arg(size);
}

QString formatElapsedTime(uint64_t seconds) {
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg(seconds % 3600 / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString groupDigitsByThree(const QString& text) {
    QString grouped;
    grouped.reserve(text.size() + text.size() / 3);
    for (int i = 0; i < text.size(); ++i) {
        grouped += text[i];
        if ((i + 1) % 3 == 0 && i + 1 < text.size()) grouped += QLatin1Char(' ');
    }
    return grouped;
}

bool naturalLessThan(const QString& a, const QString& b) {
    static const QCollator collator = [] {
        QCollator made{QLocale(QLocale::Chinese, QLocale::AnyCountry)};
        made.setCaseSensitivity(Qt::CaseInsensitive);
        made.setNumericMode(true);
        return made;
    }();
    return collator.compare(a, b) < 0;
}

}  // namespace client_ui::home
