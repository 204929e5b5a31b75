#include <fcntl.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/process_launch/spawn_process_linux.h"
#include "platform/user_context.h"
#include "server_core/foundation/service/system_service_impl.h"
#include "utils/log/log_init.h"
#include "utils/log/log_line.h"
#include "utils/string/digest.h"

namespace server {

namespace {

constexpr const char* kTag = "Service.Core";
constexpr const char* kSessionTag = "Service.Session";
constexpr int kTickMs = 300;
constexpr auto kRetryWindow = std::chrono::seconds(10);
constexpr uint64_t kTransientAttempts = 4;
constexpr int kWaitTimedOut = 258;

using Clock = RollingCounter::Clock;

bool isTransient(const std::error_code& error) {
    return error == std::errc::io_error || error == std::errc::resource_unavailable_try_again ||
           std::errc::io_error == error || std::errc::resource_unavailable_try_again == error;
}

std::string environmentValue(const std::optional<SessionLaunchContext>& context, const std::string& name) {
    if (!context) return {};
    const std::string prefix = name + "=";
    for (const std::string& entry : context->environment) {
        if (entry.rfind(prefix, 0) == 0) return entry.substr(prefix.size());
    }
    return {};
}

void dropDesktopVariables(std::vector<std::string>& environment) {
    std::erase_if(environment, [](const std::string& entry) {
        for (const char* prefix : {"XDG_CONFIG_HOME=", "XDG_DATA_HOME=", "XDG_CACHE_HOME=", "PULSE_COOKIE="}) {
            if (entry.rfind(prefix, 0) == 0) return true;
        }
        return false;
    });
}

// The children keep their logs where, and sealed with the key that, this
// service keeps its own: settings of the service's environment, never of the
// desktop session's.
void appendServiceLogSettings(std::vector<std::string>& environment) {
    for (const char* name : {"ZRB_LOG_ROOT", "ZRB_LOG_PUBLIC_KEY_FILE", "ZRB_LOG_KEY_ID"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') environment.push_back(std::string(name) + "=" + value);
    }
}

bool isDisplayName(const std::string& value) {
    if (value.size() < 2 || value[0] != ':') return false;
    const auto dot = value.find('.');
    auto digits = [](const std::string& text) {
        return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
    };
    return digits(value.substr(1, dot == std::string::npos ? std::string::npos : dot - 1)) &&
           (dot == std::string::npos || digits(value.substr(dot + 1)));
}

std::string launchSummary(uid_t execUid, const SessionTarget& target, const std::optional<SessionLaunchContext>& context) {
    std::string display = environmentValue(context, "DISPLAY");
    if (display.size() > 4 && display.rfind("unix:", 0) == 0) display = display.substr(4);
    const std::string displayText = isDisplayName(display) ? display : (display.empty() ? "missing" : "invalid");
    const std::string authority = environmentValue(context, "XAUTHORITY");
    const std::string authorityId =
        authority.empty() ? "missing"
                          : utils::string::sha256Hex(std::filesystem::path(authority).lexically_normal().string()).substr(0, 16);
    const std::string source = context && !context->xauthoritySource.empty() ? context->xauthoritySource : "none";
    return " exec_uid=" + std::to_string(execUid) + " desktop_uid=" + std::to_string(target.uid) +
           " logind_session_id=" + target.sessionId + " seat=" + target.seat + " session_type=" + target.sessionType +
           " display=" + displayText + " display_length=" + std::to_string(display.size()) +
           " auth_source=" + source + " auth_path_id=" + authorityId +
           " home_kind=" + (execUid != 0 ? "desktop_account" : "root_account");
}

// The PipeWire socket the session's capture needs; empty reason when ready.
std::string pipewireSocketProblem(const std::vector<std::string>& environment, uid_t uid, std::string& path) {
    std::string runtime;
    std::string remote = "pipewire-0";
    std::string fallback;
    for (const std::string& entry : environment) {
        const auto equals = entry.find('=');
        if (equals == std::string::npos) continue;
        const std::string name = entry.substr(0, equals);
        const std::string value = entry.substr(equals + 1);
        if (name == "PIPEWIRE_RUNTIME_DIR") runtime = value;
        else if (name == "PIPEWIRE_REMOTE" && !value.empty()) remote = value;
        else if (name == "XDG_RUNTIME_DIR") fallback = value;
    }
    if (runtime.empty()) runtime = fallback;
    path = remote[0] == '/' ? remote : (std::filesystem::path(runtime) / remote).string();
    if (path.empty() || path[0] != '/') return "path_unresolved";
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) return "missing";
    if (!S_ISSOCK(info.st_mode)) return "not_socket";
    if (info.st_uid != uid) return "owner_mismatch";
    return {};
}

bool needsPipewire(const SessionTarget& target, const std::vector<std::string>& environment) {
    if (target.sessionType == "wayland") return true;
    if (target.sessionType != "x11") return false;
    for (const std::string& entry : environment) {
        if (entry == "ZRB_LINUX_X11_CAPTURE_BACKEND=mutter") return true;
    }
    return false;
}

}  // namespace

const char* childName(int child) { return child == SystemService::kServer ? "server" : "healthd"; }

SystemService::Impl::~Impl() { utils::shutdownLog(); }

std::filesystem::path SystemService::Impl::childExecutable(int child) const {
    return child == kServer ? serverPath : serverPath.parent_path() / "orvo_healthd";
}

bool SystemService::Impl::pollChildExit(int child, bool& running, int& exitCode, int& error) {
    ChildProcess& record = children[child];
    pid_t result;
    do {
        result = waitpid(record.pid, &record.waitStatus, WNOHANG);
    } while (result < 0 && errno == EINTR);
    if (result < 0) {
        error = errno;
        return false;
    }
    record.exited = result == record.pid;
    running = !record.exited;
    exitCode = WIFEXITED(record.waitStatus) ? WEXITSTATUS(record.waitStatus) : 128 + (record.waitStatus & 0x7f);
    return true;
}

bool SystemService::Impl::waitChildExit(int child, int budgetMs, int& waitCode, int& error) {
    ChildProcess& record = children[child];
    waitCode = 0;
    if (record.exited) return true;
    const auto deadline = Clock::now() + std::chrono::milliseconds(budgetMs);
    for (;;) {
        const pid_t result = waitpid(record.pid, &record.waitStatus, WNOHANG);
        if (result == record.pid) {
            record.exited = true;
            return true;
        }
        if (result < 0 && errno != EINTR) {
            waitCode = -1;
            error = errno;
            return false;
        }
        if (Clock::now() >= deadline) {
            waitCode = kWaitTimedOut;
            return false;
        }
        ::poll(nullptr, 0, 10);
    }
}

int SystemService::Impl::requestStop(int child, int& error) {
    ChildProcess& record = children[child];
    if (!record.stopEvent) return 0;
    std::error_code failure;
    if (record.stopEvent->signal(failure)) return 2;
    error = failure.value();
    return 1;
}

bool SystemService::Impl::killChild(int child, int& error) {
    if (kill(children[child].pid, SIGKILL) == 0 || errno == ESRCH) return true;
    error = errno;
    return false;
}

void SystemService::Impl::releaseChild(int child) {
    ChildProcess& record = children[child];
    if (record.pid > 0 && !record.exited) return;
    record = ChildProcess{};
    if (child == kHealthd && children[kServer].pid <= 0) launchTarget.reset();
}

void SystemService::Impl::clearLaunched() {
    if (children[kServer].pid <= 0 && children[kHealthd].pid <= 0) launchTarget.reset();
}

bool SystemService::Impl::targetChanged() {
    std::error_code error;
    const auto target = snapshotTarget(error);
    if (error.value() != 0) return false;
    recheckPending = false;
    if (!target) clearEnvironmentRetry();
    return launchTarget && (!target || *target != *launchTarget);
}

bool SystemService::Impl::mayPrepareEnvironment(const SessionTarget& target, RollingCounter& backoff) {
    const auto now = Clock::now();
    if (!retryTarget || *retryTarget != target) {
        owner->backoff[kServer].reset();
        owner->backoff[kHealthd].reset();
        retryTarget = target;
        retryCount = 0;
        retryStart = now;
        held = false;
        return true;
    }
    if (held) {
        if (now < heldUntil) return false;
        retryCount = 0;
        retryStart = now;
        held = false;
        return true;
    }
    if (retryCount == 0) {
        retryStart = now;
        return true;
    }
    if (now - retryStart >= kRetryWindow) {
        backoff.recordLaunchFailure();
        heldUntil = backoff.nextStartAt();
        held = true;
        ORVO_LOG_WARN(kTag) << "session_environment_retry result=deferred reason=elapsed_limit attempt=" << retryCount
                            << " desktop_uid=" << target.uid << " logind_session_id=" << target.sessionId
                            << " target_created_monotonic=" << target.createdMonotonic;
        return false;
    }
    return true;
}

void SystemService::Impl::recordEnvironmentFailure(const SessionTarget& target, const std::error_code& error,
                                                   RollingCounter& backoff) {
    const auto now = Clock::now();
    if (!retryTarget || *retryTarget != target) {
        retryTarget = target;
        retryCount = 0;
        retryStart = now;
        held = false;
    }
    ++retryCount;
    const bool transient = isTransient(error);
    if (transient && retryCount <= kTransientAttempts && now - retryStart < kRetryWindow) return;
    if (held) return;
    backoff.recordLaunchFailure();
    heldUntil = backoff.nextStartAt();
    held = true;
    ORVO_LOG_WARN(kTag) << "session_environment_retry result=deferred reason="
                        << (transient ? "budget_exhausted" : "terminal_error") << " attempt=" << retryCount
                        << " code_domain=" << error.category().name() << " code=" << error.value()
                        << " desktop_uid=" << target.uid << " logind_session_id=" << target.sessionId
                        << " target_created_monotonic=" << target.createdMonotonic;
}

void SystemService::Impl::resetEnvironmentRetry(const SessionTarget& target) {
    retryTarget = target;
    held = false;
    retryCount = 0;
    retryStart = {};
}

void SystemService::Impl::clearEnvironmentRetry() {
    retryTarget.reset();
    held = false;
    retryCount = 0;
    retryStart = {};
}

void SystemService::Impl::setUpSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGCHLD);
    auto fail = [] { throw std::system_error(errno, std::generic_category()); };
    if (sigprocmask(SIG_BLOCK, &signals, &savedSignalMask) != 0) fail();
    signalMaskSaved = true;
    signalFd = signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC);
    if (signalFd < 0) fail();
    const int flags = fcntl(listenFd, F_GETFD);
    if (flags < 0 || fcntl(listenFd, F_SETFD, flags | FD_CLOEXEC) != 0 || fcntl(listenFd, F_SETFL, O_NONBLOCK) != 0) {
        fail();
    }
}

