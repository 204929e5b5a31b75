/*
 * Joins libcurl's socket and timer callbacks to one epoll set. libcurl says through onSocket which
 * descriptors to watch and through onTimer when it next wants to be called; runOnce waits for
 * either, reports back to libcurl, and the callbacks may run again inside that report. An eventfd
 * in the same set lets other threads end the wait. open must have succeeded before the loop is run
 * or woken.
 */
#include "utils/http/multi_event_loop.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace utils::http_detail {
namespace {

// Limits one batch, not the number of sockets. The set is level-triggered, so whatever does not
// fit is still ready on the next pass.
constexpr int kMaxEventsPerWait = 128;

// Marks a socket that is already in the epoll set (curl_multi_assign).
void* const kRegistered = reinterpret_cast<void*>(static_cast<std::uintptr_t>(1));

std::uint32_t epollEventsFor(int what) {
    std::uint32_t events = 0;
    if (what == CURL_POLL_IN || what == CURL_POLL_INOUT) {
        events |= EPOLLIN;
    }
    if (what == CURL_POLL_OUT || what == CURL_POLL_INOUT) {
        events |= EPOLLOUT;
    }
    return events;
}

int curlFlagsFor(std::uint32_t events) {
    int flags = 0;
    if (events & EPOLLIN) {
        flags |= CURL_CSELECT_IN;
    }
    if (events & EPOLLOUT) {
        flags |= CURL_CSELECT_OUT;
    }
    // epoll reports errors and hang-ups even when they were not asked for, so they are passed on
    // for libcurl to find the cause on the socket.
    if (events & (EPOLLERR | EPOLLHUP)) {
        flags |= CURL_CSELECT_ERR;
    }
    return flags;
}

}  // namespace

// open returns early without closing anything, so a half-opened loop is cleaned up here; -1 marks
// a descriptor that was never made.
MultiEventLoop::~MultiEventLoop() {
    if (epollFd_ >= 0) {
        ::close(epollFd_);
    }
    if (wakeFd_ >= 0) {
        ::close(wakeFd_);
    }
}

bool MultiEventLoop::open(CURLM* multi) {
    multi_ = multi;
    epollFd_ = ::epoll_create1(EPOLL_CLOEXEC);
    // Non-blocking, so neither a write to a full counter nor a read of an empty one can stall a
    // thread.
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (epollFd_ < 0 || wakeFd_ < 0) {
        return false;
    }
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = wakeFd_;
    if (::epoll_ctl(epollFd_, EPOLL_CTL_ADD, wakeFd_, &event) != 0) {
        return false;
    }
    // libcurl stores this object's address, so it must stay in place while the multi handle
    // exists.
    return curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, &MultiEventLoop::onSocket) == CURLM_OK &&
           curl_multi_setopt(multi, CURLMOPT_SOCKETDATA, this) == CURLM_OK &&
           curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, &MultiEventLoop::onTimer) == CURLM_OK &&
           curl_multi_setopt(multi, CURLMOPT_TIMERDATA, this) == CURLM_OK;
}

void MultiEventLoop::wake() {
    const std::uint64_t one = 1;
    // A full counter already means "wake up"; nothing else can fail here.
    [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
}

int MultiEventLoop::onSocket(CURL*, curl_socket_t socket, int what, void* self, void* socketData) {
    auto* loop = static_cast<MultiEventLoop*>(self);
    if (what == CURL_POLL_REMOVE) {
        ::epoll_ctl(loop->epollFd_, EPOLL_CTL_DEL, socket, nullptr);
        return 0;
    }
    epoll_event event{};
    event.events = epollEventsFor(what);
    event.data.fd = socket;
    // A marked socket is modified, an unmarked one added. If the descriptor turns out to be in the
    // set already, EEXIST leads to a modification instead, and the mark is set only after one of
    // the two succeeded.
    if (socketData == kRegistered) {
        ::epoll_ctl(loop->epollFd_, EPOLL_CTL_MOD, socket, &event);
    } else if (::epoll_ctl(loop->epollFd_, EPOLL_CTL_ADD, socket, &event) == 0 ||
               (errno == EEXIST && ::epoll_ctl(loop->epollFd_, EPOLL_CTL_MOD, socket, &event) == 0)) {
        curl_multi_assign(loop->multi_, socket, kRegistered);
    }
    return 0;
}

// Keeps an absolute time, so time spent between passes counts towards it. A negative value cancels
// the deadline, and 0 makes it due at once, so the next wait does not block.
int MultiEventLoop::onTimer(CURLM*, long timeoutMs, void* self) {
    auto* loop = static_cast<MultiEventLoop*>(self);
    if (timeoutMs < 0) {
        loop->deadline_.reset();
    } else {
        loop->deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    }
    return 0;
}

MultiEventLoop::Result MultiEventLoop::runOnce(int maxWaitMs, int& errorCode) {
    int waitMs = maxWaitMs;
    if (deadline_) {
        // Rounding up avoids spinning: 0.4 ms left becomes a wait of 1 ms, where truncation would
        // give 0 again and again until the time came. An overdue deadline clamps to 0. The clamp
        // needs maxWaitMs to be at least 0.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline_ - std::chrono::steady_clock::now());
        waitMs = static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, maxWaitMs));
    }
    epoll_event events[kMaxEventsPerWait];
    const int ready = ::epoll_wait(epollFd_, events, kMaxEventsPerWait, waitMs);
    if (ready < 0) {
        // A signal is no failure. The deadline stays set, so the next pass handles it.
        if (errno == EINTR) {
            return Result::Ok;
        }
        errorCode = errno;
        return Result::WaitFailed;
    }
    int running = 0;
    for (int i = 0; i < ready; ++i) {
        if (events[i].data.fd == wakeFd_) {
            std::uint64_t count = 0;
            // One read sets the counter back to zero, so several wakes merge into one. Left
            // unread, the descriptor would stay ready and no later wait would block.
            [[maybe_unused]] const ssize_t drained = ::read(wakeFd_, &count, sizeof count);
            continue;
        }
        // A socket closed by an earlier action of this batch is ignored by
        // libcurl, so stale events are harmless.
        const CURLMcode result =
            curl_multi_socket_action(multi_, events[i].data.fd, curlFlagsFor(events[i].events), &running);
        if (result != CURLM_OK) {
            errorCode = result;
            return Result::ActionFailed;
        }
    }
    if (deadline_ && std::chrono::steady_clock::now() >= *deadline_) {
        // Cleared before the call because libcurl may set a new deadline through onTimer during
        // it; clearing afterwards would lose that one.
        deadline_.reset();
        const CURLMcode result = curl_multi_socket_action(multi_, CURL_SOCKET_TIMEOUT, 0, &running);
        if (result != CURLM_OK) {
            errorCode = result;
            return Result::ActionFailed;
        }
    }
    return Result::Ok;
}

}  // namespace utils::http_detail
