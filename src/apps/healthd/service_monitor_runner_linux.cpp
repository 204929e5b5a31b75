#include "apps/healthd/service_monitor_runner_linux.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

#include "utils/log/log_line.h"

namespace healthd {

namespace {

constexpr const char* kTag = "";

enum Entry { kStopEntry = 0, kSignalEntry = 1, kWakeEntry = 2 };
constexpr short kBroken = POLLERR | POLLHUP | POLLNVAL;

// Reads one signal record: true when it asks for a stop (or failed), false
// when nothing was there to read.
bool signalAsksStop(int signalFd) {
    signalfd_siginfo record{};
    const ssize_t got = ::read(signalFd, &record, sizeof record);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return false;
    if (got < 0 || got != static_cast<ssize_t>(sizeof record)) {
        ORVO_LOG_ERROR(kTag) << "healthd_service_monitor result=failed stage=read_signal code=" << (got < 0 ? errno : EIO);
        return true;
    }
    return record.ssi_signo == SIGINT || record.ssi_signo == SIGTERM;
}

}  // namespace

ServiceMonitorRunner::ServiceMonitorRunner() : stopEvent_(server::ServiceStopEvent::openInherited()) {}

ServiceMonitorRunner::~ServiceMonitorRunner() {
    if (thread_.joinable()) {
        const uint64_t one = 1;
        while (::write(wakeFd_, &one, sizeof one) < 0 && errno == EINTR) {
        }
        thread_.join();
    }
    invalidateWeakCallbacks();
    if (signalFd_ >= 0) ::close(signalFd_);
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

void ServiceMonitorRunner::monitor(utils::thread_runtime::ITaskRunner& mainLoop) {
    if (thread_.joinable()) return;
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    signalFd_ = signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
    if (signalFd_ < 0) {
        throw std::system_error(errno, std::generic_category(), "Could not create Healthd signal descriptor");
    }
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) {
        throw std::system_error(errno, std::generic_category(), "Could not create Healthd wake descriptor");
    }
    thread_ = std::thread([this, loop = &mainLoop] { run(loop); });
}

bool ServiceMonitorRunner::waitForStop() {
    pollfd entries[3] = {{stopEvent_ ? stopEvent_->descriptor() : -1, POLLIN, 0},
                         {signalFd_, POLLIN, 0},
                         {wakeFd_, POLLIN, 0}};
    for (;;) {
        for (pollfd& entry : entries) entry.revents = 0;
        if (poll(entries, 3, -1) < 0) {
            if (errno == EINTR) continue;
            return entries[kWakeEntry].revents == 0;
        }
        if (entries[kWakeEntry].revents != 0) return false;
        if (entries[kStopEntry].revents & kBroken) return true;
        if (entries[kSignalEntry].revents & kBroken) return true;
        if ((entries[kSignalEntry].revents & POLLIN) && signalAsksStop(signalFd_)) return true;
        if (entries[kStopEntry].revents & POLLIN) {
            std::error_code error;
            if (stopEvent_->tryConsume(error) || error) return true;
        }
    }
}

void ServiceMonitorRunner::run(utils::thread_runtime::ITaskRunner* mainLoop) {
    if (!waitForStop()) return;
    const bool posted = mainLoop->postTask(weakCallback([this] { stopRequested_.emit(this); }));
    if (!posted) {
        ORVO_LOG_ERROR(kTag) << "healthd_service_monitor result=failed stage=post_quit";
    }
}

}  // namespace healthd
