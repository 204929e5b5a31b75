#pragma once

// The small services every widget inside a file-transfer window uses:
// finding the window it sits in (the nearest ancestor named
// "FileTransferMainWindow"), that window's device id, toast and prompts;
// path, size and text helpers; the rows built from engine entries; and the
// process-wide icon cache the item views paint from.
//
// Threading: GUI thread only; the icon cache has no lock.

#include <QIcon>

class QFontMetrics;
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>
#include <vector>

#include "client_ui/shell/features/file_transfer/file_transfer_types.h"
#include "client_ui/shell/support/common/text_measure.h"

class QVBoxLayout;
class QWidget;
namespace ui_kit {
class SpinIconWidget;
}

class QObject;

namespace file_transfer {
struct FileItem;
}

namespace client_ui::file_transfer {

class FileTransferMainWindow;

using MessageBoxCallback = std::function<void(MessageBoxReturnButtonType)>;
// One FileTransferOverwriteAction value per conflicting name, in order.
using ConflictBoxCallback = std::function<void(const QVector<int>&)>;

// --- The enclosing window ---
FileTransferMainWindow* findFileTransferWindow(QObject* object);
QString controlledDeviceIdOf(QObject* object);
void showToastIn(QObject* object, int kind, const QString& text);
void showMessageBox(QObject* object, MessageBoxCallback callback, const QString& title, const QString& content,
                    const QString& button1, const QString& button2, const QString& button3);
void showConflictBox(QObject* object, ConflictBoxCallback callback, const QStringList& names);

// --- Paths and texts ---
// Splits at the last separator ('/' for a path that starts with '/', else
// the later of '/' and '\'). False, with a warning and both outputs empty,
// when there is no separator or it is the last character.
bool splitFilePath(const QString& fullPath, QString* folder, QString* name);
// A controlled-side path as its user reads it. Paths of the controlled side
// travel with backslashes whatever its system; a device that is not
// Windows (`platform` known and not 1) reads them with '/'; for an unknown
// device (0) a path rooted in a single backslash tells the same. The
// virtual root stays as it is.
QString peerDisplayPath(const QString& wirePath, int platform);
QString elideFileName(const QString& name);
// `name` shortened in its middle to `width` in `metrics`' font. Copies of one
// file differ at their end ("report (1).pdf", "report-v2.pdf"): besides the
// first two characters, the last word of the name with its extension is
// kept whole where it fits (else as much of the end as fits), at least half
// the width goes to the end, and the start takes the rest.
QString elideFileNameInMiddle(const QFontMetrics& metrics, const QString& name, int width);
using common::elideTextForFont;
using common::textWidthForFont;
// "<user data>/file_transfer/", created on first use; empty without a user
// data directory.
QString fileTransferDataDirectory(bool ensureExists);

// The window's spinning loading icon of `size` pixels, centred in a row of
// `layout` between two stretches.
ui_kit::SpinIconWidget* addCentredLoadingSpinner(QVBoxLayout* layout, QWidget* parent, int size);
bool isActiveStatus(int status);
bool isPausedStatus(int status);
QString formatFileSize(std::uint64_t bytes);
// "hh:mm:ss", each part at least two digits.
QString formatRemainingTime(std::int64_t seconds);

// --- Rows from engine entries ---
QString folderIconKey(const QString& iconType, int platform);
QString fileTypeText(int fileType, const QString& iconType);
FileListItem makeFileListItem(const ::file_transfer::FileItem& entry, int platform);
QVector<FileListItem> makeFileListItems(const std::vector<::file_transfer::FileItem>& entries, int platform);

// --- Icon cache ---
// Renders every icon again when the ratio differs from the cached one.
void refreshIconCache(double devicePixelRatio);
double iconCacheRatio();
QIcon cachedIcon(const QString& name);
QString iconAlias(const QString& suffix);
QIcon checkBoxIcon(bool checked, bool hovered);
// State 0 normal, 1 hover, 2 clicked, 3 disabled.
QIcon buttonIcon(const QString& name, int state);
QString itemIconPath(const QString& name);
// The icon of a decoration key: the key's own icon, else its suffix alias,
// else "other".
QIcon fileIcon(const QString& key);

}  // namespace client_ui::file_transfer
