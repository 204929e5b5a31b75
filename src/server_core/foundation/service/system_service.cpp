#include "server_core/foundation/service/system_service.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <string>
#include <system_error>

#include "server_core/foundation/service/system_service_impl.h"
#include "utils/log/log_folder.h"
#include "utils/log/log_init.h"
#include "utils/log/log_line.h"
#include "utils/system/file_utils.h"

namespace server {

namespace {

constexpr const char* kTag = "Service.Core";
constexpr auto kEarlyExit = std::chrono::seconds(30);
constexpr auto kHealthyRun = std::chrono::seconds(900);
constexpr auto kCrashHold = std::chrono::seconds(1800);
constexpr int kCrashThreshold = 5;
constexpr int kStopWaitMs = 3000;
constexpr uint32_t kWaitTimedOut = 258;

bool isListening(int fd, int& error) {
    int accepting = 0;
    socklen_t length = sizeof accepting;
    if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &accepting, &length) != 0) {
        error = errno != 0 ? errno : EINVAL;
        return false;
    }
    error = accepting ? 0 : EINVAL;
    return accepting != 0;
}

void setUpServiceLogging() {
    const std::filesystem::path base = utils::getLogBaseFolder("service", true);
    if (base.empty()) {
        std::fputs("[log] service file log path unavailable\n", stderr);
        return;
    }
    utils::log::LogInitOptions options;
    options.logDirectory = base / "log";
    utils::ensureDirectory(options.logDirectory);
    options.level = utils::kLogInfo;
    options.maxFileSize = 10485760;
    options.maxFiles = 10;
    utils::initLog(options);
}

// Runs the clean-up on every way out of startService.
struct CleanUp {
    SystemService::Impl& impl;
    ~CleanUp() {
        if (impl.listenFd >= 0) close(impl.listenFd);
        impl.listenFd = -1;
        impl.connections.closeAll();
        impl.forgetTarget();
        if (impl.signalMaskSaved) {
            sigprocmask(SIG_SETMASK, &impl.savedSignalMask, nullptr);
            impl.signalMaskSaved = false;
        }
        for (int child : {SystemService::kHealthd, SystemService::kServer}) impl.children[child] = {};
        impl.launchTarget.reset();
        impl.observer.reset();
        impl.serverPath.clear();
    }
};

}  // namespace

bool validSocketActivation(const char* listenPid, const char* listenFds, int pid, bool root) {
    if (listenPid == nullptr || !root) return false;
    if (std::string(listenPid) != std::to_string(pid)) return false;
    if (listenFds == nullptr || std::string(listenFds) != "1") return false;
    int error = 0;
    return isListening(3, error);
}

SystemService::SystemService() : impl_(std::make_unique<Impl>(*this)) {}

SystemService::~SystemService() { impl_.reset(); }

int SystemService::startService() {
    try {
        setUpServiceLogging();
        int error = 0;
        if (!isListening(3, error)) throw std::system_error(error, std::generic_category());
        const std::filesystem::path executable = std::filesystem::canonical("/proc/self/exe");
        CleanUp cleanUp{*impl_};
        impl_->listenFd = 3;
        impl_->serverPath = executable.parent_path() / "orvo_server";
        impl_->observer.emplace();
        runMonitor();
        return 0;
    } catch (const std::exception&) {
        ORVO_LOG_ERROR(kTag) << "service_runtime result=failed reason=native_initialization";
        return 1;
    }
}

void SystemService::runMonitor() {
    ORVO_LOG_INFO(kTag) << "service_monitor stage=start";
    impl_->setUpSignals();
    while (!stopRequested.load()) {
        if (childrenWanted.load()) {
            superviseChild(kServer);
            superviseChild(kHealthd);
        } else {
            stopChildren();
        }
        impl_->waitForNextTick();
    }
    ORVO_LOG_INFO(kTag) << "service_monitor result=stopped";
    stopChildren();
}

