#pragma once

// Data files compiled into the client.

#include <QByteArray>
#include <QString>

namespace client_ui::common {

// The compiled-in file of that name ("code.json": the calling-code list, a
// JSON array of 190 objects), referring to the executable's own bytes
// without a copy; empty (null) for any other name.
QByteArray embeddedFile(const QString& name);

}  // namespace client_ui::common
