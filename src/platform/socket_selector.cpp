#include "platform/socket_selector.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <poll.h>
#include <vector>

namespace platform {

struct SocketSelector::State {
    std::vector<pollfd> entries;  // one per descriptor, events merged

    pollfd* find(int descriptor) {
        for (pollfd& entry : entries)
            if (entry.fd == descriptor) return &entry;
        return nullptr;
    }
    const pollfd* find(int descriptor) const { return const_cast<State*>(this)->find(descriptor); }

    void add(int descriptor, short events) {
        if (descriptor < 0) return;
        if (pollfd* entry = find(descriptor)) {
            entry->events |= events;
            return;
        }
        entries.push_back(pollfd{descriptor, static_cast<short>(events | POLLPRI), 0});
    }

    void clearResults() {
        for (pollfd& entry : entries) entry.revents = 0;
    }
};

SocketSelector::SocketSelector() : state_(std::make_unique<State>()) {}
SocketSelector::~SocketSelector() = default;
SocketSelector::SocketSelector(SocketSelector&&) noexcept = default;
SocketSelector& SocketSelector::operator=(SocketSelector&&) noexcept = default;

void SocketSelector::clear() {
    if (!state_) state_ = std::make_unique<State>();
    state_->entries.clear();
}

void SocketSelector::addRead(int descriptor) {
    if (state_) state_->add(descriptor, POLLIN);
}

void SocketSelector::addWrite(int descriptor) {
    if (state_) state_->add(descriptor, POLLOUT);
}

int SocketSelector::wait(int timeoutMs) {
    if (!state_) {
        errno = EINVAL;
        return -1;
    }
    using Clock = std::chrono::steady_clock;
    const bool unlimited = timeoutMs < 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(unlimited ? 0 : timeoutMs);
    int pollTimeout = unlimited ? -1 : timeoutMs;
    for (;;) {
        state_->clearResults();
        int result = ::poll(state_->entries.data(), state_->entries.size(), pollTimeout);
        if (result == 0) return 0;
        if (result < 0) {
            if (errno != EINTR) return -1;
            if (unlimited) continue;
            auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) {
                state_->clearResults();
                return 0;
            }
            pollTimeout = left > INT_MAX ? INT_MAX : static_cast<int>(left);
            continue;
        }
        int count = 0;
        for (const pollfd& entry : state_->entries) {
            if (entry.revents & POLLNVAL) {
                // select refuses a closed descriptor with EBADF; keep that contract.
                state_->clearResults();
                errno = EBADF;
                return -1;
            }
            count += isReadable(entry.fd) + isWritable(entry.fd) + hasError(entry.fd);
        }
        return count;
    }
}

bool SocketSelector::isReadable(int descriptor) const {
    const pollfd* entry = state_ ? state_->find(descriptor) : nullptr;
    return entry && (entry->events & POLLIN) && (entry->revents & (POLLIN | POLLHUP | POLLERR));
}

bool SocketSelector::isWritable(int descriptor) const {
    const pollfd* entry = state_ ? state_->find(descriptor) : nullptr;
    return entry && (entry->events & POLLOUT) && (entry->revents & (POLLOUT | POLLHUP | POLLERR));
}

bool SocketSelector::hasError(int descriptor) const {
    const pollfd* entry = state_ ? state_->find(descriptor) : nullptr;
    return entry && (entry->revents & (POLLPRI | POLLERR));
}

}  // namespace platform
