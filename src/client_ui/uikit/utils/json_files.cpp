/*
 * Parses and prints JSON and reads and writes whole files. Both parse functions go through
 * parseDocument, which checks the nesting depth before Qt sees the text, and then test the kind of
 * the root themselves. The file functions build on these: reading feeds readFileBytes into
 * parseJsonObject, and writing goes through writeFileBytes, which first makes sure the parent
 * folder exists.
 */
#include "client_ui/uikit/utils/json_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include <cstring>
#include <string_view>

#include "utils/string/json_utils.h"

namespace ui_kit {
namespace {

// Collects the outcome in a local, so `error` may be null. Failure gives a null document, for
// which isObject and isArray are both false, so the callers need no separate check.
QJsonDocument parseDocument(const QByteArray& data, QJsonParseError* error) {
    QJsonParseError result{};
    // Qt stops only at its own, deeper limit; the programs share one.
    if (!utils::json::withinDepthLimit(std::string_view(data.constData(), static_cast<std::size_t>(data.size())))) {
        result.error = QJsonParseError::DeepNesting;
        if (error) *error = result;
        return QJsonDocument();
    }
    QJsonDocument document = QJsonDocument::fromJson(data, &result);
    if (error) *error = result;
    return result.error == QJsonParseError::NoError ? document : QJsonDocument();
}

// Compact JSON never holds a raw NUL, but the text is cut at one should it
// ever appear, as C text would be.
QString utf8UpToNul(const QByteArray& bytes) {
    const int end = bytes.indexOf('\0');
    return QString::fromUtf8(end < 0 ? bytes : bytes.left(end));
}

}  // namespace

bool parseJsonObject(const QByteArray& data, QJsonObject* out, QJsonParseError* error) {
    if (!out) return false;
    const QJsonDocument document = parseDocument(data, error);
    // A well-formed "[1]" fails here with `error` at NoError, so the return value decides, not
    // `error`.
    if (!document.isObject()) return false;
    *out = document.object();
    return true;
}

bool parseJsonArray(const QByteArray& data, QJsonArray* out, QJsonParseError* error) {
    if (!out) return false;
    const QJsonDocument document = parseDocument(data, error);
    if (!document.isArray()) return false;
    *out = document.array();
    return true;
}

QString jsonObjectToString(const QJsonObject& object) {
    return utf8UpToNul(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString jsonArrayToString(const QJsonArray& array) {
    return utf8UpToNul(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

bool readFileBytes(const QString& path, QByteArray* out) {
    if (!out) return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    *out = file.readAll();
    // readAll returns whatever it got when a read breaks off, so only the file's error state tells
    // a full read from a partial one.
    return file.error() == QFileDevice::NoError;
}

bool ensureParentDirectory(const QString& path) {
    if (path.isEmpty()) return false;
    const QDir parent = QFileInfo(path).absoluteDir();
    return parent.exists() || QDir().mkpath(parent.absolutePath());
}

bool writeFileBytes(const QString& path, const QByteArray& data) {
    if (!ensureParentDirectory(path)) return false;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    // Small data may still sit in QFile's buffer after write; flush brings a full disk to light
    // here, while the destructor could not report it.
    return file.write(data) == data.size() && file.flush();
}

bool readJsonObjectFile(const QString& path, QJsonObject* out, QJsonParseError* error) {
    QByteArray data;
    // No parse has run at this point, so `error` keeps what the caller had in it.
    if (!readFileBytes(path, &data)) return false;
    return parseJsonObject(data, out, error);
}

bool writeJsonObjectFile(const QString& path, const QJsonObject& object, QJsonDocument::JsonFormat format) {
    return writeFileBytes(path, QJsonDocument(object).toJson(format));
}

}  // namespace ui_kit
