#pragma once

// The values the widgets of the file-transfer window pass among themselves:
// task keys, transfer directions, resume requests, prompt answers and the
// rows of the file panes.

#include <QMetaType>
#include <QString>
#include <QVector>
#include <cstdint>

namespace client_ui::file_transfer {

// Names one engine task towards the window; 0 means no task.
using SharedTaskKey = std::uint64_t;

// 0: this machine sends to the peer; 1: the peer sends to this machine.
enum TransferType : int { kUpload = 0, kDownload = 1 };

struct ResumeTaskItem {
    SharedTaskKey taskKey = 0;
    TransferType taskType = kUpload;
    QString sendPath;
    QString recvPath;
    // true: continue the stored task from where it stopped.
    bool resume = false;
};
using ResumeTaskItems = QVector<ResumeTaskItem>;

enum MessageBoxReturnButtonType : int { kNoButton = 0, kRightBtn1 = 1, kRightBtn2 = 2, kRightBtn3 = 3 };

// Why a folder is read; decides what a failed read shows.
enum ReadFolderSourceType : int { kPresetPath = 0, kInputPath = 1, kNavigate = 2 };

// Entry kinds as the file engines report them.
enum FileEntryKind : int { kEntryDirectory = 0, kEntryDirectoryLink = 1, kEntryDrive = 2, kEntryFile = 3, kEntryFileLink = 4 };

// One row of a file pane.
struct FileListItem {
    QString name;
    // ":/" is the virtual root above the drives and roots of a side.
    QString fullPath;
    int fileType = 0;
    // An icon name ("folder", "linux_desktop") or a file suffix with its dot.
    QString iconKey;
    QString typeText;
    std::uint64_t modifiedTime = 0;
    std::uint64_t size = 0;
    bool checked = false;
};

// Directories and drives: clearing bit 1 of the kind leaves 0.
inline bool isFolderLike(int fileType) { return (fileType & ~2) == 0; }

inline const QString kVirtualRoot = QStringLiteral(":/");

}  // namespace client_ui::file_transfer

Q_DECLARE_METATYPE(client_ui::file_transfer::SharedTaskKey*)
Q_DECLARE_METATYPE(client_ui::file_transfer::ResumeTaskItems)
Q_DECLARE_METATYPE(client_ui::file_transfer::ReadFolderSourceType)
Q_DECLARE_METATYPE(client_ui::file_transfer::TransferType)
