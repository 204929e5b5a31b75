#include "client_ui/shell/features/remote_assist/device_id_format.h"

namespace client_ui::remote_assist {

QString insertGroupSpaces(const QString& text, int groupSize) {
    if (groupSize <= 0) return text;
    QString grouped;
    grouped.reserve(text.size() + text.size() / groupSize);
    for (int i = 0; i < text.size(); ++i) {
        if (i > 0 && i % groupSize == 0) grouped.append(QLatin1Char(' '));
        grouped.append(text.at(i));
    }
    return grouped;
}

}  // namespace client_ui::remote_assist
