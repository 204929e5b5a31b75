#pragma once

// The records the controller's file-transfer engine publishes: task state
// and progress of transfers, and the answers of one-request remote file
// operations. Plain values, copied by every subscriber.

#include <cstdint>
#include <string>
#include <vector>

namespace file_transfer {

struct TaskStateChange {
    std::uint64_t key = 0;
    std::int32_t oldState = 0;
    std::int32_t newState = 0;
    // FT_CANCELED for Canceled, the recorded error for Failed, else 0.
    std::int32_t errorCode = 0;
    std::int64_t totalSize = 0;
    std::int64_t transferred = 0;  // in this run
    std::int32_t elapsedSeconds = 0;
    bool resume = false;
    std::string extension;  // "folder", or the name's extension without its dot
};

struct TaskProgressChange {
    std::uint64_t key = 0;
    std::int64_t totalSize = 0;
    std::int64_t transferred = 0;
    double speed = 0;  // bytes per second over the last tick
    std::int32_t remainingSeconds = 0;
};

struct FileOperationResult {
    std::uint64_t key = 0;
    std::wstring path;
    std::int32_t errorCode = 0;  // FileTransferError, 1 for success
};

struct DirInfoEntry {
    std::int32_t type = 0;  // 0 directory, 1 directory link, 2 drive, 3 file, 4 file link
    std::wstring name;
    std::uint64_t size = 0;
    std::uint64_t modifiedTime = 0;
    std::wstring fullPath;  // in the peer's form
    std::wstring iconType;
};

struct DirInfo {
    std::uint64_t key = 0;
    std::wstring path;
    std::int32_t errorCode = 0;
    std::vector<DirInfoEntry> entries;
};

struct FileExistItem {
    std::wstring name;
    bool hasSame = false;
    bool hasTransferring = false;
};

struct FileExistInfo {
    std::uint64_t key = 0;
    std::wstring path;
    std::vector<FileExistItem> items;
};

}  // namespace file_transfer
