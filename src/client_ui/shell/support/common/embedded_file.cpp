#include "client_ui/shell/support/common/embedded_file.h"

#include <QFile>

namespace client_ui::common {

QByteArray embeddedFile(const QString& name) {
    if (name != QLatin1String("code.json")) return {};
    QFile file(QStringLiteral(":/embedded/code.json"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

}  // namespace client_ui::common
