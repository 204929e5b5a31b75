// Translation of the controller's control-input JSON into desktop-access
// actions, the drag-and-drop paste and the lock-key sync.

#include <chrono>
#include <cmath>

#include <nlohmann/json.hpp>

#include "server_core/business/video/linux_desktop_binding.h"
#include "server_core/support/protocol/pb_protocol_data_converter.h"
#include "utils/log/log.h"
#include "utils/string/json_utils.h"

namespace host::business::video {
namespace {

constexpr const char* kTag = "Server.Display";
using namespace std::chrono_literals;
using platform::LinuxControlInput;
using platform::LinuxControlInputType;

LinuxControlInput makeInput(LinuxControlInputType type, std::int32_t code, bool pressed, std::int32_t x = 0,
                            std::int32_t y = 0) {
    return LinuxControlInput{static_cast<std::int32_t>(type), code, x, y, pressed, {}};
}

// Controller mouse buttons to X11 buttons; 0 when unmapped.
std::int32_t x11Button(std::int64_t button) {
    switch (button) {
        case 1: return 1;
        case 2: return 3;
        case 16: return 2;
        case 32: return 8;
        case 64: return 9;
        default: return 0;
    }
}

bool isShift(std::int32_t key) { return key == 16 || key == 160 || key == 161; }
bool isLockKey(std::int32_t key) { return key == 20 || key == 144 || key == 145; }

// A strict integer member within [low, high]; absent counts as failure.
bool readRanged(const nlohmann::json& object, const char* key, std::int64_t low, std::int64_t high,
                std::int32_t& out) {
    const nlohmann::json* member = utils::json::findMember(object, key);
    std::string error;
    std::int32_t value = 0;
    if (!member || !utils::json::readInteger(*member, value, error, utils::json::ReadMode::Strict)) return false;
    if (value < low || value > high) return false;
    out = value;
    return true;
}

bool readFraction(const nlohmann::json& object, const char* key, double& out) {
    const nlohmann::json* member = utils::json::findMember(object, key);
    std::string error;
    double value = 0;
    if (!member || !utils::json::readNumber(*member, value, error, utils::json::ReadMode::Strict)) return false;
    if (!std::isfinite(value) || value < 0.0 || value > 1.0) return false;
    out = value;
    return true;
}

std::int32_t scaled(std::int32_t size, double fraction) {
    return static_cast<std::int32_t>(std::lround((size - 1) * fraction));
}

}  // namespace

bool LinuxDesktopBinding::onRawControlMessage(const foundation::RawControlMessage& message) {
    utils::thread_runtime::CallbackGuardPtr guard = weakSource_->makeGuard();
    if (!utils::thread_runtime::isGuardAlive(guard)) return false;
    std::string payload(reinterpret_cast<const char*>(message.data), message.data ? message.size : 0);
    auto task = [this, handle = message.handle, payload = std::move(payload)] { handleControlInput(handle, payload); };
    if (!mainRunner_.postTask(utils::thread_runtime::makeGuardedTask(std::move(guard), std::move(task)))) {
        ORVO_LOG_ERROR(kTag) << "x11_input_dispatch result=failed reason=main_thread_unavailable";
        return false;
    }
    return true;
}

bool LinuxDesktopBinding::controlGate(std::int32_t handle) {
    if (!started_ || handle <= 0 || !targetReady_ || handle != activeHandle_) return false;
    foundation::IConnectionContext* current = connection_.currentConnection();
    return current && connection_.isCurrentHandle(static_cast<std::uint32_t>(handle)) && current->isControllable();
}

const LinuxDesktopBinding::Target* LinuxDesktopBinding::openTarget(std::int32_t screenId) const {
    const auto it = targets_.find(screenId);
    if (it == targets_.end() || !desktopAccess_ || !desktopAccess_->isOpen(it->second.name)) return nullptr;
    return &it->second;
}

const LinuxDesktopBinding::Target* LinuxDesktopBinding::inputTarget(std::int32_t& screenId) const {
    if (const Target* current = openTarget(currentTarget_.screenId)) {
        screenId = currentTarget_.screenId;
        return current;
    }
    for (const auto& [id, target] : targets_) {
        if (openTarget(id)) {
            screenId = id;
            return &target;
        }
    }
    return nullptr;
}

bool LinuxDesktopBinding::inject(const Target& target, const LinuxControlInput& input) {
    return desktopAccess_->inject(input, target.name);
}

bool LinuxDesktopBinding::injectCombination(const Target& target, const std::vector<LinuxControlInput>& inputs,
                                            bool press) {
    std::vector<LinuxControlInput> pressed;
    for (const LinuxControlInput& input : inputs) {
        const bool valid = input.code != 0;
        if (valid && inject(target, input)) {
            if (press) pressed.push_back(input);
            continue;
        }
        if (press) {
            for (auto it = pressed.rbegin(); it != pressed.rend(); ++it) {
                LinuxControlInput release = *it;
                release.pressed = false;
                inject(target, release);
            }
        }
        return false;
    }
    return true;
}

bool LinuxDesktopBinding::handleControlInput(std::int32_t handle, const std::string& payload) {
    if (!controlGate(handle) || targets_.empty()) return false;
    nlohmann::json object;
    std::string error;
    std::string action;
    if (!utils::json::parseObject(payload, object, error)) return false;
    const nlohmann::json* actionMember = utils::json::findMember(object, "action");
    if (!actionMember || !utils::json::readString(*actionMember, action, error, utils::json::ReadMode::Strict)) {
        return false;
    }
    std::int32_t screenId = -1;
    const Target* target = inputTarget(screenId);
    if (!target) return false;

    if (action == "text_input" || action == "combination_keys_press" || action == "combination_keys_release") {
        support::protocol::InputCommand command;
        if (!support::protocol::parseInputCommand(payload, command, error)) {
            ORVO_LOG_EVERY(utils::kLogWarn, kTag, 100)
                << "linux_control_input result=failed reason=invalid_payload action=" << action;
            return false;
        }
        if (action == "text_input") {
            const bool ok = desktopAccess_->injectText(command.content, target->name);
            ORVO_LOG_INFO(kTag) << "linux_text_input result=" << (ok ? "success" : "failed")
                                << " reason=" << (ok ? "none" : "native_injection_failed")
                                << " bytes=" << command.content.size() << " screen_id=" << screenId;
            return ok;
        }
        const bool press = action == "combination_keys_press";
        std::vector<LinuxControlInput> inputs;
        for (const auto& key : command.keys) {
            if (key.inputDevice == "mouse") {
                inputs.push_back(makeInput(LinuxControlInputType::Button, x11Button(key.inputCode), press));
            } else if (key.inputDevice == "keyboard") {
                const bool valid = key.inputCode >= 1 && key.inputCode <= 255;
                inputs.push_back(makeInput(LinuxControlInputType::Key, valid ? key.inputCode : 0, press));
            }
        }
        return injectCombination(*target, inputs, press);
    }
    if (action == "kbd_press" || action == "kbd_release") {
        std::int32_t key = 0;
        if (!readRanged(object, "key", 1, 255, key)) return false;
        LinuxControlInput input = makeInput(LinuxControlInputType::Key, key, action == "kbd_press");
        const char* statusMember = key == 144 ? "lockkeysstatus" : "status_key_value";
        if (isLockKey(key) && utils::json::contains(object, statusMember)) {
            std::int32_t status = 0;
            if (!readRanged(object, statusMember, 0, 255, status)) return false;
            input.lockState = (status & 0x80) != 0;
        }
        if (isShift(key)) {
            ORVO_LOG_INFO(kTag) << "linux_shift_input stage=received vk=" << key << " pressed=" << (input.pressed ? 1 : 0)
                                << " handle=" << handle << " screen_id=" << screenId;
        }
        const bool ok = inject(*target, input);
        if (isShift(key)) {
            ORVO_LOG_INFO(kTag) << "linux_shift_input stage=dispatched result=" << (ok ? "success" : "failed")
                                << " vk=" << key << " pressed=" << (input.pressed ? 1 : 0) << " handle=" << handle
                                << " screen_id=" << screenId;
        }
        return ok;
    }
    if (action == "mouse_press" || action == "mouse_release" || action == "mouse_click") {
        std::int32_t button = 0;
        if (!readRanged(object, "button", INT32_MIN, INT32_MAX, button) || x11Button(button) == 0) return false;
        const std::int32_t code = x11Button(button);
        if (action == "mouse_release") return inject(*target, makeInput(LinuxControlInputType::Button, code, false));
        if (!inject(*target, makeInput(LinuxControlInputType::Button, code, true))) return false;
        if (action == "mouse_press") return true;
        return inject(*target, makeInput(LinuxControlInputType::Button, code, false));
    }
    if (action == "mouse_move_absolute") {
        double x = 0;
        double y = 0;
        if (!readFraction(object, "abs_x", x) || !readFraction(object, "abs_y", y)) return false;
        if (utils::json::contains(object, "screen_id")) {
            std::int32_t chosen = 0;
            if (!readRanged(object, "screen_id", INT32_MIN, INT32_MAX, chosen)) return false;
            target = openTarget(chosen);
            if (!target) return false;
        }
        return inject(*target, makeInput(LinuxControlInputType::MoveAbsolute, 0, false,
                                         scaled(target->screen.width, x), scaled(target->screen.height, y)));
    }
    if (action == "mouse_move_relative") {
        std::int32_t dx = 0;
        std::int32_t dy = 0;
        if (!readRanged(object, "delta_x", -32767, 32767, dx) || !readRanged(object, "delta_y", -32767, 32767, dy)) {
            return false;
        }
        return inject(*target, makeInput(LinuxControlInputType::MoveRelative, 0, false, dx, dy));
    }
    if (action == "mouse_scroll") {
        const bool hasX = utils::json::contains(object, "delta_x");
        const bool hasY = utils::json::contains(object, "delta_y");
        std::int32_t dx = 0;
        std::int32_t dy = 0;
        if ((!hasX && !hasY) || (hasX && !readRanged(object, "delta_x", -1200, 1200, dx)) ||
            (hasY && !readRanged(object, "delta_y", -1200, 1200, dy))) {
            return false;
        }
        return inject(*target, makeInput(LinuxControlInputType::Scroll, 0, false, dx, dy));
    }
    if (action == "reset") {
        desktopAccess_->releaseInputs("");
        return true;
    }
    return false;
}

void LinuxDesktopBinding::execDragDropPaste(std::int32_t screenId, double x, double y) {
    utils::thread_runtime::CallbackGuardPtr guard = weakSource_->makeGuard();
    if (!utils::thread_runtime::isGuardAlive(guard)) return;
    const auto handle = static_cast<std::int32_t>(connection_.currentHandle());
    auto task = [this, handle, screenId, x, y] { runDragDropPaste(handle, screenId, x, y); };
    if (!mainRunner_.postTask(utils::thread_runtime::makeGuardedTask(std::move(guard), std::move(task)))) {
        ORVO_LOG_ERROR(kTag) << "drag_drop_paste result=failed reason=main_thread_unavailable";
    }
}

void LinuxDesktopBinding::runDragDropPaste(std::int32_t handle, std::int32_t screenId, double x, double y) {
    const Target* target = controlGate(handle) ? openTarget(screenId) : nullptr;
    if (!target || !std::isfinite(x) || x < 0 || x > 1 || !std::isfinite(y) || y < 0 || y > 1) {
        ORVO_LOG_EVERY(utils::kLogWarn, kTag, 100)
            << "drag_drop_paste result=skipped reason=inactive_or_invalid_target screen_id=" << screenId;
        return;
    }
    if (dragDropPasteRunning_) {
        ORVO_LOG_EVERY(utils::kLogWarn, kTag, 100)
            << "drag_drop_paste result=skipped reason=paste_in_progress screen_id=" << screenId;
        return;
    }
    auto paste = std::make_shared<DragDropPaste>();
    paste->handle = handle;
    paste->screenId = screenId;
    paste->targetName = target->name;
    const LinuxControlInput move = makeInput(LinuxControlInputType::MoveAbsolute, 0, false,
                                             scaled(target->screen.width, x), scaled(target->screen.height, y));
    // Click where the drop landed, then Ctrl+V, with the pauses the desktop
    // needs to focus the spot and see Ctrl held.
    paste->steps = {
        {move, 0ms},
        {makeInput(LinuxControlInputType::Button, 1, true), 0ms},
        {makeInput(LinuxControlInputType::Button, 1, false), 0ms},
        {makeInput(LinuxControlInputType::Key, 17, true), 100ms},
        {makeInput(LinuxControlInputType::Key, 86, true), 0ms},
        {makeInput(LinuxControlInputType::Key, 86, false), 50ms},
        {makeInput(LinuxControlInputType::Key, 17, false), 0ms},
    };
    dragDropPasteRunning_ = true;
    continueDragDropPaste(paste);
}

void LinuxDesktopBinding::continueDragDropPaste(const std::shared_ptr<DragDropPaste>& paste) {
    while (paste->next < paste->steps.size()) {
        const auto& [input, wait] = paste->steps[paste->next];
        if (wait.count() > 0 && !paste->waited) {
            paste->waited = true;
            // The pause is the loop's, not a sleep: the controller's other input goes on meanwhile.
            auto task = [this, paste] { continueDragDropPaste(paste); };
            if (mainRunner_.postDelayedTask(utils::thread_runtime::makeGuardedTask(weakSource_->makeGuard(), task), wait)
                    .empty()) {
                endDragDropPaste(*paste, false);
            }
            return;
        }
        paste->waited = false;
        ++paste->next;
        const Target* still = controlGate(paste->handle) ? openTarget(paste->screenId) : nullptr;
        if (!still || !inject(*still, input)) {
            endDragDropPaste(*paste, false);
            return;
        }
    }
    endDragDropPaste(*paste, true);
}

void LinuxDesktopBinding::endDragDropPaste(const DragDropPaste& paste, bool completed) {
    dragDropPasteRunning_ = false;
    if (completed) {
        ORVO_LOG_INFO(kTag) << "drag_drop_paste result=completed screen_id=" << paste.screenId;
    } else if (desktopAccess_) {
        desktopAccess_->releaseInputs(paste.targetName);
    }
}

void LinuxDesktopBinding::syncLockKeyState(std::int32_t handle, std::int32_t key, bool on) {
    if (!started_ || !desktopAccess_ || !isLockKey(key)) return;
    foundation::IConnectionContext* current = connection_.currentConnection();
    if (!current || !connection_.isCurrentHandle(static_cast<std::uint32_t>(handle)) || !current->isControllable()) {
        return;
    }
    const auto target = targets_.find(currentTarget_.screenId);
    if (targetReady_ && connection_.isCurrentHandle(static_cast<std::uint32_t>(activeHandle_)) &&
        target != targets_.end()) {
        const bool ok = inject(target->second, makeInput(LinuxControlInputType::LockState, key, on));
        ORVO_LOG_INFO(kTag) << "linux_lock_sync result=" << (ok ? "success" : "failed") << " key=" << key
                            << " enabled=" << (on ? 1 : 0);
        return;
    }
    pendingLockKeys_[key] = on;
    activeHandle_ = handle;
}

}  // namespace host::business::video
