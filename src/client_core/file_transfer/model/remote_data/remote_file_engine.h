#pragma once

// The file data engine of the remote pane: lists the controlled device's
// folders and quick-access places and creates, deletes and renames there,
// each through one request of the transfer proxy. Keeps the device's
// quick-access list in "<user data>/file_transfer/<device id>.json", so the
// pane shows it at once while a fresh list is fetched. A device id that is
// not one plain file name never names a cache file.
//
// Threading: called on the GUI thread; answers arrive there through the
// proxy. Callbacks are bound to the engine's lifetime.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client_core/file_transfer/model/client_ft_events.h"
#include "client_core/file_transfer/model/file_data_engine.h"
#include "client_core/file_transfer/model/local_data/local_file_engine.h"
#include "utils/thread_runtime/weak_callback.h"

namespace file_transfer {

class FileTransferProxy;

class RemoteFileEngine final : public IFileDataEngine, public utils::thread_runtime::WeakCallbackOwner {
public:
    RemoteFileEngine(std::string deviceId, std::weak_ptr<FileTransferProxy> proxy, MainThreadPoster poster = {});
    ~RemoteFileEngine() override;

    void getQuickAccessItems(const FileAccessCallback& callback) override;
    void getFolders(const std::wstring& path, const FileAccessCallback& callback) override;
    void createDirectory(const std::wstring& parentPath, const std::wstring& name,
                         const FileAccessCallback& callback) override;
    void deleteFile(const std::wstring& path, bool isDirectory, const FileAccessCallback& callback) override;
    void renameFile(const std::wstring& path, const std::wstring& newPath, const FileAccessCallback& callback) override;

private:
    std::shared_ptr<FileTransferProxy> checkTransferProxyAlive(const std::wstring& path,
                                                               const FileAccessCallback& callback);
    std::optional<std::vector<FileItem>> readCache() const;
    void writeCache(const std::vector<FileItem>& items) const;
    std::filesystem::path cachePath() const;

    std::string deviceId_;
    std::weak_ptr<FileTransferProxy> proxy_;
    MainThreadPoster poster_;
};

// A listing of the controlled side as pane entries; quick access starts
// with "my_computer".
std::vector<FileItem> convertListing(const DirInfo& info, bool quickAccess);
// The engine's code for a failed listing answer: 8, 9 or 2.
std::int32_t listingFailureCode(std::int32_t fileError);

}  // namespace file_transfer
