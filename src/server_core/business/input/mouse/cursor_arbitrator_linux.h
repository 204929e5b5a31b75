#pragma once

// Admits desktop cursor snapshots that belong to the current controller while
// cursor reporting is wanted, and coalesces them: each admitted snapshot is
// posted to the main loop, and only the newest of a burst is delivered. A
// session change, a cursor-in-video change or a reset drops everything posted
// before it.
//
// Threading: main loop only; no lock. Posted deliveries are bound to the
// arbitrator's lifetime guard and to its revision and sequence counters.

#include <cstdint>
#include <functional>
#include <memory>

#include "server_core/business/input/mouse/cursor_types.h"
#include "utils/thread_runtime/task_runner.h"
#include "utils/thread_runtime/weak_callback.h"

namespace host::business::input {

class CursorArbitrator {
public:
    using Publication = CursorPublication;
    using PublishFunction = std::function<void(Publication)>;

    CursorArbitrator(utils::thread_runtime::ITaskRunner* runner, PublishFunction publish);

    void setSession(bool active, std::int32_t handle);
    void setCursorCapturedInVideo(bool inVideo);
    void submitNativeCursor(Publication publication, bool hidden);
    void publishSelectedCursor(Publication publication);
    void reset();

private:
    utils::thread_runtime::ITaskRunner* runner_;
    PublishFunction publish_;
    std::unique_ptr<utils::thread_runtime::WeakCallbackSource> lifetime_;
    bool active_ = false;
    bool cursorInVideo_ = false;
    std::int32_t sessionHandle_ = 0;
    std::uint64_t revision_ = 0;
    std::uint64_t sequence_ = 0;
};

}  // namespace host::business::input
