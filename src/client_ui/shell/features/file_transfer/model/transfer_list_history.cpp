/*
 * Turns transfer rows into JSON text and back, and moves that text to and from disk off the
 * calling thread. Saving copies the rows into a task that encodes and commits them; loading posts
 * a task that reads and decodes, and then a second one that hands the rows to the callback. Both
 * find the file through the same name check, so a refused name ends as an empty path.
 */
#include "client_ui/shell/features/file_transfer/model/transfer_list_history.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include "client_core/main/client_core.h"
#include "client_ui/shell/features/file_transfer/file_transfer_utils.h"
#include "client_ui/uikit/utils/json_files.h"
#include "utils/log/log_line.h"
#include "utils/system/file_names.h"

namespace client_ui::file_transfer {
namespace {

constexpr const char* kTag = "Client.Transfer";

// The value must be a JSON string: a plain number, a missing member, "x" or "-1" all give 0. Text
// is used because a number read through a double is exact only up to 2^53, while a key may be
// 18446744073709551615.
std::uint64_t unsignedMember(const QJsonObject& object, const char* key) {
    bool ok = false;
    const std::uint64_t value = object.value(QLatin1String(key)).toString().toULongLong(&ok);
    return ok ? value : 0;
}

int intMember(const QJsonObject& object, const char* key) { return object.value(QLatin1String(key)).toInt(0); }

QString textMember(const QJsonObject& object, const char* key) {
    return object.value(QLatin1String(key)).toString();
}

// Missing or mistyped members become 0 or empty text, not the defaults of TransferItem: a row
// without a status gets 0, though a new item starts at 1.
TransferItem itemFromJson(const QJsonObject& object) {
    TransferItem item;
    item.taskKey = unsignedMember(object, "taskKey");
    item.displayName = textMember(object, "displayName");
    item.sendPath = textMember(object, "sendPath");
    item.recvPath = textMember(object, "recvPath");
    item.fileType = intMember(object, "fileType");
    item.iconType = textMember(object, "iconType");
    item.speed = textMember(object, "speed");
    item.leftTime = textMember(object, "leftTime");
    item.progressPercent = intMember(object, "progressPercent");
    item.modifiedTimestamp = unsignedMember(object, "modifiedTimestamp");
    item.transferedSize = unsignedMember(object, "transferedSize");
    item.fileSize = unsignedMember(object, "fileSize");
    item.status = intMember(object, "status");
    // Only the exact download value counts as a download, so an unknown type such as 7 reads as an
    // upload.
    item.type = intMember(object, "type") == kDownload ? kDownload : kUpload;
    item.failed_code = intMember(object, "failed_code");
    return item;
}

QJsonObject itemToJson(const TransferItem& item) {
    QJsonObject object;
    object.insert(QStringLiteral("taskKey"), QString::number(item.taskKey));
    object.insert(QStringLiteral("displayName"), item.displayName);
    object.insert(QStringLiteral("sendPath"), item.sendPath);
    object.insert(QStringLiteral("recvPath"), item.recvPath);
    object.insert(QStringLiteral("fileType"), item.fileType);
    object.insert(QStringLiteral("iconType"), item.iconType);
    object.insert(QStringLiteral("speed"), item.speed);
    object.insert(QStringLiteral("leftTime"), item.leftTime);
    object.insert(QStringLiteral("progressPercent"), item.progressPercent);
    object.insert(QStringLiteral("modifiedTimestamp"), QString::number(item.modifiedTimestamp));
    object.insert(QStringLiteral("transferedSize"), QString::number(item.transferedSize));
    object.insert(QStringLiteral("fileSize"), QString::number(item.fileSize));
    object.insert(QStringLiteral("status"), item.status);
    object.insert(QStringLiteral("type"), int(item.type));
    object.insert(QStringLiteral("failed_code"), item.failed_code);
    return object;
}

}  // namespace

bool isPlainHistoryName(const QString& name) {
    if (name.isEmpty()) return false;
    return utils::isSafeFileName(std::filesystem::path(name.toStdString()));
}

QString historyFilePath(const QString& name) {
    if (!isPlainHistoryName(name)) {
        ORVO_LOG_ERROR(kTag) << "transfer_history result=refused reason=unsafe_name name_chars=" << name.size();
        return QString();
    }
    // The name follows the directory directly, so the directory text has to end with a separator.
    const QString directory = fileTransferDataDirectory(true);
    return directory.isEmpty() ? QString() : directory + name + QStringLiteral("_list.json");
}

QByteArray encodeHistory(const QVector<TransferItem>& items) {
    QJsonArray array;
    for (const TransferItem& item : items) array.append(itemToJson(item));
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

bool decodeHistory(const QByteArray& text, QVector<TransferItem>* items, QString* error) {
    // Cleared first, so a failed parse leaves an empty list and not the rows of an earlier call.
    items->clear();
    QJsonArray array;
    QJsonParseError parseError{};
    const bool isArray = ui_kit::parseJsonArray(text, &array, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        *error = parseError.errorString();
        return false;
    }
    if (!isArray) return true;
    // An element that is no object turns into an empty one and still makes a row: [1, {...}] gives
    // two.
    for (const QJsonValue& value : array) items->push_back(itemFromJson(value.toObject()));
    return true;
}

void writeListHistory(const QString& name, const QVector<TransferItem>& items) {
    auto* core = client_core::ClientCore::instance();
    const QString path = historyFilePath(name);
    if (!core || path.isEmpty()) return;
    // The lambda holds its own copies of path and rows, so the list may change while the task
    // waits.
    core->postControlTask([path, items] {
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            ORVO_LOG_ERROR(kTag) << "File open error";
            return;
        }
        // The result is not checked here: QSaveFile remembers a failed write, and commit() then
        // returns false and leaves the old file in place.
        file.write(encodeHistory(items));
        if (!file.commit()) {
            ORVO_LOG_ERROR(kTag) << "transfer_history_write result=failed";
        }
    });
}

QVector<TransferItem> readHistoryFile(const QString& path) {
    QVector<TransferItem> items;
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        ORVO_LOG_ERROR(kTag) << "File open error";  // a device with no history yet too
        return items;
    }
    QString error;
    if (!decodeHistory(file.readAll(), &items, &error)) {
        ORVO_LOG_ERROR(kTag) << "Json parse error: " << error.toStdString();
    } else {
        ORVO_LOG_INFO(kTag) << "transfer_history_read result=success items=" << items.size();
    }
    return items;
}

// The callback runs later, not inside this call. With no core it is never called; with a refused
// name the empty path still goes through the task and the callback gets an empty list. Whatever it
// captures must live until then.
void readListHistory(const QString& name, HistoryCallback callback) {
    auto* core = client_core::ClientCore::instance();
    if (!core) return;
    const QString path = historyFilePath(name);
    core->postControlTask([path, callback = std::move(callback)] {
        const QVector<TransferItem> items = readHistoryFile(path);
        // The core is looked up again because it may have gone since the task was posted; the
        // result is then dropped.
        if (auto* owner = client_core::ClientCore::instance()) {
            owner->postMainThreadTask([callback, items] { callback(items); });
        }
    });
}

}  // namespace client_ui::file_transfer
