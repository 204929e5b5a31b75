#include "client_ui/shell/support/common/embedded_file.h"

#include <QResource>

#include "client_ui/uikit/utils/resource_registration.h"

UI_KIT_DECLARE_RESOURCES(embedded_files);

namespace client_ui::common {

QByteArray embeddedFile(const QString& name) {
    if (name != QLatin1String("code.json")) return {};
    UI_KIT_REGISTER_RESOURCES(embedded_files);
    // Stored uncompressed (see the resource list), so this refers to the
    // bytes where they lie in the executable.
    return QResource(QStringLiteral(":/embedded/code.json")).uncompressedData();
}

}  // namespace client_ui::common
