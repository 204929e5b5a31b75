#pragma once

// Follows each device that the user wakes over the network: one session per
// device id tells whether a wake is under way, since when the device has been
// booting and since when the backend accepted the request. A one-second
// periodic timer drives the wait while it runs; milestones at the 120th,
// 300th and 600th tick are reported to analytics, the wait times out after a
// limit learnt from the device's last ten boot durations, and the device
// coming online (as the device list reports it) ends the boot and records
// its duration.
//
// Everything outside the runtime (clock, stored durations, analytics, timer,
// time-out notification) comes through WakeDeviceRuntimeEnvironment.
//
// Threading: created, used and destroyed on the client's main thread. The
// periodic timer calls back on its own thread; that callback only posts a
// guarded task to the main thread. Stopping a timer invalidates the
// session's guard first (a posted tick no longer runs), then waits for a
// tick callback still running, which never waits for the main thread.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "utils/thread_runtime/weak_callback.h"

namespace client_core::device_detail {

// The result of one wake request.
struct DeviceDetailWakeDeviceFinishedEvent {
    std::string deviceId;
    bool success = false;
    int32_t errorCode = 0;  // the backend's code, or the HTTP status
    std::wstring message;
    bool currentDeviceInSameNetwork = false;
    int32_t assistCount = 0;
    bool routerWol = false;  // a router wake rather than a client wake
    std::string routerType;
    std::string routerModel;
    std::string baseBoard;
};

}  // namespace client_core::device_detail

namespace client_core::my_device {

struct MyDeviceInfo;
struct DeviceSnapshot;

enum class WakeSessionState : int32_t { Idle = 0, Booting = 1, TimedOut = 2 };

// Any function may be empty; the runtime then does without it.
struct WakeDeviceRuntimeEnvironment {
    std::function<int64_t()> now;  // wall clock, whole seconds
    std::function<std::vector<int32_t>(const std::string&)> loadBootDurations;
    std::function<void(const std::string&, const std::vector<int32_t>&)> saveBootDurations;
    std::function<void(int32_t, const device_detail::DeviceDetailWakeDeviceFinishedEvent&)> reportBootSend;
    std::function<void(int32_t, bool)> reportOnlineTime;
    // Calls the tick periodically on another thread; returns the function
    // that stops it (empty when nothing was started).
    std::function<std::function<void()>(std::function<void()>)> startPeriodicTimer;
    std::function<void(const std::string&)> onWaitTimedOut;
};

// The default periodic timer: a first tick after one second, then one every second.
std::function<std::function<void()>(std::function<void()>)> makeWakeDevicePeriodicTimerStarter();

// The wait's time-out in ticks for the given boot durations: the
// second-smallest duration (301 standing for all above 300) plus 5, at most
// 299; 119 without durations.
int32_t computeWakeTimeout(const std::vector<int32_t>& durations);

class WakeDeviceRuntime {
public:
    struct Session {
        WakeSessionState state = WakeSessionState::Idle;
        int64_t bootStartedAt = 0;
        int64_t waitStartedAt = 0;
        device_detail::DeviceDetailWakeDeviceFinishedEvent result;
        int32_t tickCount = 0;
        bool onlineTimeReported = false;
        bool online = false;
        std::vector<int32_t> bootDurations;  // oldest first, at most 10
        int32_t timeoutSeconds = 119;
        std::function<void()> stopTimerFn;
        std::unique_ptr<utils::thread_runtime::WeakCallbackSource> callbackSource;
    };

    explicit WakeDeviceRuntime(WakeDeviceRuntimeEnvironment environment);
    ~WakeDeviceRuntime();
    WakeDeviceRuntime(const WakeDeviceRuntime&) = delete;
    WakeDeviceRuntime& operator=(const WakeDeviceRuntime&) = delete;

    // Starts a boot attempt; false for an empty id or a device already booting.
    bool begin(const std::string& deviceId);
    void onWakeRequestFinished(const device_detail::DeviceDetailWakeDeviceFinishedEvent& event);
    // The device list's view of a device: online and Wake-on-LAN support.
    void updateDevice(const MyDeviceInfo& device, bool online, bool supportWol);
    void removeSession(const std::string& deviceId);
    void clear();
    void fillSnapshot(const std::string& deviceId, DeviceSnapshot* snapshot);

    // For tests and diagnostics: the session, or null.
    const Session* findSession(const std::string& deviceId) const;
    // One timer tick; runs on the main thread.
    void onTimerTick(const std::string& deviceId);

private:
    Session& ensureSession(const std::string& deviceId);
    void startTimer(const std::string& deviceId, Session& session);
    static void stopTimer(Session& session);
    static void resetSession(Session& session);
    void endBoot(const std::string& deviceId, Session& session, WakeSessionState newState, bool record);
    void report(int32_t code, const Session& session) const;
    int64_t now() const;

    WakeDeviceRuntimeEnvironment environment_;
    std::map<std::string, Session> sessions_;
};

}  // namespace client_core::my_device
