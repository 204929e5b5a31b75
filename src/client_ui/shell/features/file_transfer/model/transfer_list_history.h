#pragma once

// The transfer list of one peer device across runs: "<name>_list.json" in
// the file-transfer data directory, a JSON array with one object per row
// (64-bit values as decimal strings). The name must be one plain file-name
// component; any other name is refused with an error line, so a device id
// can never point the file elsewhere. Files are written to a temporary file
// beside the target and renamed over it, so a crash never leaves half a list.
//
// Threading: called on the GUI thread; the file work runs on the client
// core's control thread and the read result comes back to the GUI thread.
// Without a client core nothing is read or written.

#include <QByteArray>
#include <QString>
#include <QVector>
#include <functional>

#include "client_ui/shell/features/file_transfer/model/transfer_list_model.h"

namespace client_ui::file_transfer {

using HistoryCallback = std::function<void(const QVector<TransferItem>&)>;

void readListHistory(const QString& name, HistoryCallback callback);
void writeListHistory(const QString& name, const QVector<TransferItem>& items);

// The file of a name, or empty when the name is not a plain file name or
// there is no data directory.
QString historyFilePath(const QString& name);
bool isPlainHistoryName(const QString& name);
QByteArray encodeHistory(const QVector<TransferItem>& items);
// What readListHistory reads, on the calling thread: the rows of the file,
// or an empty list, logged as an error, when it cannot be opened (a device
// with no history yet included) or is not JSON.
QVector<TransferItem> readHistoryFile(const QString& path);
// False with an error text when the text is not JSON; a non-array document
// gives an empty list.
bool decodeHistory(const QByteArray& text, QVector<TransferItem>* items, QString* error);

}  // namespace client_ui::file_transfer
