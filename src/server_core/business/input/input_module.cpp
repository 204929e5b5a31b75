/*
 * Checks input meant for the desktop and hands it to functions given at construction, and owns the
 * cursor capture that follows the controller. initialize must come first: until then raw control
 * data is refused and a paste is only logged. Raw messages pass when they carry the current
 * controller's handle and control is allowed; pastes pass when their JSON yields a screen and two
 * coordinates. Connection and runtime signals are forwarded to the cursor capture, which exists
 * between initialize and deinitialize.
 */
#include "server_core/business/input/input_module.h"

#include <nlohmann/json.hpp>

#include <array>

#include "server_core/foundation/i_controlled_connection.h"
#include "server_core/foundation/i_runtime_context.h"
#include "utils/log/log.h"
#include "utils/string/json_utils.h"

namespace host::business::input {
namespace {

namespace json = utils::json;

constexpr char kTag[] = "Server.Input";
constexpr int32_t kDragDropPasteCommand = 35;
constexpr std::array<int32_t, 1> kIpcCommands = {kDragDropPasteCommand};

// Connecting and disconnecting both build the slot here, so the two sides name the same module and
// method.
auto activeSlot(InputModule* module) {
    return utils::makeSignalSlot<const bool>(module, &InputModule::onControllerActiveChanged);
}
auto stoppedSlot(InputModule* module) { return utils::makeSignalSlot<>(module, &InputModule::onRuntimeStopped); }

struct PasteTarget {
    int32_t screenId = 0;
    double x = 0;
    double y = 0;
};

// Reads the members in turn and stops at the first that is absent or unreadable. The target may
// then be partly filled, so use it only on true. Lenient reading takes "20" as 20, while
// 4294967296 does not fit the 32-bit screen id and fails.
bool readPasteTarget(const nlohmann::json& root, PasteTarget& target) {
    std::string error;
    const nlohmann::json* screen = json::requireMember(root, "screen_id", error);
    if (!screen || !json::readInteger(*screen, target.screenId, error, json::ReadMode::Lenient)) return false;
    const nlohmann::json* x = json::requireMember(root, "target_x", error);
    if (!x || !json::readNumber(*x, target.x, error, json::ReadMode::Lenient)) return false;
    const nlohmann::json* y = json::requireMember(root, "target_y", error);
    return y && json::readNumber(*y, target.y, error, json::ReadMode::Lenient);
}

}  // namespace

InputModule::InputModule(DragDropPaste paste, RawControlHandler dispatchInput, LayoutProvider layout,
                         StartCursorObservation startCursor, StopCursorObservation stopCursor)
    : paste_(std::move(paste)),
      dispatchInput_(std::move(dispatchInput)),
      layout_(std::move(layout)),
      startCursor_(std::move(startCursor)),
      stopCursor_(std::move(stopCursor)) {}

InputModule::~InputModule() { deinitialize(); }

void InputModule::initialize(foundation::BusinessContext& context) {
    if (initialized_.load()) return;
    // The context and the cursor capture are in place before the signals are connected, because
    // the handlers use both. initialized_ is set last, so raw control data is refused until the
    // set-up is complete.
    context_.store(&context);
    cursorCapture_ = std::make_unique<CursorCaptureModule>(layout_, startCursor_, stopCursor_);
    cursorCapture_->initialize(context);
    if (context.connection) context.connection->activeChangedSignal().connect(activeSlot(this));
    if (context.runtime) context.runtime->stoppingSignal().connect(stoppedSlot(this));
    initialized_.store(true);
}

void InputModule::deinitialize() {
    // The exchange lets one call do the teardown; a later one, such as the destructor's, returns
    // here. Raw control data is refused from this point on.
    if (!initialized_.exchange(false)) return;
    // The signals are disconnected before the cursor capture goes, so that no handler is called
    // for it halfway through.
    if (foundation::BusinessContext* context = context_.load()) {
        if (context->connection) context->connection->activeChangedSignal().disconnect(activeSlot(this));
        if (context->runtime) context->runtime->stoppingSignal().disconnect(stoppedSlot(this));
    }
    cursorCapture_->deinitialize();
    cursorCapture_.reset();
    context_.store(nullptr);
}

bool InputModule::onRawControlData(const foundation::RawControlMessage& message) {
    foundation::BusinessContext* context = context_.load();
    if (!initialized_.load() || !context || !context->connection) return false;
    foundation::IControlledConnection& connection = *context->connection;
    // Handle 0 means no controller and is turned away before the cast to unsigned.
    if (message.handle == 0 || !connection.isCurrentHandle(static_cast<uint32_t>(message.handle))) return false;
    foundation::IConnectionContext* current = connection.currentConnection();
    if (!current || !current->isControllable() || !dispatchInput_) return false;
    // The dispatch's own answer is returned, so false can also mean that an admitted message was
    // not taken.
    return dispatchInput_(message);
}

std::span<const int32_t> InputModule::ipcMessageTypes() const { return kIpcCommands; }

bool InputModule::onIpcMessage(const foundation::IpcMessage& message) {
    if (message.cmd != kDragDropPasteCommand) return false;
    // The result is true even when the payload is rejected: it says that the command belongs to
    // this module, not that a paste took place.
    handleDragDropPaste(message.payload);
    return true;
}

void InputModule::handleDragDropPaste(const std::string& payload) {
    if (!initialized_.load() || !paste_) {
        ORVO_LOG_ERROR(kTag) << "drag_drop_paste result=skipped reason=input_unavailable";
        return;
    }
    nlohmann::json root;
    std::string error;
    if (!json::parseObject(payload, root, error)) {
        ORVO_LOG_ERROR(kTag) << "input ipc parse result=failed reason=invalid_payload";
        return;
    }
    PasteTarget target;
    if (!readPasteTarget(root, target)) {
        ORVO_LOG_ERROR(kTag) << "drag drop paste result=failed reason=invalid_field";
        return;
    }
    ORVO_LOG_INFO(kTag) << "drag_drop_paste stage=received";
    paste_(target.screenId, target.x, target.y);
}

void InputModule::onControllerActiveChanged(const bool& active) {
    foundation::BusinessContext* context = context_.load();
    if (!cursorCapture_ || !context || !context->connection) return;
    // The handle is read from the connection when the signal arrives, as the signal itself carries
    // only the flag.
    cursorCapture_->setControllerActive(active, static_cast<int32_t>(context->connection->currentHandle()));
}

void InputModule::onRuntimeStopped() {
    if (cursorCapture_) cursorCapture_->stop();
}

void InputModule::onCursorCaptureChanged(bool inVideo) {
    if (cursorCapture_) cursorCapture_->setCursorCapturedInVideo(inVideo);
}

void InputModule::onDisplayPeerReady() {
    if (cursorCapture_) cursorCapture_->onDisplayPeerReady();
}

}  // namespace host::business::input
