#pragma once

// What both ends of a file transfer share outside the conversation itself:
// - path separators between the local form ('/') and the wire form ('\');
// - the resume metadata kept in <machine data root>/ftp_metadata: the
//   client's per-transfer record ("task_<key>.metadata"), its separate file
//   list ("<task_unique_id>.list") and the server's per-transfer record
//   ("svr_<task_unique_id>.metadata"), with load, save and clear;
// - the zlib form of directory listings and file lists (read with the
//   bounds of ftp_list_reader.h);
// - the mapping of file-system errors to FileTransferError values;
// - the desktop user's default download folder.
//
// Metadata files are binary: little-endian integers, texts as a signed
// 64-bit count of UTF-32 units followed by the units. Reads are bounded (10
// entries, 200000 list items, 512 characters per text, 36 for a task id).
// No load, save or clear touches a file outside the metadata folder except
// the temporary files that a record lists, and those only as their owner
// (see clearMetadataWithTemporaryFiles).
//
// Threading: stateless; any thread; the file operations block on I/O.

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "shared/protocols/qz_pb/rpc_file_transfer.pb.h"

namespace google::protobuf {
class MessageLite;
}

namespace shared::file_transfer {

// Every '/' becomes '\' (and back); "", ":/" and ":/Default" stay unchanged.
std::string toPeerPathSeparators(std::string path);
std::string fromPeerPathSeparators(std::string path);

bool getMetaDataDirectory(std::filesystem::path& out);
// "task_" + key + ".metadata" / "svr_" + id + ".metadata" in the metadata
// folder; `out` is assigned only on success (empty id, no data root). Every
// operation below checks the path again, so an id that climbs out of the
// folder gives a path that nothing opens.
bool getClientMetaDataPath(const std::wstring& taskKey, std::filesystem::path& out);
bool getServerMetaDataPath(const std::wstring& taskUniqueId, std::filesystem::path& out);
bool isUsableMetaDataPath(const std::filesystem::path& path);

struct MetaDataFileEntry {
    std::filesystem::path file_name;  // the target, local form
    std::int64_t file_size = 0;
    std::int64_t last_modified = 0;
    std::filesystem::path temp_file_path;  // empty when none
};

inline constexpr std::int32_t kDirectionDownload = 1;
inline constexpr std::int32_t kDirectionUpload = 2;

// How many blocks a sender in speedy mode hands on before their
// confirmations (25 MiB): enough to keep a fast road busy, and a bound
// on what a slow receiver can have piled up between the two sides.
inline constexpr std::int32_t kSpeedyBlocksInFlight = 128;

struct ClientMetaData {
    std::int32_t file_index = 0;  // 1-based file in progress, 0 before the first
    std::wstring folder_name;
    std::int32_t direction = 0;
    std::wstring task_unique_id;
    std::filesystem::path binary_file;  // the separate list, or empty for the inline one
    std::int64_t total_size = 0;
    std::int64_t transferred_size = 0;
    std::vector<MetaDataFileEntry> entries;
    std::vector<std::wstring> list;  // relative paths from the file in progress on

    // Reads the separate list named by binary_file, keeping the items from
    // file_index on.
    bool loadFileList(std::vector<std::wstring>& out) const;
};

struct ServerMetaData {
    // The most entries a record may hold: a load refuses a longer one.
    static constexpr std::size_t kMaxEntries = 10;

    std::wstring folder_name;
    std::vector<MetaDataFileEntry> entries;
};

bool loadClientMetadata(const std::filesystem::path& path, ClientMetaData& record);
void saveClientMetadata(const std::filesystem::path& path, const ClientMetaData& record);
bool saveFileList(const std::filesystem::path& path, const std::vector<std::wstring>& items);
bool clearClientMetadata(const std::filesystem::path& path);

bool loadServerMetadata(const std::filesystem::path& path, ServerMetaData& record);
void saveServerMetadata(const std::filesystem::path& path, const ServerMetaData& record);
bool clearServerMetadata(const std::filesystem::path& path);

// Removes every entry's temporary file, then the metadata file; false when
// any removal failed (the metadata file is still removed). As root a
// temporary file is unlinked only when it is a regular file of the desktop
// user reached without following a link; anything else is removed, if at
// all, with the desktop user's rights.
bool clearMetadataWithTemporaryFiles(const std::filesystem::path& metadataPath,
                                     const std::vector<MetaDataFileEntry>& entries);

// Serialised and zlib-compressed; empty on failure.
std::vector<std::uint8_t> compressDirectoryListing(const google::protobuf::MessageLite& message);
std::vector<std::uint8_t> compressFileList(const google::protobuf::MessageLite& message);
// The whole list at once, read as readFileList and readDirectoryListing
// read it (ftp_list_reader.h): empty for empty or undecodable input and for
// a list past the list bounds.
qz_pb::DirectoryData decompressDirectoryListing(const std::vector<std::uint8_t>& bytes);
qz_pb::FileList decompressFileList(const std::vector<std::uint8_t>& bytes);

// 1 success, 4 EACCES, 5 ENOSPC, 6 EIO, 2 anything else: for a step that
// may have succeeded.
std::int32_t transferResultFromError(const std::error_code& error);
std::int32_t transferResultFromErrno();

// The result of a step known to have failed: the mapping above, except
// that a failure without an error (a check of our own, a gate that left
// errno cleared, a short read or write, an end of file, a call that only
// returned false) gives `unexplained`. Never FT_SUCCEEDED.
std::int32_t failedStepResult(const std::error_code& error, std::int32_t unexplained = qz_pb::FT_UNEXPECTED_ERROR);
// The same for errno, read right after the call that failed.
std::int32_t failedStepResultFromErrno(std::int32_t unexplained = qz_pb::FT_UNEXPECTED_ERROR);

// The desktop user's HOME + "Downloads" (the caller's own when not root);
// empty when no home is known. The folder need not exist.
std::filesystem::path defaultDownloadDirectory();

}  // namespace shared::file_transfer
