#include "client_ui/shell/support/common/embedded_file.h"

#include <QResource>

namespace client_ui::common {

QByteArray embeddedFile(const QString& name) {
    if (name != QLatin1String("code.json")) return {};
    // Stored uncompressed (see the resource list), so this refers to the
    // bytes where they lie in the executable.
    return QResource(QStringLiteral(":/embedded/code.json")).uncompressedData();
}

}  // namespace client_ui::common
