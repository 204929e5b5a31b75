/*
 * Answers pane requests by sending one request to the transfer proxy and turning its reply into a
 * FileAccessResult. Each operation first locks the weakly held proxy; if it is gone, a
 * disconnected result is posted and nothing is sent. Replies come back through weakCallback, where
 * key 0 is taken as canceled before the error code is looked at. Listings run through
 * convertListing, the other operations through operationAnswer. The path ":/" stands apart: it is
 * served from the cache file when that can be read, and the device's reply then only renews the
 * file.
 */
#include "client_core/file_transfer/model/remote_data/remote_file_engine.h"

#include <chrono>
#include <fstream>
#include <sstream>


#include "client_core/file_transfer/model/file_transfer_proxy.h"
#include "client_core/file_transfer/model/remote_data/preset_cache.h"
#include "client_core/main/client_core.h"
#include "shared/business/business_state/business_data_paths.h"
#include "shared/protocols/qz_pb/defines.pb.h"
#include "utils/log/log.h"
#include "utils/string/string_utils.h"
#include "utils/system/file_names.h"
#include "utils/system/file_utils.h"
#include "utils/system/path_utils.h"

namespace file_transfer {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTag = "Client.Transfer";

FileItem myComputer() {
    FileItem item;
    item.displayName = L"my_computer";
    item.filePath = L":/";
    item.iconType = L"my_computer";
    item.typeName = L"folder";
    return item;
}

FileAccessResult makeResult(const std::wstring& path, std::int32_t code, std::vector<FileItem> items = {}) {
    FileAccessResult result;
    result.path = path;
    result.code = code;
    result.items = std::move(items);
    return result;
}

std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// With the flag set, trailing separators go: "C:\" becomes "C:" and "/srv/" becomes "/srv".
// Otherwise a separator is put after the first colon when something else follows it: "C:dir"
// becomes "C:\dir", while "C:" and "C:/dir" stay as they are. A path without a colon is then
// returned unchanged.
std::wstring adjustPath(std::wstring path, bool quickAccess) {
    if (quickAccess) {
        if (path.empty()) return path;
        // A path of separators alone keeps its first one; the loop below would strip "/" down to
        // nothing.
        if (path.find_first_not_of(L"\\/") == std::wstring::npos) return path.substr(0, 1);
        while (!path.empty() && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
        return path;
    }
    const auto colon = path.find(L':');
    if (colon != std::wstring::npos && colon + 1 < path.size() && path[colon + 1] != L'/' && path[colon + 1] != L'\\') {
        path.insert(colon + 1, L"\\");
    }
    return path;
}

// Reads a member as text; false when it is there but not readable as one.
}  // namespace

// Call it only for a failed listing: any code other than the two permission ones, success
// included, becomes kCallbackListFailed.
std::int32_t listingFailureCode(std::int32_t fileError) {
    if (fileError == qz_pb::FT_PERMISSION_DENIED) return kCallbackPermissionDenied;
    if (fileError == qz_pb::FT_PERMISSION_AUTHORIZATION_PENDING) return kCallbackPermissionPending;
    return kCallbackListFailed;
}

// With quickAccess the result holds one more item than the listing, so an empty listing still
// gives one.
std::vector<FileItem> convertListing(const DirInfo& info, bool quickAccess) {
    std::vector<FileItem> items;
    if (quickAccess) items.push_back(myComputer());
    // Path trimming follows the path in the reply, not the quickAccess argument, which only adds
    // the first row.
    const bool virtualRoot = info.path == L":/";
    for (const DirInfoEntry& entry : info.entries) {
        FileItem item;
        item.displayName = entry.name;
        item.filePath = adjustPath(entry.fullPath, virtualRoot);
        item.fileType = entry.type;
        item.iconType = entry.iconType;
        item.typeName = fileTypeName(entry.type, entry.iconType);
        item.modifiedTimestamp = entry.modifiedTime;
        item.fileSize = entry.size;
        items.push_back(std::move(item));
    }
    return items;
}

RemoteFileEngine::RemoteFileEngine(std::string deviceId, std::weak_ptr<FileTransferProxy> proxy,
                                   MainThreadPoster poster)
    : deviceId_(std::move(deviceId)), proxy_(std::move(proxy)), poster_(std::move(poster)) {
    if (!poster_) {
        poster_ = [](std::function<void()> work) {
            if (auto* core = client_core::ClientCore::instance()) core->postMainThreadTask(std::move(work));
        };
    }
    if (!proxy_.lock()) ORVO_LOG_ERROR(kTag) << "remote_file_engine_init result=failed reason=transfer_proxy_unavailable";
}

// Runs before the members are destroyed: the quick-access replies capture `this` and use deviceId_
// through writeCache.
RemoteFileEngine::~RemoteFileEngine() { invalidateWeakCallbacks(); }

// Null means the callback's answer has already been handed to the poster, so the caller just
// returns; answering again would report twice. A non-null result keeps the proxy alive while the
// caller uses it.
std::shared_ptr<FileTransferProxy> RemoteFileEngine::checkTransferProxyAlive(const std::wstring& path,
                                                                             const FileAccessCallback& callback) {
    if (auto proxy = proxy_.lock()) return proxy;
    ORVO_LOG_WARN(kTag) << "remote_file_query result=failed reason=controlled_disconnected";
    poster_(weakCallback([path, callback] { callback(makeResult(path, kCallbackDisconnected)); }));
    return nullptr;
}

fs::path RemoteFileEngine::cachePath() const {
    // Worked out on the first call and kept for the process, so a later change of the user data
    // directory has no effect here.
    static const fs::path directory = [] {
        const fs::path folder = shared::business_state::getBusinessDataPaths().userDataDirectory / "file_transfer";
        utils::ensureDirectory(folder);
        return folder;
    }();
    const fs::path name(deviceId_ + ".json");
    // System calls end a path at the first NUL, so an id holding one would open a file other than
    // the one named. An empty path tells readCache and writeCache to do without the file.
    if (deviceId_.empty() || deviceId_.find('\0') != std::string::npos || !utils::isSafeFileName(fs::path(deviceId_))) {
        return {};
    }
    return directory / name;
}

// No value covers an unusable id, a file that cannot be opened and a text the decoder refuses;
// getQuickAccessItems then waits for the device. An empty array does give a value, an empty list.
std::optional<std::vector<FileItem>> RemoteFileEngine::readCache() const {
    const fs::path path = cachePath();
    if (path.empty()) return std::nullopt;
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        ORVO_LOG_ERROR(kTag) << "file_transfer_preset_cache_read result=failed reason=open_failed";
        return std::nullopt;
    }
    std::stringstream content;
    content << file.rdbuf();
    return decodePresetCache(content.str());
}

