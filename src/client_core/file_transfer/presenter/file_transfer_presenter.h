#pragma once

// Joins one file-transfer window to the client core for one peer device:
// owns the device's file-transfer model and hands it the senders that carry
// its protocol messages on the device's connection; opens and closes the
// file-transfer channel of that connection; passes the window's browsing,
// file and task requests to the model; relays the model's and the
// connection's events to the view.
//
// Threading: created, used and destroyed on the GUI thread. Events arrive
// on other threads (the connection's messages on the control thread); every
// call of the view is posted to the GUI thread, bound to the presenter's
// lifetime, and made only while a view is set there, so a window that has
// detached itself is never called. The senders hold only the device id.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client_core/file_transfer/model/file_data_engine.h"
#include "client_core/file_transfer/presenter/file_transfer_view.h"
#include "utils/thread_runtime/weak_callback.h"

namespace client_core::my_device {
class MyDeviceModel;
struct MyDeviceChangedEvent;
struct MyDeviceInfo;
}  // namespace client_core::my_device

namespace file_transfer {

class FileTransferModel;

class FileTransferPresenter : public utils::thread_runtime::WeakCallbackOwner {
public:
    explicit FileTransferPresenter(std::string deviceId);
    ~FileTransferPresenter();
    FileTransferPresenter(const FileTransferPresenter&) = delete;
    FileTransferPresenter& operator=(const FileTransferPresenter&) = delete;

    void setView(IFileTransferView* view);

    void startSession(bool forceCleanRoom, std::int32_t frameRate, const std::string& source);
    void closeSession();
    void stopAllTasks();

    void getQuickAccessItems(std::int32_t side, const FileAccessCallback& callback);
    void getFolders(std::int32_t side, const std::wstring& path, const FileAccessCallback& callback);
    void onCreateFolderBtnClicked(std::int32_t side, const std::wstring& parentPath, const std::wstring& name,
                                  const FileAccessCallback& callback);
    void deleteFile(std::int32_t side, const std::wstring& path, bool isDirectory, const FileAccessCallback& callback);
    void onRenameFolderSuccess(std::int32_t side, const std::wstring& path, const std::wstring& newPath,
                               const FileAccessCallback& callback);

    bool createReceiveTask(std::uint64_t& key, const std::wstring& sourceDirectory,
                           const std::wstring& targetDirectory, const std::wstring& name, std::int32_t overwriteAction,
                           std::uint64_t resumeKey);
    bool createSendTask(std::uint64_t& key, const std::wstring& sourceDirectory, const std::wstring& targetDirectory,
                        const std::wstring& name, std::int32_t overwriteAction, std::uint64_t resumeKey);
    bool onTerminateTask(std::uint64_t key);
    bool onPauseTask(std::uint64_t key);
    bool resumeTask(std::uint64_t key);
    bool resumeTasks(const std::vector<std::uint64_t>& keys);

    bool isPbConnected() const;
    bool supportResumableTransfer() const;
    // 8 (Linux) for this machine; for the peer, the platform of its entry in
    // the device list, else the connection's, 0 when unknown.
    std::int32_t devicePlatform(bool remote) const;
    // The peer's name in the device list, else the connection's.
    std::string deviceName() const;
    void requestSystemMetrics();
    void onToastBtnClicked();
    void requestPeerUpgrade(bool force, ReleaseTriggerScene scene);
    // Asks the home frame to open the device's remote desktop.
    void requestDesktopControl();

    FileTransferModel* model() const { return model_.get(); }

private:
    std::shared_ptr<ControlConnectionModel> connection() const;
    // The peer's entry in the device list, read afresh.
    std::optional<client_core::my_device::MyDeviceInfo> peerRecord() const;
    void subscribe(ControlConnectionModel& connection, bool connect);
    void subscribeModel(bool connect);
    void subscribeDevices(bool connect);
    // Runs `call` with the view on the GUI thread, if one is set then.
    void toView(std::function<void(IFileTransferView&)> call);
    FileAccessCallback accessFilter(const FileAccessCallback& callback);

    void onMessage(const qz_pb::Message& message);
    void onReportError(const ReportErrorInfo& info);
    void onPbConnectedEvent();
    void onConnectFailed(const NotifyConnectedError& error);
    void onConnectError(const ConnectErrorMessage& error);
    void onUpgradeStarted();
    void onUpgradeDecompressed();
    void onSystemMetricsEvent(const SystemMetricsData& metrics);
    void onUpgradeStep(const int& step);
    void onTaskState(const TaskStateChange& event);
    void onTaskProgress(const TaskProgressChange& event);
    void onSpeedState(const std::uint32_t& state);
    void onConnectionStep(const int32_t& step);
    void onDeviceChanged(const client_core::my_device::MyDeviceChangedEvent& event);

    std::unique_ptr<FileTransferModel> model_;
    std::string deviceId_;
    IFileTransferView* view_ = nullptr;
    // The connection model subscribed to at construction.
    std::weak_ptr<ControlConnectionModel> subscribed_;
    std::weak_ptr<client_core::my_device::MyDeviceModel> myDevices_;
};

}  // namespace file_transfer
