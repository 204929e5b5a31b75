/*
 * Keeps the frames and the drain flag under one lock, so a push sees reliably whether a running
 * drain will still take its frame.
 */
#include "shared/protocols/ipc/ipc_send_queue.h"

namespace shared::ipc {

bool IpcSendQueue::push(IpcOutgoingFrame frame) {
    std::lock_guard lock(lock_);
    frames_.push_back(std::move(frame));
    if (drainPending_) return false;
    drainPending_ = true;
    return true;
}

std::vector<IpcOutgoingFrame> IpcSendQueue::take() {
    std::vector<IpcOutgoingFrame> taken;
    std::lock_guard lock(lock_);
    taken.swap(frames_);
    // Decided under the same lock as the swap: no push can slip in between unannounced.
    if (taken.empty()) drainPending_ = false;
    return taken;
}

std::size_t IpcSendQueue::abandonDrain() {
    std::lock_guard lock(lock_);
    const std::size_t dropped = frames_.size();
    frames_.clear();
    drainPending_ = false;
    return dropped;
}

}  // namespace shared::ipc
