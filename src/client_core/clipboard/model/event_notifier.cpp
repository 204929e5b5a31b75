/*
 * Uses a non-blocking eventfd as a counter that merges wake-ups: after three signals one drain
 * reads 3 and resets it to zero, so the poller wakes once.
 */
#include "client_core/clipboard/model/event_notifier.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace client_core::clipboard {

bool EventNotifier::open() {
    close();
    fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return fd_ >= 0;
}

void EventNotifier::close() {
    if (fd_ < 0) return;
    ::close(fd_);
    // Makes a repeated close, such as the destructor's, do nothing.
    fd_ = -1;
}

bool EventNotifier::signal() {
    std::lock_guard lock(mutex_);
    const uint64_t one = 1;
    ssize_t written;
    do {
        written = ::write(fd_, &one, sizeof one);
    } while (written < 0 && errno == EINTR);
    if (written == sizeof one) return true;
    // A full counter keeps the descriptor readable, so the poller still wakes.
    return written < 0 && errno == EAGAIN;
}

bool EventNotifier::drain() {
    std::lock_guard lock(mutex_);
    uint64_t value = 0;
    ssize_t got;
    do {
        got = ::read(fd_, &value, sizeof value);
    } while (got < 0 && errno == EINTR);
    if (got == sizeof value) return true;
    return got < 0 && errno == EAGAIN;
}

}  // namespace client_core::clipboard
