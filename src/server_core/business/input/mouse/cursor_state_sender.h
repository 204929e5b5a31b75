#pragma once

// Sends the newest published desktop cursor to the current controller as a
// qz_pb::CursorShape: the image as PNG (RGBA), the hot spot, and the pointer
// mapped into the captured screens. Armed when the controller's display peer
// is ready, disarmed when the controller goes.
//
// Threading: initialize, activate, notifyCursorChanged, disarm and stop run
// on the main loop; the encoding and the send run on the runtime's control
// runner. Disarm and stop drop sends already posted.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "server_core/business/input/mouse/cursor_types.h"
#include "server_core/foundation/business_context.h"
#include "utils/thread_runtime/weak_callback.h"

namespace qz_pb {
class CursorShape;
}

namespace host::business::input {

// PNG (8-bit RGBA) of `width` x `height` BGRA pixels; empty when the sizes do
// not fit the pixel string or libpng fails.
std::string encodeCursorPng(const std::string& bgra, std::int32_t width, std::int32_t height);

// Sets screen_id and the two coordinate scales of `shape` for the pointer at (x, y).
void mapCursorPosition(const CursorLayout& layout, std::int64_t x, std::int64_t y, qz_pb::CursorShape& shape);

// Builds the shape for `record`; false when its image cannot be encoded.
bool buildCursorShape(const CursorRecord& record, const CursorLayout& layout, qz_pb::CursorShape& shape);

class CursorStateSender {
public:
    using SnapshotSource = std::function<bool(CursorRecord&)>;
    using LayoutProvider = std::function<CursorLayout()>;

    CursorStateSender(SnapshotSource source, LayoutProvider layout);

    void initialize(foundation::BusinessContext& context);
    void activate();
    void notifyCursorChanged();
    void disarm();
    void stop();
    void sendCursorShape();

private:
    void sendOnControlRunner(std::uint32_t handle, const CursorLayout& layout);

    SnapshotSource source_;
    LayoutProvider layout_;
    std::unique_ptr<utils::thread_runtime::WeakCallbackSource> lifetime_;
    std::atomic<foundation::BusinessContext*> context_{nullptr};
    std::atomic<bool> armed_{false};
};

}  // namespace host::business::input
