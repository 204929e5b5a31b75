/*
 * Carries text from Qt to a std::ostream as UTF-8, and from byte strings to Qt once they pass the
 * checks.
 */
#include "client_ui/uikit/utils/log_stream.h"

#include "utils/string/string_utils.h"

#include <QVariant>

#include <limits>
#include <ostream>

namespace ui_kit {

std::ostream& operator<<(std::ostream& out, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    // Writing by length keeps a NUL inside the text from ending the output early.
    return out.write(utf8.constData(), utf8.size());
}

std::ostream& operator<<(std::ostream& out, const QVariant& value) { return out << value.toString(); }

QString qStringFromUtf8Checked(const std::string& bytes) {
    // The size limit keeps the int cast below from overflowing.
    if (bytes.empty() || bytes.size() > size_t(std::numeric_limits<int>::max()) ||
        bytes.find('\0') != std::string::npos || !utils::string::isValidUtf8(bytes))
        return QString();
    return QString::fromUtf8(bytes.data(), int(bytes.size()));
}

}  // namespace ui_kit
