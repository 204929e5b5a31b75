#pragma once

// Creates the transfer tasks from the controller's requests, keeps them by
// task id, routes later requests and responses to them, ticks them every
// 500 ms on its timer thread, drops finished ones at the next tick and
// cancels all of them when the controller goes away.
//
// The lists of all live tasks together name at most
// qz_pb::kFileTransferMaxListEntries entries: a list past what is left is
// refused as one past the list reader's bound, so that many small requests
// cannot hold what one list at the bound may.
//
// A compressed list (not empty), which may inflate to the reader's bound in
// bytes, is read on the file runner when there is one; its task is made on the main
// loop afterwards, unless the controller has gone meanwhile.
//
// Threading: routeRequest, routeResponse, clearAll and the sender setters
// run on the main loop; the sweep runs on the timer's thread. `mutex_`
// guards the task map only; task operations other than onTick and cancel
// run outside it with a shared reference (lock order: manager, then task).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "server_core/business/file_transfer/server_ft_task.h"
#include "utils/thread_runtime/timer.h"

namespace file_transfer {

class FileTransferTaskManager {
public:
    explicit FileTransferTaskManager(FileTransferDependencies deps);
    ~FileTransferTaskManager();
    FileTransferTaskManager(const FileTransferTaskManager&) = delete;
    FileTransferTaskManager& operator=(const FileTransferTaskManager&) = delete;

    void routeRequest(RpcId requestId, const qz_pb::FileTransferFtpRequest& request);
    void routeResponse(const qz_pb::FileTransferFtpResponse& response);
    // Cancels every task and forgets them.
    void clearAll();
    // Copied into tasks created afterwards; empty while no controller is connected.
    void setSenders(RequestSender request, ResponseSender response);

    // The live task of an id (tests and diagnostics).
    std::shared_ptr<FileTransferTask> findTask(std::int32_t taskId) const;
    std::size_t taskCount() const;

private:
    void sweep();
    void createReceiveTask(RpcId requestId, const qz_pb::FileTransferReceiveRequest& request);
    void createSendTask(RpcId requestId, const qz_pb::FileTransferSendRequest& request);
    // A list past the bounds of the list reader: no task, and an answer
    // with FT_PROTOCOL_ERROR.
    void refuseList(RpcId requestId, const qz_pb::TaskId& taskId, bool upload);
    void registerAndStart(std::int32_t taskId, const std::shared_ptr<FileTransferTask>& task, RpcId requestId,
                          std::size_t listed);
    // How many more entries a new list of `taskId` may name: the bound less
    // what the lists of the other live tasks name.
    std::size_t listRoom(std::int32_t taskId) const;
    // Whether a task by that id may start: fewer unended others than the limit.
    bool hasRoomForTask(std::int32_t taskId) const;
    // Reads a compressed list of `taskId` (off the main loop when there is a
    // file runner), then calls `done` on the main loop with its records, or
    // with none for a list that is refused; not at all once the tasks were
    // cleared or the manager has gone.
    template <typename Record>
    void readListThen(std::int32_t taskId, const std::string& listData, Record (*convert)(const qz_pb::FileInfo&),
                      std::function<void(std::optional<std::vector<Record>>)> done);

    std::map<std::int32_t, std::shared_ptr<FileTransferTask>> tasks_;
    // The entries each task's list named, by task id.
    std::map<std::int32_t, std::size_t> listed_;
    mutable std::mutex mutex_;
    RequestSender requestSender_;
    ResponseSender responseSender_;
    FileTransferDependencies deps_;
    std::unique_ptr<utils::Timer> sweepTimer_;
    // Main loop only: a list read after a clearAll made no task.
    std::uint64_t clearings_ = 0;
    std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};

}  // namespace file_transfer
