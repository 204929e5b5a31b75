#include "client_core/homepage/my_device/model/wake_device_runtime.h"

#include <algorithm>

#include "client_core/homepage/my_device/model/my_device_records.h"
#include "client_core/main/client_core.h"
#include "utils/log/log.h"
#include "utils/thread_runtime/timer.h"

namespace client_core::my_device {
namespace {

constexpr const char* kTag = "Client.Device";
constexpr size_t kMaxDurations = 10;
constexpr int32_t kDefaultTimeout = 119;
constexpr int64_t kBootStartReuseSeconds = 300;
constexpr int64_t kMaxBootSeconds = 600;
constexpr int64_t kMaxOnlineSeconds = 599;

// Report codes of the wake milestones.
constexpr int32_t kRequestFailed = 0;
constexpr int32_t kRequestFailedNoWol = 1;
constexpr int32_t kOnlineBy120 = 3;
constexpr int32_t kOfflineAt120 = 4;
constexpr int32_t kOnlineBy300 = 5;
constexpr int32_t kOfflineAt300 = 6;
constexpr int32_t kOnlineBy600 = 7;
constexpr int32_t kOfflineAt600 = 8;
constexpr int32_t kCodeWolUnavailable = 2121;

}  // namespace

std::function<std::function<void()>(std::function<void()>)> makeWakeDevicePeriodicTimerStarter() {
    return [](std::function<void()> tick) -> std::function<void()> {
        auto timer = std::make_shared<utils::Timer>(1000, 1000);
        if (!tick || !timer->start([tick](utils::Timer&) { tick(); })) return {};
        return [timer] { timer->stop(); };
    };
}

int32_t computeWakeTimeout(const std::vector<int32_t>& durations) {
    std::vector<int32_t> kept;
    bool anyLong = false;
    for (int32_t d : durations) {
        if (d <= 300) {
            kept.push_back(d);
        } else {
            anyLong = true;
        }
    }
    if (anyLong) kept.push_back(301);
    if (kept.empty()) return kDefaultTimeout;
    int32_t v = kept.front();
    if (kept.size() > 1) {
        std::sort(kept.begin(), kept.end());
        v = kept[1];
    }
    return v < 295 ? v + 5 : 299;
}

WakeDeviceRuntime::WakeDeviceRuntime(WakeDeviceRuntimeEnvironment environment) : environment_(std::move(environment)) {}

WakeDeviceRuntime::~WakeDeviceRuntime() { clear(); }

int64_t WakeDeviceRuntime::now() const { return environment_.now ? environment_.now() : 0; }

const WakeDeviceRuntime::Session* WakeDeviceRuntime::findSession(const std::string& deviceId) const {
    auto found = sessions_.find(deviceId);
    return found == sessions_.end() ? nullptr : &found->second;
}

WakeDeviceRuntime::Session& WakeDeviceRuntime::ensureSession(const std::string& deviceId) {
    auto found = sessions_.find(deviceId);
    if (found != sessions_.end()) return found->second;
    Session& session = sessions_[deviceId];
    session.callbackSource = utils::thread_runtime::makeWeakCallbackSource();
    session.result.deviceId = deviceId;
    if (environment_.loadBootDurations) session.bootDurations = environment_.loadBootDurations(deviceId);
    if (session.bootDurations.size() > kMaxDurations) {
        session.bootDurations.erase(session.bootDurations.begin(),
                                    session.bootDurations.end() - static_cast<std::ptrdiff_t>(kMaxDurations));
    }
    session.timeoutSeconds = computeWakeTimeout(session.bootDurations);
    return session;
}

bool WakeDeviceRuntime::begin(const std::string& deviceId) {
    if (deviceId.empty()) {
        ORVO_LOG_WARN(kTag) << "wake_device_runtime_begin result=rejected reason=empty_device_id";
        return false;
    }
    Session& session = ensureSession(deviceId);
    if (session.state == WakeSessionState::Booting) {
        ORVO_LOG_INFO(kTag) << "wake_device_runtime_begin result=ignored reason=already_booting device_id=" << deviceId
                            << " boot_started_at_seconds=" << session.bootStartedAt;
        return false;
    }
    resetSession(session);
    session.state = WakeSessionState::Booting;
    const int64_t t = now();
    const bool reused = session.bootStartedAt != 0 && t - session.bootStartedAt <= kBootStartReuseSeconds;
    if (!reused) session.bootStartedAt = t;
    ORVO_LOG_INFO(kTag) << "wake_device_runtime_begin result=started device_id=" << deviceId
                        << " boot_started_at_seconds=" << session.bootStartedAt
                        << " boot_start_reused=" << (reused ? 1 : 0);
    return true;
}

void WakeDeviceRuntime::onWakeRequestFinished(const device_detail::DeviceDetailWakeDeviceFinishedEvent& event) {
    auto found = sessions_.find(event.deviceId);
    if (found == sessions_.end()) return;
    Session& session = found->second;
    session.result = event;
    if (event.success) {
        session.waitStartedAt = now();
        session.tickCount = 0;
        startTimer(event.deviceId, session);
        return;
    }
    session.waitStartedAt = 0;
    stopTimer(session);
    session.state = WakeSessionState::Idle;
    session.bootStartedAt = 0;
    report(event.errorCode == kCodeWolUnavailable ? kRequestFailedNoWol : kRequestFailed, session);
}

void WakeDeviceRuntime::startTimer(const std::string& deviceId, Session& session) {
    stopTimer(session);
    if (!environment_.startPeriodicTimer) return;
    auto guard = session.callbackSource->makeGuard();
    auto tick = [this, deviceId, guard] {
        if (!utils::thread_runtime::isGuardAlive(guard)) return;
        auto* core = ClientCore::instance();
        if (!core) return;
        core->postMainThreadTask(
            utils::thread_runtime::makeGuardedTask(guard, [this, deviceId] { onTimerTick(deviceId); }));
    };
    session.stopTimerFn = environment_.startPeriodicTimer(std::move(tick));
}

void WakeDeviceRuntime::stopTimer(Session& session) {
    session.callbackSource->invalidate();
    if (session.stopTimerFn) {
        auto stop = std::move(session.stopTimerFn);
        session.stopTimerFn = nullptr;
        stop();
    }
    session.callbackSource->renew();
}

void WakeDeviceRuntime::resetSession(Session& session) {
    stopTimer(session);
    session.waitStartedAt = 0;
    session.tickCount = 0;
    session.onlineTimeReported = false;
    session.result = {};
}

void WakeDeviceRuntime::updateDevice(const MyDeviceInfo& device, bool online, bool supportWol) {
    auto found = sessions_.find(device.deviceId);
    if (found == sessions_.end()) return;
    Session& session = found->second;
    session.online = online;
    if (online) {
        const int64_t s = now() - session.waitStartedAt;
        if (session.waitStartedAt > 0 && s >= 0 && s <= kMaxOnlineSeconds && !session.onlineTimeReported) {
            if (environment_.reportOnlineTime) {
                environment_.reportOnlineTime(static_cast<int32_t>(s), session.result.currentDeviceInSameNetwork);
            }
            session.onlineTimeReported = true;
        }
        endBoot(device.deviceId, session, WakeSessionState::Idle, supportWol);
    } else if (!supportWol) {
        endBoot(device.deviceId, session, WakeSessionState::Idle, false);
    }
}

void WakeDeviceRuntime::endBoot(const std::string& deviceId, Session& session, WakeSessionState newState, bool record) {
    if (session.state == WakeSessionState::Idle) return;
    const int64_t d = now() - session.bootStartedAt;
    session.state = newState;
    if (record && session.bootStartedAt != 0 && d >= 0 && d <= kMaxBootSeconds) {
        if (session.bootDurations.size() >= kMaxDurations) session.bootDurations.erase(session.bootDurations.begin());
        session.bootDurations.push_back(static_cast<int32_t>(d));
        session.timeoutSeconds = computeWakeTimeout(session.bootDurations);
        if (environment_.saveBootDurations) environment_.saveBootDurations(deviceId, session.bootDurations);
    }
    if ((newState == WakeSessionState::Idle && record) || d > kMaxBootSeconds) session.bootStartedAt = 0;
}

void WakeDeviceRuntime::removeSession(const std::string& deviceId) {
    auto found = sessions_.find(deviceId);
    if (found == sessions_.end()) return;
    stopTimer(found->second);
    sessions_.erase(found);
}

void WakeDeviceRuntime::clear() {
    for (auto& [id, session] : sessions_) stopTimer(session);
    sessions_.clear();
}

void WakeDeviceRuntime::fillSnapshot(const std::string& deviceId, DeviceSnapshot* snapshot) {
    if (!snapshot) return;
    const Session& session = ensureSession(deviceId);
    const bool booting = session.state == WakeSessionState::Booting;
    snapshot->wakeInProgress = booting;
    snapshot->wakeOnlineReported = session.onlineTimeReported;
    snapshot->wakeWaitStartedAt = booting ? session.waitStartedAt : 0;
    snapshot->wakeTimeoutSeconds = session.timeoutSeconds;
}

void WakeDeviceRuntime::report(int32_t code, const Session& session) const {
    if (environment_.reportBootSend) environment_.reportBootSend(code, session.result);
}

void WakeDeviceRuntime::onTimerTick(const std::string& deviceId) {
    auto found = sessions_.find(deviceId);
    if (found == sessions_.end()) return;
    Session& session = found->second;
    const int32_t n = session.tickCount++;
    if (session.waitStartedAt <= 0) {
        resetSession(session);
        return;
    }
    bool end = false;
    switch (n) {
        case 119:
            if (session.online) {
                for (int32_t code : {kOnlineBy120, kOnlineBy300, kOnlineBy600}) report(code, session);
                end = true;
            } else {
                report(kOfflineAt120, session);
            }
            break;
        case 299:
            if (session.online) {
                for (int32_t code : {kOnlineBy300, kOnlineBy600}) report(code, session);
                end = true;
            } else {
                report(kOfflineAt300, session);
            }
            break;
        case 599:
            report(session.online ? kOnlineBy600 : kOfflineAt600, session);
            end = session.online;
            break;
        default:
            end = n >= 600;
            break;
    }
    const int32_t limit = session.timeoutSeconds > 0 ? session.timeoutSeconds : kDefaultTimeout;
    if (session.state == WakeSessionState::Booting && session.tickCount > limit) {
        session.state = WakeSessionState::TimedOut;
        if (now() - session.bootStartedAt > kMaxBootSeconds) session.bootStartedAt = 0;
        if (environment_.onWaitTimedOut) environment_.onWaitTimedOut(deviceId);
    }
    // The time-out handler may have dropped the session (a reset of the model).
    found = sessions_.find(deviceId);
    if (end && found != sessions_.end()) resetSession(found->second);
}

}  // namespace client_core::my_device
