#pragma once

// The video module's one link to the desktop access: it owns the back-end,
// keeps the screens prepared for capture and input (the targets), decides
// which controller connection may inject input, follows desktop changes and
// forwards cursor observation. The controller's input messages are
// translated here too (linux_desktop_binding_input.cpp).
//
// Threading: everything runs on the server's main loop, except
// onRawControlMessage (the engine's thread) and execDragDropPaste (any
// thread), which only take a guard and post. Desktop-access calls block the
// main loop until the back-end's worker has done them.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/desktop_access/linux_desktop_access.h"
#include "server_core/foundation/i_controlled_connection.h"
#include "server_core/foundation/i_streaming_services.h"
#include "server_core/foundation/module_messages.h"
#include "shared/streaming/screen_source.h"
#include "utils/thread_runtime/signal.h"
#include "utils/thread_runtime/task_runner.h"
#include "utils/thread_runtime/weak_callback.h"

namespace host::business::video {

class LinuxDesktopBinding {
public:
    LinuxDesktopBinding(foundation::IControlledConnection& connection, foundation::IStreamingServices& streaming,
                        utils::thread_runtime::ILoopRunner& mainRunner,
                        std::unique_ptr<platform::ILinuxDesktopAccess> desktopAccess);
    ~LinuxDesktopBinding();
    LinuxDesktopBinding(const LinuxDesktopBinding&) = delete;
    LinuxDesktopBinding& operator=(const LinuxDesktopBinding&) = delete;

    void start();
    void stop();
    // Forgets every target; queued input is dropped and held inputs released.
    void reset();
    void onControllerConnectionClosed(std::int32_t handle);
    utils::Signal<>& desktopTargetsChanged() { return desktopTargetsChanged_; }

    // Opens the screen for capture and input. On true `sourceId` is what the
    // engine captures and `record` (when given) owns the PipeWire descriptor.
    bool prepareCapture(const std::vector<shared::streaming::ScreenSource>& screens, std::int32_t screenId,
                        int& sourceId, platform::LinuxControlScreen* record = nullptr,
                        std::error_code* error = nullptr);
    // Screen id -1: the current target (captured) or every screen (not captured).
    void setScreenCaptured(bool captured, std::int32_t screenId);
    // Of `capturedIds`, those whose target is missing, closed or resized.
    std::vector<std::int32_t> lostCaptureTargets(const std::vector<shared::streaming::ScreenSource>& screens,
                                                 const std::vector<std::int32_t>& capturedIds);

    // Controller input (see linux_desktop_binding_input.cpp).
    bool onRawControlMessage(const foundation::RawControlMessage& message);
    bool handleControlInput(std::int32_t handle, const std::string& payload);
    void execDragDropPaste(std::int32_t screenId, double x, double y);
    void syncLockKeyState(std::int32_t handle, std::int32_t key, bool on);

    bool startCursorObservation(platform::LinuxCursorCallback callback, std::error_code& error);
    void stopCursorObservation();

private:
    struct Target {
        std::string name;
        platform::LinuxControlScreen screen;
    };
    // One drag-and-drop paste in progress: its inputs, each with the pause
    // before it, and how far it has gone.
    struct DragDropPaste {
        std::int32_t handle = 0;
        std::int32_t screenId = -1;
        std::string targetName;
        std::vector<std::pair<platform::LinuxControlInput, std::chrono::milliseconds>> steps;
        std::size_t next = 0;
        bool waited = false;
    };
    struct CurrentTarget {
        std::int32_t screenId = -1;
        std::int32_t width = 0;
        std::int32_t height = 0;
        bool pipeWireStream = false;
    };

    bool controlGate(std::int32_t handle);
    bool hasActiveController();
    // The target input goes to: the current one when open, else the first open one.
    const Target* inputTarget(std::int32_t& screenId) const;
    const Target* openTarget(std::int32_t screenId) const;
    bool inject(const Target& target, const platform::LinuxControlInput& input);
    bool injectCombination(const Target& target, const std::vector<platform::LinuxControlInput>& inputs, bool press);
    // Main thread. One paste at a time; another asked for meanwhile is skipped.
    void runDragDropPaste(std::int32_t handle, std::int32_t screenId, double x, double y);
    void continueDragDropPaste(const std::shared_ptr<DragDropPaste>& paste);
    void endDragDropPaste(const DragDropPaste& paste, bool completed);
    bool failPrepare(std::int32_t screenId, std::size_t screenCount, std::error_code code, std::error_code* error);

    void onDesktopChanged(platform::LinuxDesktopChange& change);
    void onCaptureFailure(const foundation::CaptureFailure& failure);
    void onControlConnectionStateChanged(const bool& active);

    foundation::IControlledConnection& connection_;
    foundation::IStreamingServices& streaming_;
    utils::thread_runtime::ILoopRunner& mainRunner_;
    std::unique_ptr<utils::thread_runtime::WeakCallbackSource> weakSource_;
    std::unique_ptr<platform::ILinuxDesktopAccess> desktopAccess_;
    CurrentTarget currentTarget_;
    std::map<std::int32_t, Target> targets_;
    std::set<std::int32_t> capturedScreens_;
    std::map<std::int32_t, bool> pendingLockKeys_;
    utils::Signal<> desktopTargetsChanged_;
    std::int32_t activeHandle_ = 0;
    bool started_ = false;
    bool targetReady_ = false;
    bool dragDropPasteRunning_ = false;
};

}  // namespace host::business::video
