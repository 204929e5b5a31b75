#pragma once

// The base of the server's transfer tasks: a send task (files of this
// machine go to the controller) or a receive task (the controller's files
// are written here). Holds the task's identity, state, error code, conflict
// strategy, the two message senders and its copy of the dependencies.
//
// Threading: the task kinds run their steps on the main loop (and a send
// task's listing on the server's file runner); onTick runs on the task
// manager's timer thread under the manager's lock and must not call back
// into the manager. `state` is atomic; cancel may come from any thread.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

#include "server_core/business/file_transfer/server_ft_data_utils.h"
#include "shared/protocols/qz_pb/rpc_main.pb.h"

namespace file_transfer {

enum FileTransferTaskState : std::int32_t {
    Pending = 2,
    Running = 3,
    Canceled = 4,
    Failed = 5,
    Completed = 6,
};

// The request id of the RpcRequest that a step answers.
using RpcId = std::int64_t;
using RequestSender = std::function<bool(const qz_pb::RpcRequest&, bool preferFileChannel)>;
using ResponseSender = std::function<bool(const qz_pb::RpcResponse&)>;

// One file of a transfer: its path relative to the transfer's root, size
// and modification time. The path is kept as its text: a path object holds
// a record for each of its components, so a peer's list of names of many
// short components would cost many times the bytes that it carries.
struct TransferEntry {
    std::string relativePath;
    std::int64_t size = 0;
    std::int64_t modifiedTime = 0;
};

class FileTransferTask {
public:
    FileTransferTask(const std::wstring& sourcePath, const std::wstring& destinationPath, std::int32_t taskId,
                     FileTransferDependencies deps);
    virtual ~FileTransferTask() = default;
    FileTransferTask(const FileTransferTask&) = delete;
    FileTransferTask& operator=(const FileTransferTask&) = delete;

    // Called once, right after the manager registered the task.
    virtual void start(RpcId requestId) = 0;
    virtual void handleRequest(RpcId requestId, const qz_pb::FileTransferFtpRequest& request) = 0;
    virtual void handleResponse(const qz_pb::FileTransferFtpResponse& response) = 0;
    virtual void onTick() = 0;

    void setState(std::int32_t state);
    std::int32_t state() const { return state_.load(); }
    bool isTerminal() const { return state() >= Canceled; }
    void setErrorCode(std::int32_t code);
    void setStrategy(std::int32_t strategy);
    // Canceled unless already Completed; sends nothing.
    void cancel();
    bool isCanceled() const;
    // Any thread (the sweep timer reads it while the main loop moves on to
    // the next file).
    qz_pb::TaskId taskId() const;
    // " task:<task_id>:<file_index>"
    std::string taskText() const;
    void setSenders(RequestSender request, ResponseSender response);

protected:
    // The main loop's way to move `id` on to another file.
    void setFileIndex(std::int32_t index);

    std::filesystem::path srcPath;
    std::filesystem::path dstPath;
    qz_pb::TaskId id;
    std::int32_t errorCode = 2;
    bool failed = false;
    std::int32_t strategy = 2;
    RequestSender requestSender;
    ResponseSender responseSender;
    FileTransferDependencies deps;

private:
    std::atomic<std::int32_t> state_{Pending};
    mutable std::mutex mutex_;
    bool canceled_ = false;
};

}  // namespace file_transfer