void SystemService::superviseChild(int child) {
    const char* name = childName(child);
    if (!impl_->isStarted(child)) {
        if (RollingCounter::Clock::now() >= backoff[child].nextStartAt()) impl_->launchChild(child);
        return;
    }
    bool running = false;
    int exitCode = 0;
    int error = 0;
    if (!impl_->pollChildExit(child, running, exitCode, error)) {
        ORVO_LOG_ERROR(kTag) << name << "_process_query result=failed code=" << error;
        impl_->releaseChild(child);
        return;
    }
    if (running) return;
    int waitCode = 0;
    impl_->waitChildExit(child, 15000, waitCode, error);
    const auto now = RollingCounter::Clock::now();
    const auto duration = now - startedAt[child];
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration).count();
    const unsigned code = static_cast<unsigned>(exitCode);
    if (duration < kEarlyExit) {
        ORVO_LOG_WARN(kTag) << name << "_process_exit result=unexpected code=" << code << " duration_s=" << seconds;
        backoff[child].recordEarlyExit({startedAt[child], now, true});
        if (backoff[child].earlyEntries() >= kCrashThreshold) {
            ORVO_LOG_WARN(kTag) << name << "_restart result=delayed reason=crash_threshold";
            backoff[child].holdUntil(now + kCrashHold);
        }
    } else {
        if (exitCode != 0) {
            ORVO_LOG_WARN(kTag) << name << "_process_exit result=unexpected reason=nonzero_code code=" << code
                                << " duration_s=" << seconds;
        } else {
            ORVO_LOG_INFO(kTag) << name << "_process_exit result=complete code=" << code << " duration_s=" << seconds;
        }
        if (duration < kHealthyRun) {
            backoff[child].recordShortExit({startedAt[child], now, false});
        } else {
            backoff[child].recordHealthyRun({startedAt[child], now, false});
        }
    }
    impl_->releaseChild(child);
}

void SystemService::stopChild(int child) {
    if (!impl_->isStarted(child)) return;
    const char* name = childName(child);
    int error = 0;
    int waitCode = 0;
    switch (impl_->requestStop(child, error)) {
        case 2:
            if (impl_->waitChildExit(child, kStopWaitMs, waitCode, error)) {
                ORVO_LOG_INFO(kTag) << "process_stop result=success process=" << name << " method=graceful";
                return;
            }
            if (static_cast<uint32_t>(waitCode) == kWaitTimedOut) {
                ORVO_LOG_WARN(kTag) << "process_stop result=degraded process=" << name
                                    << " reason=timeout action=terminate";
            } else {
                ORVO_LOG_WARN(kTag) << "process_stop result=degraded process=" << name
                                    << " stage=wait wait_code=" << static_cast<uint32_t>(waitCode)
                                    << " code=" << error << " action=terminate";
            }
            break;
        case 1:
            ORVO_LOG_WARN(kTag) << "process_stop result=degraded process=" << name << " stage=signal code=" << error
                                << " action=terminate";
            break;
        default:
            ORVO_LOG_WARN(kTag) << "process_stop result=degraded process=" << name
                                << " reason=signal_unavailable action=terminate";
            break;
    }
    if (!impl_->killChild(child, error)) {
        ORVO_LOG_ERROR(kTag) << "process_stop result=failed process=" << name << " stage=terminate code=" << error;
        return;
    }
    if (impl_->waitChildExit(child, kStopWaitMs, waitCode, error)) {
        ORVO_LOG_INFO(kTag) << "process_stop result=success process=" << name << " method=terminate";
    } else {
        ORVO_LOG_WARN(kTag) << "process_stop result=degraded process=" << name
                            << " stage=wait_after_terminate wait_code=" << static_cast<uint32_t>(waitCode);
    }
}

void SystemService::stopChildren() {
    stopChild(kServer);
    impl_->releaseChild(kServer);
    impl_->clearLaunched();
    stopChild(kHealthd);
    impl_->releaseChild(kHealthd);
}

void SystemService::stopOnTargetChange() {
    if (impl_->targetChanged()) stopChildren();
}

}  // namespace server
