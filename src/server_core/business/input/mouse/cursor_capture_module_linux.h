#pragma once

// Decides when the desktop's cursor observation runs (while a controller is
// connected), passes each snapshot through the arbitrator and queues what it
// publishes for the cursor state sender. Nothing is reported while the video
// draws the cursor itself.
//
// Threading: every entry point runs on the main loop; only the queue is also
// read from the control runner (by the sender). The mutex covers the enabled
// switch with the queue during activation changes and publications.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>

#include "platform/desktop_access/linux_desktop_access.h"
#include "server_core/business/input/mouse/cursor_arbitrator_linux.h"
#include "server_core/business/input/mouse/cursor_snapshot_queue.h"
#include "server_core/business/input/mouse/cursor_state_sender.h"
#include "server_core/foundation/business_context.h"

namespace host::business::input {

class CursorCaptureModule {
public:
    using LayoutProvider = std::function<CursorLayout()>;
    using StartCursorObservation = std::function<bool(platform::LinuxCursorCallback, std::error_code&)>;
    using StopCursorObservation = std::function<void()>;

    CursorCaptureModule(LayoutProvider layout, StartCursorObservation start, StopCursorObservation stop);
    ~CursorCaptureModule();

    void initialize(foundation::BusinessContext& context);
    void deinitialize();
    void setControllerActive(bool active, std::int32_t handle);
    void stop();
    void setCursorCapturedInVideo(bool inVideo);
    void onNativeCursorSnapshot(platform::LinuxCursorSnapshot snapshot);
    void onPublishedCursor(CursorPublication publication);
    void onDisplayPeerReady();

private:
    void startNativeCursorObservation();

    std::unique_ptr<utils::thread_runtime::WeakCallbackSource> lifetime_;
    LayoutProvider layout_;
    foundation::BusinessContext* context_ = nullptr;
    std::unique_ptr<CursorSnapshotQueue> queue_;
    std::unique_ptr<CursorStateSender> sender_;
    std::unique_ptr<CursorArbitrator> arbitrator_;
    std::atomic<bool> cursorInVideo_{false};
    std::atomic<bool> enabled_{false};
    std::mutex mutex_;
    StartCursorObservation start_;
    StopCursorObservation stop_;
    std::optional<platform::LinuxCursorSnapshot> lastSnapshot_;
    bool observing_ = false;
};

}  // namespace host::business::input
