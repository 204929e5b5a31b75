#include "engine_loop.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "socket_util.h"

namespace zodizazuvov {

namespace {
// The generation whose loop runs on this thread; 0 on every other thread.
thread_local std::uint64_t t_generation = 0;

// Bytes still to come before the frame at the front of `buffered` is whole;
// 1 when its header has not arrived (any byte may complete it).
std::size_t missingFrameBytes(std::string_view buffered) {
    wire::FrameType type{};
    std::size_t frameBytes = 0;
    if (wire::parseHeader(buffered, type, frameBytes) != wire::ParseStatus::kFrame) return 1;
    return frameBytes > buffered.size() ? frameBytes - buffered.size() : 1;
}
}  // namespace

EngineLoop::EngineLoop(LinkListener& listener) : listener_(listener) {
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

EngineLoop::~EngineLoop() {
    stop();
    net::closeQuietly(wakeFd_);
}

void EngineLoop::start() {
    std::lock_guard lock(mutex_);
    if (running_) return;
    stopRequested_ = false;
    running_ = true;
    thread_ = std::thread([this, generation = ++generation_] { run(generation); });
    threadId_ = thread_.get_id();
}

void EngineLoop::stop() {
    {
        std::lock_guard lock(mutex_);
        if (!running_) return;
        stopRequested_ = true;
    }
    wake();
    if (onLoopThread()) {
        // Finalise called from inside a callback: the loop ends once that
        // callback returns; nothing further is dispatched.
        thread_.detach();
    } else if (thread_.joinable()) {
        thread_.join();
    }
    closeAll();
    std::lock_guard lock(mutex_);
    running_ = false;
    threadId_ = {};
    tasks_.clear();
    timers_.clear();
}

void EngineLoop::closeAll() {
    std::map<std::uint32_t, std::shared_ptr<Entry>> links;
    {
        std::lock_guard lock(mutex_);
        links.swap(links_);
    }
    for (auto& [handle, entry] : links) entry->link->close();
}

bool EngineLoop::running() const {
    std::lock_guard lock(mutex_);
    return running_ && !stopRequested_;
}

bool EngineLoop::onLoopThread() const { return std::this_thread::get_id() == threadId_; }

bool EngineLoop::dispatching() const {
    std::lock_guard lock(mutex_);
    return running_ && !stopRequested_ && t_generation != 0 && t_generation == generation_;
}

void EngineLoop::wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wakeFd_, &one, sizeof one);
}

void EngineLoop::post(Task task) {
    {
        std::lock_guard lock(mutex_);
        if (!running_ || stopRequested_) return;
        tasks_.push_back(std::move(task));
    }
    wake();
}

void EngineLoop::postDelayed(std::chrono::milliseconds delay, Task task) {
    {
        std::lock_guard lock(mutex_);
        if (!running_ || stopRequested_) return;
        timers_.emplace(std::chrono::steady_clock::now() + delay, std::move(task));
    }
    wake();
}

std::shared_ptr<RelayLink> EngineLoop::addConnecting(std::uint32_t handle, int fd) {
    auto entry = std::make_shared<Entry>();
    entry->link = std::make_shared<RelayLink>(fd, [this] { wake(); });
    {
        std::lock_guard lock(mutex_);
        if (auto old = links_.find(handle); old != links_.end()) old->second->removed = true;
        links_[handle] = entry;
    }
    wake();
    return entry->link;
}

void EngineLoop::removeLink(std::uint32_t handle) {
    {
        std::lock_guard lock(mutex_);
        auto it = links_.find(handle);
        if (it == links_.end()) return;
        it->second->removed = true;
    }
    wake();
}

