#pragma once

// The file data engine behind one pane of the file-transfer window: the
// local machine or the peer. Every operation copies its arguments, returns
// at once and later calls its callback exactly once on the client's main
// thread with one FileAccessResult; once the engine is destroyed none of its
// pending callbacks is called. ":/" is a side's virtual root: listing it
// gives the side's quick-access places.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace file_transfer {

enum class FileTransferSide : std::int32_t { Local = 0, Remote = 1 };

enum class FileItemType : std::int32_t {
    Directory = 0,
    DirectoryLink = 1,
    Drive = 2,
    File = 3,
    FileLink = 4,
};

// Result codes of engine callbacks.
enum CallbackResult : std::int32_t {
    kCallbackSuccess = 0,
    kCallbackDisconnected = 1,
    kCallbackListFailed = 2,
    kCallbackCreateFailed = 3,
    kCallbackRenameFailed = 4,
    kCallbackDeleteFailed = 5,
    kCallbackCanceled = 7,
    kCallbackPermissionDenied = 8,
    kCallbackPermissionPending = 9,
};

struct FileItem {
    std::wstring displayName;
    std::wstring filePath;
    std::int32_t fileType = 0;
    std::wstring iconType;
    std::wstring typeName;
    std::uint64_t modifiedTimestamp = 0;
    std::uint64_t fileSize = 0;
};

struct FileAccessResult {
    std::wstring path;
    std::int32_t code = 0;
    std::vector<FileItem> items;
};

using FileAccessCallback = std::function<void(const FileAccessResult&)>;

// "folder" for a directory; else "file" without an icon type, the icon type
// without its leading '.', or the icon type itself.
std::wstring fileTypeName(std::int32_t fileType, const std::wstring& iconType);

class IFileDataEngine {
public:
    virtual ~IFileDataEngine() = default;
    virtual void getQuickAccessItems(const FileAccessCallback& callback) = 0;
    virtual void getFolders(const std::wstring& path, const FileAccessCallback& callback) = 0;
    // An empty name asks for the default; the engine picks a free name.
    virtual void createDirectory(const std::wstring& parentPath, const std::wstring& name,
                                 const FileAccessCallback& callback) = 0;
    // isDirectory: remove the directory with everything below it.
    virtual void deleteFile(const std::wstring& path, bool isDirectory, const FileAccessCallback& callback) = 0;
    // newPath is the entry's complete new path, not a bare name.
    virtual void renameFile(const std::wstring& path, const std::wstring& newPath,
                            const FileAccessCallback& callback) = 0;
};

}  // namespace file_transfer
