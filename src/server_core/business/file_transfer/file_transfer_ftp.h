#pragma once

// Answers the controller's file-transfer requests: browsing (list a folder,
// check names, create a folder, rename, remove a file or a tree, clear a
// send task's temporary data) runs here through the desktop user's gate;
// transfer requests and responses go to the task manager, which holds the
// message senders only while a controller is connected.
//
// Threading: main loop only. Every file operation blocks the main loop
// until the user's file thread has run it.

#include <memory>

#include "server_core/business/file_transfer/server_ft_task_manager.h"

namespace file_transfer {

class FileTransferFTP {
public:
    explicit FileTransferFTP(FileTransferDependencies deps);
    ~FileTransferFTP();

    void handleRequest(const qz_pb::RequestHeader& header, const qz_pb::FileTransferFtpRequest& request);
    void handleResponse(const qz_pb::ResponseHeader& header, const qz_pb::FileTransferFtpResponse& response);
    // A controller arrived (state 4) or left (any other state, shutdown).
    void onControlled();
    void onUncontrolled();

    RequestSender requestSender;
    ResponseSender responseSender;

    FileTransferTaskManager& tasks() { return *taskManager; }

private:
    bool sendResponse(const qz_pb::RpcResponse& response);
    void handleRename(RpcId requestId, const qz_pb::FileRename& request);
    void handleDirCreate(RpcId requestId, const qz_pb::FileDirCreate& request);
    void handleRemoveFile(RpcId requestId, const qz_pb::FileRemoveFile& request);
    void handleRemoveDir(RpcId requestId, const qz_pb::FileRemoveDir& request);
    void handleReadDir(RpcId requestId, const qz_pb::ReadDir& request);
    void handleFileExist(RpcId requestId, const qz_pb::FileExist& request);
    void handleClearSendTemp(RpcId requestId, const qz_pb::ClearSendTemp& request);
    // The peer path with ":/Default" replaced by the receive directory.
    std::wstring resolveBrowsePath(const std::string& peerPath) const;
    // Runs a file utility through the gate; FT_UNEXPECTED_ERROR unless it set a code.
    std::int32_t runUtility(const std::function<void(std::int32_t&)>& utility);
    void sendOperationResult(RpcId requestId, std::int32_t code, const std::string* path);

    FileTransferDependencies deps;
    std::unique_ptr<FileTransferTaskManager> taskManager;
};

}  // namespace file_transfer