void EngineLoop::run(std::uint64_t generation) {
    t_generation = generation;
    std::vector<pollfd> fds;
    std::vector<std::pair<std::uint32_t, std::shared_ptr<Entry>>> watched;
    for (;;) {
        std::vector<Task> tasks;
        int timeoutMs = -1;
        {
            std::lock_guard lock(mutex_);
            if (stopRequested_ || generation != generation_) return;
            tasks.swap(tasks_);
            const auto now = std::chrono::steady_clock::now();
            while (!timers_.empty() && timers_.begin()->first <= now) {
                tasks.push_back(std::move(timers_.begin()->second));
                timers_.erase(timers_.begin());
            }
            if (!timers_.empty()) {
                const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(timers_.begin()->first - now);
                timeoutMs = static_cast<int>(wait.count()) + 1;
            }
            // Links removed by another thread are closed here, where no read
            // of them can be in progress.
            for (auto it = links_.begin(); it != links_.end();) {
                if (it->second->removed) {
                    it->second->link->close();
                    it = links_.erase(it);
                } else {
                    ++it;
                }
            }
            watched.assign(links_.begin(), links_.end());
        }
        for (auto& task : tasks) {
            task();
            std::lock_guard lock(mutex_);
            if (stopRequested_ || generation != generation_) return;
        }
        if (!tasks.empty()) continue;  // tasks may have added links or timers

        fds.clear();
        fds.push_back({wakeFd_, POLLIN, 0});
        for (auto& [handle, entry] : watched) {
            short events = entry->connecting ? POLLOUT : POLLIN;
            if (!entry->connecting && entry->link->hasPending()) events |= POLLOUT;
            fds.push_back({entry->link->fd(), events, 0});
        }
        if (::poll(fds.data(), fds.size(), timeoutMs) < 0 && errno != EINTR) return;
        if (fds[0].revents) {
            std::uint64_t drained;
            [[maybe_unused]] auto n = ::read(wakeFd_, &drained, sizeof drained);
        }
        for (std::size_t i = 1; i < fds.size(); ++i) {
            if (!fds[i].revents) continue;
            auto& [handle, entry] = watched[i - 1];
            {
                std::lock_guard lock(mutex_);
                if (stopRequested_ || generation != generation_) return;
                if (entry->removed) continue;
            }
            serviceLink(handle, *entry, fds[i].revents);
        }
        watched.clear();
    }
}

void EngineLoop::serviceLink(std::uint32_t handle, Entry& entry, short revents) {
    auto closeLink = [&] {
        {
            std::lock_guard lock(mutex_);
            entry.removed = true;
        }
        listener_.onLinkClosed(handle);
    };
    if (entry.connecting) {
        const int error = net::finishConnect(entry.link->fd());
        if (error != 0) {
            {
                std::lock_guard lock(mutex_);
                entry.removed = true;
            }
            listener_.onLinkConnectFailed(handle, error);
            return;
        }
        entry.connecting = false;
        listener_.onLinkConnected(handle);
        return;
    }
    if ((revents & POLLOUT) && !entry.link->flush()) return closeLink();
    if (!(revents & (POLLIN | POLLHUP | POLLERR))) return;
    // A read that filled its chunk likely left more behind (the rest of a
    // large frame): it is read at once rather than after another poll, up to
    // a bound that keeps the other links served.
    // A frame whose header has come is taken whole in one read where it
    // fits the wait's bound (the wait for it ended once it was all there):
    // in chunks, the first would only be moved to make room for the rest.
    constexpr int kReadsPerWake = 8;
    for (int read = 0; read < kReadsPerWake; ++read) {
        std::size_t received = 0;
        const std::size_t wanted = std::min(missingFrameBytes(entry.in.view()), RelayLink::kMaxAwaitedBytes);
        if (!entry.link->readSome(entry.in, &received, wanted)) {
            dispatchFrames(handle, entry);  // what arrived before the end still counts
            return closeLink();
        }
        if (!dispatchFrames(handle, entry)) return closeLink();
        std::lock_guard lock(mutex_);
        if (entry.removed || stopRequested_ || t_generation != generation_) return;
        if (received < std::max(wanted, RelayLink::kReadChunkBytes)) break;
    }
    entry.link->awaitBytes(missingFrameBytes(entry.in.view()));
}

bool EngineLoop::dispatchFrames(std::uint32_t handle, Entry& entry) {
    std::size_t offset = 0;
    bool ok = true;
    for (;;) {
        wire::FrameView frame{};
        const auto status = wire::parseFrame(entry.in.view(offset), frame);
        if (status == wire::ParseStatus::kNeedMore) break;
        if (status == wire::ParseStatus::kMalformed) {
            ok = false;
            break;
        }
        listener_.onLinkFrame(handle, frame);
        offset += frame.frameBytes;
        std::lock_guard lock(mutex_);
        if (entry.removed || stopRequested_ || t_generation != generation_) {
            ok = true;  // already gone: no second close report
            offset = entry.in.size();
            break;
        }
    }
    entry.in.consume(offset);
    return ok;
}

}  // namespace zodizazuvov
