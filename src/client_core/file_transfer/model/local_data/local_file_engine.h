#pragma once

// The file data engine of the local pane over this machine's file system:
// the quick-access places (the root, the home folder and the XDG user
// folders named in "user-dirs.dirs"), folder listings in directory order,
// and creating, removing and renaming entries.
//
// Threading: operations may be called from any thread; they only copy and
// post. All file-system work and every callback run in tasks on the client's
// main thread (the poster given at construction), guarded by the engine's
// lifetime. No mutable state, no lock.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "client_core/file_transfer/model/file_data_engine.h"
#include "utils/thread_runtime/weak_callback.h"

namespace file_transfer {

using MainThreadPoster = std::function<void(std::function<void()>)>;

class LocalFileEngine final : public IFileDataEngine, public utils::thread_runtime::WeakCallbackOwner {
public:
    // Without a poster, work goes to the client core's main thread.
    explicit LocalFileEngine(MainThreadPoster poster = {});
    ~LocalFileEngine() override;

    void getQuickAccessItems(const FileAccessCallback& callback) override;
    void getFolders(const std::wstring& path, const FileAccessCallback& callback) override;
    void createDirectory(const std::wstring& parentPath, const std::wstring& name,
                         const FileAccessCallback& callback) override;
    void deleteFile(const std::wstring& path, bool isDirectory, const FileAccessCallback& callback) override;
    void renameFile(const std::wstring& path, const std::wstring& newPath, const FileAccessCallback& callback) override;

private:
    void post(std::function<void()> work);
    MainThreadPoster poster_;
};

// The quick-access places below "my_computer": "/", the home folder and the
// user folders of "user-dirs.dirs" in the file's line order.
std::vector<FileItem> localQuickAccessItems();
// The folder's entries in directory order; empty when it cannot be read.
std::vector<FileItem> readLocalFolder(const std::filesystem::path& folder);
// One value of "user-dirs.dirs" (the text after '='), with $HOME replaced;
// empty when the value is invalid.
std::optional<std::string> parseUserDirValue(const std::string& value, const std::string& home);

}  // namespace file_transfer