std::optional<SessionTarget> SystemService::Impl::snapshotTarget(std::error_code& error) {
    recentTargetValue = observer->snapshot(recentTargetError);
    targetTakenAt = Clock::now();
    error = recentTargetError;
    return recentTargetValue;
}

std::optional<SessionTarget> SystemService::Impl::recentTarget(std::error_code& error) {
    if (!targetTakenAt || Clock::now() - *targetTakenAt >= kTargetCacheAge) return snapshotTarget(error);
    error = recentTargetError;
    return recentTargetValue;
}

void SystemService::Impl::waitForNextTick() {
    // While the set of connections is full, new ones wait in the backlog.
    std::vector<pollfd> entries{{signalFd, POLLIN, 0}, {connections.full() ? -1 : listenFd, POLLIN, 0}};
    connections.appendPollEntries(entries);
    if (::poll(entries.data(), entries.size(), connections.waitLimitMs(kTickMs, Clock::now())) < 0 && errno != EINTR) {
        owner->stopRequested.exchange(true);
        return;
    }
    signalfd_siginfo record{};
    while (read(signalFd, &record, sizeof record) == static_cast<ssize_t>(sizeof record)) {
        if (record.ssi_signo == SIGTERM || record.ssi_signo == SIGINT) owner->stopRequested.exchange(true);
    }
    if (owner->stopRequested.load()) return;
    if (observer->poll() || recheckPending) {
        forgetTarget();
        owner->stopOnTargetChange();
    }
    for (const ControlConnections::Connection& connection :
         connections.takeFinished(entries.data() + 2, Clock::now())) {
        answerConnection(connection);
    }
    if (entries[1].revents & POLLIN) acceptConnections();
}

