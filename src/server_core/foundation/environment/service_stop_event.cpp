#include "server_core/foundation/environment/service_stop_event.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>

namespace server {

namespace {

constexpr const char* kStopFdVariable = "ORVO_SERVICE_STOP_FD";
constexpr int kWrongProtocolType = 91;

bool isEventFd(int descriptor) {
    std::ifstream info("/proc/self/fdinfo/" + std::to_string(descriptor));
    if (!info) return false;
    std::string line;
    while (std::getline(info, line)) {
        if (line.compare(0, 14, "eventfd-count:") == 0) return true;
    }
    return false;
}

[[noreturn]] void failAndClose(int descriptor, int code, const char* text) {
    ::close(descriptor);
    throw std::system_error(code, std::generic_category(), text);
}

// Writes the 8-byte value 1; the errno of a failed write, EIO for a short one.
int addOne(int descriptor) {
    const uint64_t one = 1;
    ssize_t written;
    do {
        written = ::write(descriptor, &one, sizeof one);
    } while (written < 0 && errno == EINTR);
    if (written < 0) return errno;
    return written == sizeof one ? 0 : EIO;
}

enum class ReadOutcome { Stop, Nothing, Failed };

ReadOutcome readCounter(int descriptor, int& code) {
    uint64_t value = 0;
    ssize_t got;
    do {
        got = ::read(descriptor, &value, sizeof value);
    } while (got < 0 && errno == EINTR);
    code = 0;
    if (got < 0) {
        if (errno == EAGAIN) return ReadOutcome::Nothing;
        code = errno;
        return ReadOutcome::Failed;
    }
    if (got != sizeof value) {
        code = EIO;
        return ReadOutcome::Failed;
    }
    return value != 0 ? ReadOutcome::Stop : ReadOutcome::Nothing;
}

}  // namespace

namespace detail {

bool parseInheritedStopDescriptor(const char* value, int& descriptor) {
    const char* end = value + std::strlen(value);
    const char* digits = (*value == '-') ? value + 1 : value;
    if (digits == end) return false;
    for (const char* c = digits; c != end; ++c) {
        if (*c < '0' || *c > '9') return false;
    }
    int number = 0;
    const auto [rest, error] = std::from_chars(value, end, number);
    if (error != std::errc() || rest != end || number <= 2) return false;
    descriptor = number;
    return true;
}

}  // namespace detail

ServiceStopEvent::ServiceStopEvent(int descriptor) : eventFd_(descriptor) {
    const int descriptorFlags = fcntl(descriptor, F_GETFD);
    if (descriptorFlags < 0) failAndClose(descriptor, errno, "Invalid Service stop descriptor");
    if (!isEventFd(descriptor)) failAndClose(descriptor, kWrongProtocolType, "Invalid Service stop event type");
    const int statusFlags = fcntl(descriptor, F_GETFL);
    if (statusFlags < 0 || fcntl(descriptor, F_SETFD, descriptorFlags | FD_CLOEXEC) != 0 ||
        fcntl(descriptor, F_SETFL, statusFlags | O_NONBLOCK) != 0) {
        failAndClose(descriptor, errno, "Could not configure Service stop event");
    }
}

ServiceStopEvent::~ServiceStopEvent() {
    stopListener();
    if (eventFd_ >= 0) ::close(eventFd_);
}

std::unique_ptr<ServiceStopEvent> ServiceStopEvent::openInherited() {
    const char* raw = std::getenv(kStopFdVariable);
    if (raw == nullptr) return nullptr;
    const std::string value = raw;
    unsetenv(kStopFdVariable);
    int descriptor = -1;
    if (!detail::parseInheritedStopDescriptor(value.c_str(), descriptor)) {
        throw std::runtime_error("Invalid inherited Service stop descriptor");
    }
    return std::make_unique<ServiceStopEvent>(descriptor);
}

std::unique_ptr<ServiceStopEvent> ServiceStopEvent::create(std::error_code& error) {
    error.assign(0, std::system_category());
    const int descriptor = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (descriptor < 0) {
        error.assign(errno, std::generic_category());
        return nullptr;
    }
    try {
        return std::make_unique<ServiceStopEvent>(descriptor);
    } catch (const std::system_error& failure) {
        error = failure.code();
        return nullptr;
    }
}

bool ServiceStopEvent::signal(std::error_code& error) {
    error.clear();
    const int code = addOne(eventFd_);
    if (code != 0) error.assign(code, std::generic_category());
    return code == 0;
}

bool ServiceStopEvent::tryConsume(std::error_code& error) {
    error.clear();
    int code = 0;
    const ReadOutcome outcome = readCounter(eventFd_, code);
    if (code != 0) error.assign(code, std::generic_category());
    return outcome == ReadOutcome::Stop;
}

bool ServiceStopEvent::startStopListener(std::function<void()> onStop) {
    if (listener_.joinable()) return true;
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) return false;
    listener_ = std::thread([this, callback = std::move(onStop)]() mutable { listen(std::move(callback)); });
    return true;
}

void ServiceStopEvent::listen(std::function<void()> onStop) {
    pollfd entries[2] = {{eventFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    for (;;) {
        entries[0].revents = entries[1].revents = 0;
        if (poll(entries, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (entries[1].revents != 0) return;
        if (entries[0].revents & (POLLERR | POLLHUP | POLLNVAL)) break;
        if (!(entries[0].revents & POLLIN)) continue;
        int code = 0;
        if (readCounter(eventFd_, code) != ReadOutcome::Nothing) break;
    }
    onStop();
}

void ServiceStopEvent::stopListener() {
    if (listener_.joinable()) {
        addOne(wakeFd_);
        listener_.join();
    }
    if (wakeFd_ >= 0) {
        ::close(wakeFd_);
        wakeFd_ = -1;
    }
}

}  // namespace server
