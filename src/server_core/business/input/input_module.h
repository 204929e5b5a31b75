#pragma once

// Keyboard and mouse input of a controller, and the desktop cursor sent back.
//
// Threading: main loop; raw control data arrives on the dispatch thread.

#include <cstdint>
#include <functional>
#include <system_error>

#include "server_core/foundation/i_business_module.h"

namespace host::business::input {

// The capture layout used to map cursor positions.
struct CursorLayout {};

class InputModule final : public foundation::IBusinessModule {
public:
    using DragDropPaste = std::function<void(int32_t screenId, double x, double y)>;
    using RawControlHandler = std::function<bool(const foundation::RawControlMessage&)>;
    using LayoutProvider = std::function<CursorLayout()>;
    using StartCursorObservation = std::function<bool(std::function<void()> onSnapshot, std::error_code& error)>;
    using StopCursorObservation = std::function<void()>;

    InputModule(DragDropPaste paste, RawControlHandler dispatchInput, LayoutProvider layout,
                StartCursorObservation startCursor, StopCursorObservation stopCursor);
    ~InputModule() override;

    void initialize(foundation::BusinessContext& context) override;
    void deinitialize() override;

    void onCursorCaptureChanged(bool) {}
    void onDisplayPeerReady() {}

private:
    DragDropPaste paste_;
    RawControlHandler dispatchInput_;
    LayoutProvider layout_;
    StartCursorObservation startCursor_;
    StopCursorObservation stopCursor_;
    foundation::BusinessContext* context_ = nullptr;
};

}  // namespace host::business::input
