#pragma once

// Keyboard and mouse input of the current controller, and the desktop cursor
// sent back to it. The module parses and injects nothing: it admits the
// controller's raw control messages (JSON input actions) and hands them to
// the video module's desktop binding, passes the GUI's drag-and-drop paste
// (IPC 35) on to the binding, and drives the cursor capture from connection
// and video events.
//
// Threading: onRawControlData runs on the engine's callback thread and reads
// only the immutable functions, the context and the connection state.
// Everything else runs on the main loop.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <system_error>

#include "platform/desktop_access/linux_desktop_access.h"
#include "server_core/business/input/mouse/cursor_capture_module_linux.h"
#include "server_core/business/input/mouse/cursor_types.h"
#include "server_core/foundation/i_business_module.h"

namespace host::business::input {

class InputModule final : public foundation::IBusinessModule {
public:
    using DragDropPaste = std::function<void(int32_t screenId, double x, double y)>;
    using RawControlHandler = std::function<bool(const foundation::RawControlMessage&)>;
    using LayoutProvider = std::function<CursorLayout()>;
    using StartCursorObservation = CursorCaptureModule::StartCursorObservation;
    using StopCursorObservation = std::function<void()>;

    InputModule(DragDropPaste paste, RawControlHandler dispatchInput, LayoutProvider layout,
                StartCursorObservation startCursor, StopCursorObservation stopCursor);
    ~InputModule() override;

    void initialize(foundation::BusinessContext& context) override;
    void deinitialize() override;
    bool wantsRawControlData() const override { return true; }
    bool onRawControlData(const foundation::RawControlMessage& message) override;
    std::span<const int32_t> ipcMessageTypes() const override;
    bool onIpcMessage(const foundation::IpcMessage& message) override;

    void onControllerActiveChanged(const bool& active);
    void onRuntimeStopped();
    void onCursorCaptureChanged(bool inVideo);
    void onDisplayPeerReady();

private:
    void handleDragDropPaste(const std::string& payload);

    DragDropPaste paste_;
    RawControlHandler dispatchInput_;
    LayoutProvider layout_;
    StartCursorObservation startCursor_;
    StopCursorObservation stopCursor_;
    std::unique_ptr<CursorCaptureModule> cursorCapture_;
    std::atomic<foundation::BusinessContext*> context_{nullptr};
    std::atomic<bool> initialized_{false};
};

}  // namespace host::business::input
