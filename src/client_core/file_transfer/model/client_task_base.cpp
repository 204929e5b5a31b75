/*
 * Issues the ids and keys that identify tasks, and gives each task its fixed identity and senders
 * at construction. A task type that does not override the message handlers lands in the defaults
 * here, which log and send no reply.
 */
#include "client_core/file_transfer/model/client_task_base.h"

#include <chrono>
#include <mutex>

#include "utils/log/log.h"

namespace file_transfer {

namespace {
constexpr const char* kTag = "Client.FileXfr";
}

std::uint32_t nextTaskId() {
    static std::mutex mutex;
    static std::uint32_t counter = 0;
    std::lock_guard lock(mutex);
    return ++counter;
}

std::uint64_t makeTaskKey(std::uint32_t id) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
    // The narrowing cast keeps the low 32 bits of the time, and the id fills the low half. Second
    // 1700000000 with id 5 gives 1700000000 * 2^32 + 5, so keys made in the same second still
    // differ by id.
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(seconds)) << 32) | id;
}

BaseTask::BaseTask(const TaskContext& context)
    : manager_(context.manager),
      type_(context.type),
      id_(context.id),
      key_(context.key),
      requestSender(context.requestSender),
      responseSender(context.responseSender) {}

BaseTask::~BaseTask() = default;

void BaseTask::onRequest(std::int64_t, const qz_pb::FileTransferFtpRequest&) {
    // Reached by every peer request naming a task that takes none: counted.
    ORVO_LOG_EVERY(utils::kLogError, kTag, 100) << "unimplemented: " << "file_transfer_rpc operation=request";
}

void BaseTask::onResponse(std::int64_t, const qz_pb::FileTransferFtpResponse&) {
    ORVO_LOG_EVERY(utils::kLogError, kTag, 100) << "unimplemented: " << "file_transfer_rpc operation=response";
}

}  // namespace file_transfer
