#pragma once

// JSON text and small files for the kit and its windows. Every function
// reports failure by its result and leaves the outputs untouched (or empty)
// then; none throws. Any thread, but one file is used by one thread at a time.

#include <QJsonDocument>
#include <QString>

class QByteArray;
class QJsonArray;
class QJsonObject;
struct QJsonParseError;

namespace ui_kit {

// False for a null `out`, text that does not parse, or a document of the
// other kind; `error` (when given) receives the parse result either way.
// Text nested deeper than utils::json::kMaxDepth does not parse
// (QJsonParseError::DeepNesting).
bool parseJsonObject(const QByteArray& data, QJsonObject* out, QJsonParseError* error);
bool parseJsonArray(const QByteArray& data, QJsonArray* out, QJsonParseError* error);

// Compact JSON text.
QString jsonObjectToString(const QJsonObject& object);
QString jsonArrayToString(const QJsonArray& array);

bool readFileBytes(const QString& path, QByteArray* out);
// Creates the path's folder with its missing parents; false for an empty path.
bool ensureParentDirectory(const QString& path);
// Truncates and writes the whole file; true only when every byte was written.
bool writeFileBytes(const QString& path, const QByteArray& data);

bool readJsonObjectFile(const QString& path, QJsonObject* out, QJsonParseError* error);
bool writeJsonObjectFile(const QString& path, const QJsonObject& object, QJsonDocument::JsonFormat format);

}  // namespace ui_kit
