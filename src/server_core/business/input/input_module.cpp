#include "server_core/business/input/input_module.h"

namespace host::business::input {

InputModule::InputModule(DragDropPaste paste, RawControlHandler dispatchInput, LayoutProvider layout,
                         StartCursorObservation startCursor, StopCursorObservation stopCursor)
    : paste_(std::move(paste)),
      dispatchInput_(std::move(dispatchInput)),
      layout_(std::move(layout)),
      startCursor_(std::move(startCursor)),
      stopCursor_(std::move(stopCursor)) {}

InputModule::~InputModule() = default;

void InputModule::initialize(foundation::BusinessContext& context) { context_ = &context; }

void InputModule::deinitialize() { context_ = nullptr; }

}  // namespace host::business::input
