#pragma once

// The Linux part of SystemService: child records and operations, the
// environment retry budget, the waiting step, launches and the control
// socket. Internal to the service library.

#include <signal.h>
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "server_core/foundation/environment/service_stop_event.h"
#include "server_core/foundation/environment/session_launch_context.h"
#include "server_core/foundation/service/control_connections.h"
#include "server_core/foundation/service/linux_session_target_observer.h"
#include "server_core/foundation/service/system_service.h"

namespace server {

struct SystemService::Impl {
    struct ChildProcess {
        int pid = -1;
        int uid = -1;
        bool exited = false;
        int waitStatus = 0;
        std::unique_ptr<ServiceStopEvent> stopEvent;
    };

    explicit Impl(SystemService& service) : owner(&service) {}
    ~Impl();

    // Children.
    bool isStarted(int child) const { return children[child].pid > 0; }
    bool pollChildExit(int child, bool& running, int& exitCode, int& error);
    bool waitChildExit(int child, int budgetMs, int& waitCode, int& error);
    int requestStop(int child, int& error);
    bool killChild(int child, int& error);
    void releaseChild(int child);
    void clearLaunched();
    bool targetChanged();
    void launchChild(int child);
    std::filesystem::path childExecutable(int child) const;

    // Environment retry budget.
    bool mayPrepareEnvironment(const SessionTarget& target, RollingCounter& backoff);
    void recordEnvironmentFailure(const SessionTarget& target, const std::error_code& error, RollingCounter& backoff);
    void resetEnvironmentRetry(const SessionTarget& target);
    void clearEnvironmentRetry();

    // The active session's target. snapshotTarget asks logind now;
    // recentTarget answers from the last snapshot while it is younger than
    // kTargetCacheAge and logind signalled nothing since, so a burst of
    // connections costs one query.
    static constexpr auto kTargetCacheAge = std::chrono::milliseconds(500);
    std::optional<SessionTarget> snapshotTarget(std::error_code& error);
    std::optional<SessionTarget> recentTarget(std::error_code& error);
    void forgetTarget() { targetTakenAt.reset(); }

    // Loop.
    void setUpSignals();
    void waitForNextTick();
    // The control socket: peers admitted by uid at accept, read without
    // blocking, answered once their request is in.
    bool mayConnect(uid_t uid);
    void acceptConnections();
    void answerConnection(const ControlConnections::Connection& connection);

    SystemService* owner;
    int listenFd = -1;
    std::filesystem::path serverPath;
    std::optional<SessionTargetObserver> observer;
    std::optional<SessionTarget> recentTargetValue;
    std::error_code recentTargetError;
    std::optional<RollingCounter::Clock::time_point> targetTakenAt;
    ControlConnections connections;
    std::optional<SessionTarget> launchTarget;
    bool recheckPending = false;
    std::optional<SessionTarget> retryTarget;
    uint64_t retryCount = 0;
    RollingCounter::Clock::time_point retryStart{};
    RollingCounter::Clock::time_point heldUntil{};
    bool held = false;
    ChildProcess children[2];
    int signalFd = -1;
    sigset_t savedSignalMask{};
    bool signalMaskSaved = false;
};

const char* childName(int child);

// "OK\n" answers, SERVER_IPC JSON and the setup directory of upgrades.
std::string serverIpcEndpointPath(uint32_t desktopUid);
// Prepares "<base>/setup" for the caller: kept when it is the owner's,
// else emptied (without following links) and handed over. errno on failure.
int prepareUpgradeDirectory(const std::filesystem::path& base, uid_t uid, gid_t gid);

}  // namespace server
