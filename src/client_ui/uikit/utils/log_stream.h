#pragma once

// Qt values in log lines, and checked UTF-8 from outside data. Any thread.

#include <QString>

#include <iosfwd>
#include <string>

class QVariant;

namespace ui_kit {

std::ostream& operator<<(std::ostream& out, const QString& text);
std::ostream& operator<<(std::ostream& out, const QVariant& value);

// Empty for an empty text, one with a NUL byte or one that is not
// well-formed UTF-8; else the decoded text.
QString qStringFromUtf8Checked(const std::string& bytes);

}  // namespace ui_kit
