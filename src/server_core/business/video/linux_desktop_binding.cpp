#include "server_core/business/video/linux_desktop_binding.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "utils/log/log.h"
#include "utils/string/string_utils.h"

namespace host::business::video {
namespace {

constexpr const char* kTag = "Server.Display";

std::error_code genericError(int value) { return {value, std::generic_category()}; }

bool utf8Name(const shared::streaming::ScreenSource& screen, std::string& name) {
    return utils::string::wideToUtf8(screen.identity.name, name);
}

void closeDescriptor(platform::LinuxControlScreen& screen) {
    if (screen.pipeWireFd >= 0) ::close(screen.pipeWireFd);
    screen.pipeWireFd = -1;
}

}  // namespace

LinuxDesktopBinding::LinuxDesktopBinding(foundation::IControlledConnection& connection,
                                         foundation::IStreamingServices& streaming,
                                         utils::thread_runtime::ILoopRunner& mainRunner,
                                         std::unique_ptr<platform::ILinuxDesktopAccess> desktopAccess)
    : connection_(connection),
      streaming_(streaming),
      mainRunner_(mainRunner),
      weakSource_(utils::thread_runtime::makeWeakCallbackSource()),
      desktopAccess_(std::move(desktopAccess)) {
    weakSource_->invalidate();
}

LinuxDesktopBinding::~LinuxDesktopBinding() {
    stop();
    desktopAccess_.reset();
}

void LinuxDesktopBinding::start() {
    if (started_) return;
    if (desktopAccess_) {
        desktopAccess_->desktopChanged.connect(utils::makeSignalSlot<platform::LinuxDesktopChange>(
            this, &LinuxDesktopBinding::onDesktopChanged));
        desktopAccess_->setNotificationsEnabled(true);
    }
    streaming_.captureFailureSignal().connect(
        utils::makeSignalSlot<const foundation::CaptureFailure>(this, &LinuxDesktopBinding::onCaptureFailure));
    connection_.activeChangedSignal().connect(
        utils::makeSignalSlot<const bool>(this, &LinuxDesktopBinding::onControlConnectionStateChanged));
    started_ = true;
}

void LinuxDesktopBinding::stop() {
    if (!started_) return;
    if (desktopAccess_) {
        desktopAccess_->stopCursorObservation();
        desktopAccess_->setNotificationsEnabled(false);
        desktopAccess_->desktopChanged.disconnect(utils::makeSignalSlot<platform::LinuxDesktopChange>(
            this, &LinuxDesktopBinding::onDesktopChanged));
    }
    streaming_.captureFailureSignal().disconnect(
        utils::makeSignalSlot<const foundation::CaptureFailure>(this, &LinuxDesktopBinding::onCaptureFailure));
    connection_.activeChangedSignal().disconnect(
        utils::makeSignalSlot<const bool>(this, &LinuxDesktopBinding::onControlConnectionStateChanged));
    reset();
    started_ = false;
}

void LinuxDesktopBinding::reset() {
    weakSource_->invalidate();
    pendingLockKeys_.clear();
    setScreenCaptured(false, -1);
    targetReady_ = false;
    targets_.clear();
    activeHandle_ = 0;
    currentTarget_ = CurrentTarget{};
}

void LinuxDesktopBinding::onControllerConnectionClosed(std::int32_t handle) {
    if (handle == activeHandle_) reset();
}

bool LinuxDesktopBinding::hasActiveController() { return connection_.currentConnection() != nullptr; }

bool LinuxDesktopBinding::prepareCapture(const std::vector<shared::streaming::ScreenSource>& screens,
                                         std::int32_t screenId, int& sourceId, platform::LinuxControlScreen* record,
                                         std::error_code* error) {
    if (error) *error = std::error_code(0, std::system_category());
    platform::LinuxControlScreen opened;
    std::error_code code;
    const shared::streaming::ScreenSource* source = nullptr;
    for (const auto& screen : screens) {
        if (screen.id == screenId) {
            source = &screen;
            break;
        }
    }
    std::string name;
    if (!source || !started_ || !desktopAccess_ || !utf8Name(*source, name) ||
        !desktopAccess_->open(opened, code, name)) {
        closeDescriptor(opened);
        return failPrepare(screenId, screens.size(), code, error);
    }
    if (opened.sourceId < 0 || opened.width != source->current.width || opened.height != source->current.height) {
        closeDescriptor(opened);
        ORVO_LOG_WARN(kTag) << "x11_capture_prepare result=failed reason=unsupported_target_geometry screen_id="
                            << screenId;
        if (error) *error = genericError(EOPNOTSUPP);
        setScreenCaptured(false, screenId);
        targets_.erase(screenId);
        return false;
    }
    sourceId = opened.sourceId;
    currentTarget_ = CurrentTarget{screenId, opened.width, opened.height, opened.pipeWireStream};
    Target target{name, opened};
    target.screen.pipeWireFd = -1;
    targets_[screenId] = std::move(target);
    activeHandle_ = static_cast<std::int32_t>(connection_.currentHandle());
    targetReady_ = true;
    if (!utils::thread_runtime::isGuardAlive(weakSource_->makeGuard())) weakSource_->renew();
    std::map<std::int32_t, bool> pending;
    pending.swap(pendingLockKeys_);
    for (const auto& [key, on] : pending) syncLockKeyState(activeHandle_, key, on);
    if (record) {
        *record = opened;
    } else {
        closeDescriptor(opened);
    }
    return true;
}

bool LinuxDesktopBinding::failPrepare(std::int32_t screenId, std::size_t screenCount, std::error_code code,
                                      std::error_code* error) {
    if (!code) code = genericError(desktopAccess_ ? EINVAL : EACCES);
    if (error) *error = code;
    ORVO_LOG_WARN(kTag) << "x11_capture_prepare result=failed reason=target_unavailable screen_id=" << screenId
                        << " screen_count=" << screenCount << " code_domain=" << code.category().name()
                        << " code=" << code.value();
    if (hasActiveController()) {
        setScreenCaptured(false, screenId);
    } else {
        reset();
    }
    targets_.erase(screenId);
    return false;
}

void LinuxDesktopBinding::setScreenCaptured(bool captured, std::int32_t screenId) {
    const std::int32_t id = screenId != -1 ? screenId : (captured ? currentTarget_.screenId : -1);
    if (captured) {
        capturedScreens_.insert(id);
        return;
    }
    if (id == -1) {
        capturedScreens_.clear();
    } else {
        capturedScreens_.erase(id);
    }
    if (!desktopAccess_) return;
    if (capturedScreens_.empty()) {
        desktopAccess_->releaseInputs("");
    } else if (const auto it = targets_.find(id); it != targets_.end()) {
        desktopAccess_->releaseInputs(it->second.name);
    }
}

std::vector<std::int32_t> LinuxDesktopBinding::lostCaptureTargets(
    const std::vector<shared::streaming::ScreenSource>& screens, const std::vector<std::int32_t>& capturedIds) {
    std::vector<std::int32_t> lost;
    for (const std::int32_t id : capturedIds) {
        const auto it = targets_.find(id);
        if (it == targets_.end()) {
            lost.push_back(id);
            continue;
        }
        const shared::streaming::ScreenSource* source = nullptr;
        for (const auto& screen : screens) {
            std::string name;
            if (utf8Name(screen, name) && name == it->second.name) {
                source = &screen;
                break;
            }
        }
        if (!source) {
            lost.push_back(id);
            continue;
        }
        const bool open = desktopAccess_ && desktopAccess_->isOpen(it->second.name);
        const bool sameSize =
            source->current.width == it->second.screen.width && source->current.height == it->second.screen.height;
        if (open && sameSize) continue;
        lost.push_back(id);
        if (!sameSize) targets_.erase(it);
    }
    return lost;
}

bool LinuxDesktopBinding::startCursorObservation(platform::LinuxCursorCallback callback, std::error_code& error) {
    if (started_ && desktopAccess_) return desktopAccess_->startCursorObservation(std::move(callback), error);
    error = genericError(EOPNOTSUPP);
    return false;
}

void LinuxDesktopBinding::stopCursorObservation() {
    if (desktopAccess_) desktopAccess_->stopCursorObservation();
}

void LinuxDesktopBinding::onDesktopChanged(platform::LinuxDesktopChange& change) {
    if (!change.target.empty() && desktopAccess_ && desktopAccess_->isOpen(change.target)) return;
    weakSource_->invalidate();
    if (!change.target.empty()) {
        std::vector<std::int32_t> affected;
        for (const auto& [id, target] : targets_) {
            if (target.name == change.target) affected.push_back(id);
        }
        for (const std::int32_t id : affected) setScreenCaptured(false, id);
        for (const auto& [id, target] : targets_) {
            if (desktopAccess_ && desktopAccess_->isOpen(target.name)) {
                weakSource_->renew();
                break;
            }
        }
        desktopTargetsChanged_.emit(nullptr);
        return;
    }
    desktopTargetsChanged_.emit(nullptr);
    reset();
    int error = 0;
    if (!mainRunner_.postQuit(static_cast<int>(::syscall(SYS_gettid)), error)) {
        ORVO_LOG_WARN(kTag) << "desktop_access_exit result=failed code=" << error;
    }
}

void LinuxDesktopBinding::onCaptureFailure(const foundation::CaptureFailure& failure) {
    if (static_cast<std::int32_t>(failure.handle) != activeHandle_) return;
    std::vector<std::int32_t> affected;
    for (const auto& [id, target] : targets_) {
        if (target.screen.sourceId == failure.sourceId) affected.push_back(id);
    }
    for (const std::int32_t id : affected) setScreenCaptured(false, id);
}

void LinuxDesktopBinding::onControlConnectionStateChanged(const bool& active) {
    if (!active) reset();
}

}  // namespace host::business::video
