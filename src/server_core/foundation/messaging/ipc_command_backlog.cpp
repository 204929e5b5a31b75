/*
 * Keeps one byte count under a mutex: reserve waits while there is no room and then adds to it,
 * and giveBack and close wake the waiting readers.
 */
#include "server_core/foundation/messaging/ipc_command_backlog.h"

namespace host {

std::shared_ptr<void> IpcCommandBacklog::reserve(std::size_t bytes) {
    std::unique_lock<std::mutex> lock(mutex_);
    roomFreed_.wait(lock, [&] { return closed_ || waitingBytes_ == 0 || waitingBytes_ + bytes <= maxBytes_; });
    if (closed_) return nullptr;
    waitingBytes_ += bytes;
    std::weak_ptr<IpcCommandBacklog> backlog = weak_from_this();
    // The pointer is null but owns the deleter, so dropping the last copy gives the bytes back;
    // the weak reference lets a ticket outlive the backlog.
    return std::shared_ptr<void>(nullptr, [backlog, bytes](void*) {
        if (std::shared_ptr<IpcCommandBacklog> owner = backlog.lock()) owner->giveBack(bytes);
    });
}

void IpcCommandBacklog::giveBack(std::size_t bytes) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        waitingBytes_ -= bytes;
    }
    roomFreed_.notify_all();
}

void IpcCommandBacklog::open() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = false;
}

void IpcCommandBacklog::close() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
    }
    roomFreed_.notify_all();
}

}  // namespace host
