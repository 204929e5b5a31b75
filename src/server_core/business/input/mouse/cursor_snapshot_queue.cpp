#include "server_core/business/input/mouse/cursor_snapshot_queue.h"

namespace host::business::input {

void CursorSnapshotQueue::push(CursorPublication publication) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(publication));
    while (entries_.size() > kCapacity) entries_.pop_front();
}

bool CursorSnapshotQueue::takeLatest(CursorRecord& record) {
    std::lock_guard lock(mutex_);
    if (entries_.empty()) return false;
    record = std::move(entries_.back().cursor);
    entries_.clear();
    return true;
}

void CursorSnapshotQueue::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

std::size_t CursorSnapshotQueue::size() {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

}  // namespace host::business::input