void SystemService::Impl::launchChild(int child) {
    const char* name = childName(child);
    RollingCounter& backoff = owner->backoff[child];
    std::error_code error;
    const auto target = snapshotTarget(error);
    if (error.value() != 0 || !target) return;
    if (launchTarget && *launchTarget != *target) {
        owner->stopOnTargetChange();
        return;
    }
    const auto execAccount = platform::makeUserProcessContext(0, error);
    if (!execAccount) {
        ORVO_LOG_WARN(kTag) << "process_launch result=deferred stage=context process=" << name
                            << " child_pid=0 code_domain=" << error.category().name() << " code=" << error.value();
        backoff.recordLaunchFailure();
        return;
    }
    if (!mayPrepareEnvironment(*target, backoff)) return;
    const auto context = prepareSessionLaunchContext(*target, error);
    const std::string summary = launchSummary(execAccount->uid, *target, context);
    if (!context) {
        ORVO_LOG_WARN(kTag) << "process_launch result=deferred stage=context process=" << name
                            << " child_pid=0 code_domain=" << error.category().name() << " code=" << error.value()
                            << summary;
        recordEnvironmentFailure(*target, error, backoff);
        recheckPending = true;
        return;
    }
    resetEnvironmentRetry(*target);
    recheckPending = false;
    if (needsPipewire(*target, context->environment)) {
        std::string socketPath;
        const std::string reason = pipewireSocketProblem(context->environment, target->uid, socketPath);
        if (!reason.empty()) {
            error = std::error_code(EAGAIN, std::generic_category());
            ORVO_LOG_LIMITED(utils::kLogWarn, kSessionTag, 5)
                << "session_environment result=deferred stage=pipewire_socket reason=" << reason
                << " path=" << socketPath;
            ORVO_LOG_WARN(kTag) << "process_launch result=deferred stage=context process=" << name
                                << " child_pid=0 code_domain=" << error.category().name()
                                << " code=" << error.value() << summary;
            backoff.recordLaunchFailure();
            return;
        }
        ORVO_LOG_INFO(kSessionTag) << "session_environment result=ready stage=pipewire_socket path=" << socketPath;
    }
    std::error_code accountError;
    const auto desktopAccount = platform::makeUserProcessContext(target->uid, accountError);
    std::string configHome = environmentValue(context, "XDG_CONFIG_HOME");
    if (configHome.empty() && desktopAccount) {
        for (const std::string& entry : desktopAccount->environment) {
            if (entry.rfind("HOME=", 0) == 0 && entry.size() > 5 && entry[5] == '/') {
                configHome = (std::filesystem::path(entry.substr(5)) / ".config").string();
                break;
            }
        }
    }
    if (!desktopAccount || configHome.empty() || configHome[0] != '/') {
        ORVO_LOG_WARN(kTag) << "process_launch result=deferred stage=desktop_account process=" << name
                            << " code=" << accountError.value() << summary;
        backoff.recordLaunchFailure();
        return;
    }
    const auto again = observer->snapshot(error);
    if (error.value() != 0 || !again || *again != *target || owner->stopRequested.load()) return;
    auto stopEvent = ServiceStopEvent::create(error);
    if (!stopEvent) {
        ORVO_LOG_ERROR(kTag) << "process_launch result=failed stage=stop_event process=" << name
                             << " child_pid=0 code_domain=" << error.category().name() << " code=" << error.value()
                             << summary;
        backoff.recordLaunchFailure();
        return;
    }
    std::vector<std::string> environment = context->environment;
    dropDesktopVariables(environment);
    environment.push_back("ORVO_DESKTOP_CONFIG_HOME=" + configHome);
    if (const std::string cookie = environmentValue(context, "PULSE_COOKIE"); !cookie.empty()) {
        environment.push_back("ORVO_DESKTOP_PULSE_COOKIE=" + cookie);
    }
    environment.insert(environment.end(), execAccount->environment.begin(), execAccount->environment.end());
    appendServiceLogSettings(environment);
    const platform::DescriptorPair pairs[] = {{stopEvent->descriptor(), 3}};
    const int pid = platform::spawnProcess(childExecutable(child).string(), {}, environment, *execAccount,
                                           context->executableDirectory.string(), pairs, error, true);
    if (pid < 0) {
        ORVO_LOG_ERROR(kTag) << "process_launch result=failed process=" << name << " child_pid=0 code_domain="
                             << error.category().name() << " code=" << error.value() << summary;
        backoff.recordLaunchFailure();
        return;
    }
    ChildProcess& record = children[child];
    record.pid = pid;
    record.exited = false;
    record.uid = static_cast<int>(execAccount->uid);
    record.stopEvent = std::move(stopEvent);
    launchTarget = *target;
    owner->startedAt[child] = Clock::now();
    ORVO_LOG_INFO(kTag) << "process_launch result=spawned process=" << name << " child_pid=" << pid << summary;
}

}  // namespace server
