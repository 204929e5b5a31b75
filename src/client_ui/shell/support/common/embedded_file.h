#pragma once

// Data files compiled into the client.

#include <QByteArray>
#include <QString>

namespace client_ui::common {

// The compiled-in file of that name ("code.json": the calling-code list);
// empty for any other name.
QByteArray embeddedFile(const QString& name);

}  // namespace client_ui::common
