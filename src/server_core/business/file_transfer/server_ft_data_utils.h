#pragma once

// Transfer file access on the controlled machine. orvo_server runs as root,
// but every file a controller browses, sends or receives is touched with
// the identity of the desktop user: FileTransferDependencies::runFileOperation
// runs each operation on one of two threads ("ft_user_file", "ft_user_io")
// that have permanently taken that user's uid and gid, with no
// capabilities. Also here: the wrappers of single file-system calls, the
// listing and file utilities that remote browsing runs through the gate,
// the receive-directory setting ("file_transfer.ini") and the conversions
// between peer path text and local paths.
//
// Threading: a caller of runFileOperation blocks until its operation has
// run. An operation issued on the server's file runner goes to "ft_user_io",
// any other to "ft_user_file"; one issued on either user thread runs inline.
// errno is carried back to the caller. The utilities below run inside an
// operation (on a user thread) unless they say otherwise.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

#include "shared/protocols/qz_pb/rpc_file_transfer.pb.h"

namespace utils::thread_runtime {
class ITaskRunner;
}

namespace file_transfer {

// The end of a transfer task as the GUI is told about it.
struct FileTransferResult {
    bool is_send = false;
    std::wstring path;
    std::wstring file_name;
    bool success = false;
};

using FileOperation = std::function<void()>;

// Copied into the browsing handler, the task manager and every task; the
// copies share the callables' targets. Any callable may be empty.
struct FileTransferDependencies {
    utils::thread_runtime::ITaskRunner* mainLoop = nullptr;
    utils::thread_runtime::ITaskRunner* fileRunner = nullptr;
    std::function<std::wstring()> receiveDirectory;
    std::function<std::int32_t()> peerFtpLevel;   // 2 or more: listings travel compressed
    std::function<std::int32_t()> peerFtp2Level;  // 2 or more: speedy sending
    std::function<void(const FileTransferResult&)> reportResult;
    std::function<std::error_code(const FileOperation&)> fileAccessExecutor;

    // Runs `operation` as the desktop user; EACCES without running it when
    // there is no executor or the executor refuses. Errors inside the
    // operation travel in its own variables or errno, not in the result.
    std::error_code runFileOperation(const FileOperation& operation) const;
};

// Finds the desktop user of the server's session and installs the executor.
void prepareFileAccess(FileTransferDependencies& deps);
// The same for a known desktop user; without one (`uid` empty, or 0) every
// operation is refused with `error` (EACCES when it is empty).
void prepareFileAccessForUser(FileTransferDependencies& deps, std::optional<uid_t> uid, std::error_code error);

namespace file_access {
// Each runs one std::filesystem call through the gate; a refused gate
// gives false or 0 with the gate's error.
bool exists(const std::filesystem::path& path, std::error_code& error, const FileTransferDependencies& deps);
bool isDirectory(const std::filesystem::path& path, std::error_code& error, const FileTransferDependencies& deps);
bool createDirectories(const std::filesystem::path& path, std::error_code& error, const FileTransferDependencies& deps);
bool remove(const std::filesystem::path& path, std::error_code& error, const FileTransferDependencies& deps);
std::uint64_t removeAll(const std::filesystem::path& path, std::error_code& error,
                        const FileTransferDependencies& deps);
std::uint64_t fileSize(const std::filesystem::path& path, std::error_code& error, const FileTransferDependencies& deps);
void rename(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& error,
            const FileTransferDependencies& deps);
}  // namespace file_access

// Lists a directory (":/" is the virtual root: "/" and the user's home)
// into `response` through the gate, compressed when the peer supports it.
void getFileDirectory(const std::wstring& path, qz_pb::FileDirectory& response, const FileTransferDependencies& deps);

// Run inside an operation; results are FileTransferError values.
std::wstring createNewFolder(const std::wstring& parent, std::int32_t& result);
void renamePath(const std::wstring& from, const std::wstring& to, std::int32_t& result);
void removeFileEntry(const std::wstring& path, std::int32_t& result);
void removeDirectoryTree(const std::wstring& path, std::int32_t& result);
// Two lstats a name, all in the caller's one operation: the request holds
// at most kMaxExistNames names (the answering side refuses more).
inline constexpr std::size_t kMaxExistNames = 4096;
void checkFilesExist(const std::wstring& directory, const qz_pb::FileExist& request,
                     qz_pb::FileExistResponse& response);
std::int32_t fileErrorToResult(const std::error_code& error);

// Runs as root on the caller's thread (not through the gate): removes a
// send task's resume record and the desktop user's temporary files it lists.
void clearSendTemp(const std::wstring& taskUniqueId, std::int32_t& result);

// Peer text ('\' separators, UTF-8) as a local path; empty for invalid
// UTF-8 or a NUL byte, which would silently name another file.
std::filesystem::path pathFromPeer(const std::string& text);
// The same path as text, without splitting it into its components.
std::string pathTextFromPeer(const std::string& text);
// Empty when the path is not clean UTF-8.
std::wstring pathToWide(const std::filesystem::path& path);

// A relative path from the peer that names something inside the folder it
// is joined to: not empty, not absolute, no "." or ".." component.
bool isPlainRelativePath(const std::filesystem::path& path);

}  // namespace file_transfer

namespace host::business::file_transfer {

// "receive_path" of "file_transfer.ini" in the machine data folder, else
// the desktop user's default download folder.
std::wstring receiveDirectory();
void setReceiveDirectory(const std::wstring& directory);

}  // namespace host::business::file_transfer