void RemoteFileEngine::writeCache(const std::vector<FileItem>& items) const {
    const fs::path path = cachePath();
    if (path.empty()) return;
    // cachePath creates the folder only once per process; this brings it back if it was removed
    // since.
    utils::ensureDirectory(path.parent_path());
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) {
        ORVO_LOG_ERROR(kTag) << "file_transfer_preset_cache_write result=failed reason=open_failed";
        return;
    }
    file << encodePresetCache(items);
}

void RemoteFileEngine::getQuickAccessItems(const FileAccessCallback& callback) {
    // Checked before the cache, so a lost connection is reported rather than hidden behind an old
    // list.
    auto proxy = checkTransferProxyAlive(L":/", callback);
    if (!proxy) return;
    const std::int64_t started = nowMs();
    if (auto cached = readCache()) {
        callback(makeResult(L":/", kCallbackSuccess, std::move(*cached)));
        // The callback has had its answer above and is not captured here: a fresh list goes to the
        // file and shows on a later call.
        proxy->readDirectory(L":/", weakCallback([this, started](const DirInfo& info) {
                                 ORVO_LOG_INFO(kTag) << "GetFolders elapsed time in milliseconds: " << nowMs() - started;
                                 if (info.key != 0 && info.errorCode == qz_pb::FT_SUCCEEDED && !info.entries.empty()) {
                                     writeCache(convertListing(info, true));
                                 } else {
                                     ORVO_LOG_WARN(kTag) << "quick_access_refresh result=empty code=" << info.errorCode;
                                 }
                             }));
        return;
    }
    proxy->readDirectory(L":/", weakCallback([this, started, callback](const DirInfo& info) {
                             ORVO_LOG_INFO(kTag) << "GetFolders elapsed time in milliseconds: " << nowMs() - started;
                             if (info.key == 0) {
                                 ORVO_LOG_INFO(kTag) << "remote_file_query result=canceled";
                                 callback(makeResult(info.path, kCallbackCanceled));
                                 return;
                             }
                             if (info.errorCode != qz_pb::FT_SUCCEEDED) {
                                 ORVO_LOG_ERROR(kTag) << "remote_file_query result=failed type=quick_access code="
                                                      << info.errorCode;
                                 callback(makeResult(info.path, listingFailureCode(info.errorCode)));
                                 return;
                             }
                             std::vector<FileItem> items = convertListing(info, true);
                             // convertListing has added its own row, so one item means the device
                             // listed nothing: three entries give four items. Saving has to come
                             // before the move below empties the vector.
                             if (items.size() > 1) writeCache(items);
                             callback(makeResult(info.path, kCallbackSuccess, std::move(items)));
                         }));
}

