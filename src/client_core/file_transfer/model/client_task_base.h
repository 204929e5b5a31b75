#pragma once

// The abstract task that the controller's file-transfer task manager drives:
// downloads, uploads and the one-request remote file operations. A task
// names itself on the wire by its id (request_id of every message) and
// towards the window by its key.
//
// Threading: the manager calls start and onTimer on its timer thread,
// onRequest and onResponse on the thread that delivers the peer's messages,
// pause on its caller's thread and cancel on the client control runner.
// Concrete tasks serialise these themselves.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "shared/protocols/qz_pb/rpc_main.pb.h"

namespace file_transfer {

class FileTransferTaskManager;

enum FileTransferTaskType : std::int32_t {
    Receive = 1,
    Send = 2,
    Rename = 5,
    CreateDirectory = 6,
    RemoveDirectory = 7,
    RemoveFile = 8,
    ReadDirectory = 10,
    FileExists = 11,
};

enum FileTransferTaskState : std::int32_t {
    Created = 0,
    Waiting = 1,
    Starting = 2,
    Running = 3,
    Canceled = 4,
    Failed = 5,
    Succeeded = 6,
    Stopped = 7,
    Paused = 8,
};

enum class FileTransferOverwriteAction : std::int32_t {
    KeepBoth = 0,
    Overwrite = 1,
    Skip = 2,
};

inline bool isFinalState(std::int32_t state) { return state >= Canceled && state <= Paused; }

// Hands a request to the peer; `customData` selects the engine's custom-data
// path (which may refuse) over the text path. True when handed over.
using RequestSender = std::function<bool(const qz_pb::RpcRequest&, bool customData)>;
using ResponseSender = std::function<bool(const qz_pb::RpcResponse&)>;

// The next value of the process-wide task id counter (the first is 1).
std::uint32_t nextTaskId();
// Current Unix seconds (32 bits) above the id.
std::uint64_t makeTaskKey(std::uint32_t id);

struct TaskContext {
    std::uint64_t key = 0;
    std::uint32_t id = 0;
    std::int32_t type = 0;
    RequestSender requestSender;
    ResponseSender responseSender;
    std::weak_ptr<FileTransferTaskManager> manager;
};

class BaseTask {
public:
    explicit BaseTask(const TaskContext& context);
    virtual ~BaseTask();
    BaseTask(const BaseTask&) = delete;
    BaseTask& operator=(const BaseTask&) = delete;

    virtual void setState(std::int32_t state) = 0;
    virtual void onTimer() {}
    virtual void start() = 0;
    // reason 1: canceled by the user.
    virtual void cancel(std::int32_t reason) = 0;
    // mode 0 pauses, 1 stops.
    virtual void pause(std::int32_t mode) = 0;
    virtual void onRequest(std::int64_t requestId, const qz_pb::FileTransferFtpRequest& request);
    virtual void onResponse(std::int64_t requestId, const qz_pb::FileTransferFtpResponse& response);

    std::int32_t type() const { return type_; }
    std::int32_t state() const { return state_.load(); }
    std::uint32_t id() const { return id_; }
    std::uint64_t key() const { return key_; }
    bool hasError() const { return hasError_.load(); }
    // Set by a stop of all tasks at once, on the caller's thread; the stop
    // itself reaches the task later, on the control runner.
    void markStopRequested() { stopRequested_.store(true); }
    bool stopRequested() const { return stopRequested_.load(); }
    // Empty once the manager is gone: the task then emits nothing.
    std::shared_ptr<FileTransferTaskManager> manager() const { return manager_.lock(); }

protected:
    void storeState(std::int32_t state) { state_.store(state); }
    void markError() { hasError_.store(true); }

    const std::weak_ptr<FileTransferTaskManager> manager_;
    const std::int32_t type_;
    const std::uint32_t id_;
    const std::uint64_t key_;
    const RequestSender requestSender;
    const ResponseSender responseSender;

private:
    std::atomic<std::int32_t> state_{Created};
    std::atomic<bool> hasError_{false};
    std::atomic<bool> stopRequested_{false};
};

}  // namespace file_transfer
