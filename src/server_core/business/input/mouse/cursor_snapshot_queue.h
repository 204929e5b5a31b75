#pragma once

// The newest published cursors, waiting for the sender on the control
// runner. Holds at most 8; the sender takes only the newest and empties it.
//
// Threading: every operation may be called from any thread (own lock).

#include <deque>
#include <mutex>

#include "server_core/business/input/mouse/cursor_types.h"

namespace host::business::input {

class CursorSnapshotQueue {
public:
    static constexpr std::size_t kCapacity = 8;

    void push(CursorPublication publication);
    // False when empty; else the newest cursor (its pixels moved out) and the queue is emptied.
    bool takeLatest(CursorRecord& record);
    void clear();
    std::size_t size();

private:
    std::mutex mutex_;
    std::deque<CursorPublication> entries_;
};

}  // namespace host::business::input