void RemoteFileEngine::getFolders(const std::wstring& path, const FileAccessCallback& callback) {
    if (path == L":/") {
        getQuickAccessItems(callback);
        return;
    }
    auto proxy = checkTransferProxyAlive(path, callback);
    if (!proxy) return;
    const std::int64_t started = nowMs();
    // The result carries the path of the reply, not the one asked for. Nothing here uses the
    // engine itself, so `this` is not captured.
    proxy->readDirectory(path, weakCallback([started, callback](const DirInfo& info) {
                             ORVO_LOG_INFO(kTag) << "GetFolders elapsed time in milliseconds: " << nowMs() - started;
                             if (info.key == 0) {
                                 ORVO_LOG_INFO(kTag) << "remote_file_query result=canceled";
                                 callback(makeResult(info.path, kCallbackCanceled));
                             } else if (info.errorCode == qz_pb::FT_SUCCEEDED) {
                                 callback(makeResult(info.path, kCallbackSuccess, convertListing(info, false)));
                             } else {
                                 ORVO_LOG_ERROR(kTag) << "remote_file_query result=failed type=directory code="
                                                      << info.errorCode;
                                 callback(makeResult(info.path, listingFailureCode(info.errorCode)));
                             }
                         }));
}

namespace {

// The engine's answer for a one-request operation.
OperationCallback operationAnswer(const FileAccessCallback& callback, std::int32_t failureCode,
                                  std::optional<std::wstring> reportedPath = std::nullopt) {
    return [callback, failureCode, reportedPath](const FileOperationResult& result) {
        // A given reportedPath is used for success, failure and cancellation alike.
        const std::wstring path = reportedPath.value_or(result.path);
        if (result.key == 0) {
            ORVO_LOG_INFO(kTag) << "remote_file_query result=canceled";
            callback(makeResult(path, kCallbackCanceled));
            return;
        }
        // Unlike a listing, a permission error is not told apart: every error becomes the
        // operation's own failureCode.
        callback(makeResult(path, result.errorCode == qz_pb::FT_SUCCEEDED ? kCallbackSuccess : failureCode));
    };
}

}  // namespace

void RemoteFileEngine::createDirectory(const std::wstring& parentPath, const std::wstring&,
                                       const FileAccessCallback& callback) {
    auto proxy = checkTransferProxyAlive(parentPath, callback);
    if (!proxy) return;
    proxy->createDirectory(parentPath, weakCallback(operationAnswer(callback, kCallbackCreateFailed)));
}

void RemoteFileEngine::deleteFile(const std::wstring& path, bool isDirectory, const FileAccessCallback& callback) {
    auto proxy = checkTransferProxyAlive(path, callback);
    if (!proxy) return;
    auto answer = weakCallback(operationAnswer(callback, kCallbackDeleteFailed));
    if (isDirectory) {
        proxy->removeDirectory(path, answer);
    } else {
        proxy->removeFile(path, answer);
    }
}

void RemoteFileEngine::renameFile(const std::wstring& path, const std::wstring& newPath,
                                  const FileAccessCallback& callback) {
    auto proxy = checkTransferProxyAlive(path, callback);
    if (!proxy) return;
    // Renaming "a" to "b" reports "b" even on failure, while the disconnected answer above carries
    // "a".
    proxy->renameFile(path, newPath, weakCallback(operationAnswer(callback, kCallbackRenameFailed, newPath)));
}

}  // namespace file_transfer
