// Outside text the file panes take: the peer's entry names, paths, icon
// types and sizes shown in a listing, and paths and names the user types.
// The input is split at NUL bytes into fields.

#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "client_ui/shell/features/file_transfer/element/file_list_content_widget.h"
#include "client_ui/shell/features/file_transfer/file_transfer_utils.h"
#include "client_ui/shell/features/file_transfer/model/file_list_model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<QString> fields;
    std::size_t start = 0;
    // Runs one past the last byte so that the tail becomes a field too: "a", NUL, "b" gives two
    // fields, and empty input gives one empty field. That is why front() and back() below are
    // valid for every input.
    for (std::size_t i = 0; i <= size; ++i) {
        if (i == size || data[i] == 0) {
            fields.push_back(QString::fromUtf8(reinterpret_cast<const char*>(data + start), static_cast<int>(i - start)));
            start = i + 1;
        }
    }
    using namespace client_ui::file_transfer;
    for (const QString& text : fields) {
        QString folder, name, child;
        (void)splitFilePath(text, &folder, &name);
        (void)parentPath(text, &child);
        (void)FileListModel::isValidFileName(text);
    }
    ::file_transfer::FileAccessResult result;
    result.path = fields.front().toStdWString();
    // Field 0 is the path and each full group of three after it makes one entry. With 8 fields, 1
    // to 3 and 4 to 6 become entries, and field 7 serves only as the name to select and the new
    // name.
    for (std::size_t i = 1; i + 2 < fields.size(); i += 3) {
        ::file_transfer::FileItem item;
        item.displayName = fields[i].toStdWString();
        item.filePath = fields[i + 1].toStdWString();
        item.iconType = fields[i + 2].toStdWString();
        std::uint64_t number = 0;
        // The offset leaves 8 readable bytes: for size 20 it is at most 11, so the copy ends at
        // byte 18. Under 8 bytes nothing is copied and number stays 0.
        std::memcpy(&number, data + (i % (size > 8 ? size - 8 : 1)), size >= 8 ? 8 : 0);
        // Gives types from -1 to 5.
        item.fileType = static_cast<std::int32_t>(number % 7) - 1;
        item.fileSize = number;
        item.modifiedTimestamp = number >> 7;
        result.items.push_back(item);
    }
    FileListModel model;
    model.applyListing(result, fields.size() % 2 ? 8 : 0, fields.back(), false, kNavigate);
    for (int row = 0; row < model.rowCount(); ++row) {
        for (int column = 0; column < model.columnCount(); ++column) {
            for (int role : {Qt::DisplayRole, Qt::DecorationRole, Qt::EditRole, Qt::CheckStateRole}) {
                (void)model.index(row, column).data(role);
            }
        }
        // Each row is offered the same name, so once one row has taken it, differently named rows
        // after it reach the duplicate refusal.
        model.setData(model.index(row, 0), fields.back(), Qt::EditRole);
    }
    model.sortItems(3, Qt::DescendingOrder);
    model.sortItems(0, Qt::AscendingOrder);
    return 0;
}
