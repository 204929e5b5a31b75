#pragma once
// The engine's own thread: polls the relay links, runs posted and delayed
// tasks, and is the only thread on which callbacks into the program run.
//
// Threading: `post`, `postDelayed` and `wake` are thread-safe. `start` and
// `stop` are called by initialise and finalise; `stop` joins the thread (when
// called on the thread itself it only asks it to end), drops queued tasks and
// closes the links, so nothing runs after it returns.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "relay_link.h"
#include "wire_protocol.h"

namespace zodizazuvov {

// What the loop tells its owner about a link; all calls on the loop thread.
class LinkListener {
public:
    virtual ~LinkListener() = default;
    virtual void onLinkConnected(std::uint32_t handle) = 0;
    virtual void onLinkConnectFailed(std::uint32_t handle, int error) = 0;
    virtual void onLinkFrame(std::uint32_t handle, const wire::FrameView& frame) = 0;
    virtual void onLinkClosed(std::uint32_t handle) = 0;
};

class EngineLoop {
public:
    using Task = std::function<void()>;

    explicit EngineLoop(LinkListener& listener);
    ~EngineLoop();

    void start();
    void stop();
    bool running() const;
    bool onLoopThread() const;
    // True while the calling loop thread is the one of the current start: a
    // thread left behind by a stop from inside a callback sees false, even
    // after the engine was started again.
    bool dispatching() const;

    void post(Task task);
    void postDelayed(std::chrono::milliseconds delay, Task task);
    void wake();

    // Adds a link for `handle` whose non-blocking connect has started.
    std::shared_ptr<RelayLink> addConnecting(std::uint32_t handle, int fd);
    // Closes and forgets the link of `handle` (loop thread or any thread).
    void removeLink(std::uint32_t handle);

private:
    struct Entry {
        std::shared_ptr<RelayLink> link;
        bool connecting = true;
        bool removed = false;
        ByteBuffer in;  // loop thread only
    };

    void run(std::uint64_t generation);
    void serviceLink(std::uint32_t handle, Entry& entry, short revents);
    bool dispatchFrames(std::uint32_t handle, Entry& entry);
    void closeAll();

    LinkListener& listener_;
    int wakeFd_ = -1;
    std::thread thread_;
    std::thread::id threadId_;
    mutable std::mutex mutex_;
    bool stopRequested_ = false;
    // A loop thread left running by a stop from inside a callback must not
    // pick up work after a later start: it ends when the generation moves on.
    std::uint64_t generation_ = 0;
    bool running_ = false;
    std::vector<Task> tasks_;
    std::multimap<std::chrono::steady_clock::time_point, Task> timers_;
    std::map<std::uint32_t, std::shared_ptr<Entry>> links_;
};

}  // namespace zodizazuvov
